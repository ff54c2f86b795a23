// Sound start-up and shutdown, the hook of vector 0Dh and the IRQ 5 handler.
#include <optional>
#include <string>

#include "sound_test.h"

namespace {

using pc::EventKind;

// Runs the sound start-up, shutdown and IRQ 5 handler on the virtual PC and checks them in two
// ways: by the state left in the vector table, PIC and DSP, and by the order of events in the
// machine's log. The log keeps growing during a run, so tests that look at one phase clear it just
// before that phase. Values that the program will change are read before the run or copied out
// inside it. IRQ 5 arrives at vector 08h + 5 = 0Dh.
constexpr uint8_t irq5Vector = 0x0D;

class SoundHookTest : public SoundTest {
  protected:
    static auto kindIs(EventKind kind) {
        return [kind](const pc::Event& e) { return e.kind == kind; };
    }
};

// A failed reset must change nothing in the start-up.
class SoundStartupTest : public SoundHookTest,
                         public testing::WithParamInterface<std::optional<uint8_t>> {};

TEST_P(SoundStartupTest, HooksVectorKeepsMaskAndSwitchesSpeakerOnAfterHandshake) {
    machine.dsp().setResetReply(GetParam());
    // Taken before the run, because start-up replaces the vector and must save exactly this value.
    const FarAddress original = machine.vector(irq5Vector);
    const uint8_t mask = machine.pic().mask();
    FarAddress handler{};
    runProgram([&] {
        handler = interruptEntryAddress(irq5Handler);
        soundStartup();
    });

    EXPECT_EQ(packed(machine.vector(irq5Vector)), packed(handler));
    EXPECT_EQ(savedIrq5Vector.offset, original.offset);
    EXPECT_EQ(savedIrq5Vector.segment, original.segment);
    EXPECT_EQ(machine.pic().mask(), mask);
    // Writing the same value back would also leave the mask unchanged, so the log must show no
    // write to port 21h at all.
    EXPECT_TRUE(machine.log().writesTo(0x21).empty());
    EXPECT_EQ(machine.dsp().commands(), std::vector<uint8_t>{0xD1});
    EXPECT_TRUE(machine.dsp().speakerOn());

    // Handshake, then 35h, then 25h, then D1h.
    size_t handshakeEnd = find([](const pc::Event& e) { return isPortIn(e, 0x22E); });
    size_t get = find(kindIs(EventKind::GetVector));
    size_t set = find(kindIs(EventKind::SetVector));
    size_t speaker = find([](const pc::Event& e) { return isPortOut(e, 0x22C, 0xD1); });
    // find gives events().size() when nothing matches. With speaker known to lie inside the log,
    // the comparisons below also fail if an earlier event is missing, since its index would not be
    // below the next one.
    ASSERT_LT(speaker, events().size());
    EXPECT_LT(handshakeEnd, get);
    EXPECT_LT(get, set);
    EXPECT_LT(set, speaker);
    EXPECT_EQ(events()[get].a, irq5Vector);
    EXPECT_EQ(events()[get].b, packed(original));
    EXPECT_EQ(events()[set].a, irq5Vector);
    EXPECT_EQ(events()[set].b, packed(handler));
    EXPECT_EQ(machine.log().ofKind(EventKind::SetVector).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ResetOutcomes, SoundStartupTest,
                         testing::Values(std::optional<uint8_t>(0xAA), std::nullopt),
                         [](const testing::TestParamInfo<std::optional<uint8_t>>& info) {
                             return std::string(info.param ? "ResetSucceeds" : "ResetFails");
                         });

// Bit 5 ends up set whatever it was; the other seven bits are written back as read.
class SoundShutdownTest : public SoundHookTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(SoundShutdownTest, SpeakerOffThenVectorBackThenMaskWithInterruptsOff) {
    const uint8_t mask = GetParam();
    machine.pic().setMask(mask);
    const FarAddress original = machine.vector(irq5Vector);
    runProgram([&] {
        soundStartup();
        // Makes index 0 the first event of the shutdown. The DSP's command list is separate from
        // the log and still begins with D1h.
        machine.log().clear();
        soundShutdown();
    });

    EXPECT_EQ(packed(machine.vector(irq5Vector)), packed(original));
    EXPECT_EQ(machine.pic().mask(), mask | 0x20);
    EXPECT_EQ(machine.dsp().commands(), (std::vector<uint8_t>{0xD1, 0xD3}));
    EXPECT_FALSE(machine.dsp().speakerOn());

    // Only status polls come before D3h; after it exactly the unhook.
    size_t speaker = find([](const pc::Event& e) { return isPortOut(e, 0x22C, 0xD3); });
    ASSERT_LT(speaker, events().size());
    for (size_t i = 0; i < speaker; ++i) EXPECT_TRUE(isPortIn(events()[i], 0x22C)) << i;
    // speaker is an index, so speaker + 1 events run up to D3h and five follow. An extra or
    // missing one fails here, before tail is indexed.
    ASSERT_EQ(events().size(), speaker + 6);
    const pc::Event* tail = &events()[speaker + 1];
    EXPECT_EQ(tail[0].kind, EventKind::SetVector);
    EXPECT_EQ(tail[0].a, irq5Vector);
    EXPECT_EQ(tail[0].b, packed(original));
    // The mask is read, changed and written back, so both accesses must lie between interrupts off
    // and on. A handler running between them could change the mask and have its change
    // overwritten.
    EXPECT_EQ(tail[1].kind, EventKind::InterruptsOff);
    EXPECT_TRUE(isPortIn(tail[2], 0x21));
    EXPECT_EQ(tail[2].b, mask);
    EXPECT_TRUE(isPortOut(tail[3], 0x21, mask | 0x20));
    EXPECT_EQ(tail[4].kind, EventKind::InterruptsOn);
}

// D8h has bit 5 clear and becomes F8h, 00h becomes 20h, and F8h and FFh already have it set and
// stay as they are.
INSTANTIATE_TEST_SUITE_P(Masks, SoundShutdownTest, testing::Values(0xF8, 0xD8, 0x00, 0xFF),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                             static const char* hex = "0123456789ABCDEF";
                             return std::string("Mask") + hex[info.param >> 4] +
                                    hex[info.param & 15];
                         });

TEST_F(SoundHookTest, ShutdownDoesNothingUnlessHooked) {
    const FarAddress original = machine.vector(irq5Vector);
    bool quietBeforeStartup = false;
    runProgram([&] {
        soundShutdown();
        // Sampled inside the run, because the start-up on the next line logs events of its own.
        quietBeforeStartup = events().empty();
        soundStartup();
        soundShutdown();
        machine.log().clear();
        soundShutdown();
    });
    EXPECT_TRUE(quietBeforeStartup) << "shutdown without a start-up touched the machine";
    EXPECT_TRUE(events().empty()) << "a second shutdown touched the machine";
    EXPECT_EQ(packed(machine.vector(irq5Vector)), packed(original));
}

TEST_F(SoundHookTest, Irq5WhileHookedSetsTheFlagAndAcknowledgesDspThenPic) {
    machine.pic().setMask(0xD8); // IRQ 5 enabled, as a test of the interrupt needs it
    // The start values differ from the expected ones, so an assignment that is never reached
    // cannot pass unnoticed.
    uint8_t beforeInterrupt = 0xFF, afterFirst = 0, afterSecond = 0;
    runProgram([&] {
        soundStartup();
        beforeInterrupt = transferDone;
        machine.log().clear();
        dspWrite(0xF2); // the DSP's forced interrupt
        portIn(0x3DA);  // a platform call at which the interrupt is taken
        afterFirst = transferDone;
        dspWrite(0xF2);
        portIn(0x3DA);
        afterSecond = transferDone;
    });
    EXPECT_EQ(beforeInterrupt, 0);
    EXPECT_EQ(afterFirst, 1);
    EXPECT_EQ(afterSecond, 1);
    EXPECT_TRUE(machine.log().ofKind(EventKind::OldHandlerRan).empty());
    EXPECT_EQ(machine.pic().endOfInterrupts(), 2u);

    const auto delivered = machine.log().ofKind(EventKind::IrqDelivered);
    ASSERT_EQ(delivered.size(), 2u);
    size_t at = 0;
    for (const pc::Event& d : delivered) {
        EXPECT_EQ(d.a, 5u);
        EXPECT_EQ(d.b, packed(machine.vector(irq5Vector)));
        at = find(kindIs(EventKind::IrqDelivered), at);
        // handler[2] is event at + 3. If no delivery was found, at equals events().size() and this
        // fails too.
        ASSERT_LE(at + 3, events().size() - 1);
        const pc::Event* handler = &events()[at + 1];
        EXPECT_EQ(handler[0].kind, EventKind::InterruptsOff);
        EXPECT_TRUE(isPortIn(handler[1], 0x22E));
        EXPECT_TRUE(isPortOut(handler[2], 0x20, 0x20));
        // Moves past this delivery, or the next search would find the same one again.
        ++at;
    }
    EXPECT_EQ(machine.log().readsOf(0x22E), 2u) << "the handler reads 22Eh once per interrupt";
}

} // namespace
