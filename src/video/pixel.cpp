// Pixel writers through the banked 64 KiB window A.
#include "video/video.h"

void selectBank(uint16_t position) {
    // BH = 00h sets the position, BL = 00h picks window A; the status is not worth a test.
    VbeRegisters regs{0x4F05, 0x0000, 0, position};
    vbeCall(regs, nullptr);
}

void putPixelNone(uint16_t, uint16_t, uint32_t) {}

namespace {

void moveWindow(uint16_t bank) {
    videoMode.currentBank = bank;
    selectBank(videoMode.bankTable.entry[bank]);
}

void nextBank() {
    moveWindow(uint16_t(videoMode.currentBank + 1));
}

// Apart, so that the common case, a pixel in the window's bank, needs no stack frame.
[[gnu::noinline]] void storeInBank(uint16_t bank, uint16_t window, uint8_t colour) {
    moveWindow(bank);
    videoStoreByte(window, colour);
}

} // namespace

void putPixel8(uint16_t column, uint16_t row, uint32_t colour) {
    // Lines, bars and glyphs that run past the right or bottom edge are cut off here.
    if (row >= videoMode.yResolution || column >= videoMode.xResolution) return;
    PixelOffset offset = pixelOffset(row, videoMode.bytesPerScanLine, column);
    // The window moves only when the bank changes, so runs inside one bank cost no BIOS call.
    if (offset.bank != videoMode.currentBank) {
        storeInBank(offset.bank, offset.window, uint8_t(colour));
        return;
    }
    videoStoreByte(offset.window, uint8_t(colour));
}

void putPixel24(uint16_t column, uint16_t row, uint32_t colour) {
    PixelOffset offset = pixelOffset(row, videoMode.bytesPerScanLine, uint16_t(column * 3));
    if (offset.bank != videoMode.currentBank) moveWindow(offset.bank);
    uint16_t window = offset.window;
    uint8_t blue = uint8_t(colour);
    uint8_t green = uint8_t(colour >> 8);
    uint8_t red = uint8_t(colour >> 16);
    // A pixel may straddle the end of the window: its later bytes go to the start of the next bank.
    if (window <= 0xFFFD) {
        videoStoreByte(window, blue);
        videoStoreByte(uint16_t(window + 1), green);
        videoStoreByte(uint16_t(window + 2), red);
    } else if (window == 0xFFFE) {
        videoStoreByte(0xFFFE, blue);
        videoStoreByte(0xFFFF, green);
        nextBank();
        videoStoreByte(0x0000, red);
    } else {
        videoStoreByte(0xFFFF, blue);
        nextBank();
        videoStoreByte(0x0000, green);
        videoStoreByte(0x0001, red);
    }
}
