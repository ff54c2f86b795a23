// Bresenham lines through the pixel slot.
#include "video/line_walk.h"

constinit LineRequest lineRequest;
constinit LineState lineState;
constinit int16_t linePointsLeft = 0;

void drawLine() {
    walkLine(lineRequest);
}
