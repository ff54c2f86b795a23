// The two trace renderers at one sweep end (erase of the previous sweep, then draw of the new
// one), on four signals, in DOSBox: the pixels written and the window moves, counted in a pass of
// their own, and the emulated time of the same work, beside a floor loop that stores as many
// bytes through window A with as many window moves.
//
//   RENDBNCH [repeats]   (default 10: each time is the sum of that many sweep ends)
#include "bench/clock.h"
#include "bench/signals.h"
#include "scope/scope.h"
#include "video/video.h"

extern "C" {
// Shared with the entry in render_hook.S.
constinit FarAddress biosVideo = {0, 0};
constinit volatile uint32_t windowMoves = 0;
void videoHook();

// The structural floor in floor.S: the same renderers, by hand, with their own pixel writer.
struct FloorMode {
    uint16_t xResolution;
    uint16_t yResolution;
    uint16_t bytesPerScanLine;
    uint16_t currentBank;
    uint16_t bankTable[30];
};
extern FloorMode floorMode;
__attribute__((regparm(0))) void floorDrawLines(const SweepBuffer* sweep, uint32_t colour);
__attribute__((regparm(0))) void floorDrawBars(const SweepBuffer* sweep, uint32_t colour);
}

namespace {

constexpr uint8_t videoVector = 0x10;
constexpr uint16_t scopeMode = 0x103;
constexpr uint8_t textMode = 0x03;
constexpr uint8_t traceColour = 2;
constexpr uint32_t defaultRepeats = 10;
constexpr uint32_t maxRepeats = 1000;

// Two sweeps in a row of one signal: the one on the screen, and the one that replaces it.
constinit SweepBuffer previous = {};
constinit SweepBuffer current = {};

constinit uint32_t pixelsWritten = 0;

void countingPutPixel(uint16_t column, uint16_t row, uint32_t colour) {
    ++pixelsWritten;
    putPixel8(column, row, colour);
}

using FloorRenderer = __attribute__((regparm(0))) void (*)(const SweepBuffer*, uint32_t);

struct Renderer {
    const char* name;
    TraceRenderer draw;
    FloorRenderer floor;
};

constexpr Renderer renderers[] = {
    {"lines", drawTraceLines, floorDrawLines},
    {"bars", drawTraceBars, floorDrawBars},
};

// The floor's writer works on the scope's window: same geometry, same cached bank.
void floorDraw(FloorRenderer draw, const SweepBuffer& sweep, uint8_t colour) {
    floorMode.xResolution = videoMode.xResolution;
    floorMode.yResolution = videoMode.yResolution;
    floorMode.bytesPerScanLine = videoMode.bytesPerScanLine;
    floorMode.currentBank = videoMode.currentBank;
    for (uint16_t b = 0; b < 30; ++b) floorMode.bankTable[b] = videoMode.bankTable.entry[b];
    draw(&sweep, colour);
    videoMode.currentBank = floorMode.currentBank;
}

void floorSweepEnd(FloorRenderer draw, const SweepBuffer& onScreen, const SweepBuffer& next) {
    floorDraw(draw, onScreen, 0);
    floorDraw(draw, next, traceColour);
}

// Bytes of `value` in count bytes of window A from offset, counted with REPNE SCASB through ES.
uint32_t countInWindow(uint16_t offset, uint16_t count, uint8_t value) {
    uint32_t found = 0;
    asm volatile("pushw %%es\n\t"
                 "movw $0xA000, %%dx\n\t"
                 "movw %%dx, %%es\n"
                 "1:\n\t"
                 "jcxz 2f\n\t"
                 "repne scasb\n\t"
                 "jne 2f\n\t"
                 "incl %[found]\n\t"
                 "jmp 1b\n"
                 "2:\n\t"
                 "popw %%es"
                 : [found] "+r"(found), "+D"(offset), "+c"(count)
                 : "a"(value)
                 : "edx", "cc", "memory");
    return found;
}

// Pixels of `value` on the trace's rows, 172..427, where every signal's sweeps lie.
uint32_t countOnTraceRows(uint8_t value) {
    constexpr uint32_t first = uint32_t(sampleRowOffset) * 800;
    constexpr uint32_t end = uint32_t(sampleRowOffset + 256) * 800;
    uint32_t found = 0;
    for (uint32_t at = first; at < end;) {
        uint32_t run = 0x10000 - (at & 0xFFFF);
        if (run > 0x8000) run = 0x8000;
        if (run > end - at) run = end - at;
        selectBank(videoMode.bankTable.entry[at >> 16]);
        found += countInWindow(uint16_t(at), uint16_t(run), value);
        at += run;
    }
    selectBank(videoMode.bankTable.entry[videoMode.currentBank]);
    return found;
}

constexpr uint8_t checkColour = 7;

// The floor must set exactly the renderer's pixels: what one draws, the other erases, both ways.
// The trace's rows hold no pixel of the check colour before and after.
bool floorExact(const Renderer& renderer, const SweepBuffer& sweep) {
    if (countOnTraceRows(checkColour) != 0) return false;
    renderer.draw(sweep, checkColour);
    bool drawn = countOnTraceRows(checkColour) != 0;
    floorDraw(renderer.floor, sweep, 0);
    bool erasedByFloor = countOnTraceRows(checkColour) == 0;
    floorDraw(renderer.floor, sweep, checkColour);
    bool drawnByFloor = countOnTraceRows(checkColour) != 0;
    renderer.draw(sweep, 0);
    return drawn && erasedByFloor && drawnByFloor && countOnTraceRows(checkColour) == 0;
}

// As the scope's sweep end does it, less the wait for the retrace.
void sweepEnd(TraceRenderer draw, const SweepBuffer& onScreen, const SweepBuffer& next) {
    draw(onScreen, 0);
    draw(next, traceColour);
}

// The least that storing a run costs: store, step, loop, three instructions a byte, with the
// window's segment loaded once.
void storeRun(uint16_t offset, uint16_t count) {
    if (count == 0) return;
    asm volatile("movw %w[segment], %%fs\n\t"
                 "1:\n\t"
                 "movb %b[value], %%fs:(%w[offset])\n\t"
                 "incw %w[offset]\n\t"
                 "loop 1b"
                 : [offset] "+D"(offset), "+c"(count)
                 : [segment] "r"(uint16_t{0xA000}), [value] "q"(uint8_t{0})
                 : "memory");
}

// The least a renderer could cost: `bytes` stores through window A in runs between `moves`
// window moves, to two banks of the trace's rows. Leaves the window where the writers expect it.
void floorStores(uint32_t bytes, uint32_t moves) {
    uint16_t offset = 0;
    uint32_t stored = 0;
    for (uint32_t m = 0; m <= moves; ++m) {
        if (m != 0) selectBank(videoMode.bankTable.entry[2 + (m & 1)]);
        // A sweep end stays below 410,000 pixels and 7,000 moves: the product fits 32 bits.
        uint32_t until = moves == 0 ? bytes : bytes * m / moves;
        while (stored < until) {
            uint32_t run = until - stored;
            if (run > 0x8000) run = 0x8000;
            storeRun(offset, uint16_t(run));
            offset = uint16_t(offset + run);
            stored += run;
        }
    }
    if (moves != 0) selectBank(videoMode.bankTable.entry[videoMode.currentBank]);
}

void putName(const char* signal, const char* renderer, const char* figure) {
    putText(signal);
    dosWriteChar('.');
    putText(renderer);
    dosWriteChar('.');
    putText(figure);
}

struct Result {
    uint32_t pixels;
    uint32_t moves;
    uint32_t clocks;
    uint32_t structuralClocks;
    bool exact;
    uint32_t floorClocks;
};

constinit Result results[signalCount][sizeof renderers / sizeof renderers[0]] = {};

Result measure(const Renderer& renderer, uint32_t repeats) {
    Result result = {};
    videoMode.putPixel = putPixel8;
    renderer.draw(previous, traceColour); // the screen as the sweep end finds it

    // Counting pass, with the counting writer and the hook; then back to the previous trace.
    biosVideo = dosGetVector(videoVector);
    dosSetVector(videoVector, interruptEntryAddress(videoHook));
    pixelsWritten = 0;
    windowMoves = 0;
    videoMode.putPixel = countingPutPixel;
    sweepEnd(renderer.draw, previous, current);
    videoMode.putPixel = putPixel8;
    dosSetVector(videoVector, biosVideo);
    result.pixels = pixelsWritten;
    result.moves = windowMoves;
    sweepEnd(renderer.draw, current, previous);

    // Timed passes, with the scope's own writer and no hook.
    for (uint32_t r = 0; r < repeats; ++r) {
        uint32_t start = clockNow();
        sweepEnd(renderer.draw, previous, current);
        result.clocks += clockNow() - start;
        sweepEnd(renderer.draw, current, previous);
    }
    for (uint32_t r = 0; r < repeats; ++r) {
        uint32_t start = clockNow();
        floorStores(result.pixels, result.moves);
        result.floorClocks += clockNow() - start;
    }
    for (uint32_t r = 0; r < repeats; ++r) {
        uint32_t start = clockNow();
        floorSweepEnd(renderer.floor, previous, current);
        result.structuralClocks += clockNow() - start;
        floorSweepEnd(renderer.floor, current, previous);
    }
    renderer.draw(previous, 0);
    result.exact = floorExact(renderer, previous) && floorExact(renderer, current);
    return result;
}

} // namespace

extern "C" void renderBenchMain() {
    uint32_t repeats = commandLineNumber(0, defaultRepeats);
    if (repeats == 0 || repeats > maxRepeats) repeats = defaultRepeats;
    ModeSetResult mode = setVesaMode(scopeMode);
    if (mode.failed) {
        putText("VESA mode 103h is not available.\r\n");
        dosTerminate(1);
    }
    clockStart();
    for (uint16_t s = 0; s < signalCount; ++s) {
        fillSweeps(signals[s], previous, current);
        for (uint16_t r = 0; r < sizeof renderers / sizeof renderers[0]; ++r) {
            results[s][r] = measure(renderers[r], repeats);
        }
    }
    clockStop();
    biosSetVideoMode(textMode);

    putFigure("repeats", repeats);
    for (uint16_t s = 0; s < signalCount; ++s) {
        for (uint16_t r = 0; r < sizeof renderers / sizeof renderers[0]; ++r) {
            const Result& result = results[s][r];
            putName(signals[s].name, renderers[r].name, "pixels");
            putFigure("", result.pixels);
            putName(signals[s].name, renderers[r].name, "moves");
            putFigure("", result.moves);
            putName(signals[s].name, renderers[r].name, "clocks");
            putFigure("", result.clocks);
            putName(signals[s].name, renderers[r].name, "floor_clocks");
            putFigure("", result.floorClocks);
            putName(signals[s].name, renderers[r].name, "structural_clocks");
            putFigure("", result.structuralClocks);
            putName(signals[s].name, renderers[r].name, "structural_exact");
            putFigure("", result.exact ? 1 : 0);
        }
    }
}
