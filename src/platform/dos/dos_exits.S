// The program's answers to DOS's two ways of ending a program behind its back: the Ctrl-C and
// Ctrl-Break exit (INT 23h) and the critical-error exit (INT 24h). Plain 16-bit code, entered by
// DOS on its own stack; neither touches memory, so the interrupted DS and SS do not matter.

    .code16

// IRET with the registers untouched: DOS then goes on with the call in which it saw the break.
    .section .text.breakHandler, "ax", @progbits
    .globl breakHandler
    .type breakHandler, @function
breakHandler:
    iretw
    .size breakHandler, . - breakHandler

// AL = 3, "fail": the open or read that met the disk error returns with carry set instead of
// DOS's default "Abort". Every other register goes back as DOS gave it.
    .section .text.criticalErrorHandler, "ax", @progbits
    .globl criticalErrorHandler
    .type criticalErrorHandler, @function
criticalErrorHandler:
    movb $3, %al
    iretw
    .size criticalErrorHandler, . - criticalErrorHandler
