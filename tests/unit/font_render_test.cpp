// fontPutChar, sampleGlyph and the plotters, drawing into a recording pixel writer.
#include <ostream>
#include <string>
#include <vector>

#include "font_test.h"

namespace {

using fonttest::FontImage;
using Picture = std::vector<std::string>;

// Three rows high, from the space (which carries a mark, to be told from an untouched box) to
// '2'. The codes between are blank glyphs one pixel wide.
FontImage smallFont() {
    // Glyph numbers are code minus 32: the space is 0, the fifteen one-pixel glyphs are 1 to 15,
    // and '0', '1' and '2' are 16, 17 and 18. The tests work out store offsets from this layout.
    FontImage font;
    font.firstChar = ' ';
    font.fontHeight = 3;
    font.glyph({"..", "#.", ".."});
    for (char c = '!'; c < '0'; ++c) font.glyph({".", ".", "."});
    font.glyph({"#", "#", "#"});
    font.glyph({"#.", ".#", "##"});
    font.glyph({"##.", "..#", "###"});
    return font;
}

class FontPutCharTest : public FontTest {
  protected:
    // Goes through the file and loadFont, which puts fontPutChar in the slot and picks plotter and
    // colours by depth. A test must therefore set the depth before this call and its own colours
    // after it.
    void useFont(const FontImage& font) {
        writeFont(font.bytes());
        ASSERT_NE(load(), fontLoadFailed);
    }
};

TEST_F(FontPutCharTest, TwelveAtTheReadoutRow) {
    useFont(smallFont());
    textState.cursorX = 0;
    textState.cursorY = 460;
    print("1");
    // The current glyph is a byte offset into the store, the sum of width times height over the
    // glyphs before it: 6 for the space, 45 for the fifteen narrow ones and 3 for '0' make 54. The
    // '2' follows 6 bytes later, at 60.
    EXPECT_EQ(currentGlyph, 2 * 3 + 15 * 3 + 3);
    print("2");
    EXPECT_EQ(currentGlyph, 2 * 3 + 15 * 3 + 3 + 2 * 3);

    // The '1' fills columns 0 and 1 and the '2' columns 2 to 4; no gap is added between
    // characters.
    EXPECT_EQ(picture(0, 460, 5, 3), (Picture{"#.##.", ".#..#", "#####"}));
    EXPECT_EQ(recordedPixels().size(), 15u); // both boxes, nothing outside them
    EXPECT_EQ(textState.cursorX, 5);
    EXPECT_EQ(textState.cursorY, 460);
    // The size left behind is that of the last character drawn, the '2'.
    EXPECT_EQ(textState.glyphWidth, 3);
    EXPECT_EQ(textState.glyphHeight, 3);
    EXPECT_EQ(textState.glyphColumn, 0);
}

TEST_F(FontPutCharTest, FirstCharacterIsGlyphZeroAtTheStoreStart) {
    useFont(smallFont());
    textState.cursorX = 10;
    textState.cursorY = 20;
    // A leftover offset, so that the 0 expected below must have been written by this call.
    currentGlyph = 99;
    print(" ");
    EXPECT_EQ(currentGlyph, 0);
    EXPECT_EQ(picture(10, 20, 2, 3), (Picture{"..", "#.", ".."}));
    EXPECT_EQ(textState.cursorX, 12);
}

// The carriage return does the whole line change: column 0 and one font height down, from 100 to
// 103. The line feed does nothing, so a CR LF pair moves down once.
TEST_F(FontPutCharTest, CarriageReturnAndLineFeedDrawNothing) {
    useFont(smallFont());
    textState.cursorX = 37;
    textState.cursorY = 100;
    // Neither control character may touch the glyph size. The 88 also shows that the line step
    // comes from the font height of 3 and not from this field.
    textState.glyphWidth = 77;
    textState.glyphHeight = 88;

    print("\n");
    EXPECT_EQ(textState.cursorX, 37);
    EXPECT_EQ(textState.cursorY, 100);

    print("\r");
    EXPECT_EQ(textState.cursorX, 0);
    EXPECT_EQ(textState.cursorY, 103);
    EXPECT_EQ(textState.glyphWidth, 77);
    EXPECT_EQ(textState.glyphHeight, 88);
    EXPECT_TRUE(recordedPixels().empty());
}

class OutsideCharacterTest : public FontPutCharTest,
                             public ::testing::WithParamInterface<uint8_t> {};

// A code the font does not cover is drawn as the space glyph, whose mark makes it visible, and the
// cursor moves on by the width of the space, from 50 to 52.
TEST_P(OutsideCharacterTest, DrawsTheSpace) {
    useFont(smallFont());
    textState.cursorX = 50;
    textState.cursorY = 60;
    const uint8_t code = GetParam();
    runProgram([code] { putChar(code); });
    EXPECT_EQ(picture(50, 60, 2, 3), (Picture{"..", "#.", ".."}));
    EXPECT_EQ(recordedPixels().size(), 6u);
    EXPECT_EQ(textState.cursorX, 52);
    EXPECT_EQ(textState.glyphWidth, 2);
}

// Just below the first character, just past the last, and the ends of the code range.
INSTANTIATE_TEST_SUITE_P(Codes, OutsideCharacterTest, ::testing::Values(0x1F, 0x33, 0x00, 0xFF),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             static const char* hex = "0123456789ABCDEF";
                             // Writes the code as two hex digits, because codes such as 0x00
                             // cannot stand in a test name; 0x1F becomes Code1F.
                             return std::string("Code") + hex[info.param >> 4] +
                                    hex[info.param & 15];
                         });

// A glyph wraps when cursor plus width reaches the 800 columns. From 790, nine pixels end at 799
// and stay on the row; ten reach 800, so the glyph starts at column 0 one font height lower, on
// row 52, although it would just have fitted.
TEST_F(FontPutCharTest, GlyphEndingAtTheRightEdgeWraps) {
    FontImage font;
    font.firstChar = ' ';
    font.fontHeight = 2;
    font.glyph({"#", "#"});
    font.glyph({"#########", "#########"});
    font.glyph({"##########", "##########"});
    useFont(font);

    textState.cursorX = 790;
    textState.cursorY = 50;
    print("!");
    EXPECT_EQ(picture(790, 50, 10, 2), (Picture{"######### ", "######### "}));
    EXPECT_EQ(textState.cursorX, 799);
    EXPECT_EQ(textState.cursorY, 50);

    recordedPixels().clear();
    // The first glyph left the cursor at 799; the row is still 50.
    textState.cursorX = 790;
    print("\"");
    EXPECT_EQ(picture(0, 52, 10, 2), (Picture{"##########", "##########"}));
    EXPECT_EQ(recordedPixels().size(), 20u);
    EXPECT_EQ(textState.cursorX, 10);
    EXPECT_EQ(textState.cursorY, 52);
}

struct BackgroundCase {
    uint8_t bitsPerPixel;
    uint8_t opaque;
    uint32_t ink, paper; // what reaches the pixel writer
    friend void PrintTo(const BackgroundCase& c, std::ostream* os) {
        *os << int(c.bitsPerPixel) << " bits, " << (c.opaque ? "opaque" : "transparent");
    }
};

class BackgroundTest : public FontPutCharTest,
                       public ::testing::WithParamInterface<BackgroundCase> {};

// With the opaque flag, zero bytes are painted in the background colour; without it they are
// skipped and the screen keeps its pixels. At depth 8 just the low byte of a colour reaches the
// writer, 0xEF of 0x00ABCDEF, while depth 24 passes it whole.
TEST_P(BackgroundTest, PaintsOrKeepsTheBackground) {
    const BackgroundCase& c = GetParam();
    // Set before the load, which chooses the plotter by depth; the colours and the flag follow
    // after it because the load resets them.
    videoMode.bitsPerPixel = c.bitsPerPixel;
    useFont(smallFont());
    textState.foreground = 0x00ABCDEF;
    textState.background = 0x00123456;
    textState.opaqueBackground = c.opaque;
    textState.cursorX = 3;
    textState.cursorY = 4;
    print("1");

    // The comparison includes the order: rows from top to bottom, each from left to right.
    std::vector<RecordedPixel> want = {{3, 4, c.ink}, {4, 5, c.ink}, {3, 6, c.ink}, {4, 6, c.ink}};
    if (c.opaque) {
        want = {{3, 4, c.ink}, {4, 4, c.paper}, {3, 5, c.paper},
                {4, 5, c.ink}, {3, 6, c.ink},   {4, 6, c.ink}};
    }
    EXPECT_EQ(recordedPixels(), want);
}

INSTANTIATE_TEST_SUITE_P(Depths, BackgroundTest,
                         ::testing::Values(BackgroundCase{8, 0, 0xEF, 0x56},
                                           BackgroundCase{8, 1, 0xEF, 0x56},
                                           BackgroundCase{24, 0, 0x00ABCDEF, 0x00123456},
                                           BackgroundCase{24, 1, 0x00ABCDEF, 0x00123456}),
                         [](const auto& info) {
                             return std::to_string(info.param.bitsPerPixel) +
                                    (info.param.opaque ? "BitsOpaque" : "BitsTransparent");
                         });

TEST_F(FontPutCharTest, TwentyFourBitGlyphsStopAtTheScreenEdges) {
    // The 24-bit writer has no range test of its own, so the plotter keeps glyphs on the screen.
    videoMode.bitsPerPixel = 24;
    useFont(smallFont());
    for (auto [column, row] : {std::pair{800, 0}, {0, 600}, {-1, 5}, {5, -1}}) {
        // Off the screen the plotter draws nothing but still returns the next column, as it does
        // for a drawn pixel.
        EXPECT_EQ(glyphPlotter(int16_t(column), int16_t(row), 1), column + 1);
    }
    EXPECT_TRUE(recordedPixels().empty());

    // The one-pixel '0' ends at 799 and so does not wrap. Its three rows start at 598, so the
    // third would be row 600 and is dropped.
    textState.cursorX = 798;
    textState.cursorY = 598;
    print("0");
    EXPECT_EQ(recordedPixels(),
              (std::vector<RecordedPixel>{{798, 598, 0x00FFFFFF}, {798, 599, 0x00FFFFFF}}));
}

// Fonts that give drawing nothing to draw: the cursor stays where it was.
struct EmptyCase {
    const char* name;
    FontImage font;
    uint8_t character;
    friend void PrintTo(const EmptyCase& c, std::ostream* os) { *os << c.name; }
};

FontImage zeroWidthFont() {
    FontImage font = smallFont();
    // Entry 17 is '1' minus the space, 49 - 32.
    font.widths[17] = 0; // '1'
    return font;
}

// The widths are 4 but the height stays 0, so there are no rows and no bitmap bytes.
FontImage zeroHeightFont() {
    FontImage font;
    font.firstChar = ' ';
    font.glyphCount = 3;
    font.widths = {4, 4, 4};
    return font;
}

// Holds only '0'. A code outside the font falls back to the space, which is outside as well, so
// nothing is left to draw.
FontImage withoutSpace() {
    FontImage font;
    font.firstChar = '0';
    font.fontHeight = 2;
    font.glyph({"##", "##"});
    return font;
}

FontImage emptyFont() {
    FontImage font = smallFont();
    // Widths and bitmaps stay in the file; the count of 0 alone puts each code, the space
    // included, outside the font.
    font.glyphCount = 0;
    return font;
}

// Codes 0..255, so that code 255 is glyph 255, past the width table.
FontImage fullRangeFont() {
    FontImage font;
    font.fontHeight = 1;
    for (int i = 0; i < 255; ++i) font.glyph({"#"});
    // Raises the count without adding a width, since the table ends at entry 254. Code 255 counts
    // as inside the font and so must not be replaced by the space, which here would draw a pixel.
    font.glyphCount = 256;
    return font;
}

class EmptyGlyphTest : public FontPutCharTest, public ::testing::WithParamInterface<EmptyCase> {};

// Drawing nothing also means no advance: the zero-height glyph is 4 wide, yet the cursor must stay
// at 795 and not go to 799.
TEST_P(EmptyGlyphTest, DrawsNothingAndKeepsTheCursor) {
    useFont(GetParam().font);
    textState.cursorX = 795;
    textState.cursorY = 30;
    const uint8_t code = GetParam().character;
    runProgram([code] { putChar(code); });
    EXPECT_TRUE(recordedPixels().empty());
    EXPECT_EQ(textState.cursorX, 795);
    EXPECT_EQ(textState.cursorY, 30);
}

INSTANTIATE_TEST_SUITE_P(Fonts, EmptyGlyphTest,
                         ::testing::Values(EmptyCase{"WidthZero", zeroWidthFont(), '1'},
                                           EmptyCase{"HeightZero", zeroHeightFont(), '!'},
                                           EmptyCase{"NoSpaceInside", withoutSpace(), '0' + 1},
                                           EmptyCase{"NoSpaceBelow", withoutSpace(), ' '},
                                           EmptyCase{"NoGlyphs", emptyFont(), '0'},
                                           EmptyCase{"NoWidthEntry", fullRangeFont(), 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FontPutCharTest, FontReachingCode255CoversIt) {
    // First 0xF0 with 16 glyphs ends at 100h: a sum in 8 bits would lose the last glyph.
    FontImage font;
    // The last glyph is the only one with ink and the only one three pixels wide, so neither the
    // picture nor the cursor can come from another glyph.
    font.firstChar = 0xF0;
    font.fontHeight = 1;
    for (int i = 0; i < 15; ++i) font.glyph({"."});
    font.glyph({"###"});
    useFont(font);
    runProgram([] { putChar(0xFF); });
    EXPECT_EQ(picture(0, 0, 3, 1), (Picture{"###"}));
    EXPECT_EQ(textState.cursorX, 3);
}

TEST_F(FontPutCharTest, GlyphPixelsPastTheStoreAreBackground) {
    // 255 rows; glyph 1 starts at byte 32,640 and reaches past the store, glyph 2 starts at
    // byte 97,665, which 16 bits would take for 32,129.
    FontImage font;
    font.firstChar = ' ';
    font.fontHeight = 255;
    font.glyphCount = 3;
    // Glyph 1 starts at 128 * 255 = 32,640. Glyph 2 starts 255 * 255 = 65,025 bytes later, at
    // 97,665, which is 32,129 after losing 65,536.
    font.widths = {128, 255, 4};
    // Every stored byte is ink, so a background pixel can only come from the range test and not
    // from the font data.
    font.bitmaps.assign(glyphStoreSize, 1);
    useFont(font);

    print("!");
    ASSERT_EQ(recordedPixels().size(), 255u * 255u);
    const auto colourAt = [](size_t column, size_t row) {
        // Pixels are recorded row by row over a glyph 255 wide, so the position in the record
        // follows from row and column.
        return recordedPixels()[row * 255 + column];
    };
    EXPECT_EQ(colourAt(127, 0).colour, textState.foreground); // byte 32,767
    EXPECT_EQ(colourAt(128, 0).colour, textState.background); // byte 32,768
    EXPECT_EQ(colourAt(0, 1).colour, textState.background);
    EXPECT_EQ(colourAt(254, 254).colour, textState.background);

    recordedPixels().clear();
    textState.cursorX = 0;
    print("\"");
    ASSERT_EQ(recordedPixels().size(), 4u * 255u);
    // With an offset cut to 16 bits the glyph would start inside the store at 32,129 and its first
    // pixels would be ink.
    for (const RecordedPixel& p : recordedPixels()) ASSERT_EQ(p.colour, textState.background);
}

} // namespace
