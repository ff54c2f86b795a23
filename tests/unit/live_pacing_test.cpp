// Pacing: virtual time kept to the wall clock, and time the host lost given up.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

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

// Between a sweep's last sample and the next nothing is heard: where the edition can wait in a
// conversion, the retrace wait and the redraw run at the host's speed, and the wall clock is
// caught up at the next sweep's first conversion, after the new trace is drawn and before the
// signal is asked. A pause begun in a sweep's last pass keeps to the wall clock all the same.
TEST(Instrument, RunsTheRedrawAheadAndCatchesUpBeforeTheNextSample) {
    struct Asked : live::Signal {
        std::vector<pc::Nanoseconds> times;
        pc::Keyboard* keys = nullptr;
        uint8_t sampleAt(pc::Nanoseconds now) override {
            times.push_back(now);
            if (times.size() == 1 + 2 * 800) keys->push('p'); // a pause in sweep 2's last pass
            return 0x80;
        }
        bool align(pc::Nanoseconds, pc::Nanoseconds, live::TriggerSettings) override {
            return false;
        }
    };
    live::Instrument instrument;
    auto signal = std::make_shared<Asked>();
    signal->keys = &instrument.machine().keyboard();
    instrument.setSignal(signal);
    struct CatchUp {
        pc::Nanoseconds now;
        size_t asked;
        uint64_t sweeps;
    };
    std::vector<CatchUp> catchUps;
    instrument.setRedrawUnpaced([&](pc::Nanoseconds now) {
        catchUps.push_back({now, signal->times.size(), instrument.watch().sweepsDrawn()});
    });
    int unpacedInSweeps = 0, unpacedRedrawing = 0, pacedInPause = 0;
    std::optional<pc::Nanoseconds> pauseStart;
    instrument.machine().setTimeObserver(
        [&](pc::Nanoseconds now) {
            size_t asked = signal->times.size();
            if (asked < 2) return; // the start-up
            bool paced = instrument.paced(now);
            bool afterLast = (asked - 1) % 800 == 0;
            if (asked == 1 + 2 * 800) {
                if (!pauseStart) pauseStart = now;
                pacedInPause += paced;
                if (now - *pauseStart > pc::milliseconds(300))
                    instrument.machine().keyboard().push(' ');
                return;
            }
            if (!paced) (afterLast ? unpacedRedrawing : unpacedInSweeps) += 1;
            if (instrument.watch().sweepsDrawn() >= 4) throw 0;
        },
        live::observerPeriod);
    EXPECT_THROW(instrument.run(), int);
    EXPECT_EQ(unpacedInSweeps, 0);
    // The redraws after sweeps 1, 3 and 4, about 15 ms each, a look a millisecond (the
    // pause's is counted apart).
    EXPECT_GE(unpacedRedrawing, 3 * 12);
    EXPECT_LE(unpacedRedrawing, 3 * 17);
    EXPECT_GE(pacedInPause, 250) << "a pause keeps to the wall clock";
    ASSERT_EQ(catchUps.size(), 4u); // the fourth sweep's first conversion comes before the look
    for (size_t i = 0; i < catchUps.size(); ++i) {
        const CatchUp& c = catchUps[i];
        EXPECT_EQ(c.sweeps, i + 1) << "the new trace is drawn";
        EXPECT_EQ(c.asked, 1 + (i + 1) * 800) << "the signal is not asked yet";
        EXPECT_EQ(signal->times[c.asked], c.now) << "at the conversion's own moment";
    }
}

} // namespace
