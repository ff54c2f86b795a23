// The two trace styles. Each is a fixed function of the sweep, so drawing a sweep again in
// palette index 0 with the renderer that drew it erases exactly what it set.
#include "scope/scope.h"
#include "video/video.h"

namespace {

constexpr int16_t axisRow = 300;
constexpr uint8_t axisColour = 15;

} // namespace

void drawTraceLines(const SweepBuffer& sweep, uint8_t colour) {
    lineRequest.colour = colour;
    lineRequest.x1 = 0;
    lineRequest.y1 = int16_t(sweep[0]);
    for (uint16_t i = 0; i < sweepLength - 1; ++i) {
        lineRequest.x2 = int16_t(i + 1);
        lineRequest.y2 = int16_t(sweep[uint16_t(i + 1)]);
        drawLine();
        lineRequest.x1 = lineRequest.x2;
        lineRequest.y1 = lineRequest.y2;
    }
    // The axis goes on last, also when erasing, so it survives the old trace's erasure.
    lineRequest.x1 = 0;
    lineRequest.y1 = axisRow;
    lineRequest.x2 = sweepLength - 1;
    lineRequest.y2 = axisRow;
    lineRequest.colour = axisColour;
    drawLine();
}

void drawTraceBars(const SweepBuffer& sweep, uint8_t colour) {
    // Column 799 is left out: bars neither draw nor erase it.
    for (uint16_t x = 0; x < sweepLength - 1; ++x) {
        int16_t a = int16_t(int16_t(sweep[x]) - axisRow);
        if (a < 0) a = int16_t(-a);
        int16_t row = int16_t(axisRow - a);
        int16_t end = int16_t(axisRow + a);
        do {
            videoMode.putPixel(x, uint16_t(row), colour);
            row = int16_t(row + 1);
        } while (row < end);
    }
}
