// FEED: runs the shipped SCOPE.COM from the current directory as DOS runs any program, with the
// samples of a chosen signal in place of what DOSBox's card answers (always 7Fh), and reports
// each key that SCOPE read together with the sample it came at, so that the virtual PC can be
// given the very same samples and keys and its screen compared with DOSBox's. SCOPE also meets
// a PC less kind than DOSBox's fresh one: its memory is left dirty, and each key check comes
// back with FS, BP, SI and DI changed, as a careless BIOS may leave them.
//
// FEED.DAT: the offsets of currentSweep and of scopeState.sampleCount in SCOPE's segment (two
// little-endian words, from the build's map), then the samples, looped; none at all leaves
// DOSBox's own answers in place. SCOPE's first sample, which it throws away, is not fed.
//
// For the host's runner, FEED creates HOLDnnn.FLG when SCOPE's nnn-th pause starts waiting and
// SWPTnnn.FLG when two sweep ends have passed since the nnn-th key read (000: since the start).
// After SCOPE ends it prints, each on a line of its own after SCOPE's output:
//   FEED fed N of M         N samples replaced, of M that SCOPE took in its loop
//   KEY S CODE              a key read after sample S (hex, counting from 1), INT 16h's word
//   FEED end R              SCOPE's return code, which is FEED's too
// FEED ends with 255 and one line "FEED: ..." when it cannot run SCOPE.
#include "tests/e2e/feed.h"
#include "platform/platform.h"
#include "tests/dos/check_output.h"

extern "C" {
// Shared with the entry in feed_hook.S.
struct KeyRecord {
    uint32_t sample;
    uint16_t key;
    uint16_t unused;
};
static_assert(sizeof(KeyRecord) == 8, "the entry indexes records by shifting by 3");

constinit FarAddress biosKeyboard = {0, 0};
constinit uint16_t scopeSegment = 0;
constinit uint16_t sweepOffset = 0;
constinit uint16_t sampleCountOffset = 0;
constinit uint16_t tableLength = 0;
constinit uint16_t tableIndex = 0;
constinit uint32_t samplesSeen = 0;
constinit uint32_t fedSamples = 0;
constinit uint16_t readsThisSample = 0;
constinit uint16_t sweepsSinceKey = 0;
constinit uint16_t keyReads = 0;
constinit uint16_t holds = 0;
constinit uint16_t keyLogLength = 0;
constinit KeyRecord keyLog[FEED_KEY_LOG_SIZE];
constinit uint8_t table[FEED_TABLE_SIZE];
// Where ESP goes while SCOPE runs: EXEC may leave SS:SP anywhere.
constinit uint32_t savedStack = 0;
void keyboardHook();
}

namespace {

constexpr uint8_t keyboardVector = 0x16;
constexpr uint8_t cannotRun = 255;

struct __attribute__((packed)) ExecBlock {
    uint16_t environment; // 0: a copy of ours
    FarAddress commandTail;
    FarAddress firstFcb;
    FarAddress secondFcb;
};

// An empty command tail: no characters, then CR.
constinit const uint8_t emptyTail[2] = {0, 0x0D};

uint16_t ourSegment() {
    return interruptEntryAddress(keyboardHook).segment;
}

uint16_t offsetOf(const void* pointer) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer));
}

[[noreturn]] void refuse(const char* why) {
    put("FEED: ");
    put(why);
    endLine();
    dosTerminate(cannotRun);
}

// An INT 21h function that takes and gives AX and BX (and ES as it stands); true on carry.
bool dosCall(uint32_t& ax, uint32_t& bx) {
    bool failed;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%fs\n\t"
                 "int $0x21\n\t"
                 "popw %%fs\n\t"
                 "popl %%ebp\n\t"
                 "cld"
                 : "+a"(ax), "+b"(bx), "=@ccc"(failed)
                 :
                 : "ecx", "edx", "esi", "edi", "cc", "memory");
    return failed;
}

// INT 21h 4Ah: a .COM owns all memory; give back all but our 64 KiB so SCOPE can be loaded.
bool shrinkToSegment() {
    uint32_t ax = 0x4A00, bx = 0x1000;
    return dosCall(ax, bx);
}

// INT 21h 4B00h. Some DOS versions keep no register across EXEC, so the segments and ESP are
// saved where CS can find them; SS is our segment, which CS is too.
bool execProgram(const char* name, ExecBlock& block, uint16_t& error) {
    uint32_t ax = 0x4B00;
    uint32_t dx = offsetOf(name);
    uint32_t bx = offsetOf(&block);
    uint32_t flags;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%ds\n\t"
                 "pushw %%es\n\t"
                 "pushw %%fs\n\t"
                 "pushw %%gs\n\t"
                 "movl %%esp, %%cs:savedStack\n\t"
                 "int $0x21\n\t"
                 "movw %%cs, %%bx\n\t"
                 "movw %%bx, %%ss\n\t"
                 "movl %%cs:savedStack, %%esp\n\t"
                 "pushfl\n\t"
                 "popl %%esi\n\t"
                 "popw %%gs\n\t"
                 "popw %%fs\n\t"
                 "popw %%es\n\t"
                 "popw %%ds\n\t"
                 "popl %%ebp\n\t"
                 "cld"
                 : "+a"(ax), "+b"(bx), "+d"(dx), "=S"(flags)
                 :
                 : "ecx", "edi", "cc", "memory");
    error = uint16_t(ax);
    return flags & 1;
}

// DOS leaves memory as the last program left it, and ours is fresh from DOSBox's boot, all
// zeros: fill the block that SCOPE will be loaded into, so that SCOPE meets what a used PC holds.
void dirtyFreeMemory() {
    // INT 21h 48h: asked for more than there is, DOS says how much the largest block holds.
    uint32_t ax = 0x4800, bx = 0xFFFF;
    if (!dosCall(ax, bx)) return;
    uint32_t paragraphs = bx & 0xFFFF;
    ax = 0x4800;
    if (dosCall(ax, bx)) return;
    uint16_t block = uint16_t(ax);
    for (uint32_t done = 0; done < paragraphs; done += 0x800) {
        uint32_t count = (paragraphs - done < 0x800 ? paragraphs - done : 0x800) * 16;
        uint32_t di = 0;
        uint32_t segment = block + done;
        asm volatile("pushw %%es\n\t"
                     "movw %w[segment], %%es\n\t"
                     "rep stosb\n\t"
                     "popw %%es"
                     : "+D"(di), "+c"(count)
                     : [segment] "r"(segment), "a"(0xA5)
                     : "memory");
    }
    // INT 21h 49h: give it back, so that EXEC finds it.
    ax = 0x4900;
    asm volatile("pushl %%ebp\n\t"
                 "pushw %%fs\n\t"
                 "pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "int $0x21\n\t"
                 "popw %%es\n\t"
                 "popw %%fs\n\t"
                 "popl %%ebp\n\t"
                 "cld"
                 : "+a"(ax)
                 : [segment] "r"(uint32_t{block})
                 : "ebx", "ecx", "edx", "esi", "edi", "cc", "memory");
}

// INT 21h 4Dh: the return code of the program that ended last.
uint8_t childReturnCode() {
    uint32_t ax = 0x4D00, bx = 0;
    dosCall(ax, bx);
    return uint8_t(ax);
}

void readFeed() {
    uint16_t handle;
    if (dosOpenRead("FEED.DAT", handle)) refuse("cannot open FEED.DAT");
    uint16_t header[2];
    uint16_t got = 0;
    if (dosRead(handle, header, sizeof header, got) || got != sizeof header) {
        refuse("FEED.DAT has no header");
    }
    sweepOffset = header[0];
    sampleCountOffset = header[1];
    uint16_t length = 0;
    if (dosRead(handle, table, sizeof table, length)) refuse("cannot read FEED.DAT");
    uint8_t extra;
    if (!dosRead(handle, &extra, 1, got) && got != 0) refuse("FEED.DAT holds too many samples");
    dosClose(handle);
    tableLength = length;
}

} // namespace

extern "C" void feedMain() {
    readFeed();
    if (shrinkToSegment()) refuse("cannot give memory back to DOS");
    dirtyFreeMemory();

    biosKeyboard = dosGetVector(keyboardVector);
    dosSetVector(keyboardVector, interruptEntryAddress(keyboardHook));
    ExecBlock block = {
        0, {offsetOf(emptyTail), ourSegment()}, {0x5C, ourSegment()}, {0x6C, ourSegment()}};
    uint16_t error = 0;
    bool failed = execProgram("SCOPE.COM", block, error);
    dosSetVector(keyboardVector, biosKeyboard);
    if (failed) {
        put("FEED: cannot run SCOPE.COM, DOS error ");
        putDecimal(error);
        endLine();
        dosTerminate(cannotRun);
    }
    uint8_t code = childReturnCode();

    // SCOPE may leave its last line open (readouts without the font).
    endLine();
    put("FEED fed ");
    putHex(fedSamples, 8);
    put(" of ");
    putHex(samplesSeen, 8);
    endLine();
    for (uint16_t i = 0; i < keyLogLength; ++i) {
        put("KEY ");
        putHex(keyLog[i].sample, 8);
        put(" ");
        putHex(keyLog[i].key, 4);
        endLine();
    }
    if (keyLogLength == FEED_KEY_LOG_SIZE) put("FEED key log full\r\n");
    put("FEED end ");
    putDecimal(code);
    endLine();
    dosTerminate(code);
}
