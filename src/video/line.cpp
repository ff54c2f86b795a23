// Bresenham lines through the pixel slot.
#include "video/video.h"

constinit LineRequest lineRequest;
constinit LineState lineState;

namespace {

// The walk's arithmetic is 16-bit signed, as on the machine it was made for.
inline int16_t add16(int16_t a, int16_t b) {
    return int16_t(a + b);
}
inline int16_t sub16(int16_t a, int16_t b) {
    return int16_t(a - b);
}

// The points still to plot. Kept in memory, where counting down costs no more than in a
// register, so that the point and the decision get the registers that a call leaves alone.
constinit int16_t pointsLeft = 0;

} // namespace

void drawLine() {
    LineState& s = lineState;
    const LineRequest& r = lineRequest;
    s.startColumn = r.x1;
    s.startRow = r.y1;
    // The extents stay in locals until the main axis is known, so each field is stored once.
    int16_t columnExtent = sub16(r.x2, r.x1);
    s.columnStep = 1;
    if (columnExtent < 0) {
        columnExtent = sub16(0, columnExtent);
        s.columnStep = -1;
    }
    int16_t rowExtent = sub16(r.y2, r.y1);
    s.rowStep = 1;
    if (rowExtent < 0) {
        rowExtent = sub16(0, rowExtent);
        s.rowStep = -1;
    }
    if (columnExtent >= rowExtent) {
        s.majorExtent = columnExtent;
        s.minorExtent = rowExtent;
        s.straightColumnStep = s.columnStep;
        s.straightRowStep = 0;
    } else {
        s.majorExtent = rowExtent;
        s.minorExtent = columnExtent;
        s.straightColumnStep = 0;
        s.straightRowStep = s.rowStep;
    }
    int16_t twiceMinor = add16(s.minorExtent, s.minorExtent);
    s.straightIncrement = twiceMinor;
    s.decision = sub16(twiceMinor, s.majorExtent);
    s.diagonalIncrement = sub16(s.decision, s.majorExtent);

    // The walk keeps its point, decision and count in locals, which the slot call cannot reach.
    // The point is unsigned: adding a step of -1 wraps to the same 16 bits, and the writer takes
    // it as it stands.
    uint16_t column = uint16_t(s.startColumn);
    uint16_t row = uint16_t(s.startRow);
    int16_t decision = s.decision;
    pointsLeft = add16(s.majorExtent, 1);
    if (pointsLeft > 0) {
        do {
            videoMode.putPixel(column, row, r.colour);
            if (decision < 0) {
                column = uint16_t(column + uint16_t(s.straightColumnStep));
                row = uint16_t(row + uint16_t(s.straightRowStep));
                decision = add16(decision, s.straightIncrement);
            } else {
                column = uint16_t(column + uint16_t(s.columnStep));
                row = uint16_t(row + uint16_t(s.rowStep));
                decision = add16(decision, s.diagonalIncrement);
            }
        } while (--pointsLeft != 0);
    }
    s.decision = decision;
}
