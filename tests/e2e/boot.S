// The test boot disk's loader: boots a PC emulator without any DOS, runs the shipped SCOPE.COM
// as DOS would, serves the few DOS calls SCOPE makes and refuses any other, and reports on COM1.
// Like FEED it puts a signal's samples in place of the card's answers at SCOPE's one look at the
// keyboard per sample, passes SCOPE's key reads to the BIOS and logs them, and at each pause
// writes the held screen (DAC and display memory, read through window A) to COM1.
//
// The disk, as e2e.py builds it, in 512-byte sectors: this loader in its first loaderSectors,
// then a header sector, then SCOPE.COM, DIGIT.FNT and the samples, each from a sector of its
// own. The header: "SCPD", the offsets of currentSweep and of scopeState.sampleCount in SCOPE's
// segment, then for each of the three files its first sector and its size in bytes (words), a
// size of 0 for a file that is not there; then a word of flags, whose bit 0 makes the loader
// wait after each screen it writes until a byte comes in on COM1 (the host's picture of the
// display is taken meanwhile).
//
// COM1 gets a line per DOS call ("DOS AH AL" and what it was given), "REFUSED ..." for a call
// not served (and nothing more), "SWEPT n" when two sweep ends have passed since the n-th key
// read (0: since the start), so that the host types the next keys, and at each pause "SHOT n
// granularity pitch width height size segment attributes" (window A's size and segment, the
// attributes of windows A and B, from 4F01h), the 768 bytes of the DAC and the screen's 480,000
// bytes as (count, value) pairs. After the exit: "EXIT code", a PROBE line as at the start, "FED
// fed of seen", "KEY sample word" per key read, and "END". Everything runs with CS = 0; SCOPE's
// calls arrive with its own DS and SS.
#include "tests/e2e/feed.h"

    .code16
    .set loaderSectors, 16
    .globl loaderSectors
    .set headerAddress, 0x0600
    .set modeInfo, 0x0800
    .set scopeSegment, 0x1000
    .set fontSegment, 0x2000
    .set samplesSegment, 0x3000
    .set stagingSegment, 0x5000
    .set fontHandle, 5
    .set com1, 0x3F8

    // The header's fields, where the loader keeps it.
    .set headerSweep, headerAddress + 4
    .set headerSampleCount, headerAddress + 6
    .set headerCom, headerAddress + 8
    .set headerFont, headerAddress + 12
    .set headerSamples, headerAddress + 16
    .set headerFlags, headerAddress + 20

    .section .boot, "ax", @progbits
    .globl bootStart
bootStart:
    cli
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $0x7C00, %sp
    sti
    ljmpw $0, $1f
1:  cld
    movb %dl, bootDrive
    // COM1 at 115200 baud, 8 bits, no parity.
    movw $com1 + 3, %dx
    movb $0x80, %al
    outb %al, %dx
    movw $com1, %dx
    movb $1, %al
    outb %al, %dx
    incw %dx
    xorb %al, %al
    outb %al, %dx
    movw $com1 + 3, %dx
    movb $3, %al
    outb %al, %dx
    movw $com1 + 4, %dx
    outb %al, %dx
    movw $1, %ax
    movw $loaderSectors - 1, %cx
    movw $0x07E0, %bx
    movw %bx, %es
    call readSectors
    jmp loaderMain

// Reads CX sectors from sector AX (counted from 0) on, into ES:0, ES:200h, ...; ES moves on.
readSectors:
    jcxz 3f
    pushw %ax
    pushw %cx
    xorw %dx, %dx
    movw $18, %bx
    divw %bx
    movb %dl, %cl
    incb %cl
    movb %al, %dh
    andb $1, %dh
    shrw $1, %ax
    movb %al, %ch
    movb bootDrive, %dl
    xorw %bx, %bx
    movw $0x0201, %ax
    int $0x13
    jc diskError
    popw %cx
    popw %ax
    incw %ax
    movw %es, %bx
    addw $0x20, %bx
    movw %bx, %es
    loop readSectors
3:  ret

diskError:
    movb $'D', %al
    call putChar
    movb $'\n', %al
    call putChar
halt:
    cli
    hlt
    jmp halt

// AL to COM1; keeps every register.
putChar:
    pushw %dx
    pushw %ax
    movw $com1 + 5, %dx
1:  inb %dx, %al
    testb $0x20, %al
    jz 1b
    popw %ax
    movw $com1, %dx
    outb %al, %dx
    popw %dx
    ret

bootDrive:
    .byte 0

    .text
// CS:SI, up to its 0, to COM1.
putString:
    pushw %ax
    pushw %si
1:  movb %cs:(%si), %al
    testb %al, %al
    jz 2f
    call putChar
    incw %si
    jmp 1b
2:  popw %si
    popw %ax
    ret

putNewline:
    pushw %ax
    movb $'\n', %al
    call putChar
    popw %ax
    ret

putSpace:
    pushw %ax
    movb $' ', %al
    call putChar
    popw %ax
    ret

// EAX in CL hexadecimal digits.
putHex:
    pushal
    movzbw %cl, %cx
    movl %eax, %edx
1:  movw %cx, %bx
    decw %bx
    shlw $2, %bx
    pushw %cx
    movb %bl, %cl
    movl %edx, %eax
    shrl %cl, %eax
    popw %cx
    andb $0x0F, %al
    addb $'0', %al
    cmpb $'9', %al
    jbe 2f
    addb $7, %al
2:  call putChar
    loop 1b
    popal
    ret

// AL in two digits, AX in four; both keep every register.
putHex2:
    pushl %eax
    pushw %cx
    movzbl %al, %eax
    movb $2, %cl
    call putHex
    popw %cx
    popl %eax
    ret

putHex4:
    pushl %eax
    pushw %cx
    movzwl %ax, %eax
    movb $4, %cl
    call putHex
    popw %cx
    popl %eax
    ret

// A byte or word register in hexadecimal, keeping AX as it was.
.macro hex2 register
    pushw %ax
    movb \register, %al
    call putHex2
    popw %ax
.endm
.macro hex4 register
    pushw %ax
    movw \register, %ax
    call putHex4
    popw %ax
.endm

// "END", and nothing runs any more.
stop:
    movw $textEnd, %si
    call putString
    jmp halt

// Loads the file whose header entry is at SI into segment AX.
loadFile:
    movw %ax, %es
    movzwl %cs:2(%si), %ecx
    addl $511, %ecx
    shrl $9, %ecx
    movw %cs:(%si), %ax
    jmp readSectors

loaderMain:
    xorw %ax, %ax
    movw %ax, %es
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw $textBoot, %si
    call putString

    movw $loaderSectors, %ax
    movw $1, %cx
    movw $headerAddress >> 4, %bx
    movw %bx, %es
    call readSectors
    cmpl $0x44504353, headerAddress
    je 1f
    movw $textNoHeader, %si
    call putString
    jmp stop
1:  movw $headerCom, %si
    movw $stagingSegment, %ax
    call loadFile
    movw $headerFont, %si
    movw $fontSegment, %ax
    call loadFile
    movw $headerSamples, %si
    movw $samplesSegment, %ax
    call loadFile

    // SCOPE's segment as a program run before may have left it, its PSP as DOS builds it where
    // SCOPE looks (the top of memory, the empty command tail), and the program at 100h.
    movw $scopeSegment, %ax
    movw %ax, %es
    xorw %di, %di
    movw $0x8000, %cx
    movw $0xA5A5, %ax
    rep stosw
    movw $0x20CD, %es:0
    int $0x12
    shlw $6, %ax
    movw %ax, %es:2
    movw $0x0D00, %es:0x80
    pushw %ds
    movw headerCom + 2, %cx
    movw $stagingSegment, %ax
    movw %ax, %ds
    xorw %si, %si
    movw $0x100, %di
    rep movsb
    popw %ds
    xorw %ax, %ax
    movw %ax, %es

    call probeLine

    cli
    movl 0x16 * 4, %eax
    movl %eax, biosKeyboard
    movw $keyboardHook, 0x16 * 4
    movw $0, 0x16 * 4 + 2
    movw $dosEntry, 0x21 * 4
    movw $0, 0x21 * 4 + 2
    movw $int20Entry, 0x20 * 4
    movw $0, 0x20 * 4 + 2
    movw $breakEntry, 0x23 * 4
    movw $0, 0x23 * 4 + 2
    movw $criticalEntry, 0x24 * 4
    movw $0, 0x24 * 4 + 2
    movw %sp, loaderStack

    // As DOS starts a .COM: all segments at the PSP, a word of 0 on top of the stack.
    movw $scopeSegment, %ax
    movw %ax, %ss
    xorw %sp, %sp
    sti
    pushw $0
    movw %ax, %ds
    movw %ax, %es
    pushw %ax
    pushw $0x100
    xorw %ax, %ax
    lretw

// "PROBE mode MM vbe XXXX vector SSSS:OOOO mask MM", as the DOS tests' PROBE.COM writes it.
probeLine:
    pushal
    pushw %ds
    xorw %ax, %ax
    movw %ax, %ds
    movw $textProbe, %si
    call putString
    movb $0x0F, %ah
    pushw %bp
    int $0x10
    popw %bp
    call putHex2
    movw $textVbe, %si
    call putString
    movw $0x4F03, %ax
    pushw %bp
    int $0x10
    popw %bp
    cmpw $0x004F, %ax
    jne 1f
    hex4 %bx
    jmp 2f
1:  movw $textNone, %si
    call putString
2:  movw $textVector, %si
    call putString
    movw 0x0D * 4 + 2, %ax
    call putHex4
    movb $':', %al
    call putChar
    movw 0x0D * 4, %ax
    call putHex4
    movw $textMask, %si
    call putString
    inb $0x21, %al
    call putHex2
    call putNewline
    popw %ds
    popal
    ret

// ---- DOS ----

// "DOS AH AL", the line's start.
reportCall:
    pushal
    movw %ax, %bx
    movw $textDos, %si
    call putString
    hex2 %bh
    call putSpace
    hex2 %bl
    popal
    ret

dosEntry:
    pushw %bp
    movw %sp, %bp
    movw %ds, %cs:callerDs
    cmpb $0x02, %ah
    je dosPutChar
    cmpb $0x09, %ah
    je dosPutString
    cmpb $0x25, %ah
    je dosSetVector
    cmpb $0x35, %ah
    je dosGetVector
    cmpb $0x3D, %ah
    je dosOpen
    cmpb $0x3F, %ah
    je dosRead
    cmpb $0x3E, %ah
    je dosClose
    cmpb $0x4C, %ah
    je dosExit
    movw $textRefused, %si
    call putString
    call putHex4
    call putNewline
    jmp stop

dosSucceeded:
    andw $0xFFFE, 6(%bp)
    popw %bp
    iretw
dosFailed:
    orw $1, 6(%bp)
    popw %bp
    iretw
dosDone:
    popw %bp
    iretw

dosPutChar:
    call reportCall
    call putSpace
    hex2 %dl
    call putNewline
    movb %dl, %al
    jmp dosDone

// The text's bytes in hexadecimal; the '$' ends it.
dosPutString:
    call reportCall
    pushw %si
    pushw %cx
    movw %dx, %si
    movw $1024, %cx
1:  lodsb
    cmpb $'$', %al
    je 2f
    call putSpace
    call putHex2
    loop 1b
2:  call putNewline
    popw %cx
    popw %si
    movb $'$', %al
    jmp dosDone

dosSetVector:
    call reportCall
    call putNewline
    pushw %bx
    pushw %es
    xorw %bx, %bx
    movw %bx, %es
    movzbw %al, %bx
    shlw $2, %bx
    pushfw
    cli
    movw %dx, %es:(%bx)
    movw %ds, %es:2(%bx)
    popfw
    popw %es
    popw %bx
    jmp dosDone

dosGetVector:
    call reportCall
    call putNewline
    xorw %bx, %bx
    movw %bx, %es
    movzbw %al, %bx
    shlw $2, %bx
    lesw %es:(%bx), %bx
    jmp dosDone

// Only DIGIT.FNT, and only when the disk holds it.
dosOpen:
    call reportCall
    pushw %si
    pushw %di
    pushw %cx
    call putSpace
    movw %dx, %si
    movw $64, %cx
1:  lodsb
    testb %al, %al
    jz 2f
    call putChar
    loop 1b
2:  movw %dx, %si
    movw $fontName, %di
3:  lodsb
    cmpb $'a', %al
    jb 4f
    cmpb $'z', %al
    ja 4f
    subb $0x20, %al
4:  cmpb %cs:(%di), %al
    jne 5f
    incw %di
    testb %al, %al
    jnz 3b
    cmpw $0, %cs:headerFont + 2
    je 5f
    movb $1, %cs:fontOpen
    movw $0, %cs:fontPosition
    movw $textOpened, %si
    call putString
    popw %cx
    popw %di
    popw %si
    movw $fontHandle, %ax
    jmp dosSucceeded
5:  movw $textAbsent, %si
    call putString
    popw %cx
    popw %di
    popw %si
    movw $2, %ax
    jmp dosFailed

badHandle:
    movw $textBadHandle, %si
    call putString
    popw %si
    movw $6, %ax
    jmp dosFailed

dosRead:
    call reportCall
    pushw %si
    call putSpace
    hex4 %bx
    call putSpace
    hex4 %cx
    cmpw $fontHandle, %bx
    jne badHandle
    cmpb $0, %cs:fontOpen
    je badHandle
    pushw %cx
    pushw %di
    pushw %es
    movw %cs:headerFont + 2, %ax
    subw %cs:fontPosition, %ax
    cmpw %ax, %cx
    jbe 1f
    movw %ax, %cx
1:  movw %cx, %ax
    pushw %ds
    popw %es
    movw %dx, %di
    pushw %ds
    movw $fontSegment, %si
    movw %si, %ds
    movw %cs:fontPosition, %si
    rep movsb
    popw %ds
    addw %ax, %cs:fontPosition
    popw %es
    popw %di
    popw %cx
    call putSpace
    call putHex4
    call putNewline
    popw %si
    jmp dosSucceeded

dosClose:
    call reportCall
    pushw %si
    call putSpace
    hex4 %bx
    cmpw $fontHandle, %bx
    jne badHandle
    cmpb $0, %cs:fontOpen
    je badHandle
    movb $0, %cs:fontOpen
    call putNewline
    popw %si
    jmp dosSucceeded

// The end of SCOPE: back on the loader's stack, the report, then nothing.
dosExit:
    call reportCall
    call putNewline
    cli
    xorw %bx, %bx
    movw %bx, %ds
    movw %bx, %es
    movw %bx, %ss
    movw loaderStack, %sp
    sti
    cld
    movl biosKeyboard, %ebx
    movl %ebx, 0x16 * 4
    movw $textExit, %si
    call putString
    call putHex2
    call putNewline
    call probeLine
    movw $textFed, %si
    call putString
    movl fedSamples, %eax
    movb $8, %cl
    call putHex
    movw $textOf, %si
    call putString
    movl samplesSeen, %eax
    call putHex
    call putNewline
    xorw %bx, %bx
1:  cmpw keyLogLength, %bx
    jae 2f
    movw $textKey, %si
    call putString
    movw %bx, %di
    shlw $3, %di
    movl keyLog(%di), %eax
    movb $8, %cl
    call putHex
    call putSpace
    movw keyLog + 4(%di), %ax
    call putHex4
    call putNewline
    incw %bx
    jmp 1b
2:  jmp stop

int20Entry:
    movw $textInt20, %si
    call putString
    jmp stop

// Until SCOPE sets its own: Ctrl-C goes on, a critical error fails.
breakEntry:
    iretw
criticalEntry:
    movb $3, %al
    iretw

// ---- The keyboard ----

// INT 16h. SCOPE calls 01h once per sample, right after storing it, and 00h to read a key; it
// calls nothing else, which goes to the BIOS. AX of the caller lies at -4(%bp) once its
// registers are pushed, the flags at 6(%bp).
keyboardHook:
    pushw %bp
    movw %sp, %bp
    cmpb $0x01, %ah
    je keyCheck
    testb %ah, %ah
    je keyRead
    popw %bp
    ljmpw *%cs:biosKeyboard

keyCheck:
    pushal
    pushw %ds
    pushw %es
    xorw %ax, %ax
    movw %ax, %ds
    movw $scopeSegment, %ax
    movw %ax, %es
    incl samplesSeen
    movw $0, readsThisSample
    cmpw $0, headerSamples + 2
    je 3f
    // The sample just stored lies at sampleCount - 1.
    movw headerSampleCount, %bx
    movw %es:(%bx), %bx
    decw %bx
    cmpw $800, %bx
    jae 3f
    addw %bx, %bx
    addw headerSweep, %bx
    movw tableIndex, %si
    pushw %ds
    movw $samplesSegment, %ax
    movw %ax, %ds
    movzbw (%si), %ax
    popw %ds
    addw $172, %ax
    movw %ax, %es:(%bx)
    incl fedSamples
    incw %si
    cmpw headerSamples + 2, %si
    jb 2f
    xorw %si, %si
2:  movw %si, tableIndex
    // The 800th sample: the sweep end follows this check.
3:  movw headerSampleCount, %bx
    cmpw $800, %es:(%bx)
    jb 4f
    incw sweepsSinceKey
    cmpw $2, sweepsSinceKey
    jne 4f
    movw $textSwept, %si
    call putString
    movw keyReads, %ax
    call putHex4
    call putNewline
4:  popw %es
    popw %ds
    popal
    popw %bp
    leaveRegistersChanged
    ljmpw *%cs:biosKeyboard

keyRead:
    pushal
    pushw %ds
    pushw %es
    xorw %ax, %ax
    movw %ax, %ds
    // A second read in one sample is the pause's: the held screen is the shot.
    cmpw $0, readsThisSample
    je 1f
    incw shots
    call writeScreen
    testb $1, headerFlags
    jz 1f
    movw $com1 + 5, %dx
4:  inb %dx, %al
    testb $1, %al
    jz 4b
    movw $com1, %dx
    inb %dx, %al
1:  incw readsThisSample
    // The BIOS's key, waited for with interrupts on as INT 16h 00h does; the BIOS may change
    // BP, so the frame is found again.
    popw %es
    popw %ds
    popal
    pushfw
    sti
    lcallw *%cs:biosKeyboard
    movw %sp, %bp
    pushal
    pushw %ds
    pushw %es
    movw %ax, %dx
    xorw %ax, %ax
    movw %ax, %ds
    incw keyReads
    movw $0, sweepsSinceKey
    movw keyLogLength, %bx
    cmpw $FEED_KEY_LOG_SIZE, %bx
    jae 3f
    incw keyLogLength
    shlw $3, %bx
    movl samplesSeen, %eax
    movl %eax, keyLog(%bx)
    movw %dx, keyLog + 4(%bx)
3:  popw %es
    popw %ds
    popal
    popw %bp
    iretw

// The screen to COM1: the DAC's 6-bit values, then display memory from 0, 64 KiB at a time
// through window A, placed in the mode's own granules; window A is put back where SCOPE left it.
// DS = 0; keeps BP.
writeScreen:
    pushw %bp
    xorw %ax, %ax
    movw %ax, %es
    movw $0x4F05, %ax
    movw $0x0100, %bx
    int $0x10
    movw %dx, savedWindow
    movw $0x4F03, %ax
    int $0x10
    movw %bx, %cx
    andw $0x3FFF, %cx
    movw $modeInfo, %di
    movw $0x4F01, %ax
    int $0x10
    xorw %ax, %ax
    movw %ax, %ds
    movw $textShot, %si
    call putString
    movw shots, %ax
    call putHex4
    call putSpace
    movw modeInfo + 4, %ax
    call putHex4
    call putSpace
    movw modeInfo + 0x10, %ax
    call putHex4
    call putSpace
    movw modeInfo + 0x12, %ax
    call putHex4
    call putSpace
    movw modeInfo + 0x14, %ax
    call putHex4
    call putSpace
    movw modeInfo + 6, %ax
    call putHex4
    call putSpace
    movw modeInfo + 8, %ax
    call putHex4
    call putSpace
    movw modeInfo + 2, %ax
    call putHex4
    call putNewline
    movw $0x3C7, %dx
    xorb %al, %al
    outb %al, %dx
    movw $0x3C9, %dx
    movw $768, %cx
1:  inb %dx, %al
    call putChar
    loop 1b

    // BH: the run's length, BL: its value; EDI: the bytes still to go; BP: the 64 KiB block.
    movl $800 * 600, %edi
    xorw %bx, %bx
    xorw %bp, %bp
2:  movw $64, %ax
    xorw %dx, %dx
    divw modeInfo + 4
    mulw %bp
    movw %ax, %dx
    pushw %bx
    pushw %bp
    pushl %edi
    movw $0x4F05, %ax
    xorw %bx, %bx
    int $0x10
    popl %edi
    popw %bp
    popw %bx
    movw $0xA000, %ax
    movw %ax, %fs
    movl $0x10000, %ecx
    cmpl %ecx, %edi
    jae 3f
    movl %edi, %ecx
3:  subl %ecx, %edi
    xorw %si, %si
4:  movb %fs:(%si), %al
    testb %bh, %bh
    jz 5f
    cmpb %bl, %al
    jne 6f
    cmpb $255, %bh
    je 6f
    incb %bh
    jmp 7f
6:  xchgb %al, %bh
    call putChar
    movb %bl, %al
    call putChar
    movb %bh, %al
5:  movb %al, %bl
    movb $1, %bh
7:  incw %si
    decl %ecx
    jnz 4b
    incw %bp
    testl %edi, %edi
    jnz 2b
    movb %bh, %al
    call putChar
    movb %bl, %al
    call putChar
    call putNewline
    movw $0x4F05, %ax
    xorw %bx, %bx
    movw savedWindow, %dx
    int $0x10
    xorw %ax, %ax
    movw %ax, %ds
    popw %bp
    ret

    .section .rodata
fontName: .asciz "DIGIT.FNT"
textBoot: .asciz "BOOT\n"
textNoHeader: .asciz "NO HEADER\n"
textProbe: .asciz "PROBE mode "
textVbe: .asciz " vbe "
textNone: .asciz "none"
textVector: .asciz " vector "
textMask: .asciz " mask "
textDos: .asciz "DOS "
textRefused: .asciz "REFUSED INT 21 AX="
textInt20: .asciz "REFUSED INT 20\n"
textOpened: .asciz " opened\n"
textAbsent: .asciz " absent\n"
textBadHandle: .asciz " bad handle\n"
textExit: .asciz "EXIT "
textFed: .asciz "FED "
textOf: .asciz " of "
textKey: .asciz "KEY "
textShot: .asciz "SHOT "
textEnd: .asciz "END\n"
textSwept: .asciz "SWEPT "

    .bss
biosKeyboard: .long 0
loaderStack: .word 0
callerDs: .word 0
fontOpen: .byte 0
    .balign 2
fontPosition: .word 0
tableIndex: .word 0
samplesSeen: .long 0
fedSamples: .long 0
readsThisSample: .word 0
sweepsSinceKey: .word 0
keyReads: .word 0
shots: .word 0
savedWindow: .word 0
keyLogLength: .word 0
    .balign 4
keyLog: .space FEED_KEY_LOG_SIZE * 8
