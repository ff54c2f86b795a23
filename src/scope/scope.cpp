// The oscilloscope's start-up, its sampling loop, the keys, the sweep end and the exit.
#include "scope/scope.h"
#include "font/font.h"
#include "sound/sound.h"
#include "video/video.h"

constinit ScopeState scopeState;
constinit SweepBuffer currentSweep = {};
constinit SweepBuffer previousSweep = {};

namespace {

constexpr uint16_t vgaStatusPort = 0x3DA;
constexpr uint8_t retraceBit = 0x08;

constexpr uint16_t scopeVesaMode = 0x103;
constexpr uint8_t textMode = 0x03;
constexpr uint8_t sampleCommand = 0x20; // direct-mode 8-bit ADC

constexpr uint8_t keyEsc = 0x1B;
constexpr uint8_t keyRed = 'r';
constexpr uint8_t keyGreen = 'g';
constexpr uint8_t keyBlue = 'b';
constexpr uint8_t keyStepUp = '+';
constexpr uint8_t keyStepDown = '-';
constexpr uint8_t keyPause = 'p';
constexpr uint8_t keyPauseUpper = 'P';
constexpr uint8_t keyDelay = 'd';
constexpr uint8_t keyDelayUpper = 'D';

constexpr uint8_t componentMax = 63;

constexpr uint8_t breakVector = 0x23;
constexpr uint8_t criticalErrorVector = 0x24;

// DOS's own exits would end the program with IRQ 5 hooked to freed memory and the screen in
// graphics: on a break seen in a character call, and on a disk error while the font is read.
// Ours keep every way out through exitScope. DOS puts both vectors back when the program ends,
// from the copies it keeps in the program segment prefix.
void takeOverDosExits() {
    dosSetVector(breakVector, interruptEntryAddress(breakHandler));
    dosSetVector(criticalErrorVector, interruptEntryAddress(criticalErrorHandler));
}

void endDosLine() {
    dosWriteChar('\r');
    dosWriteChar('\n');
}

// Straight to DOS, not through putChar: by then putChar may draw with the font on a screen
// that is no longer there. Readouts written to DOS output leave their line open.
void printMessage(const char* text) {
    if (dosLineOpen) endDosLine();
    for (const char* c = text; *c != 0; ++c) dosWriteChar(uint8_t(*c));
    endDosLine();
}

[[noreturn]] void exitScope(uint8_t returnCode, const char* message) {
    soundShutdown();
    biosSetVideoMode(textMode);
    if (message != nullptr) printMessage(message);
    dosTerminate(returnCode);
}

[[noreturn]] void refuseVesaMode(ModeSetResult result) {
    // Only a failed switch or an unusable depth has touched the display; the probe's failures
    // leave it as DOS gave it to us.
    if (result.code == modeSetSwitchFailed || result.code == modeSetBadDepth) {
        biosSetVideoMode(textMode);
    }
    printMessage("VESA mode 103h (800 x 600, 256 colours) is not available.");
    dosTerminate(exitNoVesaMode);
}

uint8_t takeSample() {
    dspWrite(sampleCommand);
    return dspRead();
}

// Read as signed, so that 0 - 1 wraps to the top and 63 + 1 to the bottom.
void stepComponent(uint8_t& component) {
    int8_t value = int8_t(uint8_t(component + uint8_t(scopeState.adjustStep)));
    if (value < 0) {
        component = componentMax;
    } else if (value > int8_t(componentMax)) {
        component = 0;
    } else {
        component = uint8_t(value);
    }
}

// Only the low byte moves, so the delay stays in 0..255 and wraps there.
void stepDelay() {
    uint8_t low = uint8_t(uint8_t(scopeState.delayCount) + uint8_t(scopeState.adjustStep));
    scopeState.delayCount = uint16_t((scopeState.delayCount & 0xFF00) | low);
}

void switchStyle() {
    scopeState.nextRenderer =
        scopeState.nextRenderer == drawTraceBars ? drawTraceLines : drawTraceBars;
}

void handleKey(uint8_t ascii) {
    switch (ascii) {
    case keyEsc:
        exitScope(0, nullptr);
    case keyRed:
        stepComponent(scopeState.traceRed);
        showTraceColour();
        break;
    case keyGreen:
        stepComponent(scopeState.traceGreen);
        showTraceColour();
        break;
    case keyBlue:
        stepComponent(scopeState.traceBlue);
        showTraceColour();
        break;
    case keyStepUp:
        scopeState.adjustStep = 1;
        break;
    case keyStepDown:
        scopeState.adjustStep = -1;
        break;
    case keyPause:
    case keyPauseUpper:
        biosReadKey(); // whatever ends the pause is used up by it
        break;
    case keyDelay:
    case keyDelayUpper:
        stepDelay();
        showDelay();
        break;
    default:
        switchStyle();
        break;
    }
}

void endSweep() {
    scopeState.sampleCount = 0;
    waitRetraceStart();
    // The renderer that drew the old trace is the only one that sets exactly its pixels again.
    scopeState.previousRenderer(previousSweep, 0);
    scopeState.previousRenderer = scopeState.nextRenderer;
    scopeState.nextRenderer(currentSweep, scopeState.tracePaletteIndex);
    previousSweep = currentSweep;
}

} // namespace

void waitRetraceStart() {
    while (portIn(vgaStatusPort) & retraceBit) {
    }
    while (!(portIn(vgaStatusPort) & retraceBit)) {
    }
}

void waitOutsideRetrace() {
    while (portIn(vgaStatusPort) & retraceBit) {
    }
}

void scopeMain() {
    takeOverDosExits();

    // Without the mode nothing could be drawn, so end before the card or the font is touched.
    ModeSetResult mode = setVesaMode(scopeVesaMode);
    if (mode.failed) refuseVesaMode(mode);

    loadFont("digit.fnt"); // without it the readouts go to DOS output
    showTraceColour();
    soundStartup();
    if (dspReset()) exitScope(exitNoDsp, "No Sound Blaster DSP answered at port 220h.");
    speakerOn();
    takeSample(); // the first conversion after the reset is not trusted

    scopeState.sampleCount = 0;
    scopeState.nextRenderer = drawTraceLines;
    scopeState.previousRenderer = drawTraceLines;

    for (;;) {
        // Counted down after each wait, so 0 comes round as 65,536 waits.
        uint16_t waits = scopeState.delayCount;
        do {
            waitOutsideRetrace();
            --waits;
        } while (waits != 0);

        // The entry is found before the sample comes, so the count is read once and stepped in
        // place.
        uint16_t* entry = &currentSweep[scopeState.sampleCount];
        *entry = uint16_t(takeSample() + sampleRowOffset);
        ++scopeState.sampleCount;

        // The sample is stored first, so a key in the 800th pass acts before that sweep is drawn.
        if (biosKeyWaiting()) handleKey(uint8_t(biosReadKey()));

        if (scopeState.sampleCount >= sweepLength) endSweep();
    }
}
