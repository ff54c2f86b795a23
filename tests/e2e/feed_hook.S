// FEED's INT 16h entry. SCOPE looks at the keyboard once per sample, right after it stores the
// sample, so function 01h is where the stored row is replaced by the table's; function 00h is
// where keys are read, logged with the sample they came at, and where a pause waits. Calls from
// any other code go straight to the BIOS. Plain 16-bit code: IRET and the far jump and call must
// keep their 16-bit forms.
#include "tests/e2e/feed.h"

    .code16
    .section .text.keyboardHook, "ax", @progbits

// ZF set when the caller, whose CS lies at 4(%bp), is SCOPE: the first code segment that calls
// us and holds a program segment prefix (INT 20h at offset 0), other than ours, is taken as
// SCOPE's. A .COM program's code segment is its PSP.
.Lis_scope:
    pushw %ax
    pushw %ds
    movw 4(%bp), %ax
    cmpw %cs:scopeSegment, %ax
    je .Lis_scope_done
    cmpw $0, %cs:scopeSegment
    jne .Lis_scope_done
    movw %cs, %ax
    cmpw 4(%bp), %ax
    je .Lis_scope_no
    movw 4(%bp), %ds
    cmpw $0x20CD, 0
    jne .Lis_scope_done
    movw %ds, %cs:scopeSegment
    // ZF is set by the compare that matched.
    jmp .Lis_scope_done
.Lis_scope_no:
    // Equal segments set ZF: make it clear.
    cmpw $1, %ax
.Lis_scope_done:
    popw %ds
    popw %ax
    ret

    .globl keyboardHook
keyboardHook:
    pushw %bp
    movw %sp, %bp
    cmpb $0x01, %ah
    je .Lcheck
    testb %ah, %ah
    je .Lread
.Lbios:
    popw %bp
    // The BIOS returns to our caller itself, with the flags it was given.
    ljmpw *%cs:biosKeyboard

.Lcheck:
    call .Lis_scope
    jne .Lbios
    pushal
    pushw %ds
    pushw %es
    movw %cs, %ax
    movw %ax, %ds
    movw scopeSegment, %es
    incl samplesSeen
    movw $0, readsThisSample
    cmpw $0, tableLength
    je .Lfed
    // The sample just stored lies at sampleCount - 1.
    movw sampleCountOffset, %bx
    movw %es:(%bx), %bx
    decw %bx
    cmpw $800, %bx
    jae .Lfed
    addw %bx, %bx
    addw sweepOffset, %bx
    movw tableIndex, %si
    movzbw table(%si), %ax
    addw $172, %ax
    movw %ax, %es:(%bx)
    incl fedSamples
    incw %si
    cmpw tableLength, %si
    jb .Lnext_index
    xorw %si, %si
.Lnext_index:
    movw %si, tableIndex
.Lfed:
    // The 800th sample: the sweep end follows this check.
    movw sampleCountOffset, %bx
    cmpw $800, %es:(%bx)
    jb .Lcheck_done
    incw sweepsSinceKey
    cmpw $2, sweepsSinceKey
    jne .Lcheck_done
    movw keyReads, %ax
    movw $sweptFlag, %dx
    call .Lmake_flag
.Lcheck_done:
    popw %es
    popw %ds
    popal
    popw %bp
    leaveRegistersChanged
    ljmpw *%cs:biosKeyboard

.Lread:
    call .Lis_scope
    jne .Lbios
    pushal
    pushw %ds
    movw %cs, %ax
    movw %ax, %ds
    // A second read in one sample is the pause's: it waits here until the next key.
    cmpw $0, readsThisSample
    je .Lnot_held
    incw holds
    movw holds, %ax
    movw $holdFlag, %dx
    call .Lmake_flag
.Lnot_held:
    incw readsThisSample
    popw %ds
    popal
    pushfw
    lcallw *%cs:biosKeyboard
    pushw %ds
    pushw %bx
    pushl %esi
    movw %cs, %bx
    movw %bx, %ds
    incw keyReads
    movw $0, sweepsSinceKey
    movw keyLogLength, %bx
    cmpw $FEED_KEY_LOG_SIZE, %bx
    jae .Lread_done
    incw keyLogLength
    shlw $3, %bx
    movl samplesSeen, %esi
    movl %esi, keyLog(%bx)
    movw %ax, keyLog+4(%bx)
.Lread_done:
    popl %esi
    popw %bx
    popw %ds
    popw %bp
    iretw

// Creates and closes the file named at DS:DX, its digits 4..6 first set to AX in decimal, so
// that the runner on the host sees the state reached. DS is ours; registers are the caller's.
.Lmake_flag:
    pushal
    movw %dx, %bx
    movw $10, %cx
    movw $3, %si
.Lnext_digit:
    xorw %dx, %dx
    divw %cx
    addb $'0', %dl
    movb %dl, 3(%bx, %si)
    decw %si
    jnz .Lnext_digit
    movw %bx, %dx
    movw $0x3C00, %ax
    xorw %cx, %cx
    int $0x21
    jc .Lflag_done
    movw %ax, %bx
    movb $0x3E, %ah
    int $0x21
.Lflag_done:
    popal
    ret
    .size keyboardHook, . - keyboardHook

    .section .data.feedFlags, "aw", @progbits
holdFlag:
    .asciz "HOLD000.FLG"
sweptFlag:
    .asciz "SWPT000.FLG"
