// Held reads: with the log off, the machine answers the repeats of a poll itself. Every run must
// read the same bytes at the same times, count the same events and leave the same screen as
// with the log on, where every read goes to its device.
#include <string>
#include <vector>

#include "machine_test.h"
#include "platform/platform.h"
#include "scope/scope.h"

namespace {

struct Read {
    uint8_t value;
    pc::Nanoseconds at;
    bool key = false; // a key read, not a port's
    bool operator==(const Read&) const = default;
};

// What one run shows of itself: the reads a program noted, how it ended, the clock, the count.
struct Outcome {
    std::vector<Read> reads;
    std::string end;
    pc::Nanoseconds now = 0;
    uint64_t events = 0;
    uint64_t samples = 0;
    std::vector<pc::Nanoseconds> observed;
    pc::Screenshot screen;
};

void expectSame(const Outcome& held, const Outcome& logged) {
    EXPECT_EQ(held.end, logged.end);
    EXPECT_EQ(held.now, logged.now);
    EXPECT_EQ(held.events, logged.events);
    EXPECT_EQ(held.samples, logged.samples);
    EXPECT_EQ(held.observed, logged.observed);
    ASSERT_EQ(held.reads.size(), logged.reads.size());
    for (size_t i = 0; i < held.reads.size(); ++i) {
        ASSERT_EQ(held.reads[i], logged.reads[i]) << "read " << i;
    }
    EXPECT_TRUE(held.screen.index == logged.screen.index) << "the screens differ";
}

// A poll's case: how the machine is set up, what the observer does, what the program polls.
struct PollCase {
    const char* name;
    std::function<void(pc::Machine&)> setUp;
    std::function<void(pc::Machine&, pc::Nanoseconds)> observe; // every millisecond, or none
    std::function<void(pc::Machine&, std::vector<Read>&)> program;
};

Outcome runPoll(const PollCase& c, bool logging) {
    pc::Machine m;
    m.log().setEnabled(logging);
    m.setBudget(pc::seconds(1), 200000);
    if (c.setUp) c.setUp(m);
    Outcome out;
    if (c.observe) {
        m.setTimeObserver(
            [&](pc::Nanoseconds now) {
                out.observed.push_back(now);
                c.observe(m, now);
            },
            pc::milliseconds(1));
    }
    pc::RunResult result = m.run([&] { c.program(m, out.reads); });
    out.end = result.message;
    out.now = m.now();
    out.events = m.eventCount();
    if (logging) {
        // Here every read went to its device and into the log.
        std::vector<Read> logged, noted;
        for (const pc::Event& e : m.log().ofKind(pc::EventKind::PortIn))
            logged.push_back({uint8_t(e.b), e.time});
        // The read that went past the budget was never answered.
        if (result.end == pc::RunResult::End::BudgetExceeded) logged.pop_back();
        for (const Read& r : out.reads)
            if (!r.key) noted.push_back(r);
        EXPECT_TRUE(logged == noted);
    }
    return out;
}

// Reads `port` `count` times, noting each byte and the time it was read at.
void poll(uint16_t port, int count, std::vector<Read>& reads) {
    for (int i = 0; i < count; ++i) {
        uint8_t value = portIn(port);
        reads.push_back({value, pc::Machine::active()->now() - pc::portAccessCost});
    }
}

TEST(HeldReads, APollReadsWhatItsDeviceWouldHaveAnswered) {
    const std::vector<PollCase> cases = {
        {"retrace edges", nullptr, nullptr,
         [](pc::Machine&, std::vector<Read>& r) { poll(0x3DA, 40000, r); }},
        {"a conversion and the busy write status",
         [](pc::Machine& m) { m.dsp().setConversionTime(pc::microseconds(30)); }, nullptr,
         [](pc::Machine&, std::vector<Read>& r) {
             for (int sample = 0; sample < 50; ++sample) {
                 poll(0x22C, 3, r);
                 portOut(0x22C, 0x20);
                 poll(0x22C, 3, r);
                 poll(0x22E, 40, r);
                 poll(0x22A, 2, r);
             }
         }},
        {"the reset's answer and the DAC", nullptr, nullptr,
         [](pc::Machine&, std::vector<Read>& r) {
             portOut(0x226, 1);
             portOut(0x226, 0);
             poll(0x22E, 30, r);
             poll(0x22A, 2, r);
             portOut(0x3C7, 5);
             poll(0x3C9, 6, r);
             poll(0x3C7, 3, r);
         }},
        {"a card that dies", [](pc::Machine& m) { m.dsp().dieAfterSamples(3); }, nullptr,
         [](pc::Machine&, std::vector<Read>& r) {
             for (int sample = 0; sample < 5; ++sample) {
                 portOut(0x22C, 0x20);
                 poll(0x22E, 10, r);
                 poll(0x22A, 2, r);
                 poll(0x22C, 3, r);
             }
         }},
        {"the program changes a device between two reads", nullptr, nullptr,
         [](pc::Machine& m, std::vector<Read>& r) {
             poll(0x3DA, 10, r);
             m.vga().setRetraceLength(pc::microseconds(5));
             poll(0x3DA, 100, r);
             m.vga().setFrameRate(1000);
             poll(0x3DA, 3000, r);
         }},
        {"a key comes due in the middle of a poll",
         [](pc::Machine& m) { m.keyboard().pressAt(pc::microseconds(50), 'a'); }, nullptr,
         [](pc::Machine& m, std::vector<Read>& r) {
             poll(0x3DA, 100, r);
             m.keyboard().pressAt(m.now() + pc::microseconds(20), 'c');
             poll(0x3DA, 100, r);
             m.keyboard().push('b'); // after the timed keys, which came first
             for (int i = 0; i < 3; ++i) r.push_back({uint8_t(biosReadKey()), 0, true});
         }},
        {"the observer changes the retrace", nullptr,
         [](pc::Machine& m, pc::Nanoseconds now) {
             m.vga().setRetraceLength(now % 2000000 ? pc::microseconds(100) : pc::milliseconds(5));
         },
         [](pc::Machine&, std::vector<Read>& r) { poll(0x3DA, 30000, r); }},
        {"an interrupt in the middle of a poll", nullptr, nullptr,
         [](pc::Machine& m, std::vector<Read>& r) {
             static std::vector<Read>* noted = nullptr;
             noted = &r;
             dosSetVector(0x0D, interruptEntryAddress([] {
                              poll(0x22E, 1, *noted);
                              portOut(0x20, 0x20);
                          }));
             portOut(0x21, 0xD8); // IRQ 5 unmasked
             poll(0x3DA, 5, r);
             m.raiseIrq(5);
             poll(0x3DA, 5, r);
             portOut(0x22C, 0xF2);
             poll(0x3DA, 5, r);
         }},
        {"a poll that runs into the event budget",
         [](pc::Machine& m) { m.setBudget(pc::seconds(1), 5000); }, nullptr,
         [](pc::Machine&, std::vector<Read>& r) { poll(0x3DA, 10000, r); }},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome held = runPoll(c, false);
        Outcome logged = runPoll(c, true);
        expectSame(held, logged);
        EXPECT_GT(held.reads.size(), 10u);
    }
}

// The whole oscilloscope as the live editions set the machine up, with keys from a script, at
// times and from the observer, which also sees the clock.
Outcome runScope(bool logging, pc::Nanoseconds conversion) {
    resetSystemRecords();
    pc::Machine m;
    m.log().setEnabled(logging);
    m.dsp().setConversionTime(conversion);
    m.vga().setFrameRate(60);
    m.dsp().setInput([](uint64_t n, pc::Nanoseconds) { return uint8_t(128 + (n * 7 % 97)); });
    m.keyboard().pressAfterSample(900, pc::Keyboard::key('d'));
    m.keyboard().pressAt(pc::milliseconds(75), pc::Keyboard::key('s'));
    m.keyboard().pressAfterSample(1700, pc::Keyboard::key('+'));
    m.keyboard().pressAfterSample(2600, pc::Keyboard::esc);
    Outcome out;
    m.setTimeObserver(
        [&](pc::Nanoseconds now) {
            out.observed.push_back(now);
            if (out.observed.size() == 40) m.keyboard().push(pc::Keyboard::key('r'));
        },
        pc::milliseconds(1));
    pc::RunResult result = m.run([] { scopeMain(); });
    out.end = std::to_string(int(result.end)) + " " + std::to_string(result.returnCode);
    out.now = m.now();
    out.events = m.eventCount();
    out.samples = m.dsp().samplesTaken();
    out.screen = m.screenshot();
    return out;
}

TEST(HeldReads, TheOscilloscopeRunsAsWithEveryReadLogged) {
    for (pc::Nanoseconds conversion : {pc::Dsp::conversionTime, pc::microseconds(30)}) {
        SCOPED_TRACE(conversion);
        Outcome held = runScope(false, conversion);
        Outcome logged = runScope(true, conversion);
        expectSame(held, logged);
        EXPECT_EQ(held.end, "1 0");
        EXPECT_GE(held.samples, 2600u);
    }
}

} // namespace
