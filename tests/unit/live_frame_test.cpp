// The live editions' screen: display memory through the DAC, converted again only where it
// changed, and the steady view's copy.
#include <vector>

#include "live/frame.h"
#include "machine_test.h"
#include "platform/platform.h"

namespace {

class FrameTest : public MachineTest {
  protected:
    void setMode(uint16_t mode) {
        VbeRegisters regs{0x4F02, mode, 0, 0};
        runProgram([&] { vbeCall(regs, nullptr); });
    }
    uint8_t& pixel(size_t x, size_t y) { return machine.vbe().memory()[y * 800 + x]; }
    live::Frame::Rows update() {
        return frame.update(machine.vbe(), machine.vga(), machine.vbe().memory());
    }
    uint32_t shown(size_t x, size_t y) const { return frame.pixels()[y * frame.width() + x]; }

    live::Frame frame;
};

TEST_F(FrameTest, ConvertsTheRowsThatChangedAndAllOnANewPalette) {
    EXPECT_TRUE(update().empty()); // text mode: nothing to show
    EXPECT_EQ(frame.width(), 0u);

    setMode(0x103);
    pixel(799, 599) = 200;
    machine.vga().setPaletteEntry(200, {63, 42, 1});
    live::Frame::Rows rows = update();
    EXPECT_EQ(rows.first, 0u);
    EXPECT_EQ(rows.end, 600u);
    ASSERT_EQ(frame.width(), 800u);
    ASSERT_EQ(frame.height(), 600u);
    EXPECT_EQ(shown(799, 599), 0xFF04AAFFu); // R, G, B, A in memory order
    EXPECT_TRUE(update().empty());

    pixel(3, 7) = 200;
    pixel(0, 300) = 200;
    rows = update();
    EXPECT_EQ(rows.first, 7u);
    EXPECT_EQ(rows.end, 301u);
    EXPECT_EQ(shown(3, 7), 0xFF04AAFFu);

    machine.vga().setPaletteEntry(200, {0, 0, 63});
    rows = update();
    EXPECT_EQ(rows.first, 0u);
    EXPECT_EQ(rows.end, 600u);
    EXPECT_EQ(shown(0, 300), 0xFFFF0000u);

    setMode(0x03); // back to text
    EXPECT_TRUE(update().empty());
    EXPECT_EQ(frame.width(), 0u);
}

// Only the rows that the program stored to are compared again; a write through the memory's
// own reference and a mode set count as stores everywhere.
TEST_F(FrameTest, FindsTheRowsStoredToSinceTheLastLook) {
    setMode(0x103);
    const pc::Vbe& card = machine.vbe();
    auto look = [&] { return frame.update(card, machine.vga(), card.memory()); };
    look();
    EXPECT_TRUE(look().empty());
    runProgram([] {
        videoStoreByte(uint16_t(5 * 800 + 1), 9);    // row 5
        videoStoreByte(uint16_t(70 * 800 + 799), 9); // row 70
        videoStoreByte(uint16_t(40 * 800), 0);       // row 40, as it was
    });
    live::Frame::Rows rows = look();
    EXPECT_EQ(rows.first, 5u);
    EXPECT_EQ(rows.end, 71u);
    EXPECT_EQ(frame.pixels()[70 * 800 + 799], frame.pixels()[5 * 800 + 1]);
    EXPECT_TRUE(look().empty());

    pixel(1, 599) = 9;
    rows = look();
    EXPECT_EQ(rows.first, 599u);
    EXPECT_EQ(rows.end, 600u);
    setMode(0x103 | 0x8000); // memory kept
    EXPECT_TRUE(look().empty());
    setMode(0x103); // cleared
    rows = look();
    EXPECT_EQ(rows.first, 5u);
    EXPECT_EQ(rows.end, 600u);
}

TEST_F(FrameTest, PacksColoursAsTheLayoutSays) {
    live::Frame window({16, 8, 0, 0}); // XRGB, as an SDL window's surface may be
    setMode(0x103);
    machine.vga().setPaletteEntry(0, {63, 42, 1});
    window.update(machine.vbe(), machine.vga(), machine.vbe().memory());
    EXPECT_EQ(window.pixels()[0], 0x00FFAA04u);
}

TEST_F(FrameTest, SteadyCopyHoldsTheScreenAsItWasTaken) {
    live::SteadyCopy steady;
    EXPECT_EQ(&steady.shown(machine.vbe()), &machine.vbe().memory()); // none taken yet
    steady.take(machine.vbe());
    EXPECT_TRUE(steady.empty()); // a BIOS mode has nothing to copy

    setMode(0x103);
    pixel(10, 20) = 5;
    steady.take(machine.vbe());
    pixel(10, 20) = 6;
    const std::vector<uint8_t>& held = steady.shown(machine.vbe());
    ASSERT_EQ(held.size(), 800u * 600u);
    EXPECT_EQ(held[20 * 800 + 10], 5);
    frame.update(machine.vbe(), machine.vga(), held);
    EXPECT_EQ(frame.height(), 600u);

    steady.clear();
    EXPECT_EQ(&steady.shown(machine.vbe()), &machine.vbe().memory());
}

} // namespace
