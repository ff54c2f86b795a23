// The VBE BIOS: its blocks, the mode list in the BIOS's memory, the mode set and window A.
#include <algorithm>
#include <cstring>

#include "machine_test.h"
#include "platform/platform.h"

namespace {

// Makes VBE calls from small programs and checks the returned status, the blocks the BIOS filled,
// the card's memory and the mode and window state. Blocks hold little-endian words at fixed byte
// offsets, which word() puts together. Mode, window position and memory belong to the machine and
// last from one run to the next, so a test can set a mode in one call and store through the window
// in another. Tables of unusual or failing cases take a new machine for each case to keep that
// state apart.
uint16_t word(const uint8_t* block, size_t at) {
    return uint16_t(block[at] | block[at + 1] << 8);
}

class VbeTest : public MachineTest {
  protected:
    // Runs one VBE call as a program of its own and returns its status. The BIOS answers in the
    // registers too, so a caller that needs BX or DX passes out to receive them as they stand
    // after the call.
    uint16_t call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                  void* buffer = nullptr, VbeRegisters* out = nullptr) {
        VbeRegisters regs{ax, bx, cx, dx};
        uint16_t status = 0;
        runProgram([&] { status = vbeCall(regs, buffer); });
        if (out) *out = regs;
        return status;
    }
};

TEST_F(VbeTest, ControllerInfoPointsAtTheModeListInTheBiosMemory) {
    // A default VbeMode is 800 x 600 with 8 bits per pixel under number 103h, which is why 103h
    // leads the list read back below.
    machine.vbe().setModes(
        {pc::VbeMode{},
         pc::VbeMode{.number = 0x101, .width = 640, .height = 480, .bytesPerScanLine = 640}});
    uint8_t block[512];
    // The EEh fill tells bytes the BIOS wrote, zeros included, from bytes it left alone.
    std::memset(block, 0xEE, sizeof block);
    std::memcpy(block, "VESA", 4);
    ASSERT_EQ(call(0x4F00, 0, 0, 0, block), 0x004F);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 4), "VESA");
    EXPECT_EQ(word(block, 4), 0x0200);
    EXPECT_EQ(word(block, 0x12), 32); // 2 MiB in 64 KiB units
    // Asked in the older form, the BIOS fills only the first 256 bytes.
    EXPECT_EQ(block[255], 0);
    EXPECT_EQ(block[256], 0xEE);

    // A far pointer in the block has its offset first, at 0Eh, and its segment after it, at 10h.
    FarAddress list{word(block, 0x0E), word(block, 0x10)};
    EXPECT_EQ(list.segment, 0xC000);
    std::vector<uint16_t> modes;
    runProgram([&] {
        // The list has no count: FFFFh ends it, and it is kept here so that the comparison covers
        // the end mark as well.
        for (uint16_t at = list.offset;; at += 2) {
            modes.push_back(farReadWord({at, list.segment}));
            if (modes.back() == 0xFFFF) break;
        }
    });
    EXPECT_EQ(modes, (std::vector<uint16_t>{0x103, 0x101, 0xFFFF}));
}

TEST_F(VbeTest, ModeInfoGivesTheModeGeometryAndRefusesUnknownModes) {
    machine.vbe().setModes({pc::VbeMode{}, pc::VbeMode{.number = 0x115,
                                                       .bytesPerScanLine = 2400,
                                                       .bitsPerPixel = 24,
                                                       .winGranularityKiB = 4}});
    struct Case {
        uint16_t mode, granularity, bytesPerLine;
        uint8_t bits, model;
    };
    // The line lengths are 800 x 1 and 800 x 3 bytes. Memory model 4 is packed pixel and 6 is
    // direct colour.
    for (Case c : {Case{0x103, 64, 800, 8, 4}, Case{0x115, 4, 2400, 24, 6}}) {
        SCOPED_TRACE(c.mode);
        uint8_t info[256];
        std::memset(info, 0xEE, sizeof info);
        ASSERT_EQ(call(0x4F01, 0, c.mode, 0, info), 0x004F);
        EXPECT_TRUE(word(info, 0x00) & 1);     // supported
        EXPECT_FALSE(word(info, 0x00) & 0x80); // no linear frame buffer
        EXPECT_EQ(info[0x02], 7);              // window A: exists, readable, writable
        EXPECT_EQ(word(info, 0x04), c.granularity);
        EXPECT_EQ(word(info, 0x06), 64);
        EXPECT_EQ(word(info, 0x08), 0xA000);
        EXPECT_EQ(word(info, 0x10), c.bytesPerLine);
        EXPECT_EQ(word(info, 0x12), 800);
        EXPECT_EQ(word(info, 0x14), 600);
        EXPECT_EQ(info[0x19], c.bits);
        EXPECT_EQ(info[0x1B], c.model);
        EXPECT_EQ(info[0xFF], 0); // the whole block is the BIOS's
    }
    uint8_t info[256];
    // 105h is not in the list. 4Fh in the low byte says the function exists, 01h in the high byte
    // that the call failed.
    EXPECT_EQ(call(0x4F01, 0, 0x105, 0, info), 0x014F);
}

// Each emulator's BIOS as the reference of its e2e runs: the window a SCOPE drawing in the
// wrong granules would miss, read back through 4F01h as SCOPE reads it.
TEST_F(VbeTest, EachBiosGivesMode103ItsOwnGranularity) {
    const std::pair<const char*, uint16_t> biosGranularities[] = {
        {"s3", 64}, {"qemu-std", 64}, {"qemu-cirrus", 16}, {"bochs-vbe", 32}, {"bochs-cirrus", 16}};
    for (const auto& [bios, granularity] : biosGranularities) {
        std::optional<pc::VbeMode> mode = pc::biosMode103(bios);
        ASSERT_TRUE(mode) << bios;
        machine.vbe().setModes({*mode});
        uint8_t info[256];
        ASSERT_EQ(call(0x4F01, 0, 0x103, 0, info), 0x004F) << bios;
        EXPECT_EQ(word(info, 4), granularity) << bios;
        EXPECT_EQ(word(info, 6), 64) << bios;
        EXPECT_EQ(word(info, 8), 0xA000) << bios;
        EXPECT_EQ(word(info, 0x10), 800) << bios;
    }
    EXPECT_FALSE(pc::biosMode103("qemu"));
}

TEST_F(VbeTest, WindowStoresLandAtPositionTimesGranularity) {
    machine.vbe().setModes({pc::VbeMode{.winGranularityKiB = 4}});
    // Put there before the mode set so that clearing can be seen.
    machine.vbe().memory()[1000] = 0x55;
    VbeRegisters regs{};
    ASSERT_EQ(call(0x4F02, 0x103), 0x004F);
    EXPECT_EQ(machine.vbe().memory()[1000], 0); // bit 15 clear: memory cleared
    ASSERT_EQ(call(0x4F03, 0, 0, 0, nullptr, &regs), 0x004F);
    EXPECT_EQ(regs.bx, 0x103);

    runProgram([] {
        videoStoreByte(800 + 3, 9); // window at 0: row 1, column 3
        // BX 0 moves window A; DX gives the position in units of the granularity, here 4 KiB.
        VbeRegisters move{0x4F05, 0x0000, 0, 16};
        vbeCall(move, nullptr);
        videoStoreByte(5, 7); // 16 x 4 KiB + 5
        // 200h is 512 units, and 512 x 4 KiB is 2 MiB, the first byte after the card's memory.
        VbeRegisters far{0x4F05, 0x0000, 0, 0x0200};
        vbeCall(far, nullptr);
        videoStoreByte(0, 1); // 2 MiB: past the card's memory, lost
    });
    EXPECT_EQ(pixelAt(3, 1), 9);
    EXPECT_EQ(machine.vbe().memory()[65536 + 5], 7);
    // Byte 65541 is 81 x 800 + 741, so the store shows at column 741 of row 81.
    EXPECT_EQ(pixelAt(65541 % 800, 65541 / 800), 7);
    // The move past the end of memory counts too, and the position read back below is the one it
    // asked for.
    EXPECT_EQ(machine.vbe().windowMoves(), 2u);
    // BH 1 asks for the window's position instead of setting it; the answer comes in DX.
    ASSERT_EQ(call(0x4F05, 0x0100, 0, 0, nullptr, &regs), 0x004F);
    EXPECT_EQ(regs.dx, 0x0200);

    // Bit 15 keeps the memory; the window goes back to 0.
    ASSERT_EQ(call(0x4F02, 0x8103), 0x004F);
    EXPECT_EQ(pixelAt(3, 1), 9);
    EXPECT_EQ(machine.vbe().windowPosition(), 0);
}

// The window's place and reach follow each call that changes them: a store always lands where
// the current mode and position put it.
TEST_F(VbeTest, TheWindowFollowsModeSetsMovesAndANewModeList) {
    machine.vbe().setModes({pc::VbeMode{.winGranularityKiB = 16, .winSizeKiB = 32}});
    // The reference is taken once and used after mode sets and a new mode list, so the memory must
    // stay the same vector throughout.
    std::vector<uint8_t>& memory = machine.vbe().memory();
    // No VBE mode is set yet. The same offset is lost later, when the mode's 32 KiB window is in
    // force.
    runProgram([] { videoStoreByte(0x8000, 1); });
    EXPECT_EQ(memory[0x8000], 1); // mode 03h's window: 64 KiB at 0

    runProgram([] {
        VbeRegisters set{0x4F02, 0x0103, 0, 0};
        vbeCall(set, nullptr);
        videoStoreByte(0x7FFF, 3); // the window's last byte
        videoStoreByte(0x8000, 4); // past it: lost
        VbeRegisters move{0x4F05, 0x0000, 0, 2};
        vbeCall(move, nullptr);
        videoStoreByte(1, 5); // 2 x 16 KiB + 1
    });
    EXPECT_EQ(memory[0x7FFF], 3);
    EXPECT_EQ(memory[0x8000], 0); // cleared by the mode set
    EXPECT_EQ(memory[0x8001], 5);

    // A new mode list redefines the active mode at once; a BIOS mode set puts the window at 0.
    machine.vbe().setModes({pc::VbeMode{.winGranularityKiB = 4}});
    runProgram([] {
        videoStoreByte(2, 6); // 2 x 4 KiB + 2
        // This mode set moves the window but does not clear the card's memory: the 6 stored just
        // before is still found after the run.
        biosSetVideoMode(0x03);
        videoStoreByte(0xFFFF, 7);
    });
    // The position stayed at 2 while the unit shrank from 16 to 4 KiB: 2 x 1000h + 2 is 2002h.
    EXPECT_EQ(memory[0x2002], 6);
    EXPECT_EQ(memory[0xFFFF], 7);
}

TEST_F(VbeTest, FailuresAndAMissingVbeLeaveTheModeAlone) {
    struct Case {
        const char* name;
        bool present;
        int failing;
        uint16_t ax, bx, status;
    };
    // A failing value of -1 makes no function fail; 2 makes the mode set return 024Fh. Where the
    // BIOS does not offer a call, AX comes back unchanged, so the status equals the function
    // number. 4103h is mode 103h with bit 14 set, the request for a linear frame buffer.
    for (Case c : {Case{"no VBE", false, -1, 0x4F02, 0x103, 0x4F02},
                   Case{"set fails", true, 2, 0x4F02, 0x103, 0x024F},
                   Case{"mode not listed", true, -1, 0x4F02, 0x105, 0x014F},
                   Case{"linear frame buffer", true, -1, 0x4F02, 0x4103, 0x014F},
                   Case{"function not offered", true, -1, 0x4F04, 0, 0x4F04}}) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        m.vbe().setPresent(c.present);
        if (c.failing >= 0) m.vbe().failFunction(uint8_t(c.failing), 0x024F);
        VbeRegisters regs{c.ax, c.bx, 0, 0};
        uint16_t status = 0;
        m.run([&] { status = vbeCall(regs, nullptr); });
        EXPECT_EQ(status, c.status);
        // A new machine starts in text mode, and no failed call may change that.
        EXPECT_TRUE(m.vbe().textMode());
    }
}

TEST_F(VbeTest, OddWindowsAreReportedAndBehaveAsReported) {
    struct Case {
        const char* name;
        pc::VbeMode mode;
        bool settable, storeLands;
        uint32_t landsAt; // the byte that store (0, 0) after a move to position 1 reaches
    };
    // Position 1 is one unit of granularity, so the store at offset 0 lands at 48 x 1024 in the
    // first case. Attributes 06h lack bit 0, window exists, and 03h lack bit 2, writable; in both
    // cases, as with a window at B000h, the store reaches no memory.
    for (const Case& c : {
             Case{"granularity 48 KiB", {.winGranularityKiB = 48}, true, true, 48 * 1024},
             Case{"granularity 3 KiB", {.winGranularityKiB = 3}, true, true, 3 * 1024},
             Case{"window A absent", {.winAAttributes = 0x06}, true, false, 0},
             Case{"window A read-only", {.winAAttributes = 0x03}, true, false, 0},
             Case{"window A at B000h", {.winASegment = 0xB000}, true, false, 0},
             // Not set: the store goes where the BIOS mode's 64 KiB window puts it.
             Case{"mode unsupported", {.modeAttributes = 0x001A}, false, true, 64 * 1024},
         }) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        m.vbe().setModes({c.mode});
        uint8_t info[256];
        uint16_t infoStatus = 0, setStatus = 0;
        m.run([&] {
            VbeRegisters get{0x4F01, 0, 0x103, 0};
            infoStatus = vbeCall(get, info);
            VbeRegisters set{0x4F02, 0x103, 0, 0};
            setStatus = vbeCall(set, nullptr);
            // Made even when the mode set was refused: the move then acts on the BIOS mode's
            // window, one 64 KiB unit on.
            VbeRegisters move{0x4F05, 0, 0, 1};
            vbeCall(move, nullptr);
            videoStoreByte(0, 0x99);
        });
        ASSERT_EQ(infoStatus, 0x004F);
        EXPECT_EQ(word(info, 0x00), c.mode.modeAttributes);
        EXPECT_EQ(info[0x02], c.mode.winAAttributes);
        EXPECT_EQ(word(info, 0x04), c.mode.winGranularityKiB);
        EXPECT_EQ(word(info, 0x08), c.mode.winASegment);
        EXPECT_EQ(setStatus, c.settable ? 0x004F : 0x014F);
        const std::vector<uint8_t>& memory = m.vbe().memory();
        // Counting over the whole memory also catches a store that lands in a wrong place or in
        // two places.
        EXPECT_EQ(std::count(memory.begin(), memory.end(), 0x99), c.storeLands ? 1 : 0);
        if (c.storeLands) {
            EXPECT_EQ(memory[c.landsAt], 0x99);
        }
    }
}

TEST_F(VbeTest, ModeListWithoutItsEndRunsOnInZerosToTheSegmentEnd) {
    machine.vbe().setModeListEnded(false);
    // This stale word in the segment's last place would pass for an end mark, so the call must
    // overwrite it with zero.
    machine.writeWord({0xFFFE, pc::Vbe::modeListSegment}, 0xFFFF); // left by an earlier list
    uint8_t block[512] = {'V', 'E', 'S', 'A'};
    ASSERT_EQ(call(0x4F00, 0, 0, 0, block), 0x004F);
    FarAddress list{word(block, 0x0E), word(block, 0x10)};
    EXPECT_EQ(machine.readWord(list), 0x103);
    // The index is 32 bits wide because a 16-bit one would wrap from FFFEh to 0 and the loop would
    // not end.
    for (uint32_t at = list.offset + 2u; at <= 0xFFFE; at += 2)
        ASSERT_EQ(machine.readWord({uint16_t(at), list.segment}), 0) << at;
}

TEST_F(VbeTest, ScreenshotConvertsTheDacAsDosboxDoes) {
    EXPECT_EQ(machine.screenshot().width, 0); // text mode: no picture
    ASSERT_EQ(call(0x4F02, 0x103), 0x004F);
    // Pixel and palette entry are set after the mode set, which clears the memory and restores the
    // default palette. The last pixel, byte 479999, checks that the picture reaches its far
    // corner.
    machine.vbe().memory()[799 + 599 * 800] = 200;
    machine.vga().setPaletteEntry(200, {63, 42, 1});
    pc::Screenshot shot = machine.screenshot();
    ASSERT_EQ(shot.width, 800);
    ASSERT_EQ(shot.height, 600);
    EXPECT_EQ(shot.at(799, 599), 200);
    EXPECT_EQ(shot.at(0, 0), 0);
    // Six bits become eight by repeating the top two at the bottom: 42 gives 42 x 4 + 2 = 170, 63
    // gives 252 + 3 = 255, and 1 gives 4 + 0 = 4.
    EXPECT_EQ(shot.palette[200], (std::array<uint8_t, 3>{255, 170, 4}));
}

} // namespace
