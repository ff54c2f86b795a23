// Interrupt routines of the platform test: a stand-in for the handler that vector 0Dh held, and a
// wait during which an interrupt must leave every register and flag as it found them.

    .code16

// Counts its calls and acknowledges the DSP and the 8259, as a real IRQ 5 handler would.
    .section .text.testOldHandler, "ax", @progbits
    .globl testOldHandler
testOldHandler:
    pushw %ax
    pushw %dx
    incw %cs:oldHandlerCalls
    movw $0x22E, %dx
    inb %dx, %al
    movb $0x20, %al
    outb %al, $0x20
    popw %dx
    popw %ax
    iretw

// extern "C" void spinWithKnownState(uint32_t spins, InterruptedState* state)
// Called with interrupts disabled and an interrupt pending. Loads every register with a pattern,
// points DS, ES, FS and GS away from our segment (an entry that used the interrupted DS would
// miss its data), enables interrupts through the flags, spins, and stores what the registers and
// flags hold afterwards. LOOP changes no flags. Returns with interrupts disabled.
// Called by the compiler's code: 32-bit return address, arguments on the stack, EBX, ESI,
// EDI, EBP kept.
    .section .text.spinWithKnownState, "ax", @progbits
    .globl spinWithKnownState
spinWithKnownState:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    // return address 4 + four registers 16 + four segments 8
    movl 28(%esp), %ecx
    movw $0xF000, %ax
    movw %ax, %ds
    movw $0xF100, %ax
    movw %ax, %es
    movw $0xF200, %ax
    movw %ax, %fs
    movw $0xF300, %ax
    movw %ax, %gs
    movl $0x11223344, %eax
    movl $0x55667788, %ebx
    movl $0x99AABBCC, %edx
    movl $0xDDEEFF01, %esi
    movl $0x23456789, %edi
    movl $0x3456789A, %ebp
    // OF, IF, SF, ZF, AF, PF and CF set; DF and TF clear.
    pushl $0x00000AD5
    popfl
1:  addr32 loop 1b
    pushfl
    cli
    pushl %eax
    pushl %ebx
    pushl %ecx
    pushl %edx
    pushl %esi
    pushl %edi
    pushl %ebp
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %cs, %ax
    movw %ax, %ds
    movw %ax, %es
    // saved state 40 + earlier pushes 24 + return address 4: the second argument
    movl 72(%esp), %edi
    // InterruptedState: eax ebx ecx edx esi edi ebp flags (32-bit), ds es fs gs (16-bit)
    popw %ax
    movw %ax, 38(%edi)
    popw %ax
    movw %ax, 36(%edi)
    popw %ax
    movw %ax, 34(%edi)
    popw %ax
    movw %ax, 32(%edi)
    popl %eax
    movl %eax, 24(%edi)
    popl %eax
    movl %eax, 20(%edi)
    popl %eax
    movl %eax, 16(%edi)
    popl %eax
    movl %eax, 12(%edi)
    popl %eax
    movl %eax, 8(%edi)
    popl %eax
    movl %eax, 4(%edi)
    popl %eax
    movl %eax, 0(%edi)
    popl %eax
    movl %eax, 28(%edi)
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
