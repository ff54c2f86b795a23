// The C++ side of window_hook.S: what the stand-in on vector 10h noted of the window moves.
#pragma once

// The positions kept; plain, so that the assembly reads the same number.
#define WINDOW_MOVE_RECORD 4

#if !defined(__ASSEMBLER__)
#include "platform/platform.h"

extern "C" {
// Every 4F05h call for window A since the count was last cleared, and the first positions.
inline constinit volatile uint16_t windowMoves = 0;
inline constinit volatile uint16_t windowMovePositions[WINDOW_MOVE_RECORD] = {};
// Where the stand-in goes on: the handler that vector 10h held before it.
inline constinit FarAddress biosVideoVector = {0, 0};
void windowMoveHook();
}
#endif
