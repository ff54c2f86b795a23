// Entry of every DOS program. DOS enters at offset 100h with CS = DS = ES = SS = the segment of
// the program segment prefix, and leaves memory past the end of the file as it found it.
// PROGRAM_ENTRY is the program's own entry, given by the build.

    .code16
    .section .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es

    // The stack takes the top of our 64 KiB segment, so the block DOS gave us must hold it all.
    // PSP:0002 is the first segment past that block.
    movw 2, %bx
    subw %ax, %bx
    cmpw $0x1000, %bx
    jb .Lno_memory

    // ESP as a whole: the compiled code addresses the stack through the 32-bit register.
    // A move to SS holds interrupts off until after the next instruction.
    movw %ax, %ss
    movl $0xFFFC, %esp
    // The pixel writers store through FS, which holds the display window from here on.
    movw $0xA000, %ax
    movw %ax, %fs

    // The file leaves out the longest runs of zeros in the data (the build cuts them and fills
    // in the table). Highest run first: what lies above a run moves up to its place, by all
    // the bytes still left out below it, and the run is cleared.
    movw __zero_runs, %dx
    movw $__zero_runs + 2, %bx
    movw $__image_end, %bp
.Lnext_run:
    movw 2(%bx), %ax
    testw %ax, %ax
    jz .Lbss
    movw (%bx), %di
    movw %bp, %cx
    subw %di, %cx
    subw %ax, %cx
    leaw -1(%bp), %di
    movw %di, %si
    subw %dx, %si
    std
    rep movsb
    cld
    subw %ax, %dx
    movw (%bx), %di
    movw %di, %bp
    movw %ax, %cx
    xorb %al, %al
    rep stosb
    addw $4, %bx
    jmp .Lnext_run

.Lbss:
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    // The compiled code calls and returns with 32-bit return addresses.
    calll PROGRAM_ENTRY
    movw $0x4C00, %ax
    int $0x21

.Lno_memory:
    movw $.Lno_memory_text, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4CFF, %ax
    int $0x21

    // The table of zero runs, the first thing after the code, so that no run lies below it:
    // the count of bytes left out, then (address, length) pairs ended by a length of 0.
    // cmake/dos-com.py fills it; keep the two in step.
    .section .rodata.start, "a", @progbits
    .globl __zero_runs
__zero_runs:
    .word 0
    .fill 4 + 1, 4, 0

    .section .rodata, "a", @progbits
.Lno_memory_text:
    .ascii "Not enough memory\r\n$"
