// The character slot and number printing.
#include "font/font.h"

constinit CharOutput putChar = dosPutChar;
constinit bool dosLineOpen = false;

void dosPutChar(uint8_t character) {
    dosWriteChar(character);
    dosLineOpen = true; // the readouts never end a line
}

namespace {

constexpr char digitTable[] = "0123456789ABCDEF";

// Closes the digit stack; no digit can take this value.
constexpr uint16_t stackMarker = 0xFFFF;

} // namespace

void printNumber(uint16_t value, uint16_t base) {
    // Base 0 cannot be divided by, base 1 never ends, and above 16 there are no digits.
    if (base < 2 || base > 16) return;

    // The marker and up to 16 digits (base 2 of a 16-bit value).
    uint16_t stack[17];
    uint16_t depth = 0;
    stack[depth++] = stackMarker;
    do {
        stack[depth++] = uint16_t(value % base);
        value = uint16_t(value / base);
    } while (value != 0);

    for (uint16_t digit = stack[--depth]; digit != stackMarker; digit = stack[--depth]) {
        putChar(uint8_t(digitTable[digit]));
    }
}
