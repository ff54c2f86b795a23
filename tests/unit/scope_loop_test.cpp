// scopeMain on the virtual PC: the start-up, the sampling loop, the keys, the sweep end, the
// exit and the refusals.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "scope_fixture.h"

using pc::Event;
using pc::EventKind;
using pc::Keyboard;

namespace {

// Upper-case digits with no prefix and no padding, so 0x0D gives "D" and 0x4F02 gives "4F02"; the
// expected step lists are written in that form. The widest value, FFFFFFFF, takes nine of the
// sixteen bytes with its terminator.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", unsigned(v));
    return text;
}

// The start-up's steps as they show in the log; polls, far reads and window moves left out.
std::string startUpStep(const Event& e) {
    // An empty string marks an event that is no step, and the caller skips it. Among VBE calls
    // only the mode set 4F02h gets a name, and among port reads only 22Ah, so status polls of any
    // length cannot change the list of steps.
    switch (e.kind) {
    case EventKind::VbeCall:
        return e.a == 0x4F02 ? "set mode " + hex(e.b) : "";
    case EventKind::SetVideoMode:
        return "bios mode " + hex(e.a);
    case EventKind::DosOpen:
        return e.b ? "open failed" : "open";
    case EventKind::DosRead:
        return "read " + std::to_string(e.a);
    case EventKind::DosClose:
        return "close";
    case EventKind::PortOut:
        return "out " + hex(e.a) + " " + hex(e.b);
    case EventKind::PortIn:
        return e.a == 0x22A ? "in 22A" : "";
    case EventKind::GetVector:
        return "get vector " + hex(e.a);
    case EventKind::SetVector:
        return "set vector " + hex(e.a);
    case EventKind::KeyCheck:
        return "key check";
    case EventKind::KeyRead:
        return "key read";
    default:
        return "";
    }
}

// Both messages are compared with the whole of DOS standard output, so they carry the CR LF line
// ends that DOS text needs.
const std::string noVesaMessage = "VESA mode 103h (800 x 600, 256 colours) is not available.\r\n";
const std::string noDspMessage = "No Sound Blaster DSP answered at port 220h.\r\n";

// Covers ports 220h to 22Fh in both directions, so even a lone reset write or a status poll counts
// as touching the card.
bool touchesDsp(const Event& e) {
    return (e.kind == EventKind::PortIn || e.kind == EventKind::PortOut) && e.a >= 0x220 &&
           e.a < 0x230;
}

// Fields not named here keep the defaults of ScopeState. The tables rely on two of them: the step
// starts at +1 and the style starts with lines.
ScopeState stateWith(uint16_t delay, uint8_t r, uint8_t g, uint8_t b) {
    ScopeState s;
    s.delayCount = delay;
    s.traceRed = r;
    s.traceGreen = g;
    s.traceBlue = b;
    return s;
}

uint16_t k(char ascii) {
    return Keyboard::key(ascii);
}

// Joins the fresh machine and records of ScopeTest with a gtest parameter. Each alias of it gives
// its table a suite name of its own. A Case needs a name member for caseName.
template <typename Case>
class ScopeTable : public ScopeTest, public ::testing::WithParamInterface<Case> {};

// testName keeps letters and digits and capitalises each word, so "F1 (ASCII 0)" becomes F1ASCII0.
// Names within one table must still differ after that, because gtest refuses duplicates; two names
// that differ only in punctuation would clash.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return testName(info.param.name);
}

// Esc in the first pass keeps the run short. The log holds the whole run, the exit included, and
// the test cuts it at the first keyboard check.
TEST_F(ScopeTest, StartUpRunsItsStepsInOrderBeforeAnyKeyIsLookedAt) {
    useFont();
    pressInPass(1, escKey);
    ASSERT_TRUE(runScope().terminated(0));

    std::vector<std::string> steps;
    for (const Event& e : events()) {
        std::string step = startUpStep(e);
        if (step.empty()) continue;
        steps.push_back(step);
        // Pushed before the loop stops, so the check itself is the last step compared and nothing
        // of the exit path gets in.
        if (step == "key check") break;
    }
    // The list is compared whole, so an added, dropped or swapped step fails. The three reads are
    // the font's 8-byte header, its 255 glyph widths and then the glyph pixels, asked for as one
    // block of 32768 bytes.
    const std::vector<std::string> expected = {
        // DOS's break and critical-error exits taken over before the display is touched
        "set vector 23", "set vector 24", "set mode 4F", "open", "read 8", "read 255", "read 32768",
        "close",
        // the trace colour into palette entry 2
        "out 3C8 2", "out 3C9 3F", "out 3C9 3F", "out 3C9 3F",
        // sound start-up: reset, hook, speaker
        "out 226 1", "out 226 0", "in 22A", "get vector D", "set vector D", "out 22C D1",
        // the second reset and speaker on, then the discarded sample
        "out 226 1", "out 226 0", "in 22A", "out 22C D1", "out 22C 20", "in 22A",
        // the loop's first sample, then its first look at the keyboard
        "out 22C 20", "in 22A", "key check"};
    EXPECT_EQ(steps, expected);
}

// waits is wider than delayCount because a count of 0 stands for 65536 waits, which 16 bits cannot
// hold.
struct DelayCase {
    const char* name;
    uint16_t delayCount;
    size_t waits;
};
using DelayTest = ScopeTable<DelayCase>;
// gtest finds this overload through the argument's type and shows the case by its name in failure
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const DelayCase& c, std::ostream* os) {
    *os << c.name;
}

// Esc in pass 2 leaves three sample commands: entry 0 from the start-up, then passes 1 and 2. The
// stretch between entries 1 and 2 is one full turn of the loop with no start-up work in it, so the
// waits counted there are those of a single delay.
TEST_P(DelayTest, DelayCountIsTheNumberOfRetraceWaitsBeforeEachSample) {
    scopeState.delayCount = GetParam().delayCount;
    pressInPass(2, escKey);
    ASSERT_TRUE(runScope().terminated(0));
    std::vector<size_t> samples = sampleCommands();
    ASSERT_GE(samples.size(), 3u);
    EXPECT_EQ(retraceWaitsBetween(samples[1], samples[2]), GetParam().waits);
}

INSTANTIATE_TEST_SUITE_P(Scope, DelayTest,
                         ::testing::Values(DelayCase{"one", 1, 1}, DelayCase{"at 255", 255, 255},
                                           DelayCase{"zero means 65536", 0, 65536}),
                         caseName<DelayCase>);

// delay, the three colours and step are the values after the run, as the record holds them once
// Esc has ended the program. The keys are handled one per pass, so their order matters.
struct StepCase {
    const char* name;
    ScopeState before;
    std::vector<uint16_t> keys; // typed ahead, then Esc
    uint16_t delay;
    uint8_t red, green, blue;
    int8_t step;
};
using StepTest = ScopeTable<StepCase>;
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(StepTest, KeysStepColoursAndDelayWithTheChosenStep) {
    const StepCase& c = GetParam();
    scopeState = c.before;
    for (uint16_t key : c.keys) machine.keyboard().push(key);
    machine.keyboard().push(escKey);
    ASSERT_TRUE(runScope().terminated(0));
    EXPECT_EQ(scopeState.delayCount, c.delay);
    EXPECT_EQ(scopeState.traceRed, c.red);
    EXPECT_EQ(scopeState.traceGreen, c.green);
    EXPECT_EQ(scopeState.traceBlue, c.blue);
    EXPECT_EQ(scopeState.adjustStep, c.step);
    // The last three writes to the DAC data port are the red, green and blue of the latest palette
    // load. Comparing them proves that the colour reached the hardware and not just the record.
    // The size check keeps end() - 3 inside the vector.
    std::vector<uint8_t> dac = machine.log().writesTo(0x3C9);
    ASSERT_GE(dac.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(dac.end() - 3, dac.end()),
              (std::vector<uint8_t>{c.red, c.green, c.blue}));
}

// Colour components live in 0..63 and wrap at both ends: red 63 + 1 gives 0, green 0 - 1 gives 63.
// The delay wraps in 0..255 although its field has 16 bits, so 255 + 1 gives 0 and 0 - 1 gives
// 255. A "-" or "+" changes no value itself; it sets the step for the keys after it, which is why
// r before "-" still goes up.
INSTANTIATE_TEST_SUITE_P(
    Scope, StepTest,
    ::testing::ValuesIn(std::vector<StepCase>{
        {"d down from 1 reaches 0", stateWith(1, 63, 63, 63), {k('-'), k('d')}, 0, 63, 63, 63, -1},
        {"d down past 0 wraps to 255",
         stateWith(1, 63, 63, 63),
         {k('-'), k('d'), k('d')},
         255,
         63,
         63,
         63,
         -1},
        {"d up from 255 wraps to 0", stateWith(255, 63, 63, 63), {k('d')}, 0, 63, 63, 63, 1},
        {"D steps like d", stateWith(5, 63, 63, 63), {k('D')}, 6, 63, 63, 63, 1},
        {"each component wraps on its own",
         stateWith(1, 63, 0, 30),
         {k('r'), k('-'), k('g'), k('b')},
         1,
         0,
         63,
         29,
         -1},
        {"62 stepped up gives 63, the top, not 0",
         stateWith(1, 62, 62, 62),
         {k('r'), k('g'), k('b')},
         1,
         63,
         63,
         63,
         1},
        {"plus restores the upward step",
         stateWith(1, 10, 20, 30),
         {k('-'), k('+'), k('r'), k('g')},
         1,
         11,
         21,
         30,
         1},
    }),
    caseName<StepCase>);

// A key is handled after its pass's sample and before the wait for the next one. The d of pass 2
// therefore already governs the wait between samples 2 and 3, while the wait before it still has
// the old count of 1.
TEST_F(ScopeTest, AfterADelayKeyTheNextSampleWaitsTheNewCount) {
    pressInPass(1, Keyboard::key('-'));
    pressInPass(2, Keyboard::key('d')); // 1 -> 0, the longest delay
    pressInPass(3, escKey);
    ASSERT_TRUE(runScope().terminated(0));
    std::vector<size_t> samples = sampleCommands();
    ASSERT_GE(samples.size(), 4u);
    EXPECT_EQ(retraceWaitsBetween(samples[1], samples[2]), 1u);
    EXPECT_EQ(retraceWaitsBetween(samples[2], samples[3]), 65536u);
}

// expected is the drawing function chosen for the next trace, compared by its address. No sweep
// fills up in these short runs, so nothing is drawn and only the choice is tested.
struct StyleCase {
    const char* name;
    std::vector<uint16_t> keys; // typed ahead, then Esc
    TraceRenderer expected;
};
using StyleKeyTest = ScopeTable<StyleCase>;
void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(StyleKeyTest, EveryKeyOutsideTheTableSwitchesTheStyle) {
    for (uint16_t key : GetParam().keys) machine.keyboard().push(key);
    machine.keyboard().push(escKey);
    ASSERT_TRUE(runScope().terminated(0));
    EXPECT_EQ(scopeState.nextRenderer, GetParam().expected);
}

// Capital R, G and B are not colour keys and switch the style, whereas D and P work like d and p.
// Keys with ASCII code 0 switch too, and so does the all-zero key code of Ctrl-Break. A second
// switch returns to lines, the style at load.
INSTANTIATE_TEST_SUITE_P(
    Scope, StyleKeyTest,
    ::testing::ValuesIn(std::vector<StyleCase>{
        {"R", {k('R')}, drawTraceBars},
        {"G", {k('G')}, drawTraceBars},
        {"B", {k('B')}, drawTraceBars},
        {"Space", {Keyboard::space}, drawTraceBars},
        {"Enter", {Keyboard::enter}, drawTraceBars},
        {"cursor up (ASCII 0)", {Keyboard::cursorUp}, drawTraceBars},
        {"F1 (ASCII 0)", {Keyboard::f1}, drawTraceBars},
        {"Ctrl-Break (0000h)", {Keyboard::ctrlBreak}, drawTraceBars},
        {"x", {k('x')}, drawTraceBars},
        {"two switches", {k('R'), Keyboard::f1}, drawTraceLines},
        {"colour, step and delay keys", {k('r'), k('-'), k('d'), k('+')}, drawTraceLines},
    }),
    caseName<StyleCase>);

TEST_F(ScopeTest, TypedAheadKeysAreHandledOnePerSampleInOrder) {
    // "-" before "b" must be seen first, or blue would wrap to 0 instead of stepping down.
    for (char key : std::string("r-bg")) machine.keyboard().push(Keyboard::key(key));
    // Esc waits in the same queue and is reached in pass 5, after the four keys before it have
    // taken effect.
    machine.keyboard().push(escKey);
    ASSERT_TRUE(runScope().terminated(0));
    EXPECT_EQ(scopeState.traceRed, 0);
    EXPECT_EQ(scopeState.traceBlue, 62);
    EXPECT_EQ(scopeState.traceGreen, 62);

    // Each key read in its own pass: pass k follows the (k + 1)-th sample command.
    std::vector<uint16_t> read;
    // Number of sample commands seen before each key read. The first is 2, the start-up's sample
    // and that of pass 1, and each later key adds exactly one.
    std::vector<size_t> samplesBefore;
    size_t samples = 0;
    for (const Event& e : events()) {
        if (isSampleCommand(e)) ++samples;
        if (e.kind != EventKind::KeyRead) continue;
        read.push_back(uint16_t(e.b));
        samplesBefore.push_back(samples);
    }
    const std::vector<uint16_t> expected = {k('r'), k('-'), k('b'), k('g'), escKey};
    EXPECT_EQ(read, expected);
    EXPECT_EQ(samplesBefore, (std::vector<size_t>{2, 3, 4, 5, 6}));
}

// keys[0] starts the pause and keys[1] ends it. The final red tells what happened to the rest: it
// stays 63 if the only r was the ending key, and becomes 0 (63 + 1 wraps) if an r after the pause
// was obeyed.
struct PauseCase {
    const char* name;
    std::vector<uint16_t> keys; // typed ahead, then Esc
    uint8_t red;
};
using PauseTest = ScopeTable<PauseCase>;
void PrintTo(const PauseCase& c, std::ostream* os) {
    *os << c.name;
}

// With the ending key already waiting the pause takes no time: it is read at once, without a
// keyboard check or a sample in between.
TEST_P(PauseTest, TheKeyThatEndsAPauseIsDiscarded) {
    for (uint16_t key : GetParam().keys) machine.keyboard().push(key);
    machine.keyboard().push(escKey);
    ASSERT_TRUE(runScope().terminated(0));
    EXPECT_EQ(scopeState.traceRed, GetParam().red);
    EXPECT_EQ(scopeState.nextRenderer, drawTraceLines);

    // Finds the read of the pausing key. The event right after it must be the read of the ending
    // key, and the assertion keeps that index inside the log.
    size_t pause = 0;
    while (pause < events().size() && events()[pause].kind != EventKind::KeyRead) ++pause;
    ASSERT_LT(pause + 1, events().size());
    EXPECT_EQ(events()[pause + 1].kind, EventKind::KeyRead);
    EXPECT_EQ(events()[pause + 1].b, GetParam().keys[1]);
}

// In the Esc cases the r behind it must still act, which it could not do if that Esc had ended the
// program. The last Esc, pushed by the test, is the one that ends it.
INSTANTIATE_TEST_SUITE_P(
    Scope, PauseTest,
    ::testing::ValuesIn(std::vector<PauseCase>{
        {"r ends the pause and leaves the colour", {k('p'), k('r')}, 63},
        {"Esc ends the pause and sampling goes on", {k('p'), escKey, k('r')}, 0},
        {"P pauses like p", {k('P'), escKey, k('r')}, 0},
    }),
    caseName<PauseCase>);

// The x comes by the virtual clock because no samples are taken during a pause, so a press tied to
// a sample number could never arrive to end it.
TEST_F(ScopeTest, APauseHoldsSamplingUntilAKeyComes) {
    const pc::Nanoseconds resumeAt = pc::seconds(3);
    pressInPass(5, Keyboard::key('p'));
    machine.keyboard().pressAt(resumeAt, Keyboard::key('x'));
    pressInPass(6, escKey);
    ASSERT_TRUE(runScope().terminated(0));

    std::vector<Event> reads = machine.log().ofKind(EventKind::KeyRead);
    // The p, the x that ends the pause, and Esc. A fourth read would mean that the pause had
    // swallowed or repeated a key.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[1].b, Keyboard::key('x'));
    EXPECT_GE(reads[1].time, resumeAt);
    std::vector<size_t> samples = sampleCommands();
    // Seven commands: the start-up's and passes 1 to 6, so that entry k belongs to pass k.
    ASSERT_GE(samples.size(), 7u);
    // Pass 5's sample came before the pause, pass 6's only after it.
    EXPECT_LT(events()[samples[5]].time, reads[0].time);
    EXPECT_GT(events()[samples[6]].time, reads[1].time);
    EXPECT_EQ(scopeState.nextRenderer, drawTraceLines); // the x did not switch the style
    EXPECT_EQ(scopeState.sampleCount, 6);               // the sweep goes on where it stopped
}

// Pacing counts on one INT 16h 01h per sample: with or without a key waiting, across sweep
// ends, and none while a pause waits for its key.
TEST_F(ScopeTest, EverySampleIsFollowedByExactlyOneKeyboardCheck) {
    // The presses cover typed-ahead keys in passes 1 to 3, a pause in pass 5, a key in the last
    // pass of the first sweep (800) and one in the first pass of the third (1601).
    const pc::Nanoseconds resumeAt = pc::seconds(3);
    for (char key : std::string("+-+")) machine.keyboard().push(k(key));
    pressInPass(5, k('p'));
    machine.keyboard().pressAt(resumeAt, k('x'));
    pressInPass(800, Keyboard::space);
    pressInPass(1601, k('-'));
    // 2403 is 3 * 800 + 3, so the run goes three passes beyond the third sweep end and checks that
    // the loop keeps its rhythm after it.
    const uint64_t passes = 2403; // three sweeps drawn
    pressInPass(passes, escKey);
    ASSERT_TRUE(runScope().terminated(0));

    std::vector<size_t> samples = sampleCommands();
    ASSERT_EQ(samples.size(), passes + 1);
    // The end of the log closes the last pass as the next sample command closes the others. A
    // keyboard check made on the way out would thus be counted too, and fail the test.
    samples.push_back(events().size());
    // A check in the pause would count in pass 5.
    std::vector<size_t> wrongPasses; // entry 0, the start-up's sample, has no check after it
    size_t found = 0;
    for (size_t pass = 0; pass <= passes; ++pass) {
        size_t checks = 0;
        for (size_t i = samples[pass]; i < samples[pass + 1]; ++i) {
            if (events()[i].kind != EventKind::KeyCheck) continue;
            ++checks;
            // Adds 1 for a check that found a key waiting, so the sum is the number of keys
            // announced by a check.
            found += events()[i].b;
        }
        if (checks != (pass == 0 ? 0u : 1u)) wrongPasses.push_back(pass);
    }
    // Compared as a list so that a failure names the passes that broke the rule.
    EXPECT_EQ(wrongPasses, std::vector<size_t>{});
    EXPECT_EQ(found, 7u); // every key but the one that ended the pause

    std::vector<Event> reads = machine.log().ofKind(EventKind::KeyRead);
    // Eight keys: "+-+", p, x, Space, "-" and Esc. The x is entry 4, and it is the one read
    // without a check, which is why found stops at 7.
    ASSERT_EQ(reads.size(), 8u);
    EXPECT_EQ(reads[4].b, k('x'));
    EXPECT_GE(reads[4].time, resumeAt); // the pause did wait
}

// A constant 7Fh puts the trace on row 299, one above the axis. Lines draw it across all 800
// columns; bars cover rows 299 and 300 in columns 0..798 and leave column 799 alone.
struct Press {
    uint64_t pass;
    uint16_t key;
};
// bars is the style expected in the first picture, after every press up to the end of that sweep
// has been counted.
struct SweepStyleCase {
    const char* name;
    std::vector<Press> presses;
    bool bars;
};
using SweepStyleTest = ScopeTable<SweepStyleCase>;
void PrintTo(const SweepStyleCase& c, std::ostream* os) {
    *os << c.name;
}

// The picture of pass 800 is taken while the sample of pass 801 converts, so Esc must not come
// before that sample; pass 802 also leaves pass 801 free for a press. Column 799 tells the styles
// apart on the trace row, and row 300 tells whether bars cover the axis.
TEST_P(SweepStyleTest, OnlyTheStyleChosenWhenTheSweepEndsCounts) {
    feedConstant(0x7F, {800});
    for (const Press& p : GetParam().presses) pressInPass(p.pass, p.key);
    pressInPass(802, escKey);
    ASSERT_TRUE(runScope().terminated(0));
    ASSERT_EQ(shots.count(800), 1u);
    const pc::Screenshot& shot = shots[800];
    bool bars = GetParam().bars;
    EXPECT_EQ(shot.at(0, 299), 2);
    EXPECT_EQ(shot.at(400, 299), 2);
    EXPECT_EQ(shot.at(799, 299), bars ? 0 : 2);
    EXPECT_EQ(shot.at(400, 300), bars ? 2 : 15);
    EXPECT_EQ(shot.at(799, 300), 15); // the first erase's axis
}

// The sweep is drawn after the key of pass 800 has been handled and before the sample of pass 801.
// A press in pass 800 therefore still counts for this picture, and one in pass 801 is too late for
// it.
INSTANTIATE_TEST_SUITE_P(
    Scope, SweepStyleTest,
    ::testing::ValuesIn(std::vector<SweepStyleCase>{
        {"switch in the pass of the 800th sample", {{800, Keyboard::space}}, true},
        {"switch in the pass after it", {{801, Keyboard::space}}, false},
        {"one switch early in the sweep", {{10, Keyboard::key('R')}}, true},
        {"two switches in one sweep", {{10, Keyboard::space}, {20, Keyboard::space}}, false},
    }),
    caseName<SweepStyleCase>);

// The old sweep must be erased in the style it was drawn with, not the one just chosen. At load
// the previous sweep is all zero and its style is lines, so the first erase uses lines even though
// Space has already asked for bars.
TEST_F(ScopeTest, FirstSweepEndErasesTheZeroSweepWithLinesAtTheStartOfARetrace) {
    feedConstant(0x7F, {800});
    pressInPass(1, Keyboard::space); // bars for the first trace
    pressInPass(801, escKey);
    machine.log().setLogVideoStores(true);
    ASSERT_TRUE(runScope().terminated(0));

    std::vector<size_t> samples = sampleCommands();
    ASSERT_GE(samples.size(), 802u);
    // Entry 800 is the sample of pass 800 and entry 801 that of pass 801, so the whole redraw lies
    // between them. The search stops at the first byte stored, and the assertion fails if there
    // was none.
    size_t first = samples[800];
    while (first < samples[801] && events()[first].kind != EventKind::VideoStore) ++first;
    ASSERT_LT(first, samples[801]);

    // The redraw starts at the beginning of a retrace: the last status reads before it saw the
    // display drawing, then retrace.
    std::vector<uint8_t> status;
    // Bit 3 of the status port 3DAh is set during vertical retrace; the other bits are masked
    // away. The last two values must be 0 and then 8, which is the moment a retrace begins and not
    // some point inside one.
    for (size_t i = samples[800]; i < first; ++i) {
        if (events()[i].kind == EventKind::PortIn && events()[i].a == 0x3DA) {
            status.push_back(uint8_t(events()[i].b & 0x08));
        }
    }
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status[status.size() - 2], 0);
    EXPECT_EQ(status.back(), 0x08);
    EXPECT_TRUE(machine.vga().inRetrace(events()[first].time));

    // The all-zero sweep drawn with lines in 0: row 0 across the screen, then the axis in 15.
    std::set<uint32_t> rowZero;
    // Starts at the first store and is declared outside the loop on purpose: it stops on the first
    // store that is not 0, which must be the axis. Should no such store exist, it ends on the next
    // sample command, whose 20h cannot pass for 15.
    size_t i = first;
    for (; i < samples[801]; ++i) {
        const Event& e = events()[i];
        if (e.kind != EventKind::VideoStore) continue;
        if (e.b != 0) break;
        rowZero.insert(e.a);
    }
    // A set ignores pixels stored twice. 800 different addresses with 799 as the highest can only
    // be 0 to 799, which is row 0 at 800 bytes a line.
    EXPECT_EQ(rowZero.size(), 800u);
    EXPECT_EQ(*rowZero.rbegin(), 799u);
    EXPECT_EQ(events()[i].b, 15u);

    const pc::Screenshot& shot = shots[800];
    EXPECT_EQ(shot.at(799, 300), 15); // bars never reach column 799
    EXPECT_EQ(shot.at(400, 300), 2);
    EXPECT_EQ(shot.at(400, 299), 2);
    // Once drawn, the sweep becomes the previous one, ready to be erased next time: 7Fh is 127,
    // and 127 + 172 is row 299.
    EXPECT_EQ(previousSweep[0], 299);
    EXPECT_EQ(previousSweep[799], 299);
}

// Esc arrives in the very pass that completes the sweep. It must win over the redraw that is due,
// so the buffer is full but video memory stays untouched from the first loop sample to the end.
TEST_F(ScopeTest, EscEndsWithoutDrawingAndShutsTheSoundDownBeforeTextMode) {
    feedConstant(0x40);
    pressInPass(800, escKey);
    machine.log().setLogVideoStores(true);
    pc::RunResult result = runScope();
    ASSERT_TRUE(result.terminated(0)) << result.message;

    std::vector<size_t> samples = sampleCommands();
    ASSERT_EQ(samples.size(), 801u);
    for (size_t i = samples[1]; i < events().size(); ++i) {
        ASSERT_NE(events()[i].kind, EventKind::VideoStore) << "drawn after sampling began";
    }
    EXPECT_EQ(currentSweep[799], 0x40 + 172); // the sweep was filled, just not drawn

    // Only the last sample command and the steps of the exit are collected. DSP command D3h turns
    // the speaker off; the IRQ 5 vector goes back and the interrupt mask is written before the
    // text mode is set and the program ends.
    std::vector<std::string> tail;
    for (size_t i = samples.back(); i < events().size(); ++i) {
        const Event& e = events()[i];
        if (e.kind == EventKind::PortOut && e.a == 0x22C) tail.push_back("dsp " + hex(e.b));
        if (e.kind == EventKind::SetVector) tail.push_back("set vector " + hex(e.a));
        if (e.kind == EventKind::PortOut && e.a == 0x21) tail.push_back("mask");
        if (e.kind == EventKind::SetVideoMode) tail.push_back("bios mode " + hex(e.a));
        if (e.kind == EventKind::Terminate) tail.push_back("terminate " + hex(e.a));
    }
    const std::vector<std::string> expected = {"dsp 20", "dsp D3",      "set vector D",
                                               "mask",   "bios mode 3", "terminate 0"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(machine.vector(0x0D).segment, originalIrq5Vector.segment);
    EXPECT_EQ(machine.vector(0x0D).offset, originalIrq5Vector.offset);
    // Bit 5 of the mask is IRQ 5, whose vector is 0Dh; set means the line is masked again.
    EXPECT_TRUE(machine.pic().mask() & 0x20);
    EXPECT_TRUE(machine.vbe().textMode());
    EXPECT_FALSE(machine.dsp().speakerOn());
}

// The font is loaded and takes the readouts before the card is looked for. The message must
// nevertheless appear in DOS output, and standard output must hold nothing else.
TEST_F(ScopeTest, NoCardEndsWithCodeTwoAfterTheExitPath) {
    useFont(); // the message must not go through the font
    machine.dsp().setPresent(false);
    pc::RunResult result = runScope();
    ASSERT_TRUE(result.terminated(2)) << result.message;

    EXPECT_EQ(machine.dos().standardOutput(), noDspMessage);
    EXPECT_TRUE(machine.vbe().textMode());
    EXPECT_EQ(machine.vector(0x0D).segment, originalIrq5Vector.segment);
    EXPECT_EQ(machine.vector(0x0D).offset, originalIrq5Vector.offset);
    EXPECT_TRUE(machine.pic().mask() & 0x20);
    EXPECT_TRUE(machine.log().ofKind(EventKind::KeyCheck).empty());

    // Text mode comes back before the message is written, and the vector before text mode.
    size_t vectorBack = 0, textMode = 0, firstChar = 0;
    for (size_t i = 0; i < events().size(); ++i) {
        const Event& e = events()[i];
        if (e.kind == EventKind::SetVector) vectorBack = i;
        if (e.kind == EventKind::SetVideoMode && e.a == 3) textMode = i;
        if (e.kind == EventKind::DosWriteChar && firstChar == 0) firstChar = i;
    }
    EXPECT_LT(vectorBack, textMode);
    EXPECT_LT(textMode, firstChar);
}

// Without the font, the colour readout has gone to DOS without a line end by the time the card is
// looked for. The exit has to end that line first, or the message would be glued to the digits.
TEST_F(ScopeTest, WithoutFontOrCardTheMessageStartsOnALineOfItsOwn) {
    machine.dsp().setPresent(false);
    ASSERT_TRUE(runScope().terminated(2));
    // The readout as DOS output gives it, its line ended, then the message.
    EXPECT_EQ(machine.dos().standardOutput(), "63:63:63\r\n" + noDspMessage);
}

// arrange sets up the disturbance before the program runs. font chooses where the readouts go:
// without it they are DOS output, where DOS looks for a break.
struct DosExitCase {
    const char* name;
    bool font;
    std::function<void(pc::Machine&)> arrange;
    std::string output;
};
using DosExitTest = ScopeTable<DosExitCase>;
void PrintTo(const DosExitCase& c, std::ostream* os) {
    *os << c.name;
}

// Esc comes in pass 3, so exit code 0 shows that the program outlived the disturbance and left by
// its own path. Had DOS ended it instead, the vector, the mask and the text mode would not have
// been put back, which the last checks would show.
TEST_P(DosExitTest, BreaksAndDiskErrorsNeverEndItBehindItsBack) {
    const DosExitCase& c = GetParam();
    if (c.font) useFont();
    c.arrange(machine);
    pressInPass(3, escKey);
    pc::RunResult result = runScope();
    ASSERT_TRUE(result.terminated(0)) << result.message;
    EXPECT_EQ(machine.dos().standardOutput(), c.output);
    EXPECT_EQ(machine.vector(0x0D).segment, originalIrq5Vector.segment);
    EXPECT_EQ(machine.vector(0x0D).offset, originalIrq5Vector.offset);
    EXPECT_TRUE(machine.pic().mask() & 0x20);
    EXPECT_TRUE(machine.vbe().textMode());
}

// DOS prints ^C and a line end when it notices the break, just before the readout it was asked to
// print. In the two disk cases the font file exists but cannot be loaded, so the readout falls
// back to DOS output.
INSTANTIATE_TEST_SUITE_P(
    Scope, DosExitTest,
    ::testing::ValuesIn(std::vector<DosExitCase>{
        {"Ctrl-Break while a readout goes to DOS", false,
         [](pc::Machine& m) { m.dos().pressBreak(); }, "^C\r\n63:63:63"},
        {"Ctrl-C typed behind a colour key", false,
         [](pc::Machine& m) {
             // The second answer is that of pass 1. With both keys waiting there, r is handled
             // first, and its readout is the output during which DOS finds the Ctrl-C.
             m.keyboard().pressAfterSample(2, Keyboard::key('r'));
             m.keyboard().pressAfterSample(2, Keyboard::ctrlC);
         },
         "63:63:63^C\r\n0:63:63"},
        {"disk error opening the font", true,
         [](pc::Machine& m) { m.dos().raiseCriticalError(pc::Dos::DiskCall::Open); }, "63:63:63"},
        {"disk error reading the font", true,
         [](pc::Machine& m) { m.dos().raiseCriticalError(pc::Dos::DiskCall::Read); }, "63:63:63"},
    }),
    caseName<DosExitCase>);

TEST_F(ScopeTest, WithTheFontCtrlCIsAKeyLikeAnyOther) {
    useFont(); // nothing goes to DOS output, so DOS never looks for the break
    machine.keyboard().push(Keyboard::ctrlC);
    machine.keyboard().push(escKey);
    ASSERT_TRUE(runScope().terminated(0));
    // Ctrl-C is in no key table, so it switches the style as an ordinary key does.
    EXPECT_EQ(scopeState.nextRenderer, drawTraceBars);
}

TEST_F(ScopeTest, RetraceStartEnteredInARetraceLetsItRunOutFirst) {
    // The virtual clock starts inside the first frame's retrace.
    ASSERT_TRUE(machine.vga().inRetrace(machine.now()));
    machine.run(waitRetraceStart);
    EXPECT_GE(machine.now(), machine.vga().framePeriod());
    EXPECT_TRUE(machine.vga().inRetrace(machine.now()));
    // Frames count from the start of a retrace, so the remainder is the time since this one began.
    // The two microseconds leave room for the polling that notices it.
    EXPECT_LT(machine.now() % machine.vga().framePeriod(), pc::microseconds(2));
}

TEST_F(ScopeTest, ACardThatDiesWhileRunningGivesMidScaleAndEscStillEnds) {
    feedConstant(0x10);                     // row 188 while the card answers
    machine.dsp().dieAfterSamples(1 + 400); // the start-up's sample and 400 in the loop
    // Esc is timed by the clock, as a dead card gives no more answers by which to place a press in
    // a pass.
    machine.keyboard().pressAt(pc::seconds(1), escKey);
    pc::RunResult result = runScope();
    ASSERT_TRUE(result.terminated(0)) << result.message;

    uint16_t filled = scopeState.sampleCount;
    // At least eleven columns must come from the dead card, and the buffer must not have started
    // over, or the columns below would no longer show which sample filled them.
    ASSERT_GT(filled, 410) << "too few samples after the card died to tell";
    ASSERT_LT(filled, 800) << "the sweep wrapped; the test's timing needs a look";
    // 10h is 16, and 16 + 172 is row 188. A card that no longer answers counts as 80h, the middle
    // of the scale: 128 + 172 is row 300, the axis.
    for (uint16_t x = 0; x < 400; ++x) ASSERT_EQ(currentSweep[x], 188) << x;
    for (uint16_t x = 400; x < filled; ++x) ASSERT_EQ(currentSweep[x], 300) << x;
}

// textModeSet tells whether the refusal must set a BIOS mode. If the mode is ruled out before any
// mode set, the screen is still in text mode and is left alone; once a set has been tried, text
// mode has to be restored.
struct NoVesaCase {
    const char* name;
    std::function<void(pc::Vbe&)> configure;
    bool textModeSet;
};
using NoVesaTest = ScopeTable<NoVesaCase>;
void PrintTo(const NoVesaCase& c, std::ostream* os) {
    *os << c.name;
}

// The font folder is in place, so an absent DosOpen means that the program stopped earlier and not
// that there was nothing to open. No vector is read and no port of the card is touched either, so
// there is nothing to undo there.
TEST_P(NoVesaTest, WithoutVesaMode103hItEndsWithCodeOneBeforeTouchingCardOrFont) {
    useFont();
    GetParam().configure(machine.vbe());
    pc::RunResult result = runScope();
    ASSERT_TRUE(result.terminated(1)) << result.message;

    EXPECT_EQ(machine.dos().standardOutput(), noVesaMessage);
    EXPECT_TRUE(machine.vbe().textMode());
    EXPECT_EQ(machine.log().ofKind(EventKind::SetVideoMode).size(),
              GetParam().textModeSet ? 1u : 0u);
    EXPECT_TRUE(machine.log().ofKind(EventKind::DosOpen).empty());
    EXPECT_TRUE(machine.log().ofKind(EventKind::GetVector).empty());
    for (const Event& e : events()) ASSERT_FALSE(touchesDsp(e)) << pc::describe(e);
}

INSTANTIATE_TEST_SUITE_P(Scope, NoVesaTest,
                         ::testing::ValuesIn(std::vector<NoVesaCase>{
                             {"no VBE", [](pc::Vbe& v) { v.setPresent(false); }, false},
                             {"mode not listed",
                              [](pc::Vbe& v) {
                                  // The BIOS answers and lists a mode, just not 103h, so the
                                  // refusal has to come from looking through the list.
                                  pc::VbeMode other;
                                  other.number = 0x101;
                                  v.setModes({other});
                              },
                              false},
                             {"mode set fails", [](pc::Vbe& v) { v.failFunction(2); }, true},
                             {"mode of 16 bits per pixel",
                              [](pc::Vbe& v) {
                                  // The mode keeps its default number and is accepted by the mode
                                  // set, but its depth is wrong. 1600 bytes a line are 800 pixels
                                  // of two bytes each, so the picture code, which stores one byte
                                  // per pixel, could not use it.
                                  pc::VbeMode deep;
                                  deep.bitsPerPixel = 16;
                                  deep.bytesPerScanLine = 1600;
                                  v.setModes({deep});
                              },
                              true},
                         }),
                         caseName<NoVesaCase>);

} // namespace
