// The 1 MiB real-mode address space outside the program: the interrupt vector table and the
// BIOS's tables, such as the VBE mode list.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace pc {

// A far address as the event log packs it.
constexpr uint32_t pack(FarAddress address) {
    return uint32_t(address.segment) << 16 | address.offset;
}

class RealMemory {
  public:
    // Every vector points into the BIOS, each at an address of its own, so that a vector put
    // back wrongly shows.
    RealMemory() : bytes_(1 << 20, 0) {
        for (int n = 0; n < 256; ++n) setVector(uint8_t(n), {uint16_t(0xE000 + 4 * n), 0xF000});
    }

    uint8_t readByte(FarAddress address) const { return bytes_[linear(address)]; }
    void writeByte(FarAddress address, uint8_t value) { bytes_[linear(address)] = value; }
    // A word wraps within its segment, as the processor's access does.
    uint16_t readWord(FarAddress address) const {
        return uint16_t(readByte(address) | readByte(next(address)) << 8);
    }
    void writeWord(FarAddress address, uint16_t value) {
        writeByte(address, uint8_t(value));
        writeByte(next(address), uint8_t(value >> 8));
    }

    FarAddress vector(uint8_t number) const {
        return FarAddress{readWord(entry(number)), readWord(next(next(entry(number))))};
    }
    void setVector(uint8_t number, FarAddress handler) {
        writeWord(entry(number), handler.offset);
        writeWord(next(next(entry(number))), handler.segment);
    }

  private:
    static uint32_t linear(FarAddress a) {
        return ((uint32_t(a.segment) << 4) + a.offset) & 0xFFFFF;
    }
    static FarAddress next(FarAddress a) { return {uint16_t(a.offset + 1), a.segment}; }
    static FarAddress entry(uint8_t number) { return {uint16_t(4 * number), 0}; }

    std::vector<uint8_t> bytes_;
};

} // namespace pc
