// A stand-in on vector 10h that notes every move of window A (AX = 4F05h, BX = 0000h: set the
// position of window A) with the position asked for in DX, then goes on to the BIOS's own
// handler, so that the window really moves. Plain 16-bit code, its data reached through CS.
// CMP and TEST change the flags, which does not matter: the BIOS returns through IRET.

#include "window_hook.h"

    .code16
    .section .text.windowMoveHook, "ax", @progbits
    .globl windowMoveHook
windowMoveHook:
    cmpw $0x4F05, %ax
    jne 2f
    testw %bx, %bx
    jne 2f
    pushw %bx
    // Positions past the record's end are counted, not kept.
    movw %cs:windowMoves, %bx
    cmpw $WINDOW_MOVE_RECORD, %bx
    jae 1f
    addw %bx, %bx
    movw %dx, %cs:windowMovePositions(%bx)
1:  incw %cs:windowMoves
    popw %bx
2:  ljmpw *%cs:biosVideoVector
