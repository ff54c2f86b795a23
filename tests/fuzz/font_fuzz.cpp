// Fuzzes the font loader and the glyph renderer: any bytes are loaded as the font through the
// virtual DOS, then every character code is printed near the edges of an 8-bit and a 24-bit
// screen. The sanitizers report any read or write outside the font or the video records.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "font/font.h"
#include "pc/machine.h"
#include "tests/unit/system_records.h"
#include "video/video.h"

namespace {

// Where the font file goes; made once per process and removed at its end. Kept on the heap so
// that it outlives the exit handlers.
const std::string& folder() {
    static const std::string* path = [] {
        auto* p =
            new std::string((std::filesystem::temp_directory_path() / "font-fuzz-XXXXXX").string());
        if (::mkdtemp(p->data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] { std::filesystem::remove_all(*path); });
        return p;
    }();
    return *path;
}

// Work per input and mode. A font of large glyphs would otherwise take seconds (every code
// outside it draws the space, and glyphs far off the screen cost no machine events), and the
// fuzzer learns nothing from the repetition.
constexpr uint64_t plotBudget = 300000;

// The loaded font's plotter, called through a counter that ends the drawing at the budget.
GlyphPlotter loadedPlotter = nullptr;
uint64_t plotted = 0;
struct OutOfBudget {};

int16_t countingPlotter(int16_t column, int16_t row, uint8_t fontPixel) {
    if (++plotted > plotBudget) throw OutOfBudget{};
    return loadedPlotter(column, row, fontPixel);
}

// Cursor positions at and across the edges of an 800 x 600 screen.
constexpr int16_t starts[][2] = {{0, 0}, {792, 10}, {5, 592}, {797, 597}, {-3, -3}};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "font fuzzer: %s\n", what);
        std::abort();
    }
}

void printEverything(uint16_t mode) {
    pc::Machine machine;
    machine.vbe().setModes({pc::VbeMode{}, pc::VbeMode{0x112, 800, 600, 2400, 24, 64, 64}});
    machine.dos().setFolder(folder());

    resetSystemRecords();

    uint16_t loaded = fontLoadFailed;
    bool modeSet = false;
    pc::RunResult result;
    try {
        result = machine.run([&] {
            modeSet = !setVesaMode(mode).failed;
            loaded = loadFont("digit.fnt");
            if (loaded == fontLoadFailed) return;
            loadedPlotter = glyphPlotter;
            glyphPlotter = countingPlotter;
            plotted = 0;
            // Every code once, in runs of 16 from one start after another, so that runs wrap and
            // cross the edges. The font's own codes come first: those outside it all draw the
            // space, and a font that runs out of budget has then drawn its own glyphs.
            for (int i = 0; i < 256; ++i) {
                if (i % 16 == 0) {
                    const auto& start = starts[(i / 16) % std::size(starts)];
                    textState.cursorX = start[0];
                    textState.cursorY = start[1];
                }
                putChar(uint8_t(textState.fontHeader.firstChar + i));
            }
        });
    } catch (const OutOfBudget&) {
        // Only the drawing ends here; everything it reached has been checked.
    }
    check(result.end == pc::RunResult::End::Returned, "the run did not come back");
    check(modeSet, "the mode set-up failed");
    // Content is never validated, so every file that can be read loads.
    check(loaded != fontLoadFailed, "a readable file did not load");
    check(machine.dos().openFiles() == 0, "the font file was left open");
    check(machine.dos().standardOutput().empty(), "text went to DOS with a font loaded");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(std::filesystem::path(folder()) / "digit.fnt",
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    printEverything(0x103);
    printEverything(0x112);
    return 0;
}
