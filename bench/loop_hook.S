// The INT 16h entry of the loop benchmark. Function 01h comes once per sample, so its path is a
// count and a compare before the BIOS; only at a mark, and for function 00h, does it go on into
// keyboardService (loop_bench.cpp). Plain 16-bit code: IRET and the far jump must keep their
// 16-bit forms.
#include "bench/loop_hook.h"

    .code16
    .section .text.keyboardHook, "ax", @progbits
    .globl keyboardHook
keyboardHook:
    cmpb $0x01, %ah
    jne .Lother
    incl %cs:keyChecks
    pushl %eax
    movl %cs:keyChecks, %eax
    cmpl %cs:nextMark, %eax
    popl %eax
    jae .Lservice
.Lbios:
    // The BIOS returns to our caller itself, with the flags it was given.
    ljmpw *%cs:biosKeyboard
.Lother:
    testb %ah, %ah
    jne .Lbios

.Lservice:
    // The compiled service addresses its frame through SS: only our own stack will do.
    pushw %cx
    pushw %dx
    movw %ss, %cx
    movw %cs, %dx
    cmpw %cx, %dx
    popw %dx
    popw %cx
    jne .Lbios

    pushl %eax
    pushl %ebx
    pushl %ecx
    pushl %edx
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %cs, %dx
    movw %dx, %ds
    movw %dx, %es
    cld
    movzbl %ah, %eax
    // The compiled code calls and returns with 32-bit return addresses, and may change EAX, EBX,
    // ECX and EDX (the build makes EBX a scratch register too).
    pushl %eax
    calll keyboardService
    addl $4, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %edx
    popl %ecx
    popl %ebx
    testl $KEYBOARD_CHAIN, %eax
    jz .Lanswer
    popl %eax
    jmp .Lbios

.Lanswer:
    // The saved EAX goes; AX is the answer. Function 01h answers in ZF of the flags that IRET
    // takes back: above BP lie IP, CS and then FLAGS.
    addl $4, %esp
    pushw %bp
    movw %sp, %bp
    testl $KEYBOARD_KEY_WAITING, %eax
    jz .Lno_key
    andw $0xFFBF, 6(%bp)
    jmp .Ldone
.Lno_key:
    orw $0x0040, 6(%bp)
.Ldone:
    popw %bp
    iretw
    .size keyboardHook, . - keyboardHook
