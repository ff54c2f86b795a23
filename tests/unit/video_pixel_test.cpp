// Banked pixel writers: which bytes land where, and when window A moves.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "video/video.h"
#include "video_test.h"

namespace {

// Window positions in 16 KiB units, so that a bank's position differs from its number.
constexpr uint16_t granularity = 16;

// Base for the writer tests. A derived SetUp must call setUpMode before anything is drawn, as that
// installs the writer, empties the log and takes the count from which window moves are measured.
class PixelTest : public VideoTest {
  protected:
    // The mode is taken by value so that its granularity can be replaced. The result starts as
    // failed, so a run that never reaches the assignment is caught too. Called from SetUp, a fatal
    // failure here keeps the test body from running.
    void setUpMode(pc::VbeMode mode) {
        mode.winGranularityKiB = granularity;
        machine.vbe().setModes({mode});
        ModeSetResult result{true, 0x1234};
        machine.run([&] { result = setVesaMode(mode.number); });
        ASSERT_FALSE(result.failed) << result.code;
        // Drops the set-up's own calls, so that windowTrace shows drawing alone.
        machine.log().clear();
        machine.log().setLogVideoStores(true);
        moves = machine.vbe().windowMoves();
    }

    // Draws through the slot and not by naming a writer, so each test also depends on the set-up
    // having chosen the right one for the depth.
    void draw(uint16_t column, uint16_t row, uint32_t colour) {
        pc::RunResult run = machine.run([&] { videoMode.putPixel(column, row, colour); });
        ASSERT_EQ(run.end, pc::RunResult::End::Returned) << run.message;
    }

    // Based on the BIOS's own counter, so clearing the log does not disturb it.
    uint32_t movesSinceSetUp() const { return machine.vbe().windowMoves() - moves; }

    // Stores as window offsets, and "move" where window A was moved between them.
    std::vector<std::string> windowTrace() const {
        std::vector<std::string> trace;
        for (const pc::Event& e : machine.log().events()) {
            char text[16];
            if (e.kind == pc::EventKind::VideoStore) {
                std::snprintf(text, sizeof text, "%04X=%02X", unsigned(e.a), unsigned(e.b));
                trace.push_back(text);
            } else if (e.kind == pc::EventKind::VbeCall && e.a == 0x4F05) {
                trace.push_back("move");
            }
        }
        return trace;
    }

    // Takes an offset into the whole display memory, row * bytes per line + column * bytes per
    // pixel, and reads it without going through the window.
    uint8_t byteAt(uint32_t offset) { return machine.vbe().memory()[offset]; }

    uint32_t moves = 0;
};

class EightBitTest : public PixelTest {
  protected:
    void SetUp() override {
        PixelTest::SetUp();
        setUpMode(pc::VbeMode{});
    }
};

// Bank 0 is already cached and in the window after the set-up, so the writer has nothing to move.
TEST_F(EightBitTest, FirstPixelInBankZeroMovesNoWindow) {
    draw(0, 0, 7);
    EXPECT_EQ(byteAt(0), 7);
    EXPECT_EQ(movesSinceSetUp(), 0u);
    EXPECT_EQ(videoMode.currentBank, 0);
}

// Row 81 starts at 81 * 800 = 64800, so column 735 is byte 65535, the last of bank 0, and column
// 736 is the first of bank 1. At 16 KiB granularity that bank is at position 64 / 16 = 4. The
// third pixel shows that the cached bank saves a second move.
TEST_F(EightBitTest, CrossingIntoBankOneMovesTheWindowOnceBetweenTheStores) {
    draw(735, 81, 1);
    draw(736, 81, 2);
    draw(737, 81, 3);

    EXPECT_EQ(windowTrace(), (std::vector<std::string>{"FFFF=01", "move", "0000=02", "0001=03"}));
    EXPECT_EQ(movesSinceSetUp(), 1u);
    EXPECT_EQ(machine.vbe().windowPosition(), videoMode.bankTable.entry[1]);
    EXPECT_EQ(machine.vbe().windowPosition(), 4);
    EXPECT_EQ(videoMode.currentBank, 1);
    EXPECT_EQ(byteAt(65535), 1);
    EXPECT_EQ(byteAt(65536), 2);
    EXPECT_EQ(byteAt(65537), 3);
}

// 599 * 800 + 799 = 479999, which is 7 * 65536 + 0x52FF. The position is 7 * 4 = 28. The window
// goes there directly, without stopping at the banks between.
TEST_F(EightBitTest, LastPixelOfTheScreenIsInBankSeven) {
    draw(799, 599, 9);
    EXPECT_EQ(windowTrace(), (std::vector<std::string>{"move", "52FF=09"}));
    EXPECT_EQ(videoMode.currentBank, 7);
    EXPECT_EQ(machine.vbe().windowPosition(), 28);
    EXPECT_EQ(byteAt(479999), 9);
    EXPECT_EQ(machine.vbe().pixel8(799, 599), 9);
}

TEST_F(EightBitTest, PixelsOffTheRightOrBottomEdgeWriteAndMoveNothing) {
    draw(0, 100, 5); // bank 1, so that a stray move to bank 0 would show
    machine.log().clear();
    const std::vector<uint8_t> before = machine.vbe().memory();
    const uint32_t movesBefore = machine.vbe().windowMoves();

    // Unchecked, column 800 of row 0 would land on the first pixel of row 1, and row 600 just
    // behind the picture in bank 7. The 0xFFFF values would be -1 if compared as signed numbers
    // and would pass a check for the upper limit.
    const std::pair<uint16_t, uint16_t> outside[] = {
        {800, 0}, {0, 600}, {800, 600}, {0xFFFF, 0}, {0, 0xFFFF}};
    for (auto [column, row] : outside) draw(column, row, 0xFF);

    EXPECT_TRUE(windowTrace().empty());
    EXPECT_EQ(machine.vbe().windowMoves(), movesBefore);
    EXPECT_EQ(videoMode.currentBank, 1);
    EXPECT_TRUE(machine.vbe().memory() == before);
}

// 10 * 800 + 10 = 8010, or 0x1F4A. The 01 above the low byte must neither change the stored value
// nor spill into the next pixel.
TEST_F(EightBitTest, OnlyTheLowByteOfTheColourIsStored) {
    draw(10, 10, 0x0000010F);
    EXPECT_EQ(windowTrace(), (std::vector<std::string>{"1F4A=0F"}));
    EXPECT_EQ(byteAt(8010), 0x0F);
}

class TwentyFourBitTest : public PixelTest {
  protected:
    void SetUp() override {
        PixelTest::SetUp();
        pc::VbeMode m;
        m.number = 0x115;
        m.bytesPerScanLine = 2400;
        m.bitsPerPixel = 24;
        setUpMode(m);
    }
};

TEST_F(TwentyFourBitTest, ColourIsStoredBlueGreenRedAndItsTopByteIgnored) {
    draw(1, 0, 0xAB123456);
    EXPECT_EQ(windowTrace(), (std::vector<std::string>{"0003=56", "0004=34", "0005=12"}));
    // The byte after the pixel stays zero; a writer that stored all four bytes of the colour would
    // leave 0xAB here.
    EXPECT_EQ(byteAt(6), 0);
}

// firstByte is row * 2400 + column * 3, worked out by hand: 27 * 2400 + 245 * 3 = 65535. The trace
// gives the stores as window offsets, with each move at the place where it must happen.
struct StraddleCase {
    const char* name;
    uint16_t column, row;
    uint32_t firstByte;
    std::vector<std::string> trace;
    uint16_t bankAfter;
};

class StraddleTest : public TwentyFourBitTest,
                     public ::testing::WithParamInterface<StraddleCase> {};

// The trace shows the order of stores and moves, the memory shows where the bytes ended up. Both
// are needed, as a move to a wrong bank would leave the same trace.
TEST_P(StraddleTest, BytesPastTheWindowEndGoToTheNextBank) {
    const StraddleCase& c = GetParam();
    draw(c.column, c.row, 0x00123456);

    EXPECT_EQ(windowTrace(), c.trace);
    EXPECT_EQ(byteAt(c.firstByte), 0x56);
    EXPECT_EQ(byteAt(c.firstByte + 1), 0x34);
    EXPECT_EQ(byteAt(c.firstByte + 2), 0x12);
    EXPECT_EQ(videoMode.currentBank, c.bankAfter);
    // The cached bank and the real window must agree after a move in the middle of a pixel, or the
    // next pixel would skip a move it needs.
    EXPECT_EQ(machine.vbe().windowPosition(), videoMode.bankTable.entry[c.bankAfter]);
}

INSTANTIATE_TEST_SUITE_P(
    WindowEnd, StraddleTest,
    ::testing::Values(
        StraddleCase{
            "BlueLastInBank0", 245, 27, 65535, {"FFFF=56", "move", "0000=34", "0001=12"}, 1},
        StraddleCase{"BlueGreenLastInBank1",
                     490,
                     54,
                     131070,
                     {"move", "FFFE=56", "FFFF=34", "move", "0000=12"},
                     2},
        // The last pixel that fits wholly in its bank moves the window only to get there.
        StraddleCase{
            "RedLastInBank2", 735, 81, 196605, {"move", "FFFD=56", "FFFE=34", "FFFF=12"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
