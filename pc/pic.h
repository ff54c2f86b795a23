// The master 8259 PIC: request lines, mask register, in-service register, end of interrupt.
#pragma once

#include <cstdint>

#include "pc/bus.h"

namespace pc {

class Pic final : public PortDevice {
  public:
    static constexpr uint16_t base = 0x20;
    // Register offsets from the base.
    static constexpr uint16_t command = 0x0; // read: the request register
    static constexpr uint16_t data = 0x1;    // the mask register
    static constexpr uint16_t portCount = 2;
    static constexpr uint8_t nonSpecificEoi = 0x20;
    static constexpr uint8_t specificEoi = 0x60; // | IRQ

    uint8_t mask() const { return mask_; }
    void setMask(uint8_t mask) { mask_ = mask; } // F8h at power-up, as DOSBox boots
    // End-of-interrupt commands written to port 20h.
    uint32_t endOfInterrupts() const { return eois_; }
    bool pending(uint8_t irq) const { return (pending_ >> irq) & 1; }
    bool inService(uint8_t irq) const { return (inService_ >> irq) & 1; }

    void raise(uint8_t irq) { pending_ |= uint8_t(1u << (irq & 7)); }
    void lower(uint8_t irq) { pending_ &= uint8_t(~(1u << (irq & 7))); }
    // Whether any unmasked line is raised; cheap, for the check before every platform call.
    bool requesting() const { return pending_ & ~mask_; }
    // The line the processor would be interrupted by now, or -1: the highest-priority unmasked
    // request, unless an interrupt of its own or higher priority is in service.
    int next() const;
    // The processor takes the interrupt: the request goes into service.
    void acknowledge(uint8_t irq);
    // A handler outside the program (the BIOS's) ended the interrupt itself.
    void endedByBios(uint8_t irq) { inService_ &= uint8_t(~(1u << irq)); }

    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;
    // Only a write or a request line changes what the two ports read.
    Nanoseconds readHoldsUntil(uint16_t, Nanoseconds) const override { return never; }

  private:
    uint8_t mask_ = 0xF8;
    uint8_t pending_ = 0;
    uint8_t inService_ = 0;
    uint32_t eois_ = 0;
};

} // namespace pc
