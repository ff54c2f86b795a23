// The VGA status register's retrace and the DAC as the program and DOSBox see them.
#include "machine_test.h"
#include "platform/platform.h"

namespace {

constexpr uint16_t status = 0x3DA;

class VgaTest : public MachineTest {};

// Polls 3DAh for three whole frames, once a microsecond, as a retrace wait does.
struct RetraceSeen {
    std::vector<pc::Nanoseconds> rises, falls;
    size_t setReads = 0;
};

RetraceSeen pollThreeFrames(pc::Machine& machine) {
    RetraceSeen seen;
    bool last = false;
    while (machine.now() < 3 * machine.vga().framePeriod()) {
        pc::Nanoseconds at = machine.now();
        bool set = portIn(status) & 0x08;
        seen.setReads += set;
        if (set && !last) seen.rises.push_back(at);
        if (!set && last) seen.falls.push_back(at);
        last = set;
    }
    return seen;
}

TEST_F(VgaTest, RetraceBitRisesAndFallsOncePerFrameWithItsDuty) {
    struct Case {
        double hertz;
        pc::Nanoseconds length;
    };
    for (Case c : {Case{70, pc::microseconds(45)}, Case{60, pc::microseconds(400)}}) {
        SCOPED_TRACE(c.hertz);
        pc::Machine m;
        m.vga().setFrameRate(c.hertz);
        m.vga().setRetraceLength(c.length);
        RetraceSeen seen;
        m.run([&] { seen = pollThreeFrames(m); });
        const pc::Nanoseconds period = m.vga().framePeriod();
        EXPECT_EQ(period, pc::Nanoseconds(1e9 / c.hertz + 0.5));

        // Frame k's retrace is [k * period, k * period + length): the bit is seen to rise at the
        // first read at or after its start and to fall at the first read at or after its end.
        ASSERT_EQ(seen.rises.size(), 3u);
        ASSERT_EQ(seen.falls.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(seen.rises[k], k * period);
            EXPECT_LT(seen.rises[k], k * period + pc::microseconds(1));
            EXPECT_GE(seen.falls[k], k * period + c.length);
            EXPECT_LT(seen.falls[k], k * period + c.length + pc::microseconds(1));
        }
        EXPECT_NEAR(double(seen.setReads), 3.0 * double(c.length / 1000), 3.0);
    }
}

TEST_F(VgaTest, DacTakesAnEntryAfterBlueAndReadsBackWithAutoIncrement) {
    std::vector<uint8_t> back;
    pc::Rgb afterTwo{};
    runProgram([&] {
        portOut(0x3C8, 200);
        for (uint8_t v : {1, 2, 3, 0x7F, 0xC5}) portOut(0x3C9, v);
        afterTwo = machine.vga().paletteEntry(201); // red and green only: not taken yet
        portOut(0x3C9, 0x40);
        portOut(0x3C7, 200);
        for (int i = 0; i < 7; ++i) back.push_back(portIn(0x3C9));
    });
    // Values are 6 bits: 7Fh reads back as 3Fh, C5h as 05h, 40h as 00h.
    EXPECT_EQ(back, (std::vector<uint8_t>{1, 2, 3, 0x3F, 0x05, 0x00, pc::defaultPalette()[202].r}));
    EXPECT_EQ(afterTwo, pc::defaultPalette()[201]);
    EXPECT_EQ(machine.vga().paletteEntry(200), (pc::Rgb{1, 2, 3}));
    EXPECT_EQ(machine.vga().paletteEntry(201), (pc::Rgb{0x3F, 0x05, 0x00}));
}

TEST_F(VgaTest, DacStartsWithTheDefaultPaletteAndAModeSetRestoresIt) {
    EXPECT_EQ(machine.vga().palette(), pc::defaultPalette());
    machine.vga().setPaletteEntry(9, {1, 1, 1});
    runProgram([] {
        VbeRegisters regs{0x4F02, 0x103, 0, 0};
        vbeCall(regs, nullptr);
    });
    EXPECT_EQ(machine.vga().palette(), pc::defaultPalette());
}

} // namespace
