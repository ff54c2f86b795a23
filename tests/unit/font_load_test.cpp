// loadFont against the virtual DOS.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "font_test.h"

namespace {

using fonttest::FontImage;

// Bytes that differ from their neighbours, so that a shifted or truncated read shows.
std::vector<uint8_t> patternFile(size_t size) {
    std::vector<uint8_t> file(size);
    // Neighbours differ by 7 or 8. The i / 251 term breaks the 256-byte period that i * 7 alone
    // would have: byte 0 is 1 and byte 256 is 2, so a read displaced by 256 bytes shows as well.
    for (size_t i = 0; i < size; ++i) file[i] = uint8_t(i * 7 + i / 251 + 1);
    return file;
}

// What header, widths and store hold after reading `file` over the start values.
struct LoadedBytes {
    std::vector<uint8_t> header, widths, store;
};

// Lays the start values out in file order (header, widths, store), copies the file over them and
// cuts the result back into the three parts. A 100-byte file thus supplies 8 header bytes and 92
// widths, while the other widths and the store keep their start values. An empty file yields the
// start values alone.
LoadedBytes expectedAfterReading(const std::vector<uint8_t>& file) {
    TextState fresh{};
    std::vector<uint8_t> image(fontBitmapOffset + glyphStoreSize);
    std::memcpy(image.data(), &fresh.fontHeader, sizeof(FontHeader));
    std::memcpy(image.data() + sizeof(FontHeader), fresh.widthTable, fontWidthEntries);
    std::memcpy(image.data() + fontBitmapOffset, fresh.glyphStore, glyphStoreSize);
    // The smaller size bounds the copy in both directions: a short file leaves the tail alone, and
    // of the 40000-byte file only the first 33031 bytes count.
    std::memcpy(image.data(), file.data(), std::min(file.size(), image.size()));
    return {{image.begin(), image.begin() + 8},
            {image.begin() + 8, image.begin() + fontBitmapOffset},
            {image.begin() + fontBitmapOffset, image.end()}};
}

LoadedBytes loadedBytes() {
    const auto* header = reinterpret_cast<const uint8_t*>(&textState.fontHeader);
    return {{header, header + sizeof(FontHeader)},
            {textState.widthTable, textState.widthTable + fontWidthEntries},
            {textState.glyphStore, textState.glyphStore + glyphStoreSize}};
}

// Compares the whole record byte for byte, so a change in any field shows without naming the
// fields here.
bool sameBytes(const TextState& a, const TextState& b) {
    return std::memcmp(&a, &b, sizeof(TextState)) == 0;
}

class LoadFontTest : public FontTest {};

TEST_F(LoadFontTest, FileThatCannotBeOpenedChangesNothing) {
    // The missing case has to come first, since the second pass writes the font file and then
    // makes the open fail.
    for (bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing" : "open refused");
        if (!missing) {
            writeFont(FontImage{}.glyph({"#"}).bytes());
            machine.dos().failOpen();
        }
        textState.cursorX = 5;
        const TextState before = textState;
        EXPECT_EQ(load(), fontLoadFailed);
        EXPECT_TRUE(sameBytes(textState, before));
        // Both function slots must still hold their start values, so that text keeps going to DOS
        // and no pixel is plotted.
        EXPECT_EQ(putChar, dosPutChar);
        EXPECT_EQ(glyphPlotter, plotGlyphPixelNone);
        EXPECT_EQ(machine.dos().openFiles(), 0u);
    }
}

TEST_F(LoadFontTest, ReadsHeaderWidthsAndStoreInConstantSizes) {
    // Ten glyphs still come with 255 widths: the bitmaps begin at 263.
    FontImage font;
    font.firstChar = '0';
    font.fontHeight = 2;
    for (int i = 0; i < 10; ++i) font.glyph({"#.", ".#"});
    const std::vector<uint8_t> file = font.bytes();
    writeFont(file);
    textState.cursorX = 123;
    textState.cursorY = -45;
    // Drops earlier events, so that the reads and closes counted below belong to this load alone.
    machine.log().clear();

    EXPECT_NE(load(), fontLoadFailed);

    std::vector<uint32_t> counts;
    // The event carries the count asked for, not the count delivered: this file has only 40 bitmap
    // bytes after offset 263, yet the third read is expected as 32768.
    for (const pc::Event& e : machine.log().ofKind(pc::EventKind::DosRead)) counts.push_back(e.a);
    EXPECT_EQ(counts, (std::vector<uint32_t>{8, 255, 32768}));
    EXPECT_EQ(machine.log().ofKind(pc::EventKind::DosClose).size(), 1u);
    EXPECT_EQ(machine.dos().openFiles(), 0u);

    EXPECT_EQ(textState.fontHeader.glyphCount, 10);
    EXPECT_EQ(textState.fontHeader.firstChar, '0');
    EXPECT_EQ(textState.fontHeader.fontHeight, 2);
    EXPECT_EQ(textState.widthTable[9], 2);
    // The entry after the tenth glyph is one of the zeros that pad the width table to 255 entries.
    // If the loader read only as many widths as there are glyphs, the store would begin with this
    // padding instead of the first bitmap.
    EXPECT_EQ(textState.widthTable[10], 0);
    EXPECT_EQ(textState.glyphStore[0], 1);
    EXPECT_EQ(textState.glyphStore[1], 0);

    EXPECT_EQ(putChar, fontPutChar);
    // A successful load takes the current glyph size from width entry 0 and the font height.
    EXPECT_EQ(textState.glyphWidth, 2);
    EXPECT_EQ(textState.glyphHeight, 2);
    // Loading replaces the font but does not move the cursor, not even from a negative row.
    EXPECT_EQ(textState.cursorX, 123);
    EXPECT_EQ(textState.cursorY, -45);
    EXPECT_EQ(textState.scalePercent, 100);
    EXPECT_EQ(textState.opaqueBackground, 1);
}

// Files of any length load; what a file does not supply keeps its start value.
class LoadFontLengthTest : public FontTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LoadFontLengthTest, LoadsWhatTheFileHolds) {
    std::vector<uint8_t> file = patternFile(GetParam());
    // Lengths 0 and 3 have no room for four bytes, so the guard keeps the copy inside the vector.
    if (file.size() >= 4) std::memcpy(file.data(), "WXYZ", 4); // the signature is not tested
    writeFont(file);

    EXPECT_NE(load(), fontLoadFailed);

    const LoadedBytes want = expectedAfterReading(file);
    const LoadedBytes got = loadedBytes();
    EXPECT_EQ(got.header, want.header);
    EXPECT_EQ(got.widths, want.widths);
    EXPECT_EQ(got.store, want.store);
    EXPECT_EQ(putChar, fontPutChar);
    // Holds for the short files too: at length 0 or 3 both sides come from start values, and at
    // length 8 the height is read while the width is still the start value.
    EXPECT_EQ(textState.glyphWidth, textState.widthTable[0]);
    EXPECT_EQ(textState.glyphHeight, textState.fontHeader.fontHeight);
}

// Empty; shorter than the header (3: count, first and height stay 0); header only; header and
// widths only (every pixel background); part of the store; all of it; more than it holds.
INSTANTIATE_TEST_SUITE_P(Lengths, LoadFontLengthTest,
                         ::testing::Values(0, 3, 8, 100, 263, 264, 263 + 1000, 33030, 33031, 33032,
                                           40000),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

struct DepthCase {
    uint8_t bitsPerPixel;
    GlyphPlotter plotter;
    uint32_t foreground;
    friend void PrintTo(const DepthCase& c, std::ostream* os) {
        *os << int(c.bitsPerPixel) << " bits";
    }
};

class LoadFontDepthTest : public FontTest, public ::testing::WithParamInterface<DepthCase> {};

// The colours are set before the load to show that it overwrites them. Depth 24 gets the 24-bit
// plotter and white as 0x00FFFFFF; the other depths listed, 0 included, get the 8-bit plotter and
// colour 15. The background becomes 0 in each case.
TEST_P(LoadFontDepthTest, ChoosesPlotterAndColours) {
    const DepthCase& c = GetParam();
    writeFont(FontImage{}.glyph({"#"}).bytes());
    videoMode.bitsPerPixel = c.bitsPerPixel;
    textState.foreground = 0x12345678;
    textState.background = 0x9ABCDEF0;

    EXPECT_NE(load(), fontLoadFailed);
    EXPECT_EQ(glyphPlotter, c.plotter);
    EXPECT_EQ(textState.foreground, c.foreground);
    EXPECT_EQ(textState.background, 0u);

    // The chosen plotter paints ink and background in those colours.
    EXPECT_EQ(glyphPlotter(5, 6, 0x80), 6);
    // A zero byte reaches the pixel writer only because the load turned the opaque background on.
    // The byte 0x80 above shows that ink means nonzero, not just bit 0. Both calls return the next
    // column.
    EXPECT_EQ(glyphPlotter(7, 8, 0), 8);
    EXPECT_EQ(recordedPixels(), (std::vector<RecordedPixel>{{5, 6, c.foreground}, {7, 8, 0}}));
}

INSTANTIATE_TEST_SUITE_P(
    Depths, LoadFontDepthTest,
    ::testing::Values(DepthCase{24, plotGlyphPixel24, 0x00FFFFFF},
                      DepthCase{8, plotGlyphPixel8, 0x0F}, DepthCase{15, plotGlyphPixel8, 0x0F},
                      DepthCase{16, plotGlyphPixel8, 0x0F}, DepthCase{32, plotGlyphPixel8, 0x0F},
                      DepthCase{0, plotGlyphPixel8, 0x0F}),
    [](const auto& info) { return std::to_string(info.param.bitsPerPixel) + "Bits"; });

// A failing read or close: what earlier reads filled stays, nothing else is set, and the file
// is closed all the same.
struct FailureCase {
    const char* name;
    uint32_t failingRead; // 0: the close fails
    // Which parts must hold file bytes afterwards; a part marked false must still hold its start
    // values.
    bool headerRead, widthsRead, storeRead;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class LoadFontFailureTest : public FontTest, public ::testing::WithParamInterface<FailureCase> {};

// Each case makes one step fail and checks that the steps before it left their bytes and the steps
// after it never ran. With failingRead 2 the header comes from the file, widths and store keep
// their start values, and the log shows two reads and one close.
TEST_P(LoadFontFailureTest, StopsAtTheFailingStep) {
    const FailureCase& c = GetParam();
    // The file ends 500 bytes into the store. A short read is no failure, so the case decides
    // which step fails, not the file length.
    const std::vector<uint8_t> file = patternFile(fontBitmapOffset + 500);
    writeFont(file);
    if (c.failingRead != 0) {
        machine.dos().failRead(c.failingRead);
    } else {
        machine.dos().failClose();
    }
    // Recognisable values for the fields a successful load would set, so that a load which sets
    // them before its last step has succeeded is caught.
    textState.foreground = 0x11;
    textState.background = 0x22;
    textState.glyphWidth = 0x33;
    textState.glyphHeight = 0x44;
    const TextState before = textState;
    // Cleared after the setup and before the load, because the counts below expect exactly one
    // open and one close.
    machine.log().clear();

    EXPECT_EQ(load(), fontLoadFailed);

    const LoadedBytes read = expectedAfterReading(file);
    // Reading an empty file over the start values gives the start values themselves.
    const LoadedBytes untouched = expectedAfterReading({});
    const LoadedBytes got = loadedBytes();
    EXPECT_EQ(got.header, c.headerRead ? read.header : untouched.header);
    EXPECT_EQ(got.widths, c.widthsRead ? read.widths : untouched.widths);
    EXPECT_EQ(got.store, c.storeRead ? read.store : untouched.store);

    EXPECT_EQ(putChar, dosPutChar);
    EXPECT_EQ(glyphPlotter, plotGlyphPixelNone);
    EXPECT_EQ(textState.foreground, before.foreground);
    EXPECT_EQ(textState.background, before.background);
    // A completed load sets this to 1, so 0 shows that the final setup was not reached.
    EXPECT_EQ(textState.opaqueBackground, 0);
    EXPECT_EQ(textState.glyphWidth, before.glyphWidth);
    EXPECT_EQ(textState.glyphHeight, before.glyphHeight);

    const auto opens = machine.log().ofKind(pc::EventKind::DosOpen);
    const auto closes = machine.log().ofKind(pc::EventKind::DosClose);
    ASSERT_EQ(opens.size(), 1u);
    ASSERT_EQ(closes.size(), 1u);
    // The handle closed must be the one the open returned, and the record still holds that number
    // after the failure.
    EXPECT_EQ(closes[0].a, opens[0].a);
    EXPECT_EQ(textState.fileHandle, opens[0].a);
    const size_t reads = machine.log().ofKind(pc::EventKind::DosRead).size();
    // A failing read ends the sequence at its own number; when the close fails, all three reads
    // have been made.
    EXPECT_EQ(reads, c.failingRead != 0 ? c.failingRead : 3u);
    // The open file count is checked only where the close itself succeeds.
    if (c.failingRead != 0) {
        EXPECT_EQ(machine.dos().openFiles(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, LoadFontFailureTest,
                         ::testing::Values(FailureCase{"Header", 1, false, false, false},
                                           FailureCase{"Widths", 2, true, false, false},
                                           FailureCase{"Store", 3, true, true, false},
                                           FailureCase{"Close", 0, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
