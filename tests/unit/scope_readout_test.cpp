// The colour and delay readouts as scopeMain leaves them on the screen, and one whole picture.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "golden.h"
#include "scope_fixture.h"

using pc::Event;
using pc::EventKind;
using pc::Keyboard;

namespace {

// Everything below the trace's rows 172..427.
constexpr uint16_t belowTrace = 428;

std::array<uint8_t, 3> dacAsShown(uint8_t r, uint8_t g, uint8_t b) {
    auto eight = [](uint8_t v) { return uint8_t(v << 2 | v >> 4); };
    return {eight(r), eight(g), eight(b)};
}

// A font whose every box pixel is ink, so that anything a longer text leaves behind shows:
// digits 4 wide, the narrow "1" and the colon 2 wide, 5 rows high.
const std::string& solidFontFolder() {
    static const std::string folder = [] {
        std::string path = std::string(SCOPE_BINARY_DIR) + "/scope-test-solid-font";
        std::filesystem::create_directories(path);
        std::vector<uint8_t> file = {'F', 'O', 'N', 'T', 27, 0, 0x20, 5};
        std::vector<uint8_t> widths(255, 0);
        widths[0] = 4; // the space
        for (char c = '0'; c <= '9'; ++c) widths[size_t(c - 0x20)] = c == '1' ? 2 : 4;
        widths[size_t(':' - 0x20)] = 2;
        file.insert(file.end(), widths.begin(), widths.end());
        for (size_t glyph = 0; glyph < 27; ++glyph) file.insert(file.end(), widths[glyph] * 5, 1);
        // Written beside it and renamed into place: tests in other processes may be reading
        // the same font at this moment.
        std::string part = path + "/DIGIT.FNT." + std::to_string(::getpid());
        std::ofstream(part, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        std::filesystem::rename(part, path + "/DIGIT.FNT");
        return path;
    }();
    return folder;
}

struct Box {
    uint16_t column, width;
};

// Below the trace, exactly the boxes are ink (index 15) on row 460 and the five rows under it.
::testing::AssertionResult onlyBoxes(const pc::Screenshot& shot, std::vector<Box> boxes) {
    for (uint16_t y = belowTrace; y < 600; ++y) {
        for (uint16_t x = 0; x < 800; ++x) {
            bool inBox = false;
            for (const Box& b : boxes) {
                inBox = inBox || (x >= b.column && x < b.column + b.width && y >= readoutRow &&
                                  y < readoutRow + 5);
            }
            if (shot.at(x, y) != (inBox ? 15 : 0)) {
                return ::testing::AssertionFailure()
                       << "(" << x << ", " << y << ") is " << int(shot.at(x, y));
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST_F(ScopeTest, AShorterReadoutPaintsOutTheWholeTailOfTheLongerOne) {
    machine.dos().setFolder(solidFontFolder());
    scopeState.delayCount = 10;
    pressInPass(1, Keyboard::key('-'));
    pressInPass(2, Keyboard::key('d')); // "10" (6 wide) becomes "9" (4 wide)
    pressInPass(3, Keyboard::key('+'));
    pressInPass(4, Keyboard::key('r')); // "63:63:63" (28 wide) becomes "0:63:63" (24 wide)
    pressInPass(5, Keyboard::key('d')); // "9" becomes "10" again, over the painted-out tail
    pressInPass(6, escKey);
    feedConstant(0x7F, {1, 2, 4, 5});
    ASSERT_TRUE(runScope().terminated(0));
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_TRUE(onlyBoxes(shots[1], {{0, 28}}));
    EXPECT_TRUE(onlyBoxes(shots[2], {{0, 28}, {200, 4}}));
    EXPECT_TRUE(onlyBoxes(shots[4], {{0, 24}, {200, 4}}));
    EXPECT_TRUE(onlyBoxes(shots[5], {{0, 24}, {200, 6}}));
}

TEST_F(ScopeTest, ReadoutsShowExactlyTheCurrentTextsWithNothingLeftOfOlderOnes) {
    useFont();
    scopeState.delayCount = 9;
    pressInPass(2, Keyboard::key('d')); // 9 -> 10: two digits over one
    pressInPass(4, Keyboard::key('-'));
    pressInPass(5, Keyboard::key('d')); // 10 -> 9: one digit where two were
    pressInPass(6, Keyboard::key('+'));
    pressInPass(7, Keyboard::key('r')); // red 63 -> 0: 0:63:63 where 63:63:63 was
    pressInPass(9, escKey);
    feedConstant(0x7F, {1, 2, 5, 7});
    ASSERT_TRUE(runScope().terminated(0));
    ASSERT_EQ(shots.size(), 4u);
    EXPECT_EQ(machine.dos().standardOutput(), "");

    // The delay readout appears only with the first delay key; the colour's is there at once.
    EXPECT_EQ(shots[1].palette[2], dacAsShown(63, 63, 63));
    EXPECT_TRUE(sameRows(shots[1], referenceReadouts({{0, "63:63:63"}}), belowTrace, 600));
    // Each readout is drawn without disturbing the other.
    EXPECT_TRUE(
        sameRows(shots[2], referenceReadouts({{0, "63:63:63"}, {200, "10"}}), belowTrace, 600));
    EXPECT_TRUE(
        sameRows(shots[5], referenceReadouts({{0, "63:63:63"}, {200, "9"}}), belowTrace, 600));
    EXPECT_TRUE(
        sameRows(shots[7], referenceReadouts({{0, "0:63:63"}, {200, "9"}}), belowTrace, 600));
    EXPECT_EQ(shots[7].palette[2], dacAsShown(0, 63, 63));
}

TEST_F(ScopeTest, AColourKeyRecoloursTheTraceWithoutRedrawingIt) {
    useFont();
    feedConstant(0x7F, {801, 802});
    pressInPass(801, Keyboard::key('-'));
    pressInPass(802, Keyboard::key('g'));
    pressInPass(803, escKey);
    machine.log().setLogVideoStores(true);
    ASSERT_TRUE(runScope().terminated(0));
    ASSERT_EQ(shots.size(), 2u);

    const pc::Screenshot& before = shots[801];
    const pc::Screenshot& after = shots[802];
    EXPECT_EQ(before.at(400, 299), 2);
    EXPECT_EQ(before.palette[2], dacAsShown(63, 63, 63));
    EXPECT_EQ(after.palette[2], dacAsShown(63, 62, 63));
    EXPECT_TRUE(sameRows(after, before, 0, belowTrace));
    // Between the key and the next sample only the readout is drawn: nothing in the trace's
    // index, which a redraw would have stored.
    std::vector<size_t> samples = sampleCommands();
    ASSERT_GE(samples.size(), 804u);
    size_t stores = 0;
    for (size_t i = samples[802]; i < samples[803]; ++i) {
        const Event& e = events()[i];
        if (e.kind != EventKind::VideoStore) continue;
        ++stores;
        EXPECT_TRUE(e.b == 0 || e.b == 15) << pc::describe(e);
    }
    EXPECT_GT(stores, 0u);
}

TEST_F(ScopeTest, WithoutTheFontTheReadoutsGoToStandardOutput) {
    feedConstant(0x7F, {1, 2});
    pressInPass(1, Keyboard::key('r'));
    pressInPass(2, Keyboard::key('d'));
    pressInPass(3, escKey);
    ASSERT_TRUE(runScope().terminated(0));

    EXPECT_EQ(machine.dos().standardOutput(), "63:63:63"
                                              "0:63:63"
                                              "2");
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[1].palette[2], dacAsShown(0, 63, 63)); // the colour still changes
    // Nothing is drawn on the readout row, nor painted out there.
    for (uint16_t y = belowTrace; y < 600; ++y) {
        for (uint16_t x = 0; x < 800; ++x) ASSERT_EQ(shots[2].at(x, y), 0) << x << ", " << y;
    }
}

// A sine whose period does not divide the sweep, so that the second sweep lies out of phase
// with the first. The first is drawn with bars, the second with lines, which must erase the bars
// with bars. Blue wraps to 0 on the way, so the trace is yellow and the readout 63:63:0.
TEST_F(ScopeTest, TwoSweepsOfASineMatchTheGoldenPicture) {
    useFont();
    feed(
        [](uint64_t n) {
            double phase = 2.0 * M_PI * double(n % 230) / 230.0;
            return uint8_t(std::lround(128.0 + 100.0 * std::sin(phase)));
        },
        {1600});
    pressInPass(1, Keyboard::space);
    pressInPass(5, Keyboard::key('b'));
    pressInPass(1000, Keyboard::space);
    pressInPass(1601, escKey);
    ASSERT_TRUE(runScope().terminated(0));
    ASSERT_EQ(shots.count(1600), 1u);
    expectMatchesGolden(shots[1600], "scope_sine");
}
