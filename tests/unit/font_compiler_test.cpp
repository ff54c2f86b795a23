// The font compiler, run as the build runs it, and the font that the build compiles with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "font/font.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, so a missing font shows up in the callers as
// a wrong size or content. Binary mode keeps each byte as it stands in the file.
std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inserting an empty file's buffer sets failbit on the string stream, yet str() still gives the
// empty string, which is what a run without messages is compared with.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string repeat(const std::string& line, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += line;
    return s;
}

// Gives each test a folder of its own with a fixed source and output path in it. compile() writes
// the source and hands both paths to run(), which leaves the compiler's messages in stderr_; tests
// that need other paths call run() themselves.
class FontCompilerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in this string with a unique ending, so the string must be
        // writable and folder_ can be set only after the call.
        std::string folder = (fs::temp_directory_path() / "fontc-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        source_ = folder_ / "glyphs.txt";
        output_ = folder_ / "OUT.FNT";
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the compiler on `text`; gives back its exit status and what it wrote to stderr.
    int compile(const std::string& text) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // compiler started on the next line finds the whole text.
        std::ofstream(source_) << text;
        return run(source_, output_);
    }

    // Exit status, or -1 when the compiler did not exit (a crash).
    int run(const fs::path& source, const fs::path& output) {
        // The messages go to a file beside the folder, not in it, so that listing() shows only
        // what the compiler and the test put there. TearDown does not reach that file, so it is
        // removed here; its name is unique because the folder's is.
        const fs::path errors = folder_.parent_path() / (folder_.filename().string() + ".err");
        // The quotes keep a path with spaces in one shell word. A path must not hold a single
        // quote itself.
        const std::string command = std::string("'") + FONTC_PATH + "' '" + source.string() +
                                    "' '" + output.string() + "' 2>'" + errors.string() + "'";
        // system() gives a wait status, not the exit code: on Linux an exit with 2 comes back as
        // 512, and the macros below take the 2 out of it.
        const int status = std::system(command.c_str());
        stderr_ = readText(errors);
        fs::remove(errors);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The names in the folder, so that a test sees any file left behind.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator has no fixed order, so the names are sorted to be comparable. The
        // order is by byte, which puts capitals before small letters.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_, source_, output_;
    // Holds the messages of the latest run only, so a test must check them before it runs the
    // compiler again.
    std::string stderr_;
};

// The source mixes in a comment, an empty line, a CRLF ending, trailing spaces and a code in hex,
// none of which may leave a trace in the font.
TEST_F(FontCompilerTest, WritesTheFileFormat) {
    ASSERT_EQ(compile("; two glyphs\n"
                      "height 2\n"
                      "first 'A'\n"
                      "\n"
                      "glyph 'A'\n"
                      "#..\r\n"
                      ".##   \n"
                      "glyph 0x42 blank 2\n"),
              0)
        << stderr_;
    // After the four letters come the glyph count, low byte first (2, 0), the first code, the
    // height 2, and one width for each glyph: 3 for 'A' and 2 for 0x42, which is 'B'.
    std::vector<uint8_t> want = {'F', 'O', 'N', 'T', 2, 0, 'A', 2, 3, 2};
    // The rest of the width table is zero up to the fixed offset at which the bitmaps start.
    want.resize(fontBitmapOffset, 0);
    // One byte for each pixel, row after row without padding: 3 x 2 = 6 bytes for 'A', then 2 x 2
    // = 4 zeros for the blank glyph.
    for (uint8_t pixel : {1, 0, 0, 0, 1, 1, 0, 0, 0, 0}) want.push_back(pixel);
    EXPECT_EQ(readBytes(output_), want);
    EXPECT_EQ(stderr_, "");

    // Made through a temporary file, yet with the mode that the umask gives any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // The umask can only be read by setting it, hence the pair of calls above. With a umask of 022
    // the mode wanted is 0644.
    EXPECT_EQ(fs::status(output_).permissions(), fs::perms(0666 & ~mask));
    EXPECT_EQ(listing(), (std::vector<std::string>{"OUT.FNT", "glyphs.txt"}));
}

TEST_F(FontCompilerTest, FormFeedAndVerticalTabAreBlanks) {
    // Lines holding only them once crashed the compiler.
    const std::string glyphs = "height 1\nfirst 0\nglyph 0 blank 1\n";
    for (const char* line : {"\f", "\v", " \f\v\t\r"}) {
        // The line stands first and also last, where no newline follows it, so both places are
        // tried.
        EXPECT_EQ(compile(std::string(line) + "\n" + glyphs + line), 0) << stderr_;
        EXPECT_EQ(compile("height 1\n" + std::string(line) + "\nfirst\v0x100\n"), 1);
        EXPECT_EQ(stderr_, source_.string() + ":3: first must be 0 to 255, not 256\n");
    }
}

TEST_F(FontCompilerTest, AcceptsTheFormatsLimits) {
    // 255 glyphs whose bitmaps fill exactly 32,768 bytes, 255 rows high and 255 wide.
    std::string text = "height 128\nfirst 0\nglyph 0 blank 2\n";
    // Codes 0 to 254 make 255 glyphs. Their widths add up to 2 + 254 = 256, and 256 x 128 rows is
    // 32,768 bytes.
    for (int code = 1; code < 255; ++code) text += "glyph " + std::to_string(code) + " blank 1\n";
    ASSERT_EQ(compile(text), 0) << stderr_;
    const std::vector<uint8_t> file = readBytes(output_);
    EXPECT_EQ(file.size(), size_t(fontBitmapOffset) + glyphStoreSize);
    EXPECT_EQ(file[4] | file[5] << 8, 255);

    // The greatest height goes with a width of 128, as 255 x 128 = 32,640 still fits the store;
    // 255 by 255 would not. The greatest width is tried next, on a single row.
    ASSERT_EQ(compile("height 255\nfirst 255\nglyph 255 blank 128\n"), 0) << stderr_;
    ASSERT_EQ(compile("height 1\nfirst 0xFF\nglyph 0xff\n" + std::string(255, '#') + "\n"), 0)
        << stderr_;
    EXPECT_EQ(readBytes(output_)[8], 255);
}

// One faulty source: `line`, counted from 1, is where the message must point, and `reason` is a
// part of the message, so a case need not repeat all of its wording.
struct BadSource {
    const char* name;
    std::string text;
    int line;
    const char* reason;
    // GoogleTest finds this function by the argument's type and prints the case's name in place of
    // its contents.
    friend void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }
};

class FontCompilerRejectsTest : public FontCompilerTest,
                                public ::testing::WithParamInterface<BadSource> {};

TEST_P(FontCompilerRejectsTest, NamesFileAndLine) {
    const BadSource& c = GetParam();
    // An older font is put at the output first, so the last check shows that it was deleted, not
    // merely that no new one was written.
    std::ofstream(output_) << "an older font";
    EXPECT_EQ(compile(c.text), 1);
    const std::string where = source_.string() + ":" + std::to_string(c.line) + ": ";
    // rfind with position 0 can match only at the very start, so this checks that the message
    // begins with the file and line.
    EXPECT_EQ(stderr_.rfind(where, 0), 0u) << stderr_;
    EXPECT_NE(stderr_.find(c.reason), std::string::npos) << stderr_;
    EXPECT_FALSE(fs::exists(output_)) << "a rejected source leaves no font behind";
}

const std::string header = "height 2\nfirst '0'\n";

INSTANTIATE_TEST_SUITE_P(
    Sources, FontCompilerRejectsTest,
    ::testing::Values(
        BadSource{"Empty", "", 1, "no glyphs"},
        BadSource{"OnlyHeader", header + "\n", 3, "no glyphs"},
        BadSource{"HeightZero", "height 0\n", 1, "height must be 1 to 255"},
        BadSource{"HeightTooBig", "; tall\nheight 256\n", 2, "height must be 1 to 255"},
        BadSource{"FirstTooBig", "height 2\nfirst 0x100\n", 2, "first must be 0 to 255"},
        BadSource{"BadNumber", "height two\n", 1, "bad value"},
        BadSource{"HeightTwice", "height 2\nheight 3\n", 2, "height given twice"},
        BadSource{"HeightAfterGlyph", header + "glyph '0' blank 1\nheight 3\n", 4,
                  "height after a glyph"},
        BadSource{"GlyphBeforeHeight", "first '0'\nglyph '0'\n", 2, "glyph before height"},
        BadSource{"GlyphBeforeFirst", "height 2\nglyph '0'\n", 2, "glyph before first"},
        BadSource{"UnknownDirective", header + "width 3\n", 3, "unknown directive 'width'"},
        BadSource{"OutOfOrder", header + "glyph '0' blank 1\nglyph '2' blank 1\n", 4,
                  "out of order, expected '1'"},
        BadSource{"CodeAbove255", "height 1\nfirst 255\nglyph 255 blank 1\nglyph 256 blank 1\n", 4,
                  "character code above 255"},
        BadSource{"MoreThan255Glyphs",
                  [] {
                      std::string s = "height 1\nfirst 0\n";
                      for (int i = 0; i < 256; ++i)
                          s += "glyph " + std::to_string(i) + " blank 1\n";
                      return s;
                  }(),
                  258, "more than 255 glyphs"},
        BadSource{"BlankWidthZero", header + "glyph '0' blank 0\n", 3,
                  "blank width must be 1 to 255"},
        BadSource{"BadGlyphLine", header + "glyph '0' wide\n", 3, "expected 'glyph C'"},
        BadSource{"BadPixel", header + "glyph '0'\n#.\n#o\n", 5, "bad pixel 'o'"},
        BadSource{"RaggedRow", header + "glyph '0'\n##\n###\n", 5, "row is 3 wide"},
        BadSource{"RowTooWide", header + "glyph '0'\n" + std::string(256, '.') + "\n", 4,
                  "row wider than 255"},
        BadSource{"TooFewRows", header + "glyph '0'\n##\nglyph '1' blank 1\n", 3,
                  "glyph '0' has 1 rows, the font is 2 high"},
        BadSource{"TooFewRowsAtEnd", header + "glyph '0' blank 1\nglyph '1'\n", 4,
                  "glyph '1' has 0 rows"},
        BadSource{"TooManyRows", header + "glyph '0'\n#\n#\n#\n", 6, "row outside a glyph"},
        BadSource{"RowBeforeGlyph", header + "#\n", 3, "row outside a glyph"},
        BadSource{"BitmapsPast32768",
                  "height 128\nfirst 0\nglyph 0 blank 255\nglyph 1 blank 1\nglyph 2 blank 1\n", 5,
                  "bitmaps need 32896 bytes"},
        BadSource{"RowPast32768",
                  "height 128\nfirst 0\nglyph 0 blank 255\nglyph 1\n" + repeat("##\n", 128), 5,
                  "more than 32768"}),
    [](const auto& info) { return std::string(info.param.name); });

// What may stand at OUTPUT besides a regular file; each is refused and left as it was, whether
// the source is good or bad.
struct Occupant {
    const char* name;
    // Puts the occupant at the given path; false means that the system does not allow it here, and
    // the test is skipped.
    bool (*make)(const fs::path&);
    // The compiler's own words for it, compared exactly.
    const char* kind;
    friend void PrintTo(const Occupant& c, std::ostream* os) { *os << c.name; }
};

class FontCompilerOutputTest : public FontCompilerTest,
                               public ::testing::WithParamInterface<Occupant> {};

TEST_P(FontCompilerOutputTest, RefusesAnythingButARegularFile) {
    const Occupant& c = GetParam();
    // The bad source must also give 2 and the message about the output, not 1 and its own error:
    // the output is judged first.
    for (const std::string& text : {header + "glyph '0' blank 1\n", std::string("height 0\n")}) {
        if (!c.make(output_)) GTEST_SKIP() << "cannot make " << c.kind << " here";
        std::ofstream(source_) << text;
        // symlink_status looks at the link itself, where status would follow it and report the
        // file behind it.
        const fs::file_status before = fs::symlink_status(output_);
        // Taken once the source and the occupant are both in place, so any difference after the
        // run is the compiler's doing.
        const std::vector<std::string> names = listing();
        EXPECT_EQ(run(source_, output_), 2) << text;
        EXPECT_EQ(stderr_, output_.string() + ": cannot write: " + c.kind +
                               ", not a regular file; left as it is\n");
        EXPECT_EQ(fs::symlink_status(output_).type(), before.type());
        EXPECT_EQ(listing(), names);
        // Clears the path for the next round's make. For a link this removes the link and not its
        // target, which the next round writes again.
        fs::remove(output_);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Occupants, FontCompilerOutputTest,
    ::testing::Values(Occupant{"EmptyDirectory",
                               [](const fs::path& p) { return fs::create_directory(p); },
                               "a directory"},
                      Occupant{"Fifo",
                               [](const fs::path& p) { return ::mkfifo(p.c_str(), 0644) == 0; },
                               "a FIFO"},
                      Occupant{"LinkToAFile",
                               [](const fs::path& p) {
                                   std::ofstream(p.string() + ".target") << "not ours";
                                   // The link holds a bare file name, which is resolved from the
                                   // link's own folder.
                                   fs::create_symlink(p.filename().string() + ".target", p);
                                   return true;
                               },
                               "a symbolic link"},
                      // A device node of its own, the null device's numbers, so that no real device
                      // is at stake; made only where the test may (as root, outside a nodev mount).
                      Occupant{"CharacterDevice",
                               [](const fs::path& p) {
                                   return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                               },
                               "a character device"}),
    [](const auto& info) { return std::string(info.param.name); });

// Trouble with the files themselves ends with 2, where a fault in the source's text ends with 1.
TEST_F(FontCompilerTest, NamesTheFileAndTheSystemsReason) {
    const std::string good = header + "glyph '0' blank 1\n";
    std::ofstream(source_) << good;

    EXPECT_EQ(run(folder_ / "missing.txt", output_), 2);
    EXPECT_EQ(stderr_, (folder_ / "missing.txt").string() +
                           ": cannot open: " + std::strerror(ENOENT) + "\n");

    // On Linux a directory can be opened for reading and only the read fails, so the message is
    // "cannot read" and not "cannot open".
    fs::create_directory(folder_ / "glyphs");
    EXPECT_EQ(run(folder_ / "glyphs", output_), 2);
    EXPECT_EQ(stderr_,
              (folder_ / "glyphs").string() + ": cannot read: " + std::strerror(EISDIR) + "\n");

    const fs::path nowhere = folder_ / "no-folder" / "OUT.FNT";
    EXPECT_EQ(run(source_, nowhere), 2);
    EXPECT_EQ(stderr_.rfind(nowhere.string() + ": cannot write", 0), 0u) << stderr_;
    EXPECT_NE(stderr_.find(std::strerror(ENOENT)), std::string::npos) << stderr_;

    // The source given as OUTPUT too is neither deleted nor overwritten.
    EXPECT_EQ(run(source_, source_), 2);
    EXPECT_EQ(stderr_, source_.string() + ": cannot write: it is the source\n");
    EXPECT_EQ(readText(source_), good);
    EXPECT_FALSE(fs::exists(output_));
}

TEST(DigitFontTest, CompiledFontCoversTheReadouts) {
    const std::vector<uint8_t> file = readBytes(DIGIT_FONT_PATH);
    ASSERT_GE(file.size(), size_t(fontBitmapOffset));
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "FONT");
    const unsigned count = file[4] | file[5] << 8;
    const unsigned first = file[6];
    const unsigned height = file[7];
    EXPECT_LE(first, unsigned(' '));
    // Codes run on without gaps, so reaching from the space (32) to the colon (58) takes in the
    // digits too. With first at 32, at least 27 glyphs are needed.
    EXPECT_GT(first + count, unsigned(':'));
    EXPECT_GE(height, 16u);
    EXPECT_LE(height, 24u);

    // Every glyph has a width; the digits and the colon have ink, the space has none.
    size_t offset = fontBitmapOffset;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned code = first + i;
        const unsigned width = file[8 + i];
        ASSERT_GE(width, 1u) << "code " << code;
        // Stops the test before the loop below would read past the end of a file that is too
        // short.
        ASSERT_LE(offset + width * height, file.size()) << "code " << code;
        bool ink = false;
        for (size_t b = 0; b < width * height; ++b) ink = ink || file[offset + b] != 0;
        if ((code >= '0' && code <= '9') || code == ':') {
            EXPECT_TRUE(ink) << "code " << code;
        }
        if (code == ' ') {
            EXPECT_FALSE(ink);
        }
        // Bitmaps lie back to back with no table of offsets, so a glyph is found only by adding up
        // the sizes of those before it.
        offset += width * height;
    }
    // The sum must end exactly at the file's end: no bytes are left over after the last glyph.
    EXPECT_EQ(offset, file.size());
}

} // namespace
