// The page's captured sound as the card hears it: a fixed delay behind the newest sample, set
// anew when the two clocks part.
#include "web/live_input.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

constexpr int rate = 1000; // a sample a millisecond; the delay is then 50 samples

std::vector<uint8_t> ramp(size_t count, uint8_t first) {
    std::vector<uint8_t> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(LiveInput, IsSilentUntilSomethingArrives) {
    web::LiveInput input;
    input.start(rate);
    EXPECT_EQ(input.sampleAt(pc::milliseconds(5)), 0x80);
}

TEST(LiveInput, PlaysOnFromTheDelayBehindTheNewest) {
    web::LiveInput input;
    input.start(rate);
    std::vector<uint8_t> block = ramp(200, 0);
    input.push(block.data(), block.size());
    // The first look anchors 50 samples before the end of what arrived; later looks follow the
    // virtual clock from there.
    EXPECT_EQ(input.sampleAt(pc::milliseconds(1000)), 150);
    EXPECT_EQ(input.sampleAt(pc::milliseconds(1001)), 151);
    EXPECT_EQ(input.sampleAt(pc::milliseconds(1030)), 180);
}

TEST(LiveInput, StartsOverWhenTheClockRunsPastWhatArrived) {
    web::LiveInput input;
    input.start(rate);
    std::vector<uint8_t> block = ramp(100, 0);
    input.push(block.data(), block.size());
    EXPECT_EQ(input.sampleAt(0), 50);
    // 60 ms later nothing new has come: the position would pass the end, so it starts over
    // 50 samples before it.
    EXPECT_EQ(input.sampleAt(pc::milliseconds(60)), 50);
    block = ramp(100, 100);
    input.push(block.data(), block.size());
    EXPECT_EQ(input.sampleAt(pc::milliseconds(61)), 51); // and goes on from there
}

} // namespace
