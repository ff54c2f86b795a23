// The Sound Blaster DSP: its ports, transfers, start-up, interrupt hook and shutdown.
#pragma once

#include "platform/platform.h"

struct DspPorts {
    uint16_t basePort = 0x220;
    uint16_t resetPort = 0;
    uint16_t readDataPort = 0;
    uint16_t writeDataPort = 0;
    uint16_t writeStatusPort = 0;
    uint16_t readStatusPort = 0;
};

extern "C" DspPorts dspPorts;

// True when the DSP did not answer the reset with AAh.
bool dspReset();
void dspWrite(uint8_t value);
uint8_t dspRead();
void speakerOn();
void speakerOff();

void soundStartup();
void soundShutdown();
void hookIrq5();
void unhookIrq5();
void hookVector(uint8_t vectorNumber, FarAddress newHandler, FarAddress& saveRecord);

extern FarAddress savedIrq5Vector;
// Set by the interrupt entry; nothing waits on it.
extern "C" volatile uint8_t transferDone;
// Entered through vector 0Dh by IRQ 5; assembly in the DOS build.
extern "C" void irq5Handler();
