// The oscilloscope: start-up, the sampling loop, the keys, the sweeps, the readouts.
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
    uint16_t delayCount = 1; // retrace waits per sample; 0 means 65,536
    uint16_t sampleCount = 0;
    TraceRenderer nextRenderer = drawTraceLines;     // draws the sweep being filled
    TraceRenderer previousRenderer = drawTraceLines; // drew the trace on the screen
    uint8_t traceRed = 63;
    uint8_t traceGreen = 63;
    uint8_t traceBlue = 63;
    int8_t adjustStep = 1;
    uint8_t tracePaletteIndex = 2;
};

extern ScopeState scopeState;
extern SweepBuffer currentSweep;
extern SweepBuffer previousSweep;

// A sample s lands on screen row s + sampleRowOffset, so mid-scale 128 sits on the axis.
constexpr uint16_t sampleRowOffset = 172;

// What scopeMain ends with when it cannot run, after putting the screen back.
constexpr uint8_t exitNoVesaMode = 1;
constexpr uint8_t exitNoDsp = 2;

// The program's entry, called by the start-up code.
extern "C" [[noreturn]] void scopeMain();
void waitRetraceStart();
void waitOutsideRetrace();

// The readouts share row 460: the trace colour from column 0, the delay from column 200.
constexpr int16_t readoutRow = 460;
constexpr int16_t colourReadoutColumn = 0;
constexpr int16_t delayReadoutColumn = 200;

// Where each readout's text ended when last drawn with the font, so that a shorter text can
// paint out what is left of a longer one. A column at or left of the readout's start means
// nothing to paint out.
struct ReadoutState {
    int16_t colourEnd = 0;
    int16_t delayEnd = 0;
};

extern ReadoutState readoutState;

void showTraceColour();
void showDelay();
