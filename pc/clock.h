// Virtual time. Every port access and BIOS/DOS call costs a fixed amount of it, so a run is
// repeatable to the pixel; devices are functions of it.
#pragma once

#include <cstdint>

namespace pc {

using Nanoseconds = uint64_t;
constexpr Nanoseconds microseconds(uint64_t n) {
    return n * 1000;
}
constexpr Nanoseconds milliseconds(uint64_t n) {
    return n * 1000000;
}
constexpr Nanoseconds seconds(uint64_t n) {
    return n * 1000000000;
}
constexpr Nanoseconds never = ~Nanoseconds(0);

// What the platform's services cost in virtual time.
constexpr Nanoseconds portAccessCost = microseconds(1);
constexpr Nanoseconds serviceCost = microseconds(10);
constexpr Nanoseconds memoryAccessCost = 100; // a window store or a far read

} // namespace pc
