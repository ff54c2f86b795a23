// The oscilloscope's sampling loop, timed in place in DOSBox: samples per emulated second of
// scopeMain's own loop at delayCount 1, beside a bare exchange with the DSP (fixed code of its
// own, so that it stays the same yardstick whatever the system's DSP code becomes).
//
// The loop looks at the keyboard (INT 16h function 01h) exactly once per sample, so a hook of
// INT 16h counts the samples without any change to the loop. It reads the clock on either side
// of every sweep end, which separates the sweep ends from the sampling, and after the last
// sample it reports Esc, so that the scope leaves through its own exit path. The figures are
// printed when the scope reads that Esc, after the hook and the PIT have been put back.
//
// DOSBox's card answers every sample with 7Fh. For any other signal the hook, called in the
// pass that stores a sweep's 800th sample, overwrites that sweep with the signal's (two sweeps
// in turn, so that each sweep end erases one and draws the other) before the scope draws it.
//
//   LOOPBNCH [sweeps [signal [style]]]   (sweeps default 100; the first sweep end, which erases
//       the all-zero sweep, is not measured. signal: 0 flat (as DOSBox answers, not fed), 1 sine,
//       2 square, 3 noise. style: 0 lines, 1 bars.)
#include "bench/clock.h"
#include "bench/loop_hook.h"
#include "bench/signals.h"
#include "scope/scope.h"
#include "sound/sound.h"
#include "video/video.h"

extern "C" {
// Shared with the entry in loop_hook.S.
constinit FarAddress biosKeyboard = {0, 0};
constinit volatile uint32_t keyChecks = 0;
constinit volatile uint32_t nextMark = 0;
void keyboardHook();
// Called by the assembly entry, which passes the function on the stack.
__attribute__((regparm(0))) uint32_t keyboardService(uint32_t function);
// The structural floor's sample loop, in floor.S.
__attribute__((regparm(0))) void floorSampleLoop(uint32_t samples, SweepBuffer* sweep);
}

namespace {

constexpr uint8_t keyboardVector = 0x16;
constexpr uint16_t escapeKey = 0x011B; // scan code 01h, ASCII 1Bh
constexpr uint32_t defaultSweeps = 100;
constexpr uint32_t maxSweeps = 10000;

struct Feed {
    uint16_t signal = 0; // index in signals; 0, flat, is DOSBox's own answer and never fed
    uint16_t style = 0;  // 0 lines, 1 bars
    SweepBuffer sweeps[2] = {};
};

constinit Feed feed;

struct LoopFigures {
    uint32_t sweeps = 0;
    uint32_t firstCheck = 0; // the first sample of the second sweep
    uint32_t lastCheck = 0;
    uint32_t startClock = 0;
    uint32_t endClock = 0;
    uint16_t startTicks = 0;
    uint16_t endTicks = 0;
    uint32_t beforeSweepEnd = 0;
    uint32_t sweepEnds = 0;
    uint32_t sweepEndClocks = 0; // sum of the intervals that hold a sweep end
    uint32_t shortestSweepEnd = 0xFFFFFFFF;
    uint32_t longestSweepEnd = 0;
    bool finished = false;
};

constinit LoopFigures loop;

// What the loop does per sample, piece by piece, measured before the scope starts.
struct PieceFigures {
    uint32_t bareSamples = 0;
    uint32_t bareClocks = 0;
    uint16_t bareTicks = 0;
    uint8_t bareLastSample = 0;
    uint32_t keyChecks = 0;
    uint32_t keyCheckClocks = 0;
    uint32_t retraceWaits = 0;
    uint32_t retraceWaitClocks = 0;
    uint32_t hookedKeyChecks = 0;
    uint32_t hookedKeyCheckClocks = 0;
    uint32_t floorSamples = 0;
    uint32_t floorClocks = 0;
};

constinit PieceFigures pieces;

// The least one sample costs at the DSP's ports: wait until 22Ch takes a byte, write 20h, wait
// until 22Eh shows the answer, read it at 22Ah; a count and a jump close the loop. No poll limit:
// DOSBox always answers.
uint8_t bareExchanges(uint32_t count) {
    uint8_t sample;
    asm volatile("1:\n\t"
                 "movw $0x22C, %%dx\n"
                 "2:\n\t"
                 "inb %%dx, %%al\n\t"
                 "testb %%al, %%al\n\t"
                 "js 2b\n\t"
                 "movb $0x20, %%al\n\t"
                 "outb %%al, %%dx\n\t"
                 "movw $0x22E, %%dx\n"
                 "3:\n\t"
                 "inb %%dx, %%al\n\t"
                 "testb %%al, %%al\n\t"
                 "jns 3b\n\t"
                 "movw $0x22A, %%dx\n\t"
                 "inb %%dx, %%al\n\t"
                 "decl %%ecx\n\t"
                 "jnz 1b"
                 : "=a"(sample), "+c"(count)
                 :
                 : "edx", "cc");
    return sample;
}

void measurePieces(uint32_t samples) {
    pieces.bareSamples = samples;
    uint16_t ticks = biosTicks();
    uint32_t start = clockNow();
    pieces.bareLastSample = bareExchanges(samples);
    pieces.bareClocks = clockNow() - start;
    pieces.bareTicks = uint16_t(biosTicks() - ticks);

    pieces.floorSamples = samples;
    start = clockNow();
    floorSampleLoop(samples, &currentSweep);
    pieces.floorClocks = clockNow() - start;

    // The two other things the loop does per sample, each on its own, with no key waiting.
    pieces.keyChecks = samples;
    start = clockNow();
    for (uint32_t i = 0; i < samples; ++i) biosKeyWaiting();
    pieces.keyCheckClocks = clockNow() - start;

    pieces.retraceWaits = samples;
    start = clockNow();
    for (uint32_t i = 0; i < samples; ++i) waitOutsideRetrace();
    pieces.retraceWaitClocks = clockNow() - start;
}

// The hook's own cost per sample: the key check again, through the hook, far from any mark.
void measureHook(uint32_t samples) {
    nextMark = 0xFFFFFFFF;
    pieces.hookedKeyChecks = samples;
    uint32_t start = clockNow();
    for (uint32_t i = 0; i < samples; ++i) biosKeyWaiting();
    pieces.hookedKeyCheckClocks = clockNow() - start;
}

// Marks fall on the last sample of a sweep and on the first of the next: the interval between
// the two holds the sweep end (and one sample's work).
void mark(uint32_t check) {
    interruptsOn(); // the clock needs the BIOS tick to follow the PIT
    uint32_t now = clockNow();
    uint32_t phase = check % sweepLength;
    if (check == loop.firstCheck) {
        loop.startClock = now;
        loop.startTicks = biosTicks();
    } else if (phase == 0) {
        loop.beforeSweepEnd = now;
    } else {
        uint32_t interval = now - loop.beforeSweepEnd;
        loop.sweepEndClocks += interval;
        ++loop.sweepEnds;
        if (interval < loop.shortestSweepEnd) loop.shortestSweepEnd = interval;
        if (interval > loop.longestSweepEnd) loop.longestSweepEnd = interval;
    }
    if (check == loop.lastCheck) {
        loop.endClock = now;
        loop.endTicks = biosTicks();
    }
    nextMark = phase == 0 ? check + 1 : check + sweepLength - 1;
}

void printFigures() {
    putFigure("signal", feed.signal);
    putFigure("style", feed.style);
    putFigure("bare_samples", pieces.bareSamples);
    putFigure("bare_clocks", pieces.bareClocks);
    putFigure("bare_ticks", pieces.bareTicks);
    putFigure("bare_last_sample", pieces.bareLastSample);
    putFigure("floor_samples", pieces.floorSamples);
    putFigure("floor_clocks", pieces.floorClocks);
    putFigure("key_checks", pieces.keyChecks);
    putFigure("key_check_clocks", pieces.keyCheckClocks);
    putFigure("retrace_waits", pieces.retraceWaits);
    putFigure("retrace_wait_clocks", pieces.retraceWaitClocks);
    putFigure("hooked_key_checks", pieces.hookedKeyChecks);
    putFigure("hooked_key_check_clocks", pieces.hookedKeyCheckClocks);
    putFigure("loop_sweeps", loop.sweeps);
    putFigure("loop_samples", loop.lastCheck - loop.firstCheck);
    putFigure("loop_clocks", loop.endClock - loop.startClock);
    putFigure("loop_ticks", uint16_t(loop.endTicks - loop.startTicks));
    putFigure("sweep_ends", loop.sweepEnds);
    putFigure("sweep_end_clocks", loop.sweepEndClocks);
    putFigure("sweep_end_shortest", loop.shortestSweepEnd);
    putFigure("sweep_end_longest", loop.longestSweepEnd);
}

} // namespace

uint32_t keyboardService(uint32_t function) {
    if (function == 0x01) {
        if (loop.finished) return KEYBOARD_KEY_WAITING | escapeKey;
        uint32_t check = keyChecks;
        // The 800th sample is stored and the sweep end comes next: the signal takes its place.
        if (feed.signal != 0 && check % sweepLength == 0) {
            currentSweep = feed.sweeps[(check / sweepLength) % 2];
        }
        if (check < loop.firstCheck) {
            // The first sample: the style, set where a key would set it, before any sweep end.
            if (feed.style == 1) scopeState.nextRenderer = drawTraceBars;
            nextMark = check < sweepLength ? sweepLength : loop.firstCheck;
            return KEYBOARD_CHAIN;
        }
        mark(check);
        if (check < loop.lastCheck) return KEYBOARD_CHAIN;
        loop.finished = true;
        nextMark = 0; // every later call comes here, to hear that Esc waits
        return KEYBOARD_KEY_WAITING | escapeKey;
    }
    // Function 00h: before the end only a real key could have been waiting.
    if (!loop.finished) return KEYBOARD_CHAIN;
    // The scope takes this Esc and leaves: no keyboard call follows, so the hook can go now.
    dosSetVector(keyboardVector, biosKeyboard);
    clockStop();
    printFigures();
    return escapeKey;
}

extern "C" void loopBenchMain() {
    uint32_t sweeps = commandLineNumber(0, defaultSweeps);
    if (sweeps == 0 || sweeps > maxSweeps) sweeps = defaultSweeps;
    feed.signal = uint16_t(commandLineNumber(1, 0) % signalCount);
    feed.style = uint16_t(commandLineNumber(2, 0) % 2);
    fillSweeps(signals[feed.signal], feed.sweeps[0], feed.sweeps[1]);
    // The scope's own refusals would end the program with the hook still in the vector.
    if (probeVesaMode(0x103).failed) {
        putText("VESA mode 103h is not available.\r\n");
        dosTerminate(1);
    }
    if (dspReset()) {
        putText("No Sound Blaster DSP answered at port 220h.\r\n");
        dosTerminate(2);
    }
    clockStart();
    measurePieces(sweeps * sweepLength);

    biosKeyboard = dosGetVector(keyboardVector);
    dosSetVector(keyboardVector, interruptEntryAddress(keyboardHook));
    measureHook(sweeps * sweepLength);

    loop.sweeps = sweeps;
    loop.firstCheck = sweepLength + 1;
    loop.lastCheck = sweepLength * (sweeps + 1) + 1;
    keyChecks = 0;
    nextMark = 1;
    scopeMain();
}
