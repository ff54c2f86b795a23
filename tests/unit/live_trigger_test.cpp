// The trigger: where crossings are found, when the input is asked to move, and how each kind
// of input moves: a tone to the very moment, captured sound by dropping samples.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "live/capture_ring.h"
#include "live/signal.h"
#include "live/tone.h"
#include "live/trigger.h"

namespace {

using live::Slope;
using live::TriggerSettings;

struct CrossingCase {
    const char* name;
    std::vector<double> samples; // in the converter's scale, not always whole
    TriggerSettings settings;
    uint64_t limit;
    std::optional<uint64_t> found;
};

class FindCrossing : public ::testing::TestWithParam<CrossingCase> {};

TEST_P(FindCrossing, FindsTheFirstInItsDirectionWithinTheLimit) {
    const CrossingCase& c = GetParam();
    auto peek = [&](uint64_t i) { return c.samples.at(i); };
    EXPECT_EQ(live::findCrossing(peek, c.limit, c.settings), c.found);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindCrossing,
    ::testing::Values(
        CrossingCase{"RisingToTheLevel", {120, 126, 128, 140}, {Slope::Rising, 128}, 3, 2},
        CrossingCase{"RisingPastTheLevel", {120, 127, 129, 140}, {Slope::Rising, 128}, 3, 2},
        // Starting on the level is no crossing: it has to come from below.
        CrossingCase{"RisingFromTheLevel", {128, 140, 100, 130}, {Slope::Rising, 128}, 3, 3},
        CrossingCase{"RisingSkipsAFall", {140, 100, 90, 130}, {Slope::Rising, 128}, 3, 3},
        CrossingCase{"FallingSkipsARise", {100, 140, 128, 90}, {Slope::Falling, 128}, 3, 2},
        CrossingCase{"FallingAtAnotherLevel", {250, 210, 199, 10}, {Slope::Falling, 200}, 3, 2},
        CrossingCase{"BeyondTheLimit", {100, 110, 120, 130}, {Slope::Rising, 128}, 2, {}},
        CrossingCase{"AtTheLimit", {100, 110, 120, 130}, {Slope::Rising, 128}, 3, 3},
        CrossingCase{"NeverReachesIt", {100, 110, 127, 110}, {Slope::Rising, 128}, 3, {}},
        CrossingCase{"Off", {100, 140, 100, 140}, {Slope::Off, 128}, 3, {}},
        // No sample lies below 0 or above 255, so these levels are never crossed.
        CrossingCase{"RisingToZero", {0, 255, 0, 255}, {Slope::Rising, 0}, 3, {}},
        CrossingCase{"FallingTo255", {255, 0, 255, 0}, {Slope::Falling, 255}, 3, {}},
        // A sample between two steps converts to the one below: 127.99 is not yet 128, and
        // 100.5 is 100 already.
        CrossingCase{"RisingNotYet", {120, 127.99, 128, 140}, {Slope::Rising, 128}, 3, 2},
        CrossingCase{"FallingToAPartAbove", {120, 100.5, 90, 80}, {Slope::Falling, 100}, 3, 1},
        CrossingCase{"FallingFromAPartAbove", {100.5, 100.2, 99}, {Slope::Falling, 100}, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BetweenCase {
    const char* name;
    std::vector<double> samples;
    double from;
    TriggerSettings settings;
    std::optional<double> frames;
    live::Reach reach = nullptr; // the line's, without
};

class CrossingAfter : public ::testing::TestWithParam<BetweenCase> {};

TEST_P(CrossingAfter, IsWhereTheValueBetweenTwoSamplesReachesTheLevel) {
    const BetweenCase& c = GetParam();
    auto peek = [&](uint64_t i) { return c.samples.at(i); };
    std::optional<double> found =
        live::crossingAfter(peek, c.from, c.samples.size() - 1, c.settings, c.reach);
    ASSERT_EQ(found.has_value(), c.frames.has_value());
    if (found) {
        EXPECT_DOUBLE_EQ(*found, *c.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrossingAfter,
    ::testing::Values(
        BetweenCase{"Halfway", {100, 110, 120}, 0, {Slope::Rising, 105}, 0.5},
        BetweenCase{"FromAQuarterIn", {100, 110, 120}, 0.25, {Slope::Rising, 105}, 0.25},
        BetweenCase{"OnTheSecondSample", {100, 128, 140}, 0, {Slope::Rising, 128}, 1},
        BetweenCase{"InALaterPair", {90, 100, 120, 130}, 0.5, {Slope::Rising, 110}, 1},
        // Already passed between the first two: the next one counts.
        BetweenCase{"PassedAlready", {100, 110, 100, 110}, 0.7, {Slope::Rising, 105}, 1.8},
        BetweenCase{"Falling", {140, 120, 100}, 0.1, {Slope::Falling, 130}, 0.4},
        BetweenCase{"None", {100, 110, 100}, 0, {Slope::Rising, 200}, std::nullopt},
        BetweenCase{"PassedAndNoneAfter", {100, 110, 120}, 0.9, {Slope::Rising, 105}, std::nullopt},
        // A card that hears a curve between frames says where it reaches the level, a fraction
        // of the way from frame k - 1 to k.
        BetweenCase{"WhereTheCurveReaches",
                    {90, 100, 120, 130},
                    0.5,
                    {Slope::Rising, 110},
                    1.25,
                    [](uint64_t k) { return k == 2 ? 0.75 : -1.0; }},
        BetweenCase{"CurvePassedAlready",
                    {100, 110, 100, 110},
                    0.7,
                    {Slope::Rising, 105},
                    2.2,
                    [](uint64_t k) { return k == 1 ? 0.6 : 0.9; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Between, IsTheLineBetweenTwoSamplesRounded) {
    EXPECT_EQ(live::between(100, 110, 0), 100);
    EXPECT_EQ(live::between(100, 110, 0.26), 103);
    EXPECT_EQ(live::between(110, 100, 0.26), 107);
    EXPECT_EQ(live::between(0, 255, 0.999999), 255);
    EXPECT_EQ(live::between(255, 0, 0.5), 128); // halfway is rounded up, in either direction
    EXPECT_EQ(live::between(0, 255, 0.5), 128);
}

// A signal that only notes when it is asked to move, and answers as told.
struct AskedSignal : live::Signal {
    std::vector<std::pair<pc::Nanoseconds, pc::Nanoseconds>> asked; // now, window
    bool answer = true;
    uint8_t sampleAt(pc::Nanoseconds) override { return 0x80; }
    bool align(pc::Nanoseconds now, pc::Nanoseconds window, TriggerSettings s) override {
        EXPECT_EQ(s.level, 100);
        asked.emplace_back(now, window);
        return answer;
    }
};

TEST(Trigger, AsksTheInputAtEachSweepsFirstConversionWithASweepsWorthOfTime) {
    live::Trigger trigger;
    AskedSignal signal;
    auto& asked = signal.asked;
    bool& answer = signal.answer;
    live::Signal* align = &signal;
    // Off: never asked.
    for (uint64_t n = 0; n < 1700; ++n) trigger.conversion(n, n * 1000, 0, align);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(trigger.state(), live::TriggerState::Off);

    trigger.setSettings({Slope::Rising, 100});
    for (uint64_t n = 0; n < 1700; ++n) {
        if (n == 1601) answer = false;
        // The pace known from sample 801 on; before that the last gap stands in.
        trigger.conversion(n, n * 1000, n > 800 ? 44000 : 0, align);
        if (n == 801) {
            EXPECT_EQ(trigger.state(), live::TriggerState::Locked);
        }
    }
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0], std::make_pair(pc::Nanoseconds(1000), pc::Nanoseconds(800 * 1000)));
    EXPECT_EQ(asked[1], std::make_pair(pc::Nanoseconds(801000), pc::Nanoseconds(800 * 44000)));
    EXPECT_EQ(asked[2].first, 1601000u);
    EXPECT_EQ(trigger.state(), live::TriggerState::Auto);
    EXPECT_STREQ(live::triggerStateName(trigger.state()), "auto");

    trigger.setSettings({});
    EXPECT_EQ(trigger.state(), live::TriggerState::Off);
    EXPECT_STREQ(live::triggerStateName(trigger.state()), "");
}

struct ToneCase {
    Slope slope;
    uint8_t level;
};

class ToneAlign : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneAlign, LandsOnTheLevelGoingItsWay) {
    const ToneCase& c = GetParam();
    constexpr int rate = 44100;
    live::Tone tone(440, rate);
    TriggerSettings settings{c.slope, c.level};
    // At several moments, so that the tone stands at many phases before it is moved.
    for (pc::Nanoseconds now = pc::milliseconds(3); now < pc::milliseconds(40);
         now += pc::microseconds(2937)) {
        ASSERT_TRUE(tone.align(now, pc::milliseconds(35), settings));
        EXPECT_EQ(tone.sampleAt(now), c.level) << now;
        // Two samples later, as the next conversion hears it.
        uint8_t next = tone.sampleAt(now + pc::microseconds(44));
        if (c.slope == Slope::Rising) {
            EXPECT_GT(next, c.level) << now;
        } else {
            EXPECT_LT(next, c.level) << now;
        }
    }
}

TEST(ToneAlign, EverySweepMeetsTheSameSamples) {
    live::Tone tone(440, 44100);
    std::vector<uint8_t> first;
    // Sweeps that start at moments all over the tone's 44.1 kHz grid, 44 us a sample.
    for (pc::Nanoseconds start = pc::milliseconds(7); start < pc::milliseconds(500);
         start += pc::microseconds(50417)) {
        ASSERT_TRUE(tone.align(start, pc::milliseconds(35), {Slope::Rising, 128}));
        std::vector<uint8_t> sweep;
        for (int c = 0; c < 800; ++c)
            sweep.push_back(tone.sampleAt(start + pc::microseconds(44 * c)));
        if (first.empty()) first = sweep;
        EXPECT_EQ(sweep, first) << start;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ToneAlign,
    ::testing::Values(ToneCase{Slope::Rising, 128}, ToneCase{Slope::Rising, 200},
                      ToneCase{Slope::Rising, 40}, ToneCase{Slope::Falling, 128},
                      ToneCase{Slope::Falling, 220}),
    [](const auto& info) {
        return std::string(info.param.slope == Slope::Rising ? "Rising" : "Falling") + "To" +
               std::to_string(info.param.level);
    });

TEST(ToneAlign, StaysWhereItIsWithoutACrossingInTheWindow) {
    live::Tone tone(440, 44100);
    pc::Nanoseconds now = pc::milliseconds(5);
    uint8_t before = tone.sampleAt(now);
    // The tone swings 100 steps about 128: 228 is its peak, which only touches the level.
    EXPECT_FALSE(tone.align(now, pc::milliseconds(35), {Slope::Rising, 228}));
    EXPECT_FALSE(tone.align(now, pc::milliseconds(35), {Slope::Falling, 20}));
    // A period is 2.27 ms: a window of 0.1 ms rarely holds the crossing, this one does not.
    live::Tone slow(10, 44100);
    EXPECT_FALSE(slow.align(pc::milliseconds(26), pc::milliseconds(35), {Slope::Rising, 128}));
    EXPECT_EQ(tone.sampleAt(now), before);
    EXPECT_EQ(slow.sampleAt(pc::milliseconds(26)),
              live::Tone(10, 44100).sampleAt(pc::milliseconds(26)));
}

// A ring fed a sine of 100 samples a period, one sample a microsecond (a rate of 1 MHz).
struct RingFixture : ::testing::Test {
    static constexpr int rate = 1000000;
    static constexpr uint64_t delay = 300, lookAhead = 1000;
    live::CaptureRing ring;
    uint64_t fed = 0;

    static uint8_t sine(uint64_t i) {
        return uint8_t(std::lround(128 + 100 * std::sin(2 * M_PI * double(i % 100) / 100)));
    }
    void feedTo(uint64_t end) {
        std::vector<uint8_t> block;
        for (; fed < end; ++fed) block.push_back(sine(fed));
        ring.push(block.data(), block.size());
    }
    void SetUp() override {
        ring.start(rate, delay);
        ring.setLookAhead(lookAhead);
    }
};

TEST_F(RingFixture, DropsTheSamplesBeforeTheCrossingAndNeverReadsPastTheDelay) {
    // The capture keeps pace with virtual time: at t us it has delivered t + 5000 samples.
    feedTo(5000);
    uint8_t first = ring.sampleAt(0);
    EXPECT_EQ(first, sine(5000 - delay - lookAhead));
    for (uint64_t sweep = 0; sweep < 200; ++sweep) {
        pc::Nanoseconds start = pc::microseconds(sweep * 900);
        feedTo(sweep * 900 + 5000);
        ASSERT_TRUE(ring.align(start, pc::microseconds(800), {Slope::Rising, 128})) << sweep;
        // The sine's rising zero is sample 0 of each period; 128 itself is reached there.
        EXPECT_EQ(ring.sampleAt(start), 128) << sweep;
        EXPECT_GT(ring.sampleAt(start + pc::microseconds(1)), 128) << sweep;
        // The sweep's 800 samples were all delivered before they are heard.
        for (uint64_t t = 0; t < 800; t += 50) {
            feedTo(sweep * 900 + 5000 + t);
            uint8_t heard = ring.sampleAt(start + pc::microseconds(t));
            EXPECT_EQ(heard, sine(t)) << "sweep " << sweep << " sample " << t;
        }
    }
}

TEST_F(RingFixture, LeavesTheInputAloneWithoutACrossing) {
    std::vector<uint8_t> flat(5000, 90);
    ring.push(flat.data(), flat.size());
    pc::Nanoseconds now = pc::microseconds(10);
    uint8_t before = ring.sampleAt(now);
    EXPECT_FALSE(ring.align(now, pc::microseconds(800), {Slope::Rising, 128}));
    EXPECT_EQ(ring.sampleAt(now), before);
    // Nothing captured yet: nothing to look at.
    live::CaptureRing empty;
    empty.start(rate, delay);
    EXPECT_FALSE(empty.align(now, pc::microseconds(800), {Slope::Rising, 128}));
}

} // namespace
