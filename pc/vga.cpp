// VGA: the retrace bit as a function of time, and the DAC's index and component sequencing.
#include "pc/vga.h"

#include <iterator>

namespace pc {

namespace {

constexpr Rgb paletteTable[] = {
#include "pc/dosbox_palette.inc"
};
static_assert(std::size(paletteTable) == 256, "the DAC has 256 entries");

} // namespace

const std::array<Rgb, 256>& defaultPalette() {
    static const std::array<Rgb, 256> palette = [] {
        std::array<Rgb, 256> p{};
        std::copy(std::begin(paletteTable), std::end(paletteTable), p.begin());
        return p;
    }();
    return palette;
}

void Vga::setFrameRate(double hertz) {
    period_ = Nanoseconds(1e9 / hertz + 0.5);
}

void Vga::setRetraceLength(Nanoseconds length) {
    retrace_ = length;
}

void Vga::resetPalette() {
    palette_ = defaultPalette();
}

uint8_t Vga::read(uint16_t offset) {
    switch (offset) {
    case inputStatus:
        // Bit 0 (display disabled) is set in the retrace too.
        return inRetrace(bus_.now()) ? 0x09 : 0x00;
    case dacState:
        return lastAccessWasRead_ ? 0x03 : 0x00;
    case dacWriteIndex:
        return writeIndex_;
    case dacData: {
        const Rgb& c = palette_[readIndex_];
        uint8_t value = readComponent_ == 0 ? c.r : readComponent_ == 1 ? c.g : c.b;
        if (++readComponent_ == 3) {
            readComponent_ = 0;
            ++readIndex_;
        }
        return value;
    }
    default:
        return 0xFF;
    }
}

Nanoseconds Vga::readHoldsUntil(uint16_t offset, Nanoseconds now) const {
    switch (offset) {
    case inputStatus: {
        // Until the retrace begins or ends.
        Nanoseconds frameStart = now - now % period_;
        return inRetrace(now) ? frameStart + retrace_ : frameStart + period_;
    }
    case dacData:
        return now; // each read moves on to the next component
    default:
        return never;
    }
}

void Vga::write(uint16_t offset, uint8_t value) {
    switch (offset) {
    case dacReadIndex:
        readIndex_ = value;
        readComponent_ = 0;
        lastAccessWasRead_ = true;
        break;
    case dacWriteIndex:
        writeIndex_ = value;
        writeComponent_ = 0;
        lastAccessWasRead_ = false;
        break;
    case dacData:
        // The DAC takes an entry once all three components have come.
        latch_[writeComponent_] = value & 0x3F;
        if (++writeComponent_ == 3) {
            writeComponent_ = 0;
            palette_[writeIndex_++] = Rgb{latch_[0], latch_[1], latch_[2]};
        }
        break;
    default:
        break;
    }
}

} // namespace pc
