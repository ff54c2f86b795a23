// Pacing: virtual time kept to the wall clock, and time the host lost given up.
#include <gtest/gtest.h>

#include <optional>

#include "live/instrument.h"
#include "live/pacing.h"

namespace {

using namespace std::chrono_literals;
using live::WallClock;

TEST(Pacer, WaitsWhileAheadAndGivesUpTimeLostInAStall) {
    live::Pacer pacer;
    WallClock::time_point start{};
    EXPECT_EQ(pacer.wait(0, start + 1s), WallClock::duration::zero()); // the start
    EXPECT_EQ(pacer.wait(pc::milliseconds(10), start + 1s + 4ms), 6ms);
    // A little behind: caught up by running on.
    EXPECT_EQ(pacer.wait(pc::milliseconds(20), start + 1s + 50ms), WallClock::duration::zero());
    EXPECT_EQ(pacer.wait(pc::milliseconds(60), start + 1s + 55ms), 5ms);
    // Half a second stalled: the virtual clock goes on from where the wall clock is now.
    EXPECT_EQ(pacer.wait(pc::milliseconds(61), start + 1s + 561ms), WallClock::duration::zero());
    EXPECT_EQ(pacer.wait(pc::milliseconds(71), start + 1s + 565ms), 6ms);
}

// Virtual time runs a frame ahead before the thread sleeps, then sleeps all of its lead away.
TEST(Pacer, SleepsOnlyOnceAFrameAhead) {
    live::Pacer pacer;
    WallClock::time_point start{};
    EXPECT_EQ(pacer.sleepFor(0, start), WallClock::duration::zero());
    EXPECT_EQ(pacer.sleepFor(pc::milliseconds(16), start + 1ms), WallClock::duration::zero());
    EXPECT_EQ(pacer.sleepFor(pc::milliseconds(17), start + 1ms), WallClock::duration::zero());
    EXPECT_EQ(pacer.sleepFor(pc::milliseconds(18), start + 1ms), 17ms);
    EXPECT_EQ(pacer.sleepFor(pc::milliseconds(18), start + 18ms), WallClock::duration::zero());
}

// With nothing to show the lead is longer: the sleeps come a few times a second, as long.
TEST(Pacer, SleepsLessOftenWithTheLongerLead) {
    live::Pacer pacer(live::Pacer::unwatchedLead);
    WallClock::time_point start{};
    EXPECT_EQ(pacer.sleepFor(0, start), WallClock::duration::zero());
    EXPECT_EQ(pacer.sleepFor(pc::milliseconds(18), start + 1ms), WallClock::duration::zero());
    EXPECT_EQ(pacer.sleepFor(pc::milliseconds(100), start + 1ms), WallClock::duration::zero());
    EXPECT_EQ(pacer.sleepFor(pc::milliseconds(102), start + 1ms), 101ms);
}

// The figure both editions' status lines show, from the sweep ends the watch counts: a sweep
// every 50 ms of virtual and wall time is 20 a second, counted over the last two seconds, from
// the third sweep on; a pause drops what came before it.
TEST(SweepRate, CountsTheLastTwoSecondsOfSweepEndsFromTheThird) {
    live::SweepWatch watch;
    live::SweepRate rate;
    const WallClock::time_point start{};
    const pc::Nanoseconds sample = pc::milliseconds(50) / 800;
    uint64_t number = 0;
    pc::Nanoseconds now = 0;
    auto run = [&](int sweeps) {
        for (int i = 0; i < 800 * sweeps; ++i) {
            watch.sample(number++, now);
            rate.observe(watch, now, start + std::chrono::nanoseconds(now));
            now += sample;
        }
    };
    run(2);
    EXPECT_EQ(rate.perSecond(), 0) << "one sweep end so far";
    run(1);
    EXPECT_EQ(rate.perSecond(), 0) << "two";
    run(1);
    EXPECT_NEAR(rate.perSecond(), 20, 0.01);
    run(100); // five seconds: the figure still spans two of them, not all
    EXPECT_NEAR(rate.perSecond(), 20, 0.01);

    now += pc::milliseconds(300); // held: no conversion for longer than a sample ever takes
    rate.observe(watch, now, start + std::chrono::nanoseconds(now));
    EXPECT_EQ(rate.perSecond(), 0);
    run(2);
    EXPECT_EQ(rate.perSecond(), 0) << "starts afresh after the pause";
    run(2);
    EXPECT_NEAR(rate.perSecond(), 20, 0.01);
}

// The start-up's waits need no real time: the clock keeps to the wall only from the card's
// first conversion on, which comes after the DSP resets' 40 retraces (about 667 ms).
TEST(Instrument, IsPacedFromTheFirstConversionOn) {
    live::Instrument instrument;
    std::optional<pc::Nanoseconds> firstPaced;
    bool convertedUnpaced = false;
    instrument.machine().setTimeObserver(
        [&](pc::Nanoseconds now) {
            bool paced = instrument.paced(now);
            if (!paced && instrument.watch().converting()) convertedUnpaced = true;
            if (paced && !firstPaced) firstPaced = now;
            if (instrument.watch().sweepsDrawn() >= 1) throw 0;
        },
        live::observerPeriod);
    EXPECT_THROW(instrument.run(), int);
    EXPECT_FALSE(convertedUnpaced);
    ASSERT_TRUE(firstPaced);
    EXPECT_GT(*firstPaced, pc::milliseconds(600));
    EXPECT_LT(*firstPaced, pc::milliseconds(700) + live::observerPeriod);
    EXPECT_TRUE(instrument.paced(live::Instrument::startUpLimit + 1)) << "a start-up that stalls";
}

} // namespace
