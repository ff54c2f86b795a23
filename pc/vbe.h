// The video BIOS (INT 10h 00h and 4F00h..4F05h) and the card's display memory behind window A.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "pc/bus.h"
#include "platform/platform.h"

namespace pc {

// One mode that the VBE BIOS offers.
struct VbeMode {
    uint16_t number = 0x103;
    uint16_t width = 800;
    uint16_t height = 600;
    uint16_t bytesPerScanLine = 800;
    uint8_t bitsPerPixel = 8;
    uint16_t winGranularityKiB = 64; // any value, as odd BIOSes have them
    uint16_t winSizeKiB = 64;
    uint16_t modeAttributes = 0x001B; // supported, extended information, colour, graphics
    uint8_t winAAttributes = 0x07;    // window A present, readable, writable
    uint16_t winASegment = 0xA000;    // where window A appears; stores at A000h reach it only there
};

// Mode 103h as a video BIOS that SCOPE is run on describes it: "s3" (DOSBox's S3 BIOS),
// "qemu-std" (SeaVGABIOS), "qemu-cirrus", "bochs-vbe" (the LGPL VGA BIOS) and "bochs-cirrus".
// All show 800 x 600 in a 64 KiB window A at A000h, 800 bytes a line; they differ in the
// window's granularity: 64, 64, 16, 32 and 16 KiB. Empty for any other name.
std::optional<VbeMode> biosMode103(std::string_view bios);

class Vbe {
  public:
    static constexpr uint32_t memorySize = 2 * 1024 * 1024;
    static constexpr uint16_t modeListSegment = 0xC000; // the video ROM, as on the S3 BIOS
    static constexpr uint16_t modeListOffset = 0x0100;
    static constexpr uint16_t oemStringOffset = 0x0040;

    explicit Vbe(Bus& bus) : bus_(bus) {}

    void setPresent(bool present) { present_ = present; } // false: no VBE at all (4F00h fails)
    bool present() const { return present_; }
    void setModes(std::vector<VbeMode> modes);
    // false: the mode list has no FFFFh at its end; zeros follow it to the end of its segment.
    void setModeListEnded(bool ended) { modeListEnded_ = ended; }
    const std::vector<VbeMode>& modes() const { return modes_; }
    // Makes every call of VBE function `function` (0..5) answer `status` and do nothing.
    void failFunction(uint8_t function, uint16_t status = 0x014F);

    uint16_t currentMode() const { return mode_; } // 03h at power-up; BIOS or VBE mode number
    bool textMode() const { return mode_ == 0x03; }
    const VbeMode* activeVbeMode() const { return active_; }    // null in a BIOS mode
    uint32_t windowMoves() const { return windowMoves_; }       // 4F05h calls that set window A
    uint16_t windowPosition() const { return windowPosition_; } // in granularity units
    // Whoever takes display memory to write may write anywhere: all of it counts as stored to.
    std::vector<uint8_t>& memory() {
        storedAll_ = ++stores_;
        return memory_;
    }
    const std::vector<uint8_t>& memory() const { return memory_; }
    // Stores are counted, and each block of display memory keeps the count of its last store,
    // so that a look at the screen need only compare what was stored to since the one before.
    uint64_t stores() const { return stores_; }
    // Whether bytes [from, end) may have changed since the count was `since`.
    bool storedSince(uint64_t since, size_t from, size_t end) const {
        if (storedAll_ > since) return true;
        for (size_t b = from >> blockShift; b <= (end - 1) >> blockShift; ++b)
            if (storedAt_[b] > since) return true;
        return false;
    }
    // The byte of the active mode's screen at (column, row), 8 bits per pixel; 0 outside it.
    uint8_t pixel8(uint16_t column, uint16_t row) const;

    // INT 10h 00h.
    void setBiosMode(uint8_t mode);
    // INT 10h AX = 4F0xh; `buffer` is ES:DI.
    void call(VbeRegisters& regs, void* buffer);
    // A byte stored at A000h:offset lands where window A shows; past the window, nowhere.
    void store(uint16_t offset, uint8_t value) {
        uint64_t at = windowStart_ + offset;
        if (offset < windowSize_ && at < memory_.size()) {
            memory_[at] = value;
            storedAt_[at >> blockShift] = ++stores_;
        }
    }

  private:
    const VbeMode* find(uint16_t number) const;
    // Where window A starts and how far it reaches, kept so that a store need not look them up.
    void placeWindow();
    uint16_t getInfo(uint8_t* block);
    uint16_t getModeInfo(uint16_t number, uint8_t* block);
    uint16_t setMode(uint16_t request);

    Bus& bus_;
    bool present_ = true;
    bool modeListEnded_ = true;
    std::vector<VbeMode> modes_{VbeMode{}};
    std::array<std::optional<uint16_t>, 6> failures_{};
    uint16_t mode_ = 0x03;
    const VbeMode* active_ = nullptr;
    uint32_t windowMoves_ = 0;
    uint16_t windowPosition_ = 0;
    uint64_t windowStart_ = 0;
    uint32_t windowSize_ = 64 * 1024;
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(memorySize, 0);
    static constexpr unsigned blockShift = 10;
    uint64_t stores_ = 0;
    uint64_t storedAll_ = 0;
    std::vector<uint64_t> storedAt_ = std::vector<uint64_t>(memorySize >> blockShift, 0);
};

} // namespace pc
