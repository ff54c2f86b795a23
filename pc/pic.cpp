// The PIC's priorities and its two ports.
#include "pc/pic.h"

namespace pc {

int Pic::next() const {
    uint8_t requests = pending_ & ~mask_;
    if (!requests) return -1;
    int irq = 0;
    while (!((requests >> irq) & 1)) ++irq;
    // An interrupt in service holds back every line of its own or lower priority.
    uint8_t blocking = uint8_t((2u << irq) - 1);
    return inService_ & blocking ? -1 : irq;
}

void Pic::acknowledge(uint8_t irq) {
    uint8_t bit = uint8_t(1u << irq);
    pending_ &= ~bit;
    inService_ |= bit;
}

uint8_t Pic::read(uint16_t offset) {
    return offset == command ? pending_ : mask_;
}

void Pic::write(uint16_t offset, uint8_t value) {
    if (offset == data) {
        mask_ = value;
    } else if (value == nonSpecificEoi) {
        // The highest-priority interrupt in service ends.
        inService_ &= uint8_t(inService_ - 1);
        ++eois_;
    } else if ((value & 0xF8) == specificEoi) {
        inService_ &= uint8_t(~(1u << (value & 7)));
        ++eois_;
    }
}

} // namespace pc
