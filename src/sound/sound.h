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

// True when the DSP did not answer the reset with AAh.
bool dspReset();
// Sends a command or parameter byte; dropped when the DSP stays busy past the poll limit.
void dspWrite(uint8_t value);
// The DSP's next answer byte, or dspMidScale when none comes within the poll limit.
uint8_t dspRead();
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
