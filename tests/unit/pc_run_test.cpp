// How runs end: returning, DOS terminate, and the budget that keeps a test from hanging.
#include "machine_test.h"
#include "platform/platform.h"

namespace {

// Checks the ways a run can end, by returning, by dosTerminate or by exceeding a budget, and how
// virtual time moves while it lasts. Platform calls advance the clock by fixed costs, and that is
// what brings budgets, the time observer and waiting keys into play; a loop that makes no platform
// call would not move it. Tests therefore poll a port to spend time and compare machine.now() with
// limits in nanoseconds.
class RunTest : public MachineTest {};

// With nothing to read, the DSP's status is 7Fh, and 7Fh & 80h is 0, so only a budget can end this
// loop.
void pollForever() {
    while (!(portIn(0x22E) & 0x80)) {
    }
}

TEST_F(RunTest, APollThatNeverEndsStopsWithAMessageSayingWhichLimit) {
    struct Case {
        pc::Nanoseconds time;
        uint64_t events;
        bool logging;
        const char* says;
    };
    // Each case leaves the other limit far away: 20 ms of 1 us reads is about 20000 reads, well
    // below 1000000000 events, and 5000 events pass long before 100 s. The last case shows that
    // counting and the last event's text do not depend on the log being enabled.
    for (Case c : {Case{pc::milliseconds(20), 1000000000, true, "virtual time budget"},
                   Case{pc::seconds(100), 5000, true, "event budget of 5000 events"},
                   Case{pc::seconds(100), 5000, false, "event budget of 5000 events"}}) {
        SCOPED_TRACE(c.says);
        pc::Machine m;
        m.setBudget(c.time, c.events);
        m.log().setEnabled(c.logging);
        pc::RunResult result = m.run(pollForever);
        EXPECT_EQ(result.end, pc::RunResult::End::BudgetExceeded);
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        EXPECT_NE(result.message.find("last event: PortIn 22E 7F"), std::string::npos)
            << result.message;
        // The call that crosses a limit may complete, hence the allowance of one port access here
        // and one event below.
        EXPECT_LE(m.now(), c.time + pc::microseconds(1));
        EXPECT_LE(m.eventCount(), c.events + 1);
        EXPECT_EQ(m.log().events().empty(), !c.logging);
    }
}

TEST_F(RunTest, TerminateEndsTheRunWithItsCodeAndReturningIsSeenAsSuch) {
    bool after = false;
    pc::RunResult result = machine.run([&] {
        dosTerminate(3);
        // Must not be reached: dosTerminate leaves the program without returning to it.
        after = true;
    });
    EXPECT_TRUE(result.terminated(3));
    EXPECT_FALSE(after);
    EXPECT_EQ(machine.log().ofKind(pc::EventKind::Terminate).at(0).a, 3u);
    EXPECT_EQ(pc::Machine::active(), nullptr);

    // The same machine can run again after a terminated run.
    result = machine.run([] {});
    EXPECT_EQ(result.end, pc::RunResult::End::Returned);
}

TEST_F(RunTest, EveryPlatformCallLetsItsTimePass) {
    uint16_t handle = 0, got = 0;
    uint8_t buffer[4];
    std::vector<pc::Nanoseconds> cost;
    runProgram([&] {
        auto step = [&](auto call) {
            pc::Nanoseconds before = machine.now();
            call();
            cost.push_back(machine.now() - before);
        };
        step([] { portIn(0x3DA); });
        step([] { portOut(0x80, 0); });
        step([] { videoStoreByte(0, 0); });
        step([] { farReadWord({0, 0}); });
        step([] { biosKeyWaiting(); });
        step([] { dosGetVector(0x0D); });
        step([&] { dosRead(handle, buffer, 4, got); });
    });
    // In nanoseconds: 1 us for a port access, 100 ns for a video store or far read, 10 us for a
    // BIOS or DOS service.
    EXPECT_EQ(cost, (std::vector<pc::Nanoseconds>{1000, 1000, 100, 100, 10000, 10000, 10000}));
}

TEST_F(RunTest, TimeObserverSeesEachPeriodAndCanFeedAKeyToAWaitingRead) {
    std::vector<pc::Nanoseconds> seen;
    machine.setTimeObserver(
        [&](pc::Nanoseconds now) {
            seen.push_back(now);
            // The polling loop ends just after 2.5 ms, having seen two observations; the other
            // three come during the wait, and the fifth ends it.
            if (seen.size() == 5) machine.keyboard().push(pc::Keyboard::esc);
        },
        pc::milliseconds(1));
    uint16_t key = 0;
    runProgram([&] {
        while (machine.now() < pc::microseconds(2500)) portIn(0x3DA);
        key = biosReadKey(); // nothing scheduled: only the observer can bring a key
    });
    EXPECT_EQ(key, pc::Keyboard::esc);
    ASSERT_EQ(seen.size(), 5u);
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_GE(seen[k], (k + 1) * pc::milliseconds(1));
        // An observation comes with the step that crosses its period, so it may be slightly late,
        // but lateness must not add up from one period to the next.
        EXPECT_LT(seen[k], (k + 1) * pc::milliseconds(1) + pc::microseconds(20));
    }
}

// The hook comes at each look at the keyboard and each turn of a wait for a key, after the
// observer's calls that the look brought, and costs no virtual time.
TEST_F(RunTest, KeyCheckHookFollowsEachLookAtTheKeyboardAndTakesNoTime) {
    std::vector<std::string> calls;
    int observations = 0;
    machine.setTimeObserver(
        [&](pc::Nanoseconds) {
            calls.push_back("observer");
            if (++observations == 3) machine.keyboard().push(pc::Keyboard::esc);
        },
        pc::milliseconds(1));
    machine.setKeyCheckHook([&] { calls.push_back("hook"); });
    std::vector<pc::Nanoseconds> times;
    runProgram([&] {
        while (machine.now() < pc::microseconds(995)) portIn(0x3DA);
        biosKeyWaiting(); // passes the first observation
        times.push_back(machine.now());
        biosKeyWaiting();
        times.push_back(machine.now());
        biosReadKey(); // two turns of the wait bring the key
    });
    // The first look gives observer and hook, the second only the hook, and each of the two
    // waiting turns observer and hook again.
    EXPECT_EQ(calls, (std::vector<std::string>{"observer", "hook", "hook", "observer", "hook",
                                               "observer", "hook"}));
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1] - times[0], 10000); // a service's cost, as without the hook
}

TEST(RunDeathTest, APlatformCallOutsideARunAbortsWithAMessage) {
    // The call aborts the whole process, so it is made in a death test's child process.
    EXPECT_DEATH(portIn(0x3DA), "outside pc::Machine::run");
}

} // namespace
