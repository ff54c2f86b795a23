// The machine's port map: which device answers a port, and at which of its own offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/bus.h"

namespace pc {

class PortTable {
  public:
    // `size` ports from `first` go to `device`, which sees them as offsets from its own base.
    struct Range {
        uint16_t first, size;
        PortDevice* device;
        uint16_t base;
    };

    void clear() {
        count_ = 0;
        std::fill(row_.begin(), row_.end(), uint8_t(0));
    }
    void map(uint16_t first, uint16_t size, PortDevice& device, uint16_t base) {
        ranges_[count_++] = Range{first, size, &device, base};
        for (uint16_t i = 0; i < size; ++i) row_[uint16_t(first + i)] = uint8_t(count_);
    }
    // The range that holds `port`; null where nothing answers.
    const Range* route(uint16_t port) const {
        uint8_t row = row_[port];
        return row ? &ranges_[row - 1] : nullptr;
    }

  private:
    std::array<Range, 4> ranges_{};
    size_t count_ = 0;
    std::vector<uint8_t> row_ = std::vector<uint8_t>(0x10000, 0); // each port's range + 1, or 0
};

// A poll reads one port many times over while nothing else happens. Once the device has said
// until when its answer holds, the machine answers the repeats from here.
struct HeldRead {
    uint16_t port = 0; // the read held, or the port read last
    uint8_t value = 0;
    Nanoseconds until = 0;

    bool answers(uint16_t p, Nanoseconds now) const { return p == port && now < until; }
    void letGo() { until = 0; }
};

} // namespace pc
