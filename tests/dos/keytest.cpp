// A program for testing the runner's Xvfb mode: it sets VBE mode 103h, fills the square of
// columns and rows 0..99 with palette index 4, then prints each key it reads as four hex digits
// (scan code, ASCII) until Esc, and ends in text mode with code 0.
#include "platform/platform.h"

namespace {

void putHex(uint16_t value) {
    for (int shift = 12; shift >= 0; shift -= 4)
        dosWriteChar(static_cast<uint8_t>("0123456789ABCDEF"[(value >> shift) & 15]));
}

} // namespace

extern "C" void keyTestMain() {
    VbeRegisters regs{0x4F02, 0x103, 0, 0};
    if (vbeCall(regs, nullptr) != 0x004F) dosTerminate(2);
    // The mode set leaves the window at bank 0; no row of the square crosses a bank's end.
    uint16_t bank = 0;
    for (uint16_t row = 0; row < 100; ++row) {
        uint32_t start = uint32_t{row} * 800;
        if (start >> 16 != bank) {
            bank = static_cast<uint16_t>(start >> 16);
            regs = {0x4F05, 0, 0, bank};
            vbeCall(regs, nullptr);
        }
        for (uint16_t column = 0; column < 100; ++column)
            videoStoreByte(static_cast<uint16_t>(start + column), 4);
    }
    for (;;) {
        uint16_t key = biosReadKey();
        putHex(key);
        dosWriteChar('\r');
        dosWriteChar('\n');
        if ((key & 0xFF) == 0x1B) break;
    }
    biosSetVideoMode(0x03);
    dosTerminate(0);
}
