#include "bench/clock.h"

namespace {

constexpr uint16_t pitChannel0 = 0x40;
constexpr uint16_t pitControl = 0x43;
constexpr uint8_t channel0RateGenerator = 0x34; // channel 0, low then high byte, mode 2, binary
constexpr uint8_t channel0SquareWave = 0x36;    // the same in mode 3, as the BIOS leaves it
constexpr uint8_t channel0Latch = 0x00;

constexpr FarAddress biosTickAddress = {0x006C, 0x0040};

void loadChannel0(uint8_t control) {
    portOut(pitControl, control);
    // A count of 0 is 65,536: the BIOS's period, 18.2 ticks a second.
    portOut(pitChannel0, 0);
    portOut(pitChannel0, 0);
}

uint16_t programSegment() {
    uint16_t ds;
    asm volatile("movw %%ds, %w0" : "=r"(ds));
    return ds;
}

} // namespace

void clockStart() {
    loadChannel0(channel0RateGenerator);
}

void clockStop() {
    loadChannel0(channel0SquareWave);
}

uint16_t biosTicks() {
    return farReadWord(biosTickAddress);
}

uint32_t clockNow() {
    // A tick that moved while the count was latched means the count may belong to either side
    // of the wrap: read again.
    for (;;) {
        uint16_t before = biosTicks();
        portOut(pitControl, channel0Latch);
        uint8_t low = portIn(pitChannel0);
        uint8_t high = portIn(pitChannel0);
        uint16_t after = biosTicks();
        if (before == after) {
            uint16_t count = uint16_t(low | high << 8);
            // The count runs down from 65,536 (read as 0) to 1 within each tick.
            return uint32_t(before) << 16 | uint16_t(0 - count);
        }
    }
}

void putText(const char* text) {
    while (*text != 0) dosWriteChar(uint8_t(*text++));
}

void putDecimal(uint32_t value) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n != 0) dosWriteChar(uint8_t(digits[--n]));
}

void putFigure(const char* name, uint32_t value) {
    putText(name);
    dosWriteChar(' ');
    putDecimal(value);
    putText("\r\n");
}

uint32_t commandLineNumber(uint16_t position, uint32_t fallback) {
    // The command tail lies in the program segment prefix: its length at 80h, the text from 81h.
    uint16_t segment = programSegment();
    uint8_t length = uint8_t(farReadWord({0x80, segment}));
    uint32_t value = 0;
    bool seen = false;
    for (uint16_t i = 0; i < length; ++i) {
        uint8_t c = uint8_t(farReadWord({uint16_t(0x81 + i), segment}));
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            seen = true;
        } else if (seen) {
            if (position == 0) break;
            --position;
            value = 0;
            seen = false;
        }
    }
    return seen && position == 0 ? value : fallback;
}
