// Captured sound as the card hears it: a delay behind the newest sample, as short as the
// blocks' arrivals allow once they are measured, set anew when the two clocks part.
#include "live/capture_ring.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

class CaptureRing : public ::testing::Test {
  protected:
    static constexpr int rate = 1000; // a sample a millisecond; the delay 50 samples, as the page's

    void SetUp() override { input.start(rate, 50); }
    // `count` samples arrive from the page: first, first + 1, ...
    void arrive(size_t count, uint8_t first) {
        std::vector<uint8_t> block(count);
        std::iota(block.begin(), block.end(), first);
        input.push(block.data(), block.size());
    }
    uint8_t heardAt(uint64_t ms) { return input.sampleAt(pc::milliseconds(ms)); }

    live::CaptureRing input;
};

TEST_F(CaptureRing, IsSilentUntilSomethingArrives) {
    EXPECT_EQ(heardAt(5), 0x80);
}

TEST_F(CaptureRing, PlaysOnFromTheDelayBeforeTheEnd) {
    arrive(200, 0);
    // The first look anchors 50 samples before the end of what arrived; later looks follow the
    // virtual clock from there.
    EXPECT_EQ(heardAt(1000), 150);
    EXPECT_EQ(heardAt(1001), 151);
    EXPECT_EQ(heardAt(1030), 180);
}

TEST_F(CaptureRing, StartsOverWhenTheClockRunsPastWhatArrived) {
    arrive(100, 0);
    EXPECT_EQ(heardAt(0), 50);
    // 60 ms later nothing new has come: the position would pass the end, so it starts over
    // 50 samples before it.
    EXPECT_EQ(heardAt(60), 50);
    arrive(100, 100);
    EXPECT_EQ(heardAt(61), 51); // and goes on from there
}

TEST_F(CaptureRing, WithATriggerHearsAHundredMillisecondsLaterStill) {
    input.setTriggered(true);
    arrive(400, 0);
    EXPECT_EQ(heardAt(1000), 250); // 50 + 100 samples before the end
    input.setTriggered(false);
    EXPECT_EQ(heardAt(2000), 350 % 256); // 50 before it: the usual distance
}

TEST_F(CaptureRing, ATriggerDropsWhatComesBeforeTheCrossing) {
    // A ramp of 20 samples, 0 to 190: it rises through 100 from its 10th sample on.
    std::vector<uint8_t> ramp(400);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i % 20 * 10);
    input.setTriggered(true);
    input.push(ramp.data(), ramp.size());
    // 105 lies halfway between 100 and 110: the sweep starts there, between two samples.
    live::TriggerSettings rising{live::Slope::Rising, 105};
    ASSERT_TRUE(input.align(pc::milliseconds(1000), pc::milliseconds(100), rising));
    EXPECT_EQ(heardAt(1000), 105);
    EXPECT_EQ(heardAt(1001), 115);
    EXPECT_EQ(input.sampleAt(pc::microseconds(1001250)), 118); // a quarter into the next
    EXPECT_EQ(input.sampleAt(pc::microseconds(1001750)), 123); // a quarter into the one after
    // None within the window, or none at all: the input goes on unmoved.
    EXPECT_EQ(heardAt(1005), 155);
    EXPECT_FALSE(input.align(pc::milliseconds(1005), pc::milliseconds(3), rising));
    EXPECT_EQ(heardAt(1005), 155);
    live::TriggerSettings beyond{live::Slope::Rising, 250};
    EXPECT_FALSE(input.align(pc::milliseconds(1005), pc::milliseconds(100), beyond));
    EXPECT_EQ(heardAt(1005), 155);
    EXPECT_EQ(heardAt(1006), 165);
}

// Blocks of 10 samples every 10 ms, each as it is captured, the card asking every millisecond
// and beginning a sweep every 20: from the first windows on, the card hears the blocks as soon
// as they can be, not 50 samples (with a trigger, 50 and 100) behind, and each sample after the
// one before; it closes up only where a sweep begins.
struct Paced {
    uint64_t worstLag = 0;
    int breaks = 0;
    int torn = 0; // breaks inside a sweep
};

Paced runPaced(live::CaptureRing& input, bool triggered) {
    std::vector<uint8_t> block(10);
    uint64_t sent = 0;
    Paced paced;
    int last = -1;
    live::TriggerSettings never{live::Slope::Rising, 255};
    for (uint64_t ms = 0; ms < 2000; ++ms) {
        if (ms % 10 == 0) {
            for (uint8_t& b : block) b = uint8_t(sent++);
            input.push(block.data(), block.size());
        }
        bool begins = ms % 20 == 0;
        if (triggered && begins) input.align(pc::milliseconds(ms), pc::milliseconds(20), never);
        if (begins) input.sweepBegins();
        uint8_t heard = input.sampleAt(pc::milliseconds(ms));
        bool broken = last >= 0 && heard != uint8_t(last + 1);
        paced.torn += ms >= 200 && broken && !begins; // once the first sound has come
        if (ms >= 1500) {
            paced.worstLag = std::max<uint64_t>(paced.worstLag, uint8_t(sent - 1 - heard));
            paced.breaks += broken;
        }
        last = heard;
    }
    return paced;
}

TEST_F(CaptureRing, HearsAsCloseAsTheBlocksAllow) {
    Paced paced = runPaced(input, false);
    EXPECT_EQ(paced.breaks, 0);
    EXPECT_EQ(paced.torn, 0);
    // A block and the 2 ms margin at most; it arrives a sample after the last one heard.
    EXPECT_LE(paced.worstLag, 12u);
    EXPECT_GE(paced.worstLag, 10u);
    EXPECT_EQ(input.delay(), 9u + 2u) << "the blocks' spread and the margin";
}

TEST_F(CaptureRing, WithATriggerLooksAheadOneSweepsSpan) {
    input.setTriggered(true);
    Paced paced = runPaced(input, true);
    EXPECT_EQ(input.lookAhead(), 20u);
    EXPECT_EQ(paced.torn, 0);
    EXPECT_LE(paced.worstLag, 12u + 20u);
}

} // namespace
