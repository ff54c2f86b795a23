// VGA status and DAC, the video BIOS with its VBE functions, display memory and screenshots.
#include <cstring>
#include <iterator>

#include "pc/machine.h"

namespace pc {

namespace {

// Included as an initializer list, so each entry has to be in the r, g, b order of Rgb, with 6-bit
// values.
constexpr Rgb paletteTable[] = {
#include "pc/dosbox_palette.inc"
};
// The array takes its length from the included file, so a missing or extra entry stops the build
// here.
static_assert(std::size(paletteTable) == 256, "the DAC has 256 entries");

// The low byte 4Fh marks a supported function; the high byte is 0 for success and 1 for failure.
constexpr uint16_t statusOk = 0x004F;
constexpr uint16_t statusFailed = 0x014F;

void put8(uint8_t* block, size_t at, uint8_t value) {
    block[at] = value;
}

// Stores the low byte first: 0200h becomes 00h, 02h. The block needs no alignment for this.
void put16(uint8_t* block, size_t at, uint16_t value) {
    block[at] = uint8_t(value);
    block[at + 1] = uint8_t(value >> 8);
}

// Offset first, then segment, so the four bytes can be loaded as a real-mode far pointer.
void putFar(uint8_t* block, size_t at, FarAddress address) {
    put16(block, at, address.offset);
    put16(block, at + 2, address.segment);
}

// The members stand in the order of the mode info bytes 1Fh to 26h.
struct ColourFields {
    uint8_t redSize, redPosition, greenSize, greenPosition, blueSize, bluePosition, rsvdSize,
        rsvdPosition;
};

// The 15-bit form leaves bit 15 as its one reserved bit; the 32-bit form reserves the top 8.
// Depths not listed get zeros, as no direct colour fields apply.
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

// Built once, at the first call, and shared after that; callers get a reference that stays valid.
const std::array<Rgb, 256>& defaultPalette() {
    static const std::array<Rgb, 256> palette = [] {
        std::array<Rgb, 256> p{};
        std::copy(std::begin(paletteTable), std::end(paletteTable), p.begin());
        return p;
    }();
    return palette;
}

// ---------------------------------------------------------------------------------------------
// VGA

void Vga::setFrameRate(double hertz) {
    // Adding 0.5 rounds to the nearest nanosecond: 70 Hz gives 14285714. The rate must be above 0,
    // and the period must not come out as 0, because inRetrace divides by it.
    period_ = Nanoseconds(1e9 / hertz + 0.5);
}

// Counted from the start of each period. A length of a whole period or more would keep the retrace
// bit set all the time.
void Vga::setRetraceLength(Nanoseconds length) {
    retrace_ = length;
}

void Vga::resetPalette() {
    palette_ = defaultPalette();
}

// Not a plain getter: a read of the DAC data register moves the component and index on, so an
// extra read shifts what the next one returns.
uint8_t Vga::read(uint16_t port, Nanoseconds now) {
    switch (port) {
    // The value 09h sets bit 3, the vertical retrace, along with bit 0.
    case inputStatus:
        // Bit 0 (display disabled) is set in the retrace too.
        return inRetrace(now) ? 0x09 : 0x00;
    // The same offset takes the read index when written and gives the DAC state when read: 3 after
    // a read index was set, 0 after a write index.
    case dacReadIndex:
        return lastAccessWasRead_ ? 0x03 : 0x00;
    case dacWriteIndex:
        return writeIndex_;
    case dacData: {
        const Rgb& c = palette_[readIndex_];
        // Red, green and blue come in three reads, and only the third moves to the next entry. The
        // 8-bit index wraps from 255 to 0, so a program can read the whole palette after setting
        // the index once.
        uint8_t value = readComponent_ == 0 ? c.r : readComponent_ == 1 ? c.g : c.b;
        if (++readComponent_ == 3) {
            readComponent_ = 0;
            ++readIndex_;
        }
        return value;
    }
    default:
        return 0xFF;
    }
}

void Vga::write(uint16_t port, uint8_t value) {
    switch (port) {
    case dacReadIndex:
        // Setting an index starts again at red, whatever part of a triple had been read. The write
        // side keeps its own index and component.
        readIndex_ = value;
        readComponent_ = 0;
        lastAccessWasRead_ = true;
        break;
    case dacWriteIndex:
        writeIndex_ = value;
        // Components already latched for an unfinished entry are dropped, and the palette keeps
        // its old colour there.
        writeComponent_ = 0;
        lastAccessWasRead_ = false;
        break;
    case dacData:
        // The DAC takes an entry once all three components have come.
        latch_[writeComponent_] = value & 0x3F;
        if (++writeComponent_ == 3) {
            writeComponent_ = 0;
            // The index moves on by itself and wraps after 255, so 768 data writes after one index
            // write fill the palette.
            palette_[writeIndex_++] = Rgb{latch_[0], latch_[1], latch_[2]};
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// VBE card

void Vbe::failFunction(uint8_t function, uint16_t status) {
    // The bound keeps a number without a slot from writing outside the array; such a call changes
    // nothing.
    if (function < failures_.size()) failures_[function] = status;
}

// The first match wins if a number is listed twice. Null means that the card does not offer the
// mode.
const VbeMode* Vbe::find(uint16_t number) const {
    for (const VbeMode& m : modes_) {
        if (m.number == number) return &m;
    }
    return nullptr;
}

// Numbers below 100h are BIOS modes and give null even if the list holds such a number. Callers
// must be ready for null.
const VbeMode* Vbe::activeVbeMode() const {
    return mode_ < 0x100 ? nullptr : find(mode_);
}

// Positions off the screen, other depths and places beyond display memory read as 0, so callers
// need no checks of their own.
uint8_t Vbe::pixel8(uint16_t column, uint16_t row) const {
    const VbeMode* m = activeVbeMode();
    if (!m || m->bitsPerPixel != 8 || column >= m->width || row >= m->height) return 0;
    size_t at = size_t(row) * m->bytesPerScanLine + column;
    return at < memory_.size() ? memory_[at] : 0;
}

// Outside 8-bit VBE modes the result has no size and no pixels. Otherwise rows are copied without
// the padding a scan line may have.
Screenshot Machine::screenshot() const {
    Screenshot shot;
    const VbeMode* m = vbe_.activeVbeMode();
    if (!m || m->bitsPerPixel != 8) return shot;
    shot.width = m->width;
    shot.height = m->height;
    shot.index.resize(size_t(m->width) * m->height);
    for (uint16_t y = 0; y < m->height; ++y) {
        for (uint16_t x = 0; x < m->width; ++x)
            shot.index[size_t(y) * m->width + x] = vbe_.pixel8(x, y);
    }
    for (int i = 0; i < 256; ++i) {
        Rgb c = vga_.palette_[i];
        // Repeating the top two bits at the bottom spreads 0..63 over the full 0..255: 63 gives
        // 252 + 3 = 255, and 32 gives 128 + 2 = 130.
        shot.palette[i] = {uint8_t(c.r << 2 | c.r >> 4), uint8_t(c.g << 2 | c.g >> 4),
                           uint8_t(c.b << 2 | c.b >> 4)};
    }
    return shot;
}

void Machine::videoStore(uint16_t offset, uint8_t value) {
    beginCall();
    const VbeMode* m = vbe_.activeVbeMode();
    uint32_t granularity = (m ? m->winGranularityKiB : 64) * 1024u;
    uint32_t size = (m ? m->winSizeKiB : 64) * 1024u;
    // A window smaller than 64 KiB covers only the start of the segment: with 32 KiB, offsets from
    // 8000h on store nothing.
    if (offset < size) {
        // With position 2 and a granularity of 64 KiB, offset 10h lands at byte 131088. The sum is
        // 64 bits wide, so a large position cannot wrap round into valid memory.
        uint64_t at = uint64_t(vbe_.windowPosition_) * granularity + offset;
        if (at < vbe_.memory_.size()) vbe_.memory_[at] = value;
    }
    // The store is recorded and its time charged even if the byte landed nowhere.
    record(EventKind::VideoStore, offset, value);
    advance(memoryAccessCost);
}

// ---------------------------------------------------------------------------------------------
// Video BIOS

void Machine::biosSetVideoMode(uint8_t mode) {
    beginCall();
    // Bit 7 is a flag beside the mode number and is masked off; the event below still shows it.
    vbe_.mode_ = mode & 0x7F;
    vbe_.windowPosition_ = 0;
    record(EventKind::SetVideoMode, mode, 0);
    advance(serviceCost);
}

// The answer is both left in regs.ax and returned. Functions that are not offered, and calls that
// are not VBE, return AX as it came in.
uint16_t Machine::vbeCall(VbeRegisters& regs, void* buffer) {
    beginCall();
    uint16_t ax = regs.ax;
    // Without VBE the BIOS does not know the function and leaves AX as it was.
    if (vbe_.present_ && (ax >> 8) == 0x4F) {
        uint8_t function = uint8_t(ax);
        // A status set by failFunction replaces the function altogether, so a failed mode set or
        // window move has no effect on the card.
        if (function < vbe_.failures_.size() && vbe_.failures_[function]) {
            regs.ax = *vbe_.failures_[function];
        } else {
            auto* block = static_cast<uint8_t*>(buffer);
            switch (function) {
            case 0x00:
                regs.ax = block ? vbeGetInfo(block) : statusFailed;
                break;
            case 0x01:
                regs.ax = block ? vbeGetModeInfo(regs.cx, block) : statusFailed;
                break;
            case 0x02:
                regs.ax = vbeSetMode(regs.bx);
                break;
            case 0x03:
                regs.bx = vbe_.mode_;
                regs.ax = statusOk;
                break;
            case 0x05: {
                uint8_t subfunction = uint8_t(regs.bx >> 8);
                uint8_t window = uint8_t(regs.bx);
                // The low byte of BX is the window and the high byte the action, so BX = 0100h
                // asks for the position of window A.
                if (window != 0 || subfunction > 1) {
                    regs.ax = statusFailed; // there is no window B
                } else if (subfunction == 0) {
                    // Kept in granularity units and turned into a byte address at each store. Only
                    // this path counts as a window move; a mode set also returns the position to 0
                    // but is not counted.
                    vbe_.windowPosition_ = regs.dx;
                    ++vbe_.windowMoves_;
                    regs.ax = statusOk;
                } else {
                    regs.dx = vbe_.windowPosition_;
                    regs.ax = statusOk;
                }
                break;
            }
            default:
                break; // not offered: AX stays
            }
        }
    }
    // regs.ax holds the answer by now, so the request comes from the copy made at the start.
    record(EventKind::VbeCall, ax, regs.ax);
    advance(serviceCost);
    return regs.ax;
}

uint16_t Machine::vbeGetInfo(uint8_t* block) {
    // A caller that asks with "VBE2" has room for the whole 512-byte block; one that asks with
    // "VESA" may have only the 256 bytes of the older form.
    bool vbe2 = std::memcmp(block, "VBE2", 4) == 0;
    // Clearing 512 bytes for a caller that has only 256 would overwrite whatever follows its
    // block.
    std::memset(block, 0, vbe2 ? 512 : 256);
    std::memcpy(block, "VESA", 4);
    put16(block, 0x04, 0x0200);
    putFar(block, 0x06, {Vbe::oemStringOffset, Vbe::modeListSegment});
    putFar(block, 0x0E, {Vbe::modeListOffset, Vbe::modeListSegment});
    put16(block, 0x12, uint16_t(Vbe::memorySize / 65536));
    if (vbe2) {
        put16(block, 0x14, 0x0100);
        putFar(block, 0x16, {Vbe::oemStringOffset, Vbe::modeListSegment});
        putFar(block, 0x1A, {Vbe::oemStringOffset, Vbe::modeListSegment});
        putFar(block, 0x1E, {Vbe::oemStringOffset, Vbe::modeListSegment});
    }

    // The BIOS's tables live in its ROM, outside the caller's memory.
    const char oem[] = "Virtual PC VBE";
    // Runs to sizeof, so the closing zero is written as well.
    for (size_t i = 0; i < sizeof oem; ++i) {
        writeByte({uint16_t(Vbe::oemStringOffset + i), Vbe::modeListSegment}, uint8_t(oem[i]));
    }
    uint16_t at = Vbe::modeListOffset;
    for (const VbeMode& m : vbe_.modes_) {
        writeWord({at, Vbe::modeListSegment}, m.number);
        at = uint16_t(at + 2);
        // Leaves the last word of the segment for the end mark and keeps the offset from wrapping
        // to the segment's start.
        if (at >= 0xFFFE) break;
    }
    writeWord({at, Vbe::modeListSegment}, 0xFFFF);
    return statusOk;
}

uint16_t Machine::vbeGetModeInfo(uint16_t number, uint8_t* block) {
    // Drops the two flag bits, so a number can be asked about in the same form in which it is
    // passed to a mode set.
    const VbeMode* m = vbe_.find(number & 0x3FFF);
    if (!m) return statusFailed;
    std::memset(block, 0, 256);
    bool packed = m->bitsPerPixel <= 8;
    // Supported, extended information, colour, graphics; no linear frame buffer.
    put16(block, 0x00, 0x001B);
    put8(block, 0x02, 0x07); // window A exists, readable, writable
    put8(block, 0x03, 0x00); // no window B
    put16(block, 0x04, m->winGranularityKiB);
    put16(block, 0x06, m->winSizeKiB);
    put16(block, 0x08, 0xA000);
    put16(block, 0x0A, 0x0000);
    putFar(block, 0x0C, {0x0200, Vbe::modeListSegment});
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
    // Only further pages are counted: 640 by 480 at 8 bits takes 307200 bytes, 2 MiB holds 6 such
    // screens, and 5 is written. A screen of 0 bytes counts as one page, which avoids dividing by
    // zero.
    uint32_t screen = uint32_t(m->bytesPerScanLine) * m->height;
    uint32_t pages = screen ? Vbe::memorySize / screen : 1;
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

uint16_t Machine::vbeSetMode(uint16_t request) {
    if (request & 0x4000) return statusFailed; // no linear frame buffer on this card
    uint16_t number = request & 0x3FFF;
    // Only numbers from 100h on are looked up; lower ones are taken as BIOS modes without a check.
    if (number >= 0x100 && !vbe_.find(number)) return statusFailed;
    vbe_.mode_ = number;
    vbe_.windowPosition_ = 0;
    // With bit 15 set the old picture stays in display memory, so 8103h sets mode 103h without
    // clearing.
    if (number >= 0x100 && !(request & 0x8000)) {
        std::fill(vbe_.memory_.begin(), vbe_.memory_.end(), uint8_t(0));
    }
    // Reached only when the mode was set; a refused request keeps the program's colours.
    vga_.resetPalette();
    return statusOk;
}

} // namespace pc
