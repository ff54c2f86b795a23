// The sound subsystem's records, its start-up and shutdown, and the hook of IRQ 5.
#include "sound/sound.h"

namespace {

constexpr uint8_t irq5Vector = 0x0D; // IRQ 5 + 8, the master 8259's first vector
constexpr uint16_t picMaskPort = 0x21;
constexpr uint8_t irq5MaskBit = 0x20;

} // namespace

extern "C" {
constinit DspPorts dspPorts;
constinit volatile uint8_t transferDone = 0;
}

constinit FarAddress savedIrq5Vector = {0, 0};
constinit bool irq5Hooked = false;

void hookVector(uint8_t vectorNumber, FarAddress newHandler, FarAddress& saveRecord) {
    // The old address is saved whole before the new one goes in, so the unhook can always
    // give back exactly what was there.
    FarAddress old = dosGetVector(vectorNumber);
    saveRecord.offset = old.offset;
    saveRecord.segment = old.segment;
    dosSetVector(vectorNumber, newHandler);
}

void hookIrq5() {
    hookVector(irq5Vector, interruptEntryAddress(irq5Handler), savedIrq5Vector);
    irq5Hooked = true;
}

void unhookIrq5() {
    // Vector first: an IRQ 5 that slips in before the mask goes up reaches the old handler.
    dosSetVector(irq5Vector, savedIrq5Vector);
    interruptsOff(); // no handler may change the mask between our read and write
    uint8_t mask = portIn(picMaskPort);
    portOut(picMaskPort, mask | irq5MaskBit);
    interruptsOn();
    irq5Hooked = false;
}

void soundStartup() {
    dspReset(); // the hook and the speaker go ahead whatever the DSP answered
    hookIrq5();
    speakerOn();
}

void soundShutdown() {
    if (!irq5Hooked) return;
    speakerOff();
    unhookIrq5();
}
