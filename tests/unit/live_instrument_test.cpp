// What is saved is what is shown: the instrument's sweep, figures and trigger state, which F10,
// the page's Save buttons and the status lines take, against the picture the view gives at that
// moment.
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "live/instrument.h"
#include "live/tone.h"

namespace {

// A free-running 1234 Hz tone, so that every sweep differs from the one before; it counts the
// conversions and notes the card's stores at the last one. Asked to align, it stays where it
// is and says it found a crossing for odd sweeps only, so that they begin locked and the even
// ones auto.
struct CountedTone : live::Signal {
    live::Tone tone{1234, 44100};
    const pc::Vbe* card = nullptr;
    uint64_t conversions = 0;
    uint64_t storesAtLast = 0;
    uint64_t aligns = 0;
    uint8_t sampleAt(pc::Nanoseconds now) override {
        ++conversions;
        storesAtLast = card->stores();
        return tone.sampleAt(now);
    }
    bool align(pc::Nanoseconds, pc::Nanoseconds, live::TriggerSettings) override {
        return ++aligns % 2 == 1;
    }
};

class ShownSweep : public ::testing::TestWithParam<bool> {};

TEST_P(ShownSweep, LiesOnTheRowsOfThePictureAtEveryMoment) {
    bool steady = GetParam();
    live::Instrument instrument;
    pc::Machine& machine = instrument.machine();
    auto signal = std::make_shared<CountedTone>();
    signal->card = &machine.vbe();
    instrument.setSignal(signal);
    instrument.setSteady(steady);
    instrument.setTrigger({live::Slope::Rising, 128});
    int looks = 0, apart = 0;
    std::set<uint64_t> numbers;
    machine.setTimeObserver(
        [&](pc::Nanoseconds) {
            const live::Sweep& sweep = instrument.lastSweep();
            if (!sweep.number) return;
            // In the live view the screen is neither sweep from the erase on until the next
            // conversion: a monitor would show the redraw.
            bool redrawing = live::endsSweep(signal->conversions - 1) &&
                             machine.vbe().stores() != signal->storesAtLast;
            if (!steady && redrawing) return;
            const std::vector<uint8_t>& shown = instrument.shown();
            ++looks;
            numbers.insert(sweep.number);
            bool off = false;
            for (size_t x = 0; x < 800; ++x) {
                size_t row = sweep.values[x] + 172u;
                uint8_t at = shown[row * 800 + x];
                off |= !(at == 2 || (row == 300 && at == 15)); // the trace, or the axis over it
            }
            apart += off;
            EXPECT_EQ(instrument.figures(), live::describe(live::measure(sweep)));
            EXPECT_STREQ(instrument.triggerState(), sweep.number % 2 ? "locked" : "auto")
                << "sweep " << sweep.number;
        },
        pc::microseconds(700));
    instrument.watch().onSweepDrawn = [&](uint64_t sweeps) {
        if (sweeps == 8) machine.keyboard().push(pc::Keyboard::esc);
    };
    ASSERT_TRUE(instrument.run().terminated(0));
    EXPECT_GT(looks, 200);
    EXPECT_GE(numbers.size(), 6u);
    EXPECT_EQ(apart, 0) << "of " << looks << " looks";
}

INSTANTIATE_TEST_SUITE_P(Views, ShownSweep, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Steady" : "Live"; });

} // namespace
