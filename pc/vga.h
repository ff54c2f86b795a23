// VGA: input status register 1 and the DAC.
#pragma once

#include <array>
#include <cstdint>

#include "pc/bus.h"

namespace pc {

struct Rgb {
    uint8_t r, g, b; // 6-bit DAC values, 0..63
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// A DAC value's six bits widened to eight, as a VGA's output shows them and DOSBox's captures.
constexpr uint8_t widenDac(uint8_t v) {
    return uint8_t(v << 2 | v >> 4);
}

// The 256 entries that the DAC holds after a mode set.
const std::array<Rgb, 256>& defaultPalette();

class Vga final : public PortDevice {
  public:
    // Register offsets from the base, in colour mode; the port table routes two ranges here.
    static constexpr uint16_t base = 0x3C0;
    static constexpr uint16_t dacState = 0x7;      // read: whether the last index was a read's
    static constexpr uint16_t dacReadIndex = 0x7;  // write
    static constexpr uint16_t dacWriteIndex = 0x8; // read back too
    static constexpr uint16_t dacData = 0x9;
    static constexpr uint16_t inputStatus = 0x1A;

    explicit Vga(Bus& bus) : bus_(bus) { resetPalette(); }
    void setFrameRate(double hertz);           // default 70
    void setRetraceLength(Nanoseconds length); // default 45 us
    // Retrace is [k * period, k * period + length).
    bool inRetrace(Nanoseconds now) const { return now % period_ < retrace_; }
    Rgb paletteEntry(uint8_t index) const { return palette_[index]; }
    void setPaletteEntry(uint8_t index, Rgb c) { palette_[index] = c; }
    const std::array<Rgb, 256>& palette() const { return palette_; }
    Nanoseconds framePeriod() const { return period_; }
    // Restores the standard 256-colour palette, as after a mode set.
    void resetPalette();

    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;
    Nanoseconds readHoldsUntil(uint16_t offset, Nanoseconds now) const override;

  private:
    Bus& bus_;
    Nanoseconds period_ = 14285714;
    Nanoseconds retrace_ = 45000;
    std::array<Rgb, 256> palette_{};
    uint8_t writeIndex_ = 0, readIndex_ = 0, writeComponent_ = 0, readComponent_ = 0;
    std::array<uint8_t, 3> latch_{};
    bool lastAccessWasRead_ = false;
};

} // namespace pc
