// The IRQ 5 handler of the host build; the DOS build has its own entry in assembly.
#if !defined(SCOPE_DOS)

#include "sound/sound.h"

namespace {

constexpr uint16_t picCommandPort = 0x20;
constexpr uint8_t endOfInterrupt = 0x20;

} // namespace

// The virtual PC enters this with interrupts off and restores the flag afterwards, as an IRET
// would, so the steps are those of the real entry without its register saving.
extern "C" void irq5Handler() {
    interruptsOff();
    transferDone = 1;
    // Reading the read-buffer status acknowledges the interrupt at the DSP.
    (void)portIn(dspPorts.basePort + DSP_READ_STATUS_OFFSET);
    portOut(picCommandPort, endOfInterrupt);
}

#endif
