// The Sound Blaster DSP: its ports, transfers, start-up, interrupt hook and shutdown.
#pragma once

#include "platform/platform.h"
#include "sound/dsp_ports.h"

// The DOS interrupt entry reads basePort as the record's first word, so the layout is fixed:
// six ports in this order, the derived five 0 until the first reset.
struct DspPorts {
    uint16_t basePort = 0x220;
    uint16_t resetPort = 0;
    uint16_t readDataPort = 0;
    uint16_t writeDataPort = 0;
    uint16_t writeStatusPort = 0;
    uint16_t readStatusPort = 0;
};

extern "C" DspPorts dspPorts;

// Status polls that dspWrite and dspRead make before they give up on the DSP.
constexpr uint16_t dspPollLimit = 1000;
// What dspRead gives when the DSP never holds a byte: the input's zero level.
constexpr uint8_t dspMidScale = 0x80;

// Of either status port only bit 7 counts.
constexpr uint8_t dspStatusBit = 0x80;

// True when the DSP did not answer the reset with AAh.
bool dspReset();

// The limit is far above need: a real ISA DSP shows the bit within tens of port reads (about a
// microsecond each) and DOSBox within 8. A dead card thus costs about a millisecond per transfer,
// so a sample stays short enough for the keyboard to be looked at hundreds of times a second.
// The first read mostly finds the DSP ready, so it comes before the counted loop.
inline bool dspWaitStatus(uint16_t port, uint8_t wanted) {
    if ((portIn(port) & dspStatusBit) == wanted) return true;
    for (uint16_t polls = dspPollLimit - 1; polls != 0; --polls) {
        if ((portIn(port) & dspStatusBit) == wanted) return true;
    }
    return false;
}

// Sends a command or parameter byte; dropped when the DSP stays busy past the poll limit.
// Inline, as the sampling loop makes one of these and one dspRead per sample.
inline void dspWrite(uint8_t value) {
    if (dspWaitStatus(dspPorts.writeStatusPort, 0)) portOut(dspPorts.writeDataPort, value);
}

// The DSP's next answer byte, or dspMidScale when none comes within the poll limit.
inline uint8_t dspRead() {
    if (!dspWaitStatus(dspPorts.readStatusPort, dspStatusBit)) return dspMidScale;
    return portIn(dspPorts.readDataPort);
}
void speakerOn();
void speakerOff();

void soundStartup();
// Does nothing unless the vector is hooked, so it never installs an unsaved (zero) vector.
void soundShutdown();
void hookIrq5();
void unhookIrq5();
void hookVector(uint8_t vectorNumber, FarAddress newHandler, FarAddress& saveRecord);

extern FarAddress savedIrq5Vector;
// True from hookIrq5 to unhookIrq5.
extern bool irq5Hooked;
// Set by the interrupt entry; nothing waits on it.
extern "C" volatile uint8_t transferDone;
// Entered through vector 0Dh by IRQ 5; assembly in the DOS build.
extern "C" void irq5Handler();
