// The screen as a monitor shows it: display memory through the DAC, 32 bits a pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/vbe.h"
#include "pc/vga.h"

namespace live {

// Where a pixel's colours go in its 32 bits. The default is R, G, B, A in memory order on a
// little-endian host, as a canvas takes them.
struct PixelLayout {
    int redShift = 0, greenShift = 8, blueShift = 16;
    uint32_t opaque = 0xFF000000u;
};

// The steady view's screen: display memory as it stood when the last sweep end began.
class SteadyCopy {
  public:
    // The bytes that the active mode shows; nothing in a BIOS mode.
    void take(const pc::Vbe& card);
    void clear() { bytes_.clear(); }
    bool empty() const { return bytes_.empty(); }
    // The copy, or display memory itself until one is taken.
    const std::vector<uint8_t>& shown(const pc::Vbe& card) const {
        return bytes_.empty() ? card.memory() : bytes_;
    }

  private:
    std::vector<uint8_t> bytes_;
};

// The active 8-bit mode's screen through the DAC. Between two sweeps nothing on the screen
// changes, so only the rows that differ from the last frame converted are converted again, and
// of display memory only the rows stored to since are compared.
class Frame {
  public:
    // Rows [first, end).
    struct Rows {
        size_t first = 0, end = 0;
        bool empty() const { return first >= end; }
    };

    explicit Frame(PixelLayout layout = {}) : layout_(layout) {}

    // Converts the screen from `memory` (display memory, or a copy of it) and tells which rows
    // changed. Any mode but an 8-bit VBE one leaves the frame empty (0 x 0).
    Rows update(const pc::Vbe& card, const pc::Vga& vga, const std::vector<uint8_t>& memory);
    size_t width() const { return width_; }
    size_t height() const { return height_; }
    const uint32_t* pixels() const { return pixels_.data(); } // width * height, row by row

  private:
    PixelLayout layout_;
    size_t width_ = 0, height_ = 0;
    std::vector<uint8_t> shown_; // palette indexes as last converted
    // The card's store count at the last conversion, when that was of display memory itself.
    uint64_t seenStores_ = 0;
    bool seenLive_ = false;
    std::vector<uint32_t> pixels_;
    std::array<pc::Rgb, 256> palette_{};
    std::array<uint32_t, 256> colours_{};
};

} // namespace live
