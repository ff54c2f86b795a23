// The system's records as the program finds them at load, and a pixel writer that records what
// it is handed. The records keep their values between the tests of one executable and between
// the fuzzer's inputs, so each of those starts with resetSystemRecords(): a record the system
// gains belongs in it, and then no test can leak it into the next.
#pragma once

#include <cstdint>
#include <vector>

#include "font/font.h"
#include "scope/scope.h"
#include "sound/sound.h"
#include "video/video.h"

struct RecordedPixel {
    uint16_t column;
    uint16_t row;
    uint32_t colour;
    bool operator==(const RecordedPixel&) const = default;
};

// What recordPixel was handed, in order.
inline std::vector<RecordedPixel>& recordedPixels() {
    static std::vector<RecordedPixel> pixels;
    return pixels;
}

// A pixel writer for videoMode.putPixel that draws nothing and remembers every call.
inline void recordPixel(uint16_t column, uint16_t row, uint32_t colour) {
    recordedPixels().push_back({column, row, colour});
}

// Every record once, and the recorded pixels with them.
inline void resetSystemRecords() {
    scopeState = ScopeState{};
    currentSweep = SweepBuffer{};
    previousSweep = SweepBuffer{};
    readoutState = ReadoutState{};
    videoMode = VideoMode{};
    lineRequest = LineRequest{};
    lineState = LineState{};
    textState = TextState{};
    putChar = dosPutChar;
    dosLineOpen = false;
    glyphPlotter = plotGlyphPixelNone;
    currentGlyph = 0;
    dspPorts = DspPorts{};
    savedIrq5Vector = FarAddress{0, 0};
    transferDone = 0;
    irq5Hooked = false;
    recordedPixels().clear();
}
