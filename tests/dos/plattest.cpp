// The DOS platform layer checked against a real DOS, BIOS and hardware: DOSBox's. Run with its
// output redirected to a file; each check prints "PASS <name>" or "FAIL <name>: <why>", then a
// "N passed, M failed" line, and the program ends with 0 when all passed, 1 otherwise.
// The folder must hold FILECHK.DAT: 300 bytes, byte i being (i * 37 + 11) mod 256.
#include "check_output.h"
#include "platform/platform.h"
#include "plattest_irq.h"
#include "sound/sound.h"

// This program brings no sound subsystem; the IRQ 5 entry finds its data here.
constinit DspPorts dspPorts{};
volatile uint8_t transferDone = 0;

namespace {

constexpr uint8_t defaultPalette[256][3] = {
#include "pc/dosbox_palette.inc"
};

uint16_t dataSegment() {
    uint16_t ds;
    asm volatile("movw %%ds, %w0" : "=r"(ds));
    return ds;
}

uint16_t extraSegment() {
    uint16_t es;
    asm volatile("movw %%es, %w0" : "=r"(es));
    return es;
}

uint16_t codeSegment() {
    uint16_t cs;
    asm volatile("movw %%cs, %w0" : "=r"(cs));
    return cs;
}

uint8_t farReadByte(FarAddress address) {
    return static_cast<uint8_t>(farReadWord(address));
}

bool sameAddress(FarAddress a, FarAddress b) {
    return a.offset == b.offset && a.segment == b.segment;
}

// Every byte a printable character: the driver compares this line with what it expects.
void printOutputProbe() {
    put("output probe: ");
    for (uint8_t c = 0x21; c < 0x7F; ++c) dosWriteChar(c);
    endLine();
}

uint8_t fileByte(uint16_t index) {
    return static_cast<uint8_t>(index * 37 + 11);
}

// Reads `count` and expects `expectedCount` bytes of the fixture, starting at `position`.
bool readFixture(const char* name, uint16_t handle, uint16_t count, uint16_t expectedCount,
                 uint16_t position) {
    static uint8_t buffer[512];
    for (auto& b : buffer) b = 0xEE;
    uint16_t got = 0xFFFF;
    if (dosRead(handle, buffer, count, got)) {
        fail(name);
        put("read of ");
        putDecimal(count);
        put(" bytes set the failure flag");
        endLine();
        return false;
    }
    if (got != expectedCount) return failValue(name, "bytes read", got, expectedCount, 4);
    for (uint16_t i = 0; i < got; ++i)
        if (buffer[i] != fileByte(position + i))
            return failValue(name, "byte", buffer[i], fileByte(position + i), 2);
    if (got < sizeof buffer && buffer[got] != 0xEE)
        return failText(name, "read stored past the bytes it reported");
    return true;
}

void checkFiles() {
    uint16_t handle = 0;
    const char* name = "file-read";
    if (dosOpenRead("FILECHK.DAT", handle)) {
        failText(name, "opening FILECHK.DAT set the failure flag");
    } else {
        // 100 bytes, then a short read (asking for 400 with 200 left), then end of file.
        bool ok = readFixture(name, handle, 100, 100, 0) &&
                  readFixture(name, handle, 400, 200, 100) && readFixture(name, handle, 8, 0, 300);
        if (ok && dosClose(handle)) {
            failText(name, "close set the failure flag");
        } else if (ok) {
            pass(name);
        }
        // The handle is closed now: both services must say so.
        uint16_t got = 0;
        uint8_t byte;
        bool readFailed = dosRead(handle, &byte, 1, got);
        bool closeFailed = dosClose(handle);
        if (readFailed && closeFailed) {
            pass("file-closed-handle");
        } else {
            fail("file-closed-handle");
            put(readFailed ? "close" : "read");
            put(" of a closed handle did not set the failure flag");
            endLine();
        }
    }
    uint16_t missing = 0x1234;
    if (dosOpenRead("NOSUCH.DAT", missing)) {
        pass("file-missing");
    } else {
        failText("file-missing", "opening NOSUCH.DAT did not set the failure flag");
        dosClose(missing);
    }
}

bool checkFarRead() {
    const char* name = "far-read";
    // The program segment prefix starts with INT 20h.
    uint16_t psp = dataSegment();
    uint16_t word = farReadWord({0, psp});
    if (word != 0x20CD) return failValue(name, "word at PSP:0000", word, 0x20CD, 4);
    // The last byte of the segment: the word wraps around to offset 0.
    *reinterpret_cast<volatile uint8_t*>(uintptr_t{0xFFFF}) = 0x5A;
    word = farReadWord({0xFFFF, psp});
    if (word != 0xCD5A) return failValue(name, "word at PSP:FFFF", word, 0xCD5A, 4);
    return pass(name);
}

void checkVectorRoundTrip() {
    const char* name = "vector-round-trip";
    // 60h is free for user programs.
    constexpr uint8_t vector = 0x60;
    FarAddress old = dosGetVector(vector);
    FarAddress probe{0x1234, 0x5678};
    dosSetVector(vector, probe);
    FarAddress got = dosGetVector(vector);
    uint16_t tableOffset = farReadWord({vector * 4, 0});
    uint16_t tableSegment = farReadWord({vector * 4 + 2, 0});
    dosSetVector(vector, old);
    FarAddress restored = dosGetVector(vector);
    if (!sameAddress(got, probe))
        failValue(name, "vector after set", uint32_t{got.segment} << 16 | got.offset, 0x56781234,
                  8);
    else if (tableOffset != probe.offset || tableSegment != probe.segment)
        failValue(name, "vector table entry", uint32_t{tableSegment} << 16 | tableOffset,
                  0x56781234, 8);
    else if (!sameAddress(restored, old))
        failValue(name, "vector after restore", uint32_t{restored.segment} << 16 | restored.offset,
                  uint32_t{old.segment} << 16 | old.offset, 8);
    else
        pass(name);
}

// The vectors of DOS's own exits as this run found them: the driver runs the program twice and
// expects the same line, since DOS puts both back when a program ends.
void printDosExitVectors() {
    put("exit vectors:");
    for (uint8_t vector = 0x23; vector <= 0x24; ++vector) {
        FarAddress a = dosGetVector(vector);
        put(" ");
        putHex(a.segment, 4);
        put(":");
        putHex(a.offset, 4);
    }
    endLine();
}

// The program's exits entered through their vectors, as DOS enters them: the break handler
// returns with every register as it was, the critical-error handler changes AL alone, to 3.
void checkDosExits() {
    const char* name = "dos-exits";
    dosSetVector(0x23, interruptEntryAddress(breakHandler));
    dosSetVector(0x24, interruptEntryAddress(criticalErrorHandler));
    uint32_t ax = 0x11223844, bx = 0x55667788, cx = 0x99AABBCC, dx = 0xDDEEFF01, di = 0x00000002;
    asm volatile("int $0x23" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+D"(di) : : "cc", "memory");
    uint32_t afterBreak = ax;
    asm volatile("int $0x24" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "+D"(di) : : "cc", "memory");
    const Expected table[] = {
        {"EAX after INT 23h", afterBreak, 0x11223844},
        {"EAX after INT 24h", ax, 0x11223803},
        {"EBX", bx, 0x55667788},
        {"ECX", cx, 0x99AABBCC},
        {"EDX", dx, 0xDDEEFF01},
        {"EDI", di, 0x00000002},
    };
    if (expectAll(name, table, 8)) pass(name);
}

// Bounded: with a broken key service the buffer may never look empty.
void drainKeys() {
    for (int i = 0; i < 16 && biosKeyWaiting(); ++i) biosReadKey();
}

// INT 16h function 05h puts a key into the BIOS buffer as if it had been typed.
bool storeKey(uint16_t key) {
    uint32_t ax = 0x0500;
    asm volatile("pushl %%ebp\n\t"
                 "int $0x16\n\t"
                 "popl %%ebp\n\t"
                 "cld"
                 : "+a"(ax)
                 : "c"(uint32_t{key})
                 : "ebx", "edx", "esi", "edi", "cc", "memory");
    return (ax & 0xFF) == 0;
}

void checkKeyboard() {
    if (biosKeyWaiting()) {
        failText("key-none-waiting", "a key is reported waiting with an empty buffer");
        drainKeys();
    } else {
        pass("key-none-waiting");
    }

    const char* name = "key-read";
    constexpr uint16_t key = 0x1372; // "r"
    if (!storeKey(key)) {
        failText(name, "INT 16h 05h did not store a key");
        return;
    }
    bool waiting = biosKeyWaiting();
    bool stillWaiting = biosKeyWaiting();
    uint16_t got = waiting ? biosReadKey() : 0;
    if (!waiting || !stillWaiting) {
        failText(name, "a stored key is not reported waiting, or checking removed it");
        drainKeys();
    } else if (got != key) {
        failValue(name, "key", got, key, 4);
    } else if (biosKeyWaiting()) {
        failText(name, "reading did not remove the key");
    } else {
        pass(name);
    }
}

uint16_t timerTicks() {
    return farReadWord({0x6C, 0x40});
}

// Vertical retrace in bit 3 of 3DAh, counted over two timer ticks (about 110 ms): at a frame
// rate of 50 to 100 Hz that is 5 to 11 frames, and every frame sets the bit once and clears it
// once.
void checkRetraceBit() {
    const char* name = "retrace-bit";
    uint16_t start = timerTicks();
    while (timerTicks() == start) {
    }
    start = timerTicks();
    unsigned rises = 0;
    unsigned falls = 0;
    bool inRetrace = portIn(0x3DA) & 8;
    while (static_cast<uint16_t>(timerTicks() - start) < 2) {
        bool now = portIn(0x3DA) & 8;
        if (now && !inRetrace) ++rises;
        if (!now && inRetrace) ++falls;
        inRetrace = now;
    }
    int difference = static_cast<int>(rises) - static_cast<int>(falls);
    if (rises < 5 || rises > 11 || difference < -1 || difference > 1) {
        fail(name);
        putDecimal(rises);
        put(" rises and ");
        putDecimal(falls);
        put(" falls in two timer ticks");
        endLine();
    } else {
        pass(name);
    }
}

void readDac(uint8_t index, uint8_t colour[3]) {
    portOut(0x3C7, index);
    for (int i = 0; i < 3; ++i) colour[i] = portIn(0x3C9);
}

void writeDac(uint8_t index, const uint8_t colour[3]) {
    portOut(0x3C8, index);
    for (int i = 0; i < 3; ++i) portOut(0x3C9, colour[i]);
}

void checkDacReadBack() {
    const char* name = "dac-read-back";
    constexpr uint8_t index = 200;
    uint8_t saved[3];
    readDac(index, saved);
    const uint8_t probe[3] = {0x15, 0x2A, 0x3F};
    writeDac(index, probe);
    uint8_t got[3];
    readDac(index, got);
    writeDac(index, saved);
    uint32_t gotRgb = uint32_t{got[0]} << 16 | got[1] << 8 | got[2];
    if (gotRgb != 0x152A3F)
        failValue(name, "entry 200", gotRgb, 0x152A3F, 6);
    else
        pass(name);
}

// The 8259's in-service register, through OCW3; the read register goes back to the default.
uint8_t picInService() {
    portOut(0x20, 0x0B);
    uint8_t isr = portIn(0x20);
    portOut(0x20, 0x0A);
    return isr;
}

void busyWait(unsigned portReads) {
    for (unsigned i = 0; i < portReads; ++i) portIn(0x80);
}

bool dspResetForTest() {
    portOut(0x226, 1);
    busyWait(8);
    portOut(0x226, 0);
    for (int i = 0; i < 1000; ++i)
        if ((portIn(0x22E) & 0x80) && portIn(0x22A) == 0xAA) return true;
    return false;
}

bool dspWriteForTest(uint8_t value) {
    for (int i = 0; i < 1000; ++i) {
        if (!(portIn(0x22C) & 0x80)) {
            portOut(0x22C, value);
            return true;
        }
    }
    return false;
}

// Sends the forced-interrupt command and waits, interrupts enabled, until `done` says so.
template <typename Done> bool forceInterrupt(Done done) {
    if (!dspWriteForTest(0xF2)) return false;
    for (int i = 0; i < 20000 && !done(); ++i) portIn(0x80);
    return done();
}

void checkInterruptEntry() {
    constexpr uint8_t vector = 0x0D;
    FarAddress savedVector = dosGetVector(vector);
    uint8_t savedMask = portIn(0x21);

    if (!dspResetForTest()) {
        failText("irq5-test-handler", "no DSP answered the reset at 220h");
        return;
    }

    // First a handler of the test's own: shows that command F2h really raises IRQ 5 here.
    FarAddress testHandler = interruptEntryAddress(testOldHandler);
    dosSetVector(vector, testHandler);
    interruptsOff();
    portOut(0x21, savedMask & ~0x20);
    interruptsOn();
    if (forceInterrupt([] { return oldHandlerCalls != 0; })) {
        pass("irq5-test-handler");
    } else {
        failText("irq5-test-handler", "command F2h with IRQ 5 unmasked never reached vector 0Dh");
    }
    uint16_t callsBefore = oldHandlerCalls;

    // Now the real entry, installed over the test's handler as the scope installs it.
    const char* name = "irq5-entry";
    FarAddress entry = interruptEntryAddress(irq5Handler);
    bool ok = true;
    if (entry.segment != codeSegment() ||
        entry.offset != static_cast<uint16_t>(reinterpret_cast<uintptr_t>(irq5Handler))) {
        failValue(name, "entry address", uint32_t{entry.segment} << 16 | entry.offset,
                  uint32_t{codeSegment()} << 16 |
                      static_cast<uint16_t>(reinterpret_cast<uintptr_t>(irq5Handler)),
                  8);
        ok = false;
    }
    dosSetVector(vector, entry);
    transferDone = 0;
    InterruptedState state{};
    interruptsOff();
    bool sent = dspWriteForTest(0xF2);
    spinWithKnownState(100000, &state);
    interruptsOn();
    if (ok && !sent) {
        failText(name, "the DSP did not take command F2h");
        ok = false;
    }
    if (ok && transferDone != 1) {
        failValue(name, "transferDone", transferDone, 1, 2);
        ok = false;
    }
    if (ok && oldHandlerCalls != callsBefore) {
        failText(name, "the handler that vector 0Dh held before was called");
        ok = false;
    }
    checkInterruptedState(name, state, ok);
    if (ok) pass(name);

    // A second interrupt only comes if the first was acknowledged at the DSP and the 8259.
    name = "irq5-acknowledge";
    uint8_t inService = picInService();
    transferDone = 0;
    if (inService & 0x20) {
        failValue(name, "8259 in-service register", inService, inService & ~0x20, 2);
    } else if (!forceInterrupt([] { return transferDone != 0; })) {
        failText(name, "a second command F2h did not reach the entry");
    } else if (oldHandlerCalls != callsBefore) {
        failText(name, "the handler that vector 0Dh held before was called");
    } else {
        pass(name);
    }

    interruptsOff();
    portOut(0x21, savedMask);
    interruptsOn();
    dosSetVector(vector, savedVector);
    FarAddress restored = dosGetVector(vector);
    uint8_t mask = portIn(0x21);
    if (!sameAddress(restored, savedVector))
        failValue("irq5-restore", "vector 0Dh", uint32_t{restored.segment} << 16 | restored.offset,
                  uint32_t{savedVector.segment} << 16 | savedVector.offset, 8);
    else if (mask != savedMask)
        failValue("irq5-restore", "mask", mask, savedMask, 2);
    else
        pass("irq5-restore");
}

// VBE function 00h fills 512 bytes at ES:DI; the mode list is a far pointer into the BIOS.
bool checkVbeControllerInfo() {
    const char* name = "vbe-controller-info";
    static uint8_t info[512];
    VbeRegisters regs{0x4F00, 0, 0, 0};
    uint16_t status = vbeCall(regs, info);
    uint16_t es = extraSegment();
    if (status != 0x004F) return failValue(name, "AX", status, 0x004F, 4);
    if (es != dataSegment()) return failValue(name, "ES after the call", es, dataSegment(), 4);
    if (info[0] != 'V' || info[1] != 'E' || info[2] != 'S' || info[3] != 'A')
        return failText(name, "no VESA signature in the buffer");
    FarAddress list{static_cast<uint16_t>(info[14] | info[15] << 8),
                    static_cast<uint16_t>(info[16] | info[17] << 8)};
    if (list.segment == dataSegment())
        return failText(name,
                        "the mode list lies in our own segment, so the far reads prove nothing");
    for (uint16_t i = 0; i < 256; ++i) {
        uint16_t mode = farReadWord({static_cast<uint16_t>(list.offset + 2 * i), list.segment});
        if (mode == 0x103) return pass(name);
        if (mode == 0xFFFF) break;
    }
    return failText(name, "mode 103h is not in the mode list");
}

uint16_t word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool checkVbeModeInfo() {
    const char* name = "vbe-mode-info";
    static uint8_t info[256];
    VbeRegisters regs{0x4F01, 0, 0x103, 0};
    uint16_t status = vbeCall(regs, info);
    if (status != 0x004F) return failValue(name, "AX", status, 0x004F, 4);
    const Expected fields[] = {
        {"WinGranularity", word(info + 4), 64},  {"WinSize", word(info + 6), 64},
        {"WinASegment", word(info + 8), 0xA000}, {"BytesPerScanLine", word(info + 16), 800},
        {"XResolution", word(info + 18), 800},   {"YResolution", word(info + 20), 600},
        {"BitsPerPixel", uint16_t{info[25]}, 8},
    };
    if (!expectAll(name, fields, 4)) return false;
    return pass(name);
}

bool setMode103(const char* name) {
    VbeRegisters regs{0x4F02, 0x103, 0, 0};
    uint16_t status = vbeCall(regs, nullptr);
    if (status != 0x004F) return failValue(name, "AX of 4F02h", status, 0x004F, 4);
    regs = {0x4F03, 0, 0, 0};
    status = vbeCall(regs, nullptr);
    if (status != 0x004F || (regs.bx & 0x3FFF) != 0x103)
        return failValue(name, "AX:BX of 4F03h", uint32_t{status} << 16 | regs.bx, 0x004F0103, 8);
    return pass(name);
}

bool moveWindow(uint16_t bank) {
    VbeRegisters regs{0x4F05, 0, 0, bank};
    return vbeCall(regs, nullptr) == 0x004F;
}

// Stores through window A and reads back through a far read of A000h, in two banks, so that
// a store in the wrong bank or through the wrong segment shows.
bool checkWindowStore() {
    const char* name = "window-store";
    constexpr uint16_t offset = 0x1234;
    if (!moveWindow(0)) return failValue(name, "AX of 4F05h", 0, 0x004F, 4);
    videoStoreByte(offset, 0x5A);
    uint16_t ds = dataSegment();
    uint16_t es = extraSegment();
    if (!moveWindow(1)) return failValue(name, "AX of 4F05h", 0, 0x004F, 4);
    videoStoreByte(offset, 0xA5);
    uint8_t bank1 = farReadByte({offset, 0xA000});
    moveWindow(0);
    uint8_t bank0 = farReadByte({offset, 0xA000});
    uint8_t next = farReadByte({offset + 1, 0xA000});
    if (ds != dataSegment() || es != dataSegment())
        return failValue(name, "DS:ES after a store", uint32_t{ds} << 16 | es,
                         uint32_t{dataSegment()} << 16 | dataSegment(), 8);
    if (bank0 != 0x5A) return failValue(name, "bank 0 byte", bank0, 0x5A, 2);
    if (bank1 != 0xA5) return failValue(name, "bank 1 byte", bank1, 0xA5, 2);
    if (next != 0)
        return failValue(name, "byte after the store (display memory is cleared by 4F02h)", next, 0,
                         2);
    return pass(name);
}

// What the mode set loads into the DAC must be what the virtual PC starts with. On a mismatch
// the whole DAC is printed in the form of pc/dosbox_palette.inc.
bool checkDefaultPalette() {
    const char* name = "dac-default-palette";
    static uint8_t dac[256][3];
    portOut(0x3C7, 0);
    for (auto& entry : dac)
        for (auto& component : entry) component = portIn(0x3C9);
    unsigned mismatches = 0;
    for (unsigned i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            if (dac[i][c] == defaultPalette[i][c]) continue;
            if (mismatches == 0) fail(name);
            if (mismatches < 8) {
                put("entry ");
                putDecimal(i);
                put(" is ");
                putHex(uint32_t{dac[i][0]} << 16 | dac[i][1] << 8 | dac[i][2], 6);
                put("h, expected ");
                putHex(uint32_t{defaultPalette[i][0]} << 16 | defaultPalette[i][1] << 8 |
                           defaultPalette[i][2],
                       6);
                put("h; ");
            }
            ++mismatches;
            break;
        }
    }
    if (mismatches == 0) return pass(name);
    putDecimal(mismatches);
    put(" entries differ");
    endLine();
    for (const auto& entry : dac) {
        put("DAC {");
        for (int c = 0; c < 3; ++c) {
            putDecimal(entry[c]);
            put(c < 2 ? ", " : "},");
        }
        endLine();
    }
    return false;
}

void checkTextMode() {
    biosSetVideoMode(0x03);
    // The BIOS keeps the current mode at 0040:0049.
    uint8_t mode = farReadByte({0x49, 0x40});
    if (mode != 0x03)
        failValue("text-mode", "BIOS video mode", mode, 0x03, 2);
    else
        pass("text-mode");
}

} // namespace

extern "C" void platformTestMain() {
    printOutputProbe();
    checkFiles();
    checkFarRead();
    checkVectorRoundTrip();
    printDosExitVectors();
    checkDosExits();
    checkKeyboard();
    checkRetraceBit();
    checkDacReadBack();
    checkInterruptEntry();
    checkVbeControllerInfo();
    checkVbeModeInfo();
    if (setMode103("vbe-set-mode")) {
        checkWindowStore();
        checkDefaultPalette();
    }
    checkTextMode();
    finishChecks();
}
