// The trace colour and delay readouts below the trace.
#include "font/font.h"
#include "scope/scope.h"
#include "video/video.h"

constinit ReadoutState readoutState;

namespace {

constexpr uint16_t dacWriteIndexPort = 0x3C8;
constexpr uint16_t dacDataPort = 0x3C9;
constexpr uint32_t readoutInk = 15;

// A readout is printed over the old one without clearing first, so it never flickers; only the
// tail that the new, shorter text left uncovered is painted out afterwards.
void paintOutTail(int16_t& previousEnd) {
    if (putChar != fontPutChar) return; // the text went to DOS output, nothing is on screen
    int16_t end = textState.cursorX;
    uint16_t height = textState.fontHeader.fontHeight;
    for (uint16_t row = 0; row < height; ++row) {
        for (int16_t column = end; column < previousEnd; ++column) {
            videoMode.putPixel(uint16_t(column), uint16_t(readoutRow + row), textState.background);
        }
    }
    previousEnd = end;
}

} // namespace

void showTraceColour() {
    // The entry changes at once, and with it every trace pixel already drawn.
    portOut(dacWriteIndexPort, scopeState.tracePaletteIndex);
    portOut(dacDataPort, scopeState.traceRed);
    portOut(dacDataPort, scopeState.traceGreen);
    portOut(dacDataPort, scopeState.traceBlue);

    textState.cursorX = colourReadoutColumn;
    textState.cursorY = readoutRow;
    textState.foreground = (textState.foreground & 0xFFFFFF00u) | readoutInk;
    printNumber(scopeState.traceRed, 10);
    putChar(':');
    printNumber(scopeState.traceGreen, 10);
    putChar(':');
    printNumber(scopeState.traceBlue, 10);
    paintOutTail(readoutState.colourEnd);
}

void showDelay() {
    // The foreground is the colour readout's, set at start-up before any key is read.
    textState.cursorY = readoutRow;
    textState.cursorX = delayReadoutColumn;
    printNumber(scopeState.delayCount, 10);
    paintOutTail(readoutState.delayEnd);
}
