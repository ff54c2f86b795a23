// The DOS build's hot platform calls: port I/O, CLI/STI and the window store sit in every status
// poll and every pixel, so they are inline assembly of a few instructions.
//
// How every asm statement of the DOS build is written (here, in services.cpp, runtime.cpp and
// pixelOffset in video.h):
// - Each register it changes is an output or a clobber. An output written before the last input
//   is read (MUL's DX, a result built over several instructions) is early-clobber, "=&": else the
//   compiler may give that input the same register, as it did once with the pixel's column.
// - "cc" wherever it changes a flag, IF and DF too; x86 GCC assumes it anyway, we write it all
//   the same. "memory" wherever it changes memory the compiler sees, or must stay in order with
//   its loads and stores (ports, CLI/STI). Display memory at FS is no such memory.
// - Around a BIOS or DOS call, BP is saved by hand, SI, DI and the flags count as changed and DF
//   is cleared after. FS, which 16-bit code need not keep, is saved; ES wherever the call takes
//   or sets it. DS and SS are kept by every service we call; GS is loaded before each use.
#pragma once

#include <stdint.h>

// The "memory" clobbers keep the compiler from moving ordinary loads and stores across a port
// access or an interrupt switch: the devices and the interrupt entry see memory in program order.
inline uint8_t portIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

inline void portOut(uint16_t port, uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

inline void interruptsOff() {
    asm volatile("cli" : : : "cc", "memory");
}

inline void interruptsOn() {
    asm volatile("sti" : : : "cc", "memory");
}

// FS holds A000h for the whole run: the start-up code loads it, and every BIOS and DOS call
// puts it back afterwards. DS and ES keep the program's segment, which the compiler assumes for
// its own string instructions. No "memory": the store reaches no object of ours, and a clobber
// would only make putPixel24 load currentBank again after its stores.
inline void videoStoreByte(uint16_t offset, uint8_t value) {
    asm volatile("movb %b[value], %%fs:(%k[offset])"
                 :
                 : [value] "q"(value), [offset] "r"(uint32_t{offset}));
}

// INT 16h function 01h, once per sample: only the zero flag counts. A careless BIOS may change
// BP, SI, DI, FS and the direction flag, so those are kept or declared changed.
inline bool biosKeyWaiting() {
    uint32_t ax = 0x0100;
    bool none;
    asm volatile("pushw %%fs\n\t"
                 "int $0x16\n\t"
                 "popw %%fs\n\t"
                 "cld"
                 : "+a"(ax), "=@ccz"(none)
                 :
                 : "ebp", "esi", "edi", "cc", "memory");
    return !none;
}
