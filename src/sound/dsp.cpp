// The DSP's port map, its reset handshake and the two byte transfers.
#include "sound/sound.h"

namespace {

constexpr uint16_t vgaStatusPort = 0x3DA;
constexpr uint8_t retraceBit = 0x08;
constexpr uint8_t dspResetReady = 0xAA;
constexpr int resetRetraces = 10;

// The scope has the same wait (waitRetraceStart), but the sound library is linked without the
// scope's, so it keeps its own: let a retrace under way run out, then return as the next begins.
void waitForRetraceStart() {
    while (portIn(vgaStatusPort) & retraceBit) continue;
    while (!(portIn(vgaStatusPort) & retraceBit)) continue;
}

void waitRetraces() {
    for (int i = 0; i < resetRetraces; ++i) waitForRetraceStart();
}

} // namespace

bool dspReset() {
    dspPorts.resetPort = dspPorts.basePort + DSP_RESET_OFFSET;
    dspPorts.readDataPort = dspPorts.basePort + DSP_READ_DATA_OFFSET;
    dspPorts.writeDataPort = dspPorts.basePort + DSP_WRITE_OFFSET;
    dspPorts.writeStatusPort = dspPorts.basePort + DSP_WRITE_OFFSET;
    dspPorts.readStatusPort = dspPorts.basePort + DSP_READ_STATUS_OFFSET;

    portOut(dspPorts.resetPort, 0x01);
    waitRetraces();
    portOut(dspPorts.resetPort, 0x00);
    waitRetraces();

    // One look, no polling: after ten frames a working DSP has long had its answer ready.
    if (!(portIn(dspPorts.readStatusPort) & dspStatusBit)) return true;
    return portIn(dspPorts.readDataPort) != dspResetReady;
}

void speakerOn() {
    dspWrite(0xD1);
}

void speakerOff() {
    dspWrite(0xD3);
}
