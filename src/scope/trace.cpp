// The two trace styles. Each is a fixed function of the sweep, so drawing a sweep again in
// palette index 0 with the renderer that drew it erases exactly what it set.
#include "scope/scope.h"
#include "video/line_walk.h"
#include "video/video.h"

namespace {

constexpr int16_t axisRow = 300;
constexpr uint8_t axisColour = 15;

constinit const uint16_t* nextSample = nullptr;

} // namespace

void drawTraceLines(const SweepBuffer& sweep, uint8_t colour) {
    // The walk is taken inline: on a flat trace the lines are two pixels long, and a call for
    // each would cost as much as its pixels. The loop's own state is all in memory, so that the
    // walk has every register the pixel call leaves alone.
    LineRequest& r = lineRequest;
    r.colour = colour;
    r.x1 = 0;
    r.y1 = int16_t(sweep[0]);
    nextSample = &sweep[1];
    do {
        r.x2 = int16_t(r.x1 + 1);
        r.y2 = int16_t(*nextSample++);
        walkLine(r);
        r.x1 = r.x2;
        r.y1 = r.y2;
    } while (r.x1 != sweepLength - 1);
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
