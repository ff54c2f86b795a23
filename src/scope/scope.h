// The oscilloscope: start-up, the sampling loop, the keys, the sweeps.
#pragma once

#include "platform/platform.h"

constexpr uint16_t sweepLength = 800;

struct SweepBuffer {
    uint16_t row[sweepLength];
    uint16_t& operator[](uint16_t column) { return row[column]; }
    const uint16_t& operator[](uint16_t column) const { return row[column]; }
};

using TraceRenderer = void (*)(const SweepBuffer& sweep, uint8_t colour);

void drawTraceLines(const SweepBuffer& sweep, uint8_t colour);
void drawTraceBars(const SweepBuffer& sweep, uint8_t colour);

struct ScopeState {
    uint16_t delayCount = 1;
    uint16_t sampleCount = 0;
    TraceRenderer nextRenderer = drawTraceLines;
    TraceRenderer previousRenderer = drawTraceLines;
    uint8_t traceRed = 63;
    uint8_t traceGreen = 63;
    uint8_t traceBlue = 63;
    int8_t adjustStep = 1;
    uint8_t tracePaletteIndex = 2;
};

extern ScopeState scopeState;
extern SweepBuffer currentSweep;
extern SweepBuffer previousSweep;

[[noreturn]] void scopeMain();
void waitRetraceStart();
void waitOutsideRetrace();

// The readouts on row 460.
void showTraceColour();
void showDelay();
