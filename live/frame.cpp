/*
 * Converts the active 8-bit VBE mode's palette indexes into 32-bit pixels, from display memory or
 * the steady view's copy of it. The indexes last converted are kept beside the pixels, so an
 * unchanged row costs a comparison at most. A change of size or palette discards both and converts
 * the whole screen.
 */
#include "live/frame.h"

#include <algorithm>

namespace live {

void SteadyCopy::take(const pc::Vbe& card) {
    const pc::VbeMode* mode = card.activeVbeMode();
    if (!mode) return;
    const std::vector<uint8_t>& memory = card.memory();
    size_t bytes = std::min(memory.size(), size_t(mode->bytesPerScanLine) * mode->height);
    bytes_.assign(memory.begin(), memory.begin() + long(bytes));
}

Frame::Rows Frame::update(const pc::Vbe& card, const pc::Vga& vga,
                          const std::vector<uint8_t>& memory) {
    const pc::VbeMode* mode = card.activeVbeMode();
    size_t width = 0, height = 0, pitch = 0;
    // The last row needs only its width, not a full pitch: at width 640 and pitch 1024, 2,688
    // bytes hold (2688 - 640) / 1024 + 1 = 3 rows. The size test keeps that subtraction from
    // wrapping.
    if (mode && mode->bitsPerPixel == 8 && memory.size() >= mode->width) {
        width = mode->width;
        pitch = mode->bytesPerScanLine;
        // A copy from a smaller mode holds fewer rows.
        height = std::min(size_t(mode->height), (memory.size() - width) / pitch + 1);
    }
    bool repaint = width != width_ || height != height_ || vga.palette() != palette_;
    if (repaint) {
        width_ = width;
        height_ = height;
        palette_ = vga.palette();
        for (int i = 0; i < 256; ++i) {
            pc::Rgb c = palette_[i];
            colours_[i] = layout_.opaque | uint32_t(pc::widenDac(c.r)) << layout_.redShift |
                          uint32_t(pc::widenDac(c.g)) << layout_.greenShift |
                          uint32_t(pc::widenDac(c.b)) << layout_.blueShift;
        }
        shown_.assign(width * height, 0);
        pixels_.assign(width * height, 0);
    }
    // The store count speaks for the card's own memory, so it may skip rows only when this call
    // and the last both read that.
    bool live = &memory == &card.memory();
    bool hinted = !repaint && live && seenLive_;
    uint64_t since = seenStores_;
    seenStores_ = card.stores();
    seenLive_ = live;
    Rows rows{height, 0};
    for (size_t y = 0; y < height; ++y) {
        if (hinted && !card.storedSince(since, y * pitch, y * pitch + width)) continue;
        const uint8_t* from = memory.data() + y * pitch;
        uint8_t* seen = shown_.data() + y * width;
        // After a repaint the zeros in shown_ would match a row of index 0 whose pixels are not
        // coloured yet.
        if (!repaint && std::equal(from, from + width, seen)) continue;
        std::copy(from, from + width, seen);
        uint32_t* to = pixels_.data() + y * width;
        for (size_t x = 0; x < width; ++x) to[x] = colours_[from[x]];
        rows.first = std::min(rows.first, y);
        rows.end = y + 1;
    }
    return rows;
}

} // namespace live
