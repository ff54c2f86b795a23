// The page's captured sound as the card hears it: a fixed delay behind the newest sample, set
// anew when the two clocks part.
#include "web/live_input.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

class LiveInput : public ::testing::Test {
  protected:
    static constexpr int rate = 1000; // a sample a millisecond; the delay is then 50 samples

    void SetUp() override { input.start(rate); }
    // `count` samples arrive from the page: first, first + 1, ...
    void arrive(size_t count, uint8_t first) {
        std::vector<uint8_t> block(count);
        std::iota(block.begin(), block.end(), first);
        input.push(block.data(), block.size());
    }
    uint8_t heardAt(uint64_t ms) { return input.sampleAt(pc::milliseconds(ms)); }

    web::LiveInput input;
};

TEST_F(LiveInput, IsSilentUntilSomethingArrives) {
    EXPECT_EQ(heardAt(5), 0x80);
}

TEST_F(LiveInput, PlaysOnFromTheDelayBeforeTheEnd) {
    arrive(200, 0);
    // The first look anchors 50 samples before the end of what arrived; later looks follow the
    // virtual clock from there.
    EXPECT_EQ(heardAt(1000), 150);
    EXPECT_EQ(heardAt(1001), 151);
    EXPECT_EQ(heardAt(1030), 180);
}

TEST_F(LiveInput, StartsOverWhenTheClockRunsPastWhatArrived) {
    arrive(100, 0);
    EXPECT_EQ(heardAt(0), 50);
    // 60 ms later nothing new has come: the position would pass the end, so it starts over
    // 50 samples before it.
    EXPECT_EQ(heardAt(60), 50);
    arrive(100, 100);
    EXPECT_EQ(heardAt(61), 51); // and goes on from there
}

} // namespace
