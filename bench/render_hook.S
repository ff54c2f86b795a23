// The INT 10h entry of the renderer benchmark: counts the window moves (AX = 4F05h) and passes
// every call on to the BIOS untouched. Plain 16-bit code, so that the far jump keeps its form.

    .code16
    .section .text.videoHook, "ax", @progbits
    .globl videoHook
videoHook:
    cmpw $0x4F05, %ax
    jne 1f
    incl %cs:windowMoves
1:  ljmpw *%cs:biosVideo
    .size videoHook, . - videoHook
