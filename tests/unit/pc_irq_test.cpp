// IRQ 5 from the DSP's forced interrupt, through the PIC and vector 0Dh.
#include "machine_test.h"
#include "platform/platform.h"

namespace {

// Forces IRQ 5 with DSP command F2h and checks when it reaches a handler. A test program hooks
// vector 0Dh, sets the mask at port 21h and sends the command; handler() then counts its entry in
// handlerLog and, as the flags there tell it, acknowledges at the DSP and ends the interrupt at
// the PIC. Tests switch off one of these steps, or change the order of mask, STI and command, and
// compare the counts. The log is a global because the handler takes no arguments, so it must be
// reset before each run that counts.
constexpr uint16_t dspCommand = 0x22C, dspAck = 0x22E;
constexpr uint8_t unmasked = 0xD8; // F8h with bit 5 clear

struct HandlerLog {
    int entered = 0;
    // Starts true so that a test expecting false fails if the handler never ran.
    bool interruptsOnInside = true;
    // These two flags are inputs: a test clears one before its run to leave that step out of the
    // handler.
    bool endOfInterrupt = true;
    bool acknowledge = true;
} handlerLog;

void handler() {
    ++handlerLog.entered;
    // The running machine is looked up because the table test runs machines of its own, not the
    // fixture's.
    handlerLog.interruptsOnInside = pc::Machine::active()->interruptsEnabled();
    if (handlerLog.acknowledge) portIn(dspAck);
    if (handlerLog.endOfInterrupt) portOut(0x20, 0x20);
}

class IrqTest : public MachineTest {
  protected:
    // Runs before the test body, so a flag the body clears stays cleared for its run.
    void SetUp() override { handlerLog = HandlerLog{}; }

    size_t count(pc::EventKind kind) const { return machine.log().ofKind(kind).size(); }
};

TEST_F(IrqTest, DeliveredOnlyWhenUnmaskedWithInterruptsOnAndThroughTheVector) {
    struct Case {
        const char* name;
        uint8_t mask;
        bool interruptsOn;
        bool hooked;
        int entered;
        size_t biosHandler;
    };
    // The first case meets all three conditions; each other case drops just one, so a wrong count
    // points at that condition.
    const Case cases[] = {
        {"all three", unmasked, true, true, 1, 0},
        {"masked", 0xF8, true, true, 0, 0},
        {"interrupts off", unmasked, false, true, 0, 0},
        {"vector not hooked", unmasked, true, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        handlerLog = HandlerLog{};
        FarAddress before = m.vector(0x0D);
        m.run([&] {
            if (c.hooked) dosSetVector(0x0D, interruptEntryAddress(handler));
            portOut(0x21, c.mask);
            if (!c.interruptsOn) interruptsOff();
            portOut(dspCommand, 0xF2);
            // One more platform call after the command, so the cases expecting no entry cover a
            // later call as well.
            portIn(0x3DA);
        });
        // The vector points into the BIOS segment until it is hooked, which is why the unhooked
        // case logs OldHandlerRan.
        EXPECT_EQ(before.segment, 0xF000);
        EXPECT_EQ(handlerLog.entered, c.entered);
        EXPECT_EQ(m.log().ofKind(pc::EventKind::OldHandlerRan).size(), c.biosHandler);
        // Whichever handler ran, the request was taken. With neither, as in the masked case, it
        // must still be pending at the PIC.
        bool delivered = c.entered || c.biosHandler;
        EXPECT_EQ(m.log().ofKind(pc::EventKind::IrqDelivered).size(), delivered ? 1u : 0u);
        EXPECT_EQ(m.pic().pending(5), !delivered);
        // The BIOS's handler ends the interrupt at the PIC as the program's does.
        EXPECT_FALSE(m.pic().inService(5));
    }
}

TEST_F(IrqTest, HandlerRunsWithInterruptsOffRightAfterTheCommandAndIretRestoresThem) {
    runProgram([&] {
        dosSetVector(0x0D, interruptEntryAddress(handler));
        portOut(0x21, unmasked);
        portOut(dspCommand, 0xF2);
    });
    EXPECT_EQ(handlerLog.entered, 1);
    EXPECT_FALSE(handlerLog.interruptsOnInside);
    EXPECT_TRUE(machine.interruptsEnabled());
    // The read of 22Eh and the EOI follow the command directly: the handler ran before the
    // program's next step.
    EXPECT_EQ(portTrace(), "out 21 D8, out 22C F2, in 22E 7F, out 20 20");
    auto delivered = machine.log().ofKind(pc::EventKind::IrqDelivered);
    ASSERT_EQ(delivered.size(), 1u);
    FarAddress entry = machine.vector(0x0D);
    EXPECT_EQ(entry.segment, pc::Machine::entrySegment);
    EXPECT_EQ(delivered[0].a, 5u);
    // The event packs the far address with the segment in the high 16 bits and the offset in the
    // low 16.
    EXPECT_EQ(delivered[0].b, uint32_t(entry.segment) << 16 | entry.offset);
    EXPECT_EQ(machine.pic().endOfInterrupts(), 1u);
}

TEST_F(IrqTest, PendingInterruptWaitsForUnmaskStiAndTheEndOfTheOneInService) {
    // The handler still acknowledges at the DSP, so the second command can raise a new request;
    // only the PIC holds that one back.
    handlerLog.endOfInterrupt = false;
    std::vector<int> enteredAfter;
    runProgram([&] {
        dosSetVector(0x0D, interruptEntryAddress(handler));
        interruptsOff();
        portOut(dspCommand, 0xF2);
        portOut(0x21, unmasked);
        enteredAfter.push_back(handlerLog.entered); // 0: interrupts off
        interruptsOn();
        enteredAfter.push_back(handlerLog.entered); // 1: taken at STI
        portOut(dspCommand, 0xF2);
        enteredAfter.push_back(handlerLog.entered); // 1: IRQ 5 still in service
        portOut(0x20, 0x20);
        enteredAfter.push_back(handlerLog.entered); // 2: taken once the EOI ends the first
    });
    EXPECT_EQ(enteredAfter, (std::vector<int>{0, 1, 1, 2}));
}

TEST_F(IrqTest, DspRaisesOnlyOnceUntilItsInterruptIsAcknowledged) {
    // The EOI is still sent, so the PIC is free again and only the DSP's unacknowledged interrupt
    // can hold back the second command.
    handlerLog.acknowledge = false;
    std::vector<int> enteredAfter;
    runProgram([&] {
        dosSetVector(0x0D, interruptEntryAddress(handler));
        portOut(0x21, unmasked);
        portOut(dspCommand, 0xF2);
        portOut(dspCommand, 0xF2); // still pending at the DSP: no new interrupt
        enteredAfter.push_back(handlerLog.entered);
        portIn(dspAck);
        portOut(dspCommand, 0xF2);
        enteredAfter.push_back(handlerLog.entered);
    });
    EXPECT_EQ(enteredAfter, (std::vector<int>{1, 2}));
}

TEST_F(IrqTest, AnAcknowledgedRequestThatWasNeverTakenGoesAway) {
    runProgram([&] {
        dosSetVector(0x0D, interruptEntryAddress(handler));
        portOut(dspCommand, 0xF2); // masked at power-up
        // The acknowledge withdraws the request at the PIC too, so the unmasking that follows
        // finds nothing to deliver.
        portIn(dspAck);
        portOut(0x21, unmasked);
    });
    EXPECT_EQ(handlerLog.entered, 0);
    EXPECT_FALSE(machine.pic().pending(5));
}

} // namespace
