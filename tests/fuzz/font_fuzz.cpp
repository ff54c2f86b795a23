// Fuzzes the font loader and the glyph renderer: any bytes are loaded as the font through the
// virtual DOS, then every character code is printed near the edges of an 8-bit and a 24-bit
// screen. The sanitizers report any read or write outside the font or the video records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "font/font.h"
#include "pc/machine.h"
#include "tests/unit/system_records.h"
#include "video/video.h"

namespace {

// Work per run of 16 characters. Every plotted pixel is a store on the virtual PC, so a font of
// large glyphs would take most of a second, and the counters that steer the fuzzer would pull
// the corpus towards such fonts. A budget of each run's own still lets every run, and so every
// start, draw, and each edge of the writers lies within a few pixels of a start.
constexpr uint64_t plotsPerRun = 512;

// The loaded font's plotter, called through a counter that ends the run at its budget.
GlyphPlotter loadedPlotter = nullptr;
uint64_t plotted = 0;
struct OutOfBudget {};

int16_t countingPlotter(int16_t column, int16_t row, uint8_t fontPixel) {
    if (++plotted > plotsPerRun) throw OutOfBudget{};
    return loadedPlotter(column, row, fontPixel);
}

// Cursor positions at and across the edges of an 800 x 600 screen, and just before the two
// 24-bit pixels that straddle the end of a bank, at (245, 27) and (490, 54): far from a start,
// no run's budget would reach them.
constexpr int16_t starts[][2] = {{0, 0},   {792, 10}, {5, 592}, {797, 597},
                                 {-3, -3}, {243, 27}, {488, 54}};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "font fuzzer: %s\n", what);
        std::abort();
    }
}

// One machine per screen mode, set up once and kept: an input changes only the font file, the
// font's records and the cached bank, so a reset of those stands in for a new machine and a
// new mode set (which would clear 2 MiB of display memory again).
struct Screen {
    pc::Machine machine;
    VideoMode mode; // as the set-up left it
};

Screen& screen(uint16_t mode) {
    static Screen screens[2];
    Screen& s = screens[mode == 0x103 ? 0 : 1];
    if (s.mode.requestedMode == 0) {
        s.machine.vbe().setModes({pc::VbeMode{}, pc::VbeMode{0x112, 800, 600, 2400, 24, 64, 64}});
        s.machine.log().setEnabled(false); // the cheap path: nothing is kept of the traffic
        resetSystemRecords();
        bool modeSet = false;
        pc::RunResult result = s.machine.run([&] { modeSet = !setVesaMode(mode).failed; });
        check(result.end == pc::RunResult::End::Returned && modeSet, "the mode set-up failed");
        s.mode = videoMode;
    }
    return s;
}

void printEverything(uint16_t mode, const uint8_t* data, size_t size) {
    Screen& s = screen(mode);
    pc::Machine& machine = s.machine;
    machine.dos().addFile("digit.fnt", std::vector<uint8_t>(data, data + size));
    // The budget of a fresh machine, counted from where this one stands.
    machine.setBudget(machine.now() + pc::seconds(120), machine.eventCount() + 200000000);

    resetSystemRecords();
    videoMode = s.mode;

    uint16_t loaded = fontLoadFailed;
    pc::RunResult result = machine.run([&] {
        loaded = loadFont("digit.fnt");
        if (loaded == fontLoadFailed) return;
        loadedPlotter = glyphPlotter;
        glyphPlotter = countingPlotter;
        // Every code once, in runs of 16 from one start after another, so that runs wrap and
        // cross the edges. The font's own codes come first: those outside it all draw the space.
        for (int run = 0; run < 16; ++run) {
            const auto& start = starts[run % std::size(starts)];
            textState.cursorX = start[0];
            textState.cursorY = start[1];
            plotted = 0;
            try {
                for (int i = run * 16; i < run * 16 + 16; ++i) {
                    putChar(uint8_t(textState.fontHeader.firstChar + i));
                }
            } catch (const OutOfBudget&) {
                // Only this run ends here; everything it reached has been checked.
            }
        }
    });
    check(result.end == pc::RunResult::End::Returned, "the run did not come back");
    // Content is never validated, so every file that can be read loads.
    check(loaded != fontLoadFailed, "a readable file did not load");
    check(machine.dos().openFiles() == 0, "the font file was left open");
    check(machine.dos().standardOutput().empty(), "text went to DOS with a font loaded");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    printEverything(0x103, data, size);
    printEverything(0x112, data, size);
    return 0;
}
