// The IRQ 5 entry, reached through vector 0Dh. Plain 16-bit code: under the compiler's
// 16/32-bit mode IRET would assemble as its 32-bit form. The interrupted code's DS and SS may
// be anything, so our data is reached through CS: in a one-segment program its offsets hold there.
#include "sound/dsp_ports.h"

    .code16
    .section .text.irq5Handler, "ax", @progbits
    .globl irq5Handler
    .type irq5Handler, @function
irq5Handler:
    cli
    pushw %ax
    pushw %dx
    movb $1, %cs:transferDone
    // Reading the read-buffer status port acknowledges the interrupt at the DSP.
    movw %cs:dspPorts, %dx
    addw $DSP_READ_STATUS_OFFSET, %dx
    inb %dx, %al
    // Non-specific end of interrupt at the 8259.
    movb $0x20, %al
    outb %al, $0x20
    popw %dx
    popw %ax
    // IRETW brings back the interrupted flags, ADD's changes included.
    iretw
    .size irq5Handler, . - irq5Handler
