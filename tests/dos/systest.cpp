// The oscilloscope's own video, font and sound code against a VESA BIOS, a DOS and a Sound
// Blaster that someone else wrote: DOSBox's. Run with its output redirected to a file; each check
// prints "PASS <name>" or "FAIL <name>: <why>", then a "N passed, M failed" line, and the program
// ends with 0 when all passed, 1 otherwise. It also prints the line "number output: BEEF 65535 101"
// through the system's number printing, which the driver looks for in the output.
// The folder must hold DIGIT.FNT and no NOFONT.FNT.
#include "check_output.h"
#include "font/font.h"
#include "plattest_irq.h"
#include "sound/sound.h"
#include "video/video.h"
#include "window_hook.h"

namespace {

constexpr uint8_t irq5Vector = 0x0D;
constexpr uint16_t picMaskPort = 0x21;
constexpr uint8_t irq5MaskBit = 0x20;
constexpr uint16_t windowSegment = 0xA000;

uint32_t packed(FarAddress a) {
    return uint32_t{a.segment} << 16 | a.offset;
}

// Slots compared by their offsets: code lives in our one segment.
template <typename F> uint32_t address(F f) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(f));
}

// ---- Start values ----

// The file leaves the longest zero runs of the data out and the start-up puts them back: the
// records must start as their definitions say, zeros and the values around them alike.
uint16_t nonZeroBytes(const void* block, uint16_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
    uint16_t n = 0;
    for (uint16_t i = 0; i < count; ++i) n = uint16_t(n + (p[i] != 0));
    return n;
}

uint32_t signature(const char (&text)[4]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint8_t(text[3]);
}

void checkStartValues() {
    const char* name = "start-values";
    const Expected start[] = {
        {"textState.fontHeader.signature", signature(textState.fontHeader.signature), 0x464F4E54},
        {"textState.scalePercent", textState.scalePercent, 100},
        {"non-zero bytes in textState.widthTable",
         nonZeroBytes(textState.widthTable, fontWidthEntries), 0},
        {"non-zero bytes in textState.glyphStore",
         nonZeroBytes(textState.glyphStore, glyphStoreSize), 0},
        {"videoMode.controllerInfo.VbeSignature", signature(videoMode.controllerInfo.VbeSignature),
         0x56455341},
        {"non-zero bytes in videoMode.modeInfo",
         nonZeroBytes(&videoMode.modeInfo, sizeof videoMode.modeInfo), 0},
        {"videoMode.putPixel (putPixelNone's offset)", address(videoMode.putPixel),
         address(putPixelNone)},
        {"dspPorts.basePort", dspPorts.basePort, 0x220},
    };
    if (expectAll(name, start, 8)) pass(name);
}

// ---- DSP ----

void checkDsp() {
    const char* name = "dsp-reset";
    bool ok = true;
    for (int round = 1; ok && round <= 2; ++round) {
        // Scribbled over first, so the second round shows that each reset derives the map anew.
        dspPorts.resetPort = dspPorts.readDataPort = dspPorts.writeDataPort = 0x1111;
        dspPorts.writeStatusPort = dspPorts.readStatusPort = 0x1111;
        if (dspReset()) {
            ok = failText(name, round == 1 ? "the first reset got no AAh from DOSBox's DSP"
                                           : "the second reset got no AAh from DOSBox's DSP");
            break;
        }
        const Expected ports[] = {
            {"basePort", dspPorts.basePort, 0x220},
            {"resetPort", dspPorts.resetPort, 0x226},
            {"readDataPort", dspPorts.readDataPort, 0x22A},
            {"writeDataPort", dspPorts.writeDataPort, 0x22C},
            {"writeStatusPort", dspPorts.writeStatusPort, 0x22C},
            {"readStatusPort", dspPorts.readStatusPort, 0x22E},
        };
        ok = expectAll(name, ports, 4);
    }
    if (ok) pass(name);

    // DOSBox answers the direct-mode ADC with a constant; a timed-out read would give 80h.
    dspWrite(0x20);
    uint8_t sample = dspRead();
    if (sample == 0x7F)
        pass("dsp-sample");
    else
        failValue("dsp-sample", "sample", sample, 0x7F, 2);
}

// ---- VESA ----

// Window A moved by the test itself, past the code under test.
void moveWindowTo(uint16_t position) {
    VbeRegisters regs{0x4F05, 0x0000, 0, position};
    vbeCall(regs, nullptr);
}

uint8_t displayByte(uint16_t position, uint16_t offset) {
    moveWindowTo(position);
    return static_cast<uint8_t>(farReadWord({offset, windowSegment}));
}

// Our window move: the writers must know where the window is now.
void putWindowOn(uint16_t bank) {
    moveWindowTo(videoMode.bankTable.entry[bank]);
    videoMode.currentBank = bank;
}

uint8_t windowByte(uint16_t bank, uint16_t offset) {
    putWindowOn(bank);
    return static_cast<uint8_t>(farReadWord({offset, windowSegment}));
}

// 4F03h: the VBE mode on the screen (BX), or FFFFh when the call fails.
uint16_t currentVbeMode() {
    VbeRegisters regs{0x4F03, 0, 0, 0};
    if (vbeCall(regs, nullptr) != 0x004F) return 0xFFFF;
    return regs.bx & 0x3FFF;
}

bool modeListed(uint16_t mode) {
    FarAddress entry = videoMode.controllerInfo.VideoModePtr;
    for (int i = 0; i < 512; ++i, entry.offset = static_cast<uint16_t>(entry.offset + 2)) {
        uint16_t listed = farReadWord(entry);
        if (listed == 0xFFFF) return false;
        if (listed == mode) return true;
    }
    return false;
}

bool checkSetMode() {
    const char* name = "vesa-set-103";
    ModeSetResult result = setVesaMode(0x103);
    if (result.failed || result.code != 0)
        return failValue(name, "flag:code", uint32_t{result.failed} << 16 | result.code, 0, 5);
    const Expected fields[] = {
        {"mode on the screen (4F03h)", currentVbeMode(), 0x103},
        {"requestedMode", videoMode.requestedMode, 0x103},
        {"bitsPerPixel", videoMode.bitsPerPixel, 8},
        {"xResolution", videoMode.xResolution, 800},
        {"yResolution", videoMode.yResolution, 600},
        {"bytesPerScanLine", videoMode.bytesPerScanLine, 800},
        {"putPixel (putPixel8's offset)", address(videoMode.putPixel), address(putPixel8)},
        // The writers trust the mode set to leave window A at bank 0.
        {"currentBank", videoMode.currentBank, 0},
    };
    if (!expectAll(name, fields, 4)) return false;
    return pass(name);
}

void checkBankTable() {
    const char* name = "vesa-bank-table";
    const ModeInfoBlock& info = videoMode.modeInfo;
    if (info.WinGranularity == 0) {
        failText(name, "DOSBox reports WinGranularity 0");
        return;
    }
    uint16_t step = static_cast<uint16_t>(info.WinSize / info.WinGranularity);
    for (uint16_t k = 0; k < 30; ++k) {
        uint16_t expected = static_cast<uint16_t>(k * step);
        if (videoMode.bankTable.entry[k] != expected) {
            failValue(name, "entry (high word: k)",
                      uint32_t{k} << 16 | videoMode.bankTable.entry[k],
                      uint32_t{k} << 16 | expected, 8);
            return;
        }
    }
    pass(name);
}

// One pixel, written with the window on `startBank` (or where the pixel before left it), and
// the bank the writer must cache afterwards and the window positions it must ask for, in order.
// Addresses, banks and positions are worked out by hand, never by the code under test.
constexpr uint16_t windowWhereLeft = 0xFFFF;

struct PixelCase {
    const char* what;
    uint16_t column;
    uint16_t row;
    uint32_t colour;
    uint16_t startBank;
    uint16_t bankAfter;
    uint16_t moves;
    uint16_t movedTo[2];
};

// A byte of display memory at a window position and offset, and what it must hold; 4F02h
// cleared display memory, so every byte not written is 0.
struct DisplayRead {
    const char* what;
    uint16_t position;
    uint16_t offset;
    uint8_t expected;
};

// "FAIL <name>: <pixel>, <what>: got X, expected Y" for the first entry that differs.
template <unsigned n>
bool expectForPixel(const char* name, const char* pixel, const Expected (&table)[n]) {
    for (const auto& e : table) {
        if (e.got == e.expected) continue;
        fail(name);
        put(pixel);
        put(", ");
        put(e.what);
        put(": got ");
        putHex(e.got, 4);
        put("h, expected ");
        putHex(e.expected, 4);
        put("h");
        endLine();
        return false;
    }
    return true;
}

// Writes each pixel with vector 10h hooked, so that every window move is seen, then reads back
// what display memory holds.
template <unsigned cases, unsigned reads>
void checkPixelWriter(const char* name, PixelWriter writer, const PixelCase (&pixels)[cases],
                      const DisplayRead (&expected)[reads]) {
    biosVideoVector = dosGetVector(0x10);
    dosSetVector(0x10, interruptEntryAddress(windowMoveHook));
    bool ok = true;
    for (const auto& c : pixels) {
        if (c.startBank != windowWhereLeft) putWindowOn(c.startBank);
        windowMoves = 0;
        writer(c.column, c.row, c.colour);
        uint16_t moves = windowMoves;
        const Expected after[] = {
            {"currentBank", videoMode.currentBank, c.bankAfter},
            {"window moves", moves, c.moves},
            {"first window position", moves > 0 ? windowMovePositions[0] : 0xFFFFu,
             c.moves > 0 ? c.movedTo[0] : 0xFFFFu},
            {"second window position", moves > 1 ? windowMovePositions[1] : 0xFFFFu,
             c.moves > 1 ? c.movedTo[1] : 0xFFFFu},
        };
        ok = expectForPixel(name, c.what, after);
        if (!ok) break;
    }
    dosSetVector(0x10, biosVideoVector);
    if (!ok) return;
    for (const auto& r : expected) {
        uint8_t got = displayByte(r.position, r.offset);
        if (got != r.expected) {
            failValue(name, r.what, got, r.expected, 2);
            return;
        }
    }
    pass(name);
}

// Mode 103h at 800 bytes a line: both sides of the bank 0/1 boundary and the last pixel of the
// screen, then two just off it. DOSBox's bank table is position = bank (vesa-bank-table).
void checkPixels8() {
    const PixelCase pixels[] = {
        // The set-up left the window on bank 0; only the low byte is a palette index.
        {"(735, 81)", 735, 81, 0xFFFFFF1A, windowWhereLeft, 0, 0, {}},
        {"(736, 81)", 736, 81, 0x0000002B, windowWhereLeft, 1, 1, {1}},
        {"(799, 599)", 799, 599, 0x0000010F, windowWhereLeft, 7, 1, {7}},
        {"(800, 0)", 800, 0, 0x4D, windowWhereLeft, 7, 0, {}},
        {"(0, 600)", 0, 600, 0x5E, windowWhereLeft, 7, 0, {}},
    };
    const DisplayRead reads[] = {
        {"bank 0 FFFEh", 0, 0xFFFE, 0},
        {"bank 0 FFFFh, (735, 81)", 0, 0xFFFF, 0x1A},
        {"bank 0 0000h (where (736, 81) lands if the window stays)", 0, 0x0000, 0},
        {"bank 0 0320h, (800, 0) is off the screen", 0, 0x0320, 0},
        {"bank 1 0000h, (736, 81)", 1, 0x0000, 0x2B},
        {"bank 1 0001h", 1, 0x0001, 0},
        {"bank 7 52FEh", 7, 0x52FE, 0},
        {"bank 7 52FFh, (799, 599)", 7, 0x52FF, 0x0F},
        {"bank 7 5300h, (0, 600) is off the screen", 7, 0x5300, 0},
    };
    checkPixelWriter("vesa-pixels", putPixel8, pixels, reads);
    // Our reads left the window on bank 7: the writers must know.
    putWindowOn(7);
}

// 24 bits a pixel at 2,400 bytes a line, on the same display memory: the writer sees only bytes
// and the mode's fields. Its bank table of our own puts bank k at position 16 + k, away from the
// 8-bit pixels, so that a writer that moved the window to the bank number would miss. Each pixel
// starts with the window on another bank than its first byte's.
void checkPixels24() {
    const VideoMode saved = videoMode;
    constexpr uint16_t base = 16;
    videoMode.bytesPerScanLine = 2400;
    for (uint16_t k = 0; k < 30; ++k) videoMode.bankTable.entry[k] = uint16_t(base + k);
    const PixelCase pixels[] = {
        // 60 x 2400 + 300 = 233ACh.
        {"(100, 60)", 100, 60, 0x00123456, 0, 2, 1, {base + 2}},
        // 27 x 2400 + 735 = FFFFh: blue ends bank 0, green and red start bank 1.
        {"(245, 27)", 245, 27, 0x00C1B2A3, 2, 1, 2, {base, base + 1}},
        // 54 x 2400 + 1470 = 1FFFEh: blue and green end bank 1, red starts bank 2.
        {"(490, 54)", 490, 54, 0x00F4E5D6, 0, 2, 2, {base + 1, base + 2}},
    };
    const DisplayRead reads[] = {
        {"bank 2 33ABh", base + 2, 0x33AB, 0},
        {"bank 2 33ACh, blue of (100, 60)", base + 2, 0x33AC, 0x56},
        {"bank 2 33ADh, green of (100, 60)", base + 2, 0x33AD, 0x34},
        {"bank 2 33AEh, red of (100, 60)", base + 2, 0x33AE, 0x12},
        {"bank 2 33AFh", base + 2, 0x33AF, 0},
        {"bank 0 FFFEh", base, 0xFFFE, 0},
        {"bank 0 FFFFh, blue of (245, 27)", base, 0xFFFF, 0xA3},
        {"bank 1 0000h, green of (245, 27)", base + 1, 0x0000, 0xB2},
        {"bank 1 0001h, red of (245, 27)", base + 1, 0x0001, 0xC1},
        {"bank 1 0002h", base + 1, 0x0002, 0},
        {"bank 1 FFFDh", base + 1, 0xFFFD, 0},
        {"bank 1 FFFEh, blue of (490, 54)", base + 1, 0xFFFE, 0xD6},
        {"bank 1 FFFFh, green of (490, 54)", base + 1, 0xFFFF, 0xE5},
        {"bank 2 0000h, red of (490, 54)", base + 2, 0x0000, 0xF4},
        {"bank 2 0001h", base + 2, 0x0001, 0},
    };
    checkPixelWriter("vesa-pixels-24", putPixel24, pixels, reads);
    videoMode = saved;
    putWindowOn(saved.currentBank);
}

// Modes that DOSBox does not list: the first free number from 100h on, and 103h with the linear
// frame buffer bit, which only an inexact comparison would take for the listed 103h.
void checkMissingMode() {
    const char* name = "vesa-mode-missing";
    uint16_t absent = 0x100;
    while (absent < 0x200 && modeListed(absent)) ++absent;
    const uint16_t modes[] = {absent, 0x4103};
    for (uint16_t mode : modes) {
        if (modeListed(mode)) {
            failValue(name, "mode chosen as missing is listed", mode, 0, 4);
            return;
        }
        ModeSetResult result = setVesaMode(mode);
        const Expected after[] = {
            {"flag:code (high word: mode)", uint32_t{mode} << 16 | result.failed << 8 | result.code,
             uint32_t{mode} << 16 | 0x103},
            {"mode on the screen (4F03h)", currentVbeMode(), 0x103},
            {"putPixel (putPixel8's offset)", address(videoMode.putPixel), address(putPixel8)},
            {"bitsPerPixel", videoMode.bitsPerPixel, 8},
            {"xResolution", videoMode.xResolution, 800},
            {"yResolution", videoMode.yResolution, 600},
            {"bytesPerScanLine", videoMode.bytesPerScanLine, 800},
            // A mode set would have cleared display memory.
            {"bank 7 52FFh, (799, 599)", windowByte(7, 0x52FF), 0x0F},
        };
        if (!expectAll(name, after, 8)) return;
    }
    pass(name);
}

void checkVesa() {
    if (checkSetMode()) {
        checkBankTable();
        checkPixels8();
        checkMissingMode();
        checkPixels24();
    }
    biosSetVideoMode(0x03);
}

// ---- Font ----

void checkFontMissing() {
    const char* name = "font-missing";
    uint16_t result = loadFont("nofont.fnt");
    const Expected after[] = {
        {"result", result, fontLoadFailed},
        {"putChar (dosPutChar's offset)", address(putChar), address(dosPutChar)},
        {"glyphPlotter (plotGlyphPixelNone's offset)", address(glyphPlotter),
         address(plotGlyphPixelNone)},
    };
    if (expectAll(name, after, 4)) pass(name);
    // Through putChar: the driver finds this line in our standard output.
    put("number output: ");
    printNumber(0xBEEF, 16);
    put(" ");
    printNumber(65535, 10);
    put(" ");
    printNumber(5, 2);
    endLine();
}

// Compares `count` bytes at `loaded` with the file's next bytes; false on the first difference.
// A short read leaves the rest to the caller: `fileEnded` tells that the file gave no more.
bool sameAsFile(const char* name, uint16_t handle, const uint8_t* loaded, uint16_t count,
                bool& fileEnded, uint16_t fileOffset) {
    static uint8_t chunk[512];
    while (count && !fileEnded) {
        uint16_t want = count < sizeof chunk ? count : sizeof chunk;
        uint16_t got = 0;
        if (dosRead(handle, chunk, want, got)) return failText(name, "reading DIGIT.FNT failed");
        for (uint16_t i = 0; i < got; ++i)
            if (loaded[i] != chunk[i])
                return failValue(name, "byte (high word: file offset)",
                                 uint32_t{static_cast<uint16_t>(fileOffset + i)} << 16 | loaded[i],
                                 uint32_t{static_cast<uint16_t>(fileOffset + i)} << 16 | chunk[i],
                                 8);
        fileEnded = got < want;
        loaded += got;
        count = static_cast<uint16_t>(count - got);
        fileOffset = static_cast<uint16_t>(fileOffset + got);
    }
    // What the file does not supply stays as it was at start-up: zero.
    for (uint16_t i = 0; i < count; ++i)
        if (loaded[i] != 0)
            return failValue(name, "byte past the end of the file", loaded[i], 0, 2);
    return true;
}

void checkFontLoad() {
    const char* name = "font-load";
    uint16_t result = loadFont("digit.fnt");
    if (result == fontLoadFailed) {
        failText(name, "loadFont(\"digit.fnt\") gave FFFFh");
        return;
    }
    // The mode set left 8 bits per pixel behind; the loader picks the writer for that.
    const Expected after[] = {
        {"putChar (fontPutChar's offset)", address(putChar), address(fontPutChar)},
        {"glyphPlotter (plotGlyphPixel8's offset)", address(glyphPlotter),
         address(plotGlyphPixel8)},
        {"foreground", textState.foreground, 0x0F},
        {"background", textState.background, 0},
        {"opaqueBackground", textState.opaqueBackground, 1},
        {"glyphHeight", textState.glyphHeight, textState.fontHeader.fontHeight},
        {"glyphWidth", textState.glyphWidth, textState.widthTable[0]},
        {"cursorX", static_cast<uint16_t>(textState.cursorX), 0},
        {"cursorY", static_cast<uint16_t>(textState.cursorY), 0},
        {"scalePercent", textState.scalePercent, 100},
    };
    if (!expectAll(name, after, 8)) return;
    // The loader closes what it opened: DOS no longer knows the handle.
    if (!dosClose(textState.fileHandle)) {
        failText(name, "the font file's handle was still open after the load");
        return;
    }

    // What the loader holds must be the file, part by part, read here on our own.
    uint16_t handle = 0;
    if (dosOpenRead("DIGIT.FNT", handle)) {
        failText(name, "DIGIT.FNT cannot be opened for the comparison");
        return;
    }
    bool ended = false;
    bool same =
        sameAsFile(name, handle, reinterpret_cast<const uint8_t*>(&textState.fontHeader),
                   sizeof(FontHeader), ended, 0) &&
        sameAsFile(name, handle, textState.widthTable, fontWidthEntries, ended,
                   sizeof(FontHeader)) &&
        sameAsFile(name, handle, textState.glyphStore, glyphStoreSize, ended, fontBitmapOffset);
    dosClose(handle);
    if (!same) return;
    // A compiled font with a real glyph 0 shows that the comparison saw more than zeros.
    if (textState.fontHeader.glyphCount == 0 || textState.glyphWidth == 0 ||
        textState.glyphHeight == 0) {
        failText(name, "DIGIT.FNT has no glyph 0 to compare");
        return;
    }
    pass(name);
}

// ---- Sound ----

void setMask(uint8_t mask) {
    interruptsOff();
    portOut(picMaskPort, mask);
    interruptsOn();
}

void checkSound() {
    const FarAddress original = dosGetVector(irq5Vector);
    const uint8_t originalMask = portIn(picMaskPort);

    // The old handler counts: if the interrupt reaches it, the hook did not take.
    const FarAddress counting = interruptEntryAddress(testOldHandler);
    dosSetVector(irq5Vector, counting);
    oldHandlerCalls = 0;

    const char* name = "sound-startup";
    soundStartup();
    const FarAddress hooked = dosGetVector(irq5Vector);
    const FarAddress handler = interruptEntryAddress(irq5Handler);
    const Expected afterStartup[] = {
        {"vector 0Dh", packed(hooked), packed(handler)},
        {"savedIrq5Vector", packed(savedIrq5Vector), packed(counting)},
        {"mask (start-up leaves it alone)", portIn(picMaskPort), originalMask},
    };
    if (expectAll(name, afterStartup, 8)) pass(name);

    // DOSBox never unmasks IRQ 5 itself.
    const uint8_t testMask = originalMask & ~irq5MaskBit;
    setMask(testMask);

    // Command F2h with interrupts off, so that the interrupt comes inside the known state.
    name = "sound-irq5";
    transferDone = 0;
    InterruptedState state{};
    interruptsOff();
    dspWrite(0xF2);
    spinWithKnownState(100000, &state);
    interruptsOn();
    bool ok = true;
    if (transferDone != 1) ok = failValue(name, "transferDone", transferDone, 1, 2);
    if (ok && oldHandlerCalls != 0)
        ok = failValue(name, "calls of the old handler", oldHandlerCalls, 0, 4);
    checkInterruptedState(name, state, ok);
    if (ok) pass(name);

    // A second interrupt only comes if the first was acknowledged at the DSP and the 8259.
    name = "sound-irq5-again";
    transferDone = 0;
    dspWrite(0xF2);
    for (int i = 0; i < 20000 && !transferDone; ++i) portIn(0x80);
    if (transferDone != 1)
        failText(name, "a second command F2h did not reach the handler");
    else if (oldHandlerCalls != 0)
        failValue(name, "calls of the old handler", oldHandlerCalls, 0, 4);
    else
        pass(name);

    name = "sound-shutdown";
    soundShutdown();
    const FarAddress restored = dosGetVector(irq5Vector);
    const Expected afterShutdown[] = {
        {"vector 0Dh", packed(restored), packed(counting)},
        {"mask", portIn(picMaskPort), uint8_t(testMask | irq5MaskBit)},
    };
    if (expectAll(name, afterShutdown, 8)) pass(name);

    setMask(originalMask);
    dosSetVector(irq5Vector, original);
}

} // namespace

extern "C" void systemTestMain() {
    checkStartValues();
    checkDsp();
    checkVesa();
    checkFontMissing();
    checkFontLoad();
    checkSound();
    finishChecks();
}
