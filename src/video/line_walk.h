// drawLine's walk, for renderers that draw many lines and should not pay a call for each.
#pragma once

#include "video/video.h"

// The points still to plot. Kept in memory, where counting down costs no more than in a
// register, so that the point and the decision get the registers that a call leaves alone.
extern int16_t linePointsLeft;

namespace line_walk {

// The walk's arithmetic is 16-bit signed, as on the machine it was made for.
inline int16_t add16(int16_t a, int16_t b) {
    return int16_t(a + b);
}
inline int16_t sub16(int16_t a, int16_t b) {
    return int16_t(a - b);
}

} // namespace line_walk

// Inline in its callers, where the request's fields, just stored, need not be read back and
// constant extents fold away.
[[gnu::always_inline]] inline void walkLine(const LineRequest& r) {
    using line_walk::add16;
    using line_walk::sub16;
    const int16_t x1 = r.x1;
    const int16_t y1 = r.y1;
    const int16_t x2 = r.x2;
    const int16_t y2 = r.y2;
    LineState& s = lineState;
    s.startColumn = x1;
    s.startRow = y1;
    // The extents and steps stay in locals until the main axis is known, so each field is
    // stored once.
    int16_t columnExtent = sub16(x2, x1);
    int16_t columnStep = 1;
    if (columnExtent < 0) {
        columnExtent = sub16(0, columnExtent);
        columnStep = -1;
    }
    int16_t rowExtent = sub16(y2, y1);
    int16_t rowStep = 1;
    if (rowExtent < 0) {
        rowExtent = sub16(0, rowExtent);
        rowStep = -1;
    }
    s.columnStep = columnStep;
    s.rowStep = rowStep;
    int16_t majorExtent = columnExtent;
    int16_t minorExtent = rowExtent;
    int16_t straightColumnStep = columnStep;
    int16_t straightRowStep = 0;
    if (columnExtent < rowExtent) {
        majorExtent = rowExtent;
        minorExtent = columnExtent;
        straightColumnStep = 0;
        straightRowStep = rowStep;
    }
    s.majorExtent = majorExtent;
    s.minorExtent = minorExtent;
    s.straightColumnStep = straightColumnStep;
    s.straightRowStep = straightRowStep;
    int16_t twiceMinor = add16(minorExtent, minorExtent);
    s.straightIncrement = twiceMinor;
    int16_t decision = sub16(twiceMinor, majorExtent);
    s.decision = decision;
    s.diagonalIncrement = sub16(decision, majorExtent);

    // The point is unsigned: adding a step of -1 wraps to the same 16 bits, and the writer takes
    // it as it stands.
    uint16_t column = uint16_t(x1);
    uint16_t row = uint16_t(y1);
    linePointsLeft = add16(majorExtent, 1);
    if (linePointsLeft > 0) {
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
        } while (--linePointsLeft != 0);
    }
    s.decision = decision;
}
