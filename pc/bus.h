// What a device may reach of the machine it sits in. Devices hold a Bus and nothing else of
// the machine, so that each reads on its own and every link between two of them shows here.
#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/event_log.h"
#include "pc/memory.h"

namespace pc {

class Bus {
  public:
    Nanoseconds now() const { return now_; }
    // A service call as the log shows it; port and memory traffic the machine records itself.
    virtual void record(EventKind kind, uint32_t a, uint32_t b) = 0;
    // An interrupt request line of the PIC; the machine delivers it when the processor lets it.
    virtual void raiseIrq(uint8_t irq) = 0;
    virtual void lowerIrq(uint8_t irq) = 0;
    // Low memory: the vector table that DOS keeps, the tables the video BIOS writes.
    virtual RealMemory& memory() = 0;

    // Links between devices, each named for what it carries.
    // The video BIOS's mode set loads the standard palette into the DAC.
    virtual void loadStandardPalette() = 0;
    // The DSP has delivered its n-th answer to command 20h; a key script may be waiting for it.
    virtual void sampleRead(uint64_t samples) = 0;
    // DOS's break check takes a Ctrl-C out of the head of the BIOS keyboard buffer.
    virtual bool takeCtrlC() = 0;
    // DOS enters the handler that vector 23h or 24h holds, as INT does; false when that is not
    // the program's but DOS's own, which ends the program.
    virtual bool enterDosExit(uint8_t vector) = 0;
    // DOS ends the program on a break or a critical error: nothing of the program runs on.
    [[noreturn]] virtual void endedByDos(const char* why) = 0;

  protected:
    ~Bus() = default;
    Nanoseconds now_ = 0; // the machine's clock, which only the machine moves
};

// A device on the I/O bus: ports are decoded by their offset from the device's base.
class PortDevice {
  public:
    virtual uint8_t read(uint16_t offset) = 0;
    virtual void write(uint16_t offset, uint8_t value) = 0;
    // Right after a read of `offset` at `now`: until when another read of it would give the
    // same byte and change nothing, as long as no other call reaches the machine. `now` when
    // the next read may differ, `never` when only another call can change it.
    virtual Nanoseconds readHoldsUntil(uint16_t offset, Nanoseconds now) const = 0;

  protected:
    ~PortDevice() = default;
};

} // namespace pc
