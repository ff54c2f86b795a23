// The structural floor: the sample loop and the two trace renderers as hand-written assembly that
// keeps the oscilloscope's structure. Every pixel is a call through a slot with column, row and
// colour, which tests the range, multiplies row by the line length, compares the bank with the
// cached one and stores through window A (FS). Lines take the same Bresenham walk, both styles the
// same pixels in the same order. A sample is one retrace read, the DSP's write and read with
// their bounded polls, the store of row s + 172, and one INT 16h 01h check.
//
// The C side calls these with 32-bit return addresses and its arguments on the stack
// (regparm(0)) and expects EBX, ESI, EDI and EBP kept. Inside, calls are 16-bit.

    .code16

// The pixel: AX column, DX row, CL colour. Changes AX, BX and DX.
    .section .text.floorPixel, "ax", @progbits
floorPixel:
    cmpw floorMode + 2, %dx
    jae 1f
    cmpw floorMode, %ax
    jae 1f
    movw %ax, %bx
    movw %dx, %ax
    mulw floorMode + 4
    addw %ax, %bx
    adcw $0, %dx
    cmpw floorMode + 6, %dx
    jne 2f
    movb %cl, %fs:(%bx)
1:  retw
    // Another bank: VBE 4F05h moves window A to the bank's position, as selectBank does.
2:  movw %dx, floorMode + 6
    pushw %bx
    pushw %cx
    pushl %ebp
    pushl %esi
    pushl %edi
    pushw %fs
    movw %dx, %bx
    addw %bx, %bx
    movw floorMode + 8(%bx), %dx
    movw $0x4F05, %ax
    xorw %bx, %bx
    int $0x10
    popw %fs
    popl %edi
    popl %esi
    popl %ebp
    popw %cx
    popw %bx
    cld
    movb %cl, %fs:(%bx)
    retw

// One line from (lineX1, lineY1) to (lineX2, lineY2) in CL, as drawLine walks it.
// Changes AX, BX, DX, SI, DI and BP.
    .section .text.floorLine, "ax", @progbits
floorLine:
    movw lineX2, %ax
    subw lineX1, %ax
    movw $1, %bx
    jns 1f
    negw %ax
    negw %bx
1:  movw %bx, columnStep
    movw lineY2, %dx
    subw lineY1, %dx
    movw $1, %bx
    jns 2f
    negw %dx
    negw %bx
2:  movw %bx, rowStep
    // Column-major when the column extent is at least the row extent.
    cmpw %dx, %ax
    jl 3f
    movw columnStep, %bx
    movw %bx, straightColumnStep
    movw $0, straightRowStep
    jmp 4f
3:  xchgw %ax, %dx
    movw $0, straightColumnStep
    movw rowStep, %bx
    movw %bx, straightRowStep
    // AX the major extent, DX the minor one.
4:  addw %dx, %dx
    movw %dx, straightIncrement
    movw %dx, %bp
    subw %ax, %bp
    subw %ax, %dx
    subw %ax, %dx
    movw %dx, diagonalIncrement
    incw %ax
    movw %ax, pointsLeft
    movw lineX1, %si
    movw lineY1, %di
5:  movw %si, %ax
    movw %di, %dx
    callw *floorSlot
    testw %bp, %bp
    js 6f
    addw columnStep, %si
    addw rowStep, %di
    addw diagonalIncrement, %bp
    decw pointsLeft
    jnz 5b
    retw
6:  addw straightColumnStep, %si
    addw straightRowStep, %di
    addw straightIncrement, %bp
    decw pointsLeft
    jnz 5b
    retw

// extern "C" void floorDrawLines(const SweepBuffer* sweep, uint32_t colour)
    .section .text.floorDrawLines, "ax", @progbits
    .globl floorDrawLines
floorDrawLines:
    pushl %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 20(%esp), %eax
    movw %ax, sweepAddress
    movb 24(%esp), %cl
    movw $0, lineX1
    movw %ax, %bx
    movw (%bx), %ax
    movw %ax, lineY1
    movw $1, %ax
1:  movw %ax, lineX2
    movw sweepAddress, %bx
    addw %ax, %bx
    addw %ax, %bx
    movw (%bx), %ax
    movw %ax, lineY2
    callw floorLine
    movw lineX2, %ax
    movw %ax, lineX1
    movw lineY2, %dx
    movw %dx, lineY1
    incw %ax
    cmpw $800, %ax
    jb 1b
    // The axis, last and in index 15.
    movw $0, lineX1
    movw $300, lineY1
    movw $799, lineX2
    movw $300, lineY2
    movb $15, %cl
    callw floorLine
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    retl

// extern "C" void floorDrawBars(const SweepBuffer* sweep, uint32_t colour)
    .section .text.floorDrawBars, "ax", @progbits
    .globl floorDrawBars
floorDrawBars:
    pushl %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 20(%esp), %eax
    movw %ax, sweepAddress
    movb 24(%esp), %cl
    xorw %si, %si
1:  movw sweepAddress, %bx
    addw %si, %bx
    addw %si, %bx
    movw (%bx), %ax
    subw $300, %ax
    jns 2f
    negw %ax
2:  movw $300, %di
    subw %ax, %di
    movw $300, %bp
    addw %ax, %bp
3:  movw %si, %ax
    movw %di, %dx
    callw *floorSlot
    incw %di
    cmpw %bp, %di
    jl 3b
    incw %si
    cmpw $799, %si
    jb 1b
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    retl

// extern "C" void floorSampleLoop(uint32_t samples, SweepBuffer* sweep)
// delayCount 1; the DSP at 220h; polls of at most 1,000 reads; no key is expected, and one that
// waits is left in the buffer.
    .section .text.floorSampleLoop, "ax", @progbits
    .globl floorSampleLoop
floorSampleLoop:
    pushl %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 20(%esp), %eax
    movl %eax, samplesLeft
    movl 24(%esp), %eax
    movw %ax, sweepAddress
    movw %ax, %bx
    addw $1600, %ax
    movw %ax, sweepEnd
1:  movw $1, %cx
    movw $0x3DA, %dx
2:  inb %dx, %al
    testb $0x08, %al
    jnz 2b
    decw %cx
    jnz 2b
    movw $0x22C, %dx
    movw $1000, %cx
3:  inb %dx, %al
    testb %al, %al
    jns 4f
    decw %cx
    jnz 3b
    jmp 5f
4:  movb $0x20, %al
    outb %al, %dx
5:  movw $0x22E, %dx
    movw $1000, %cx
6:  inb %dx, %al
    testb %al, %al
    js 7f
    decw %cx
    jnz 6b
    movb $0x80, %al
    jmp 8f
7:  movw $0x22A, %dx
    inb %dx, %al
8:  movzbw %al, %ax
    addw $172, %ax
    movw %ax, (%bx)
    addw $2, %bx
    cmpw sweepEnd, %bx
    jb 9f
    movw sweepAddress, %bx
9:  movb $0x01, %ah
    int $0x16
    decl samplesLeft
    jnz 1b
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    retl

    .section .data.floorSlot, "aw", @progbits
floorSlot:
    .word floorPixel

    .section .bss.floor, "aw", @nobits
    .balign 4
// Filled by the C side from videoMode before a run, its currentBank copied back after:
// xResolution, yResolution, bytesPerScanLine, currentBank, then the 30 window positions.
    .globl floorMode
floorMode: .skip 8 + 2 * 30
samplesLeft: .skip 4
sweepAddress: .skip 2
sweepEnd: .skip 2
lineX1: .skip 2
lineX2: .skip 2
lineY1: .skip 2
lineY2: .skip 2
columnStep: .skip 2
rowStep: .skip 2
straightColumnStep: .skip 2
straightRowStep: .skip 2
straightIncrement: .skip 2
diagonalIncrement: .skip 2
pointsLeft: .skip 2
