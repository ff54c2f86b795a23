// Pictures of the screen, and the PNG files they are kept in.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/vbe.h"
#include "pc/vga.h"

namespace pc {

// A picture of the active mode's screen: palette indexes and the palette (8-bit values made
// from the DAC as DOSBox does: v << 2 | v >> 4).
struct Screenshot {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> index;                        // width * height palette indexes
    std::array<std::array<uint8_t, 3>, 256> palette{}; // 8-bit RGB
    uint8_t at(uint16_t x, uint16_t y) const { return index[size_t(y) * width + x]; }
};

// The active VBE mode's screen (8 bits per pixel) through the DAC; empty in any other mode.
Screenshot screenshot(const Vbe& card, const Vga& vga);

// An 8-bit palette PNG of the picture, empty when it cannot be encoded (pc_png: libpng).
std::vector<uint8_t> encodePng(const Screenshot& shot);

} // namespace pc
