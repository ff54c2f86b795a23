// Screenshots: display memory through the DAC, as DOSBox's own captures show it.
#include "pc/screenshot.h"

#include "pc/vga.h"

namespace pc {

// Reads the active 8-bit VBE mode's pixels and the DAC's palette into a picture of its own, which
// later stores leave unchanged.
Screenshot screenshot(const Vbe& card, const Vga& vga) {
    Screenshot shot;
    const VbeMode* m = card.activeVbeMode();
    if (!m || m->bitsPerPixel != 8) return shot;
    shot.width = m->width;
    shot.height = m->height;
    shot.index.resize(size_t(m->width) * m->height);
    // pixel8 steps rows by bytesPerScanLine, so padding at a line's end stays out of the index.
    for (uint16_t y = 0; y < m->height; ++y) {
        for (uint16_t x = 0; x < m->width; ++x)
            shot.index[size_t(y) * m->width + x] = card.pixel8(x, y);
    }
    for (int i = 0; i < 256; ++i) {
        Rgb c = vga.paletteEntry(uint8_t(i));
        shot.palette[i] = {widenDac(c.r), widenDac(c.g), widenDac(c.b)};
    }
    return shot;
}

} // namespace pc
