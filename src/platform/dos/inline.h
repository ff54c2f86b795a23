// The DOS build's hot platform calls: port I/O, CLI/STI and the window store sit in every status
// poll and every pixel, so they are inline assembly of a few instructions.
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
    asm volatile("cli" : : : "memory");
}

inline void interruptsOn() {
    asm volatile("sti" : : : "memory");
}

// FS is loaded on every store: a BIOS call may have changed it, and DS and ES must keep the
// program's segment, which the compiler assumes for its own string instructions.
inline void videoStoreByte(uint16_t offset, uint8_t value) {
    asm volatile(
        "movw %w[segment], %%fs\n\t"
        "movb %b[value], %%fs:(%k[offset])"
        :
        : [segment] "r"(uint16_t{0xA000}), [value] "q"(value), [offset] "r"(uint32_t{offset}));
}
