// The compiled DIGIT.FNT on mode 103h: the start-up colour readout, pixel for pixel.
#include <filesystem>

#include "font_test.h"
#include "golden.h"

namespace {

using FontGoldenTest = FontTest;

TEST_F(FontGoldenTest, ColourReadoutWithTheProjectFont) {
    machine.dos().setFolder(std::filesystem::path(DIGIT_FONT_PATH).parent_path().string());
    // Starts as failed because a failing ASSERT inside the lambda leaves only the lambda; the
    // check after the run then stops the test.
    uint16_t loaded = fontLoadFailed;
    runProgram([&] {
        ASSERT_FALSE(setVesaMode(0x103).failed);
        loaded = loadFont("digit.fnt");
        textState.cursorX = 0;
        textState.cursorY = 460;
        // Replaces just the low byte with colour 15 and keeps the upper 24 bits of the foreground
        // as they were.
        textState.foreground = (textState.foreground & ~0xFFu) | 15;
        printNumber(63, 10);
        putChar(':');
        printNumber(63, 10);
        putChar(':');
        printNumber(63, 10);
    });
    ASSERT_NE(loaded, fontLoadFailed);
    EXPECT_TRUE(machine.dos().standardOutput().empty());
    expectMatchesGolden(machine.screenshot(), "font_636363");
}

} // namespace
