// The video BIOS's mode sets and VBE functions, and the window onto display memory.
#include "pc/vbe.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// Answers mode sets and VBE calls and keeps window A in step with them. call picks the handler by
// the low byte of AX, unless failFunction has set a status for that function. A change of mode,
// window position or mode list ends in placeWindow, which caches the active mode and the window's
// start and size for the class's store and pixel8. The info blocks go into the caller's buffer,
// while the mode list and the OEM string they point to are written into the bus's real-mode
// memory.
constexpr uint16_t statusOk = 0x004F;
constexpr uint16_t statusFailed = 0x014F;

// VBE functions, the low byte of AX.
constexpr uint8_t getControllerInfo = 0x00;
constexpr uint8_t getModeInfoFunction = 0x01;
constexpr uint8_t setModeFunction = 0x02;
constexpr uint8_t getCurrentMode = 0x03;
constexpr uint8_t windowControl = 0x05;

void put8(uint8_t* block, size_t at, uint8_t value) {
    block[at] = value;
}

void put16(uint8_t* block, size_t at, uint16_t value) {
    block[at] = uint8_t(value);
    block[at + 1] = uint8_t(value >> 8);
}

void putFar(uint8_t* block, size_t at, FarAddress address) {
    put16(block, at, address.offset);
    put16(block, at + 2, address.segment);
}

struct ColourFields {
    uint8_t redSize, redPosition, greenSize, greenPosition, blueSize, bluePosition, rsvdSize,
        rsvdPosition;
};

// A position is the field's lowest bit: at 16 bits, blue takes bits 0 to 4, green 5 to 10 and red
// 11 to 15. Palette depths get all zeros.
ColourFields directColour(uint8_t bitsPerPixel) {
    switch (bitsPerPixel) {
    case 15:
        return {5, 10, 5, 5, 5, 0, 1, 15};
    case 16:
        return {5, 11, 6, 5, 5, 0, 0, 0};
    case 24:
        return {8, 16, 8, 8, 8, 0, 0, 0};
    case 32:
        return {8, 16, 8, 8, 8, 0, 8, 24};
    default:
        return {};
    }
}

} // namespace

std::optional<VbeMode> biosMode103(std::string_view bios) {
    static constexpr std::pair<std::string_view, uint16_t> granularities[] = {
        {"s3", 64}, {"qemu-std", 64}, {"qemu-cirrus", 16}, {"bochs-vbe", 32}, {"bochs-cirrus", 16}};
    for (const auto& [name, granularity] : granularities) {
        // Fields other than the granularity keep VbeMode's defaults, which are those of mode 103h.
        if (name == bios) return VbeMode{.winGranularityKiB = granularity};
    }
    return std::nullopt;
}

void Vbe::setModes(std::vector<VbeMode> modes) {
    modes_ = std::move(modes);
    // active_ points into modes_, so it has to be looked up again once the vector is replaced; it
    // becomes null if the current mode is no longer listed.
    placeWindow();
}

void Vbe::failFunction(uint8_t function, uint16_t status) {
    // The entries are optionals, so even a status of 0 counts as set; functions above 5 are
    // ignored.
    if (function < failures_.size()) failures_[function] = status;
}

const VbeMode* Vbe::find(uint16_t number) const {
    for (const VbeMode& m : modes_) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

void Vbe::placeWindow() {
    active_ = mode_ < 0x100 ? nullptr : find(mode_);
    uint32_t granularity = (active_ ? active_->winGranularityKiB : 64) * 1024u;
    windowSize_ = (active_ ? active_->winSizeKiB : 64) * 1024u;
    // With 16 KiB granularity, position 3 starts the window at byte 49152. The product is 64-bit
    // because a large position and granularity together exceed 32 bits.
    windowStart_ = uint64_t(windowPosition_) * granularity;
    // A store reaches display memory only through a writable window A that lies at A000h.
    if (active_ && (active_->winASegment != 0xA000 || (active_->winAAttributes & 0x05) != 0x05)) {
        // At size 0 the offset test in store fails for every offset, so stores are dropped while
        // pixel8 still reads the screen.
        windowSize_ = 0;
    }
}

uint8_t Vbe::pixel8(uint16_t column, uint16_t row) const {
    const VbeMode* m = active_;
    if (!m || m->bitsPerPixel != 8 || column >= m->width || row >= m->height) return 0;
    // Counts from the start of display memory, wherever window A stands: with 800-byte lines,
    // column 5 of row 2 is byte 1605.
    size_t at = size_t(row) * m->bytesPerScanLine + column;
    return at < memory_.size() ? memory_[at] : 0;
}

void Vbe::setBiosMode(uint8_t mode) {
    // Bit 7 is a flag, not part of the number: 83h becomes mode 03h, which textMode compares with.
    // The event keeps the value as passed.
    mode_ = mode & 0x7F;
    windowPosition_ = 0;
    placeWindow();
    bus_.record(EventKind::SetVideoMode, mode, 0);
}

void Vbe::call(VbeRegisters& regs, void* buffer) {
    // Kept because the handlers overwrite regs.ax, and the event records both request and answer.
    uint16_t ax = regs.ax;
    // Without VBE the BIOS does not know the function and leaves AX as it was.
    if (present_ && (ax >> 8) == 0x4F) {
        uint8_t function = uint8_t(ax);
        if (function < failures_.size() && failures_[function]) {
            regs.ax = *failures_[function];
        } else {
            auto* block = static_cast<uint8_t*>(buffer);
            switch (function) {
            case getControllerInfo:
                regs.ax = block ? getInfo(block) : statusFailed;
                break;
            case getModeInfoFunction:
                regs.ax = block ? getModeInfo(regs.cx, block) : statusFailed;
                break;
            case setModeFunction:
                regs.ax = setMode(regs.bx);
                break;
            case getCurrentMode:
                regs.bx = mode_;
                regs.ax = statusOk;
                break;
            case windowControl: {
                uint8_t subfunction = uint8_t(regs.bx >> 8);
                uint8_t window = uint8_t(regs.bx);
                if (window != 0 || subfunction > 1) {
                    regs.ax = statusFailed; // there is no window B
                } else if (subfunction == 0) {
                    // Any position is accepted; store drops bytes that would land beyond display
                    // memory.
                    windowPosition_ = regs.dx;
                    placeWindow();
                    ++windowMoves_;
                    regs.ax = statusOk;
                } else {
                    regs.dx = windowPosition_;
                    regs.ax = statusOk;
                }
                break;
            }
            default:
                break; // not offered: AX stays
            }
        }
    }
    bus_.record(EventKind::VbeCall, ax, regs.ax);
}

uint16_t Vbe::getInfo(uint8_t* block) {
    // A caller that asks with "VBE2" has room for the whole 512-byte block; one that asks with
    // "VESA" may have only the 256 bytes of the older form.
    bool vbe2 = std::memcmp(block, "VBE2", 4) == 0;
    // Clears the signature too, so the "VBE2" test has to come first.
    std::memset(block, 0, vbe2 ? 512 : 256);
    std::memcpy(block, "VESA", 4);
    put16(block, 0x04, 0x0200);
    putFar(block, 0x06, {oemStringOffset, modeListSegment});
    putFar(block, 0x0E, {modeListOffset, modeListSegment});
    put16(block, 0x12, uint16_t(memorySize / 65536));
    if (vbe2) {
        put16(block, 0x14, 0x0100);
        putFar(block, 0x16, {oemStringOffset, modeListSegment});
        putFar(block, 0x1A, {oemStringOffset, modeListSegment});
        putFar(block, 0x1E, {oemStringOffset, modeListSegment});
    }

    // The BIOS's tables live in its ROM, outside the caller's memory.
    RealMemory& rom = bus_.memory();
    const char oem[] = "Virtual PC VBE";
    // sizeof counts the terminating zero, so 15 bytes are written, ending well below the mode
    // list.
    for (size_t i = 0; i < sizeof oem; ++i) {
        rom.writeByte({uint16_t(oemStringOffset + i), modeListSegment}, uint8_t(oem[i]));
    }
    uint16_t at = modeListOffset;
    for (const VbeMode& m : modes_) {
        rom.writeWord({at, modeListSegment}, m.number);
        at = uint16_t(at + 2);
        // Stops while one word is left in the segment, so the end marker still fits at FFFEh.
        if (at >= 0xFFFE) break;
    }
    if (modeListEnded_) {
        rom.writeWord({at, modeListSegment}, 0xFFFF);
    } else {
        // The counter is 32 bits wide because a 16-bit one would wrap to 0 after FFFFh and never
        // end the loop. The zeros also overwrite an end marker left by an earlier call.
        for (uint32_t rest = at; rest <= 0xFFFF; ++rest)
            rom.writeByte({uint16_t(rest), modeListSegment}, 0);
    }
    return statusOk;
}

uint16_t Vbe::getModeInfo(uint16_t number, uint8_t* block) {
    // Bits 14 and 15 are request flags, dropped before the lookup. A listed mode is described even
    // if its attributes mark it unsupported.
    const VbeMode* m = find(number & 0x3FFF);
    if (!m) return statusFailed;
    std::memset(block, 0, 256);
    bool packed = m->bitsPerPixel <= 8;
    put16(block, 0x00, m->modeAttributes); // no linear frame buffer
    put8(block, 0x02, m->winAAttributes);
    put8(block, 0x03, 0x00); // no window B
    put16(block, 0x04, m->winGranularityKiB);
    put16(block, 0x06, m->winSizeKiB);
    put16(block, 0x08, m->winASegment);
    put16(block, 0x0A, 0x0000);
    putFar(block, 0x0C, {0x0200, modeListSegment});
    put16(block, 0x10, m->bytesPerScanLine);
    put16(block, 0x12, m->width);
    put16(block, 0x14, m->height);
    put8(block, 0x16, 8);  // character cell
    put8(block, 0x17, 16); // ...
    put8(block, 0x18, 1);  // planes
    put8(block, 0x19, m->bitsPerPixel);
    put8(block, 0x1A, 1);              // banks
    put8(block, 0x1B, packed ? 4 : 6); // packed pixel or direct colour
    put8(block, 0x1C, 0);              // bank size
    uint32_t screen = uint32_t(m->bytesPerScanLine) * m->height;
    uint32_t pages = screen ? memorySize / screen : 1;
    // The field holds the number of pages less one, capped at 255: 800 x 600 takes 480000 bytes, 2
    // MiB holds 4 such screens, so 3 is stored.
    put8(block, 0x1D, uint8_t(pages == 0 ? 0 : pages - 1 > 255 ? 255 : pages - 1));
    put8(block, 0x1E, 1);
    ColourFields c = directColour(m->bitsPerPixel);
    put8(block, 0x1F, c.redSize);
    put8(block, 0x20, c.redPosition);
    put8(block, 0x21, c.greenSize);
    put8(block, 0x22, c.greenPosition);
    put8(block, 0x23, c.blueSize);
    put8(block, 0x24, c.bluePosition);
    put8(block, 0x25, c.rsvdSize);
    put8(block, 0x26, c.rsvdPosition);
    return statusOk;
}

uint16_t Vbe::setMode(uint16_t request) {
    if (request & 0x4000) return statusFailed; // no linear frame buffer on this card
    uint16_t number = request & 0x3FFF;
    // Numbers below 100h are BIOS modes; they need no entry in modes_ and leave active_ null.
    const VbeMode* m = number >= 0x100 ? find(number) : nullptr;
    // A mode that the hardware does not support cannot be set, though it may be listed.
    if (number >= 0x100 && (!m || !(m->modeAttributes & 0x0001))) return statusFailed;
    // placeWindow reads both mode_ and windowPosition_, so they are set before it runs.
    mode_ = number;
    windowPosition_ = 0;
    placeWindow();
    // Bit 15 of the request asks for display memory to be kept.
    if (number >= 0x100 && !(request & 0x8000)) {
        std::fill(memory_.begin(), memory_.end(), uint8_t(0));
        // The fill bypasses store and its block counts, so all of memory is marked as changed for
        // storedSince.
        storedAll_ = ++stores_;
    }
    bus_.loadStandardPalette();
    return statusOk;
}

} // namespace pc
