// VBE mode set-up: find the mode, record its geometry, build the bank table, pick the writer.
#include "video/video.h"

constinit VideoMode videoMode;

namespace {

constexpr uint16_t vbeSuccess = 0x004F;
constexpr uint16_t modeListEnd = 0xFFFF;

// The bank table has 30 entries, so display memory must end inside bank 29.
constexpr uint32_t bankTableBytes = uint32_t(30) * 65536;

constexpr uint16_t lastWordOffset = 0xFFFE; // the last word that lies wholly in a segment
constexpr uint16_t modeSupported = 0x0001;  // ModeAttributes bit 0: the hardware has the mode
constexpr uint8_t windowWritable = 0x05;    // WinAAttributes bits 0 and 2: present, writable
constexpr uint16_t windowSegment = 0xA000;
constexpr uint16_t windowKiB = 64;

ModeSetResult failure(uint16_t code) {
    return ModeSetResult{true, code};
}

bool modeListed(uint16_t mode) {
    // The list lives in the BIOS's memory, so it is read word by word through far reads. A list
    // that lacks its end is given up where its segment ends, rather than wrapped around.
    FarAddress entry = videoMode.controllerInfo.VideoModePtr;
    for (;;) {
        uint16_t listed = farReadWord(entry);
        if (listed == modeListEnd) return false;
        if (listed == mode) return true;
        if (entry.offset + 2 > lastWordOffset) return false;
        entry.offset = uint16_t(entry.offset + 2);
    }
}

// The writers store at A000h and turn the high word of a pixel's offset straight into a window
// position, so they need a mode the hardware supports, a writable window A at A000h of 64 KiB,
// positioned in units that divide it, over memory the table reaches.
bool canDrawOn(const ModeInfoBlock& info) {
    if (!(info.ModeAttributes & modeSupported)) return false;
    if ((info.WinAAttributes & windowWritable) != windowWritable) return false;
    if (info.WinASegment != windowSegment || info.WinSize != windowKiB) return false;
    if (info.WinGranularity == 0 || windowKiB % info.WinGranularity != 0) return false;
    return uint32_t(info.BytesPerScanLine) * info.YResolution <= bankTableBytes;
}

} // namespace

uint16_t vbeGetControllerInfo() {
    VbeRegisters regs{0x4F00, 0, 0, 0};
    return vbeCall(regs, &videoMode.controllerInfo);
}

uint16_t vbeGetModeInfo(uint16_t mode) {
    VbeRegisters regs{0x4F01, 0, mode, 0};
    return vbeCall(regs, &videoMode.modeInfo);
}

uint16_t vbeGetCurrentMode() {
    VbeRegisters regs{0x4F03, 0, 0, 0};
    return vbeCall(regs, nullptr);
}

uint16_t vbeSetMode(uint16_t mode) {
    VbeRegisters regs{0x4F02, mode, 0, 0};
    return vbeCall(regs, nullptr);
}

ModeSetResult probeVesaMode(uint16_t mode) {
    videoMode.requestedMode = mode;
    if (vbeGetControllerInfo() != vbeSuccess) return failure(modeSetNoVbe);
    if (!modeListed(videoMode.requestedMode)) return failure(modeSetNotListed);
    if (vbeGetModeInfo(videoMode.requestedMode) != vbeSuccess) return failure(modeSetNoModeInfo);
    const ModeInfoBlock& info = videoMode.modeInfo;
    if (!canDrawOn(info)) return failure(modeSetBadWindow);

    uint16_t step = uint16_t(info.WinSize / info.WinGranularity);
    uint16_t position = 0;
    for (uint16_t& entry : videoMode.bankTable.entry) {
        entry = position;
        position = uint16_t(position + step);
    }
    return ModeSetResult{false, 0};
}

ModeSetResult setVesaMode(uint16_t mode) {
    ModeSetResult probe = probeVesaMode(mode);
    if (probe.failed) return probe;
    if (vbeGetCurrentMode() != vbeSuccess) return failure(modeSetNoCurrentMode);
    if (vbeSetMode(videoMode.requestedMode) != vbeSuccess) return failure(modeSetSwitchFailed);

    const ModeInfoBlock& info = videoMode.modeInfo;
    videoMode.xResolution = info.XResolution;
    videoMode.yResolution = info.YResolution;
    videoMode.bytesPerScanLine = info.BytesPerScanLine;
    videoMode.bitsPerPixel = info.BitsPerPixel;

    // currentBank is left alone: the mode set puts window A at 0, which the cached 0 claims.
    if (videoMode.bitsPerPixel == 8) {
        videoMode.putPixel = putPixel8;
    } else if (videoMode.bitsPerPixel == 24) {
        videoMode.putPixel = putPixel24;
    } else {
        return failure(modeSetBadDepth);
    }
    return ModeSetResult{false, 0};
}
