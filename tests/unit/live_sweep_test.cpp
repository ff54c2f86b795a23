// The sweep as numbers: its recording from the conversions, the figures on it, and its CSV and
// WAV files.
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "live/sweep.h"

namespace {

// A sweep of `fill(column)` with a sample every 44 us, and two taking longer as retrace waits
// make them.
template <typename F> live::Sweep sweepOf(F fill) {
    live::Sweep s;
    s.number = 1;
    pc::Nanoseconds t = pc::milliseconds(700);
    for (size_t c = 0; c < sweepLength; ++c) {
        s.values[c] = uint8_t(fill(c, t));
        s.times[c] = t;
        t += c == 300 || c == 650 ? pc::microseconds(80) : pc::microseconds(44);
    }
    return s;
}

live::Sweep sineSweep(double hertz, double amplitude, double mean = 128) {
    return sweepOf([=](size_t, pc::Nanoseconds t) {
        return std::lround(mean + amplitude * std::sin(2 * M_PI * hertz * double(t) / 1e9));
    });
}

TEST(SweepRecorder, FinishesASweepWithItsLastColumn) {
    live::SweepRecorder r;
    r.record(0, 5, 99); // the start-up's sample belongs to no sweep
    for (uint64_t n = 1; n < 800; ++n) r.record(n, n * 10, uint8_t(n));
    EXPECT_EQ(r.finished().number, 0u);
    r.record(800, 8000, 7);
    ASSERT_EQ(r.finished().number, 1u);
    EXPECT_EQ(r.finished().values[0], 1);
    EXPECT_EQ(r.finished().values[799], 7);
    EXPECT_EQ(r.finished().times[0], 10u);
    // The next sweep fills without touching the finished one until it is whole.
    r.record(801, 9000, 200);
    EXPECT_EQ(r.finished().values[0], 1);
    for (uint64_t n = 802; n <= 1600; ++n) r.record(n, n * 10, 3);
    EXPECT_EQ(r.finished().number, 2u);
    EXPECT_EQ(r.finished().values[0], 200);
}

struct FrequencyCase {
    double hertz, amplitude;
};

class Measure : public ::testing::TestWithParam<FrequencyCase> {};

TEST_P(Measure, FrequencyFromTheMeansCrossings) {
    const FrequencyCase& c = GetParam();
    live::Figures f = live::measure(sineSweep(c.hertz, c.amplitude));
    EXPECT_NEAR(f.hertz, c.hertz, c.hertz * 0.005);
    EXPECT_NEAR(f.peakToPeak, 2 * c.amplitude, 1);
}

// Two periods in the sweep's 35 ms are the fewest that count.
INSTANTIATE_TEST_SUITE_P(Sines, Measure,
                         ::testing::Values(FrequencyCase{440, 100}, FrequencyCase{1000, 127},
                                           FrequencyCase{4000, 60}, FrequencyCase{90, 20},
                                           FrequencyCase{440, 3}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.hertz)) + "HzAmplitude" +
                                    std::to_string(int(info.param.amplitude));
                         });

TEST(Measure, PeakToPeakAndMean) {
    live::Figures full =
        live::measure(sweepOf([](size_t c, pc::Nanoseconds) { return c % 2 ? 255 : 0; }));
    EXPECT_EQ(full.peakToPeak, 255);
    EXPECT_DOUBLE_EQ(full.mean, 127.5);
    live::Figures low =
        live::measure(sweepOf([](size_t c, pc::Nanoseconds) { return c % 4 == 0 ? 80 : 40; }));
    EXPECT_EQ(low.peakToPeak, 40);
    EXPECT_DOUBLE_EQ(low.mean, 50);
}

TEST(Measure, NoFrequencyUnderTwoPeriods) {
    // 45 Hz gives a period and a half in the sweep; a flat line, none at all.
    EXPECT_EQ(live::measure(sineSweep(45, 100)).hertz, 0);
    live::Sweep flat = sweepOf([](size_t, pc::Nanoseconds) { return 128; });
    live::Figures f = live::measure(flat);
    EXPECT_EQ(f.hertz, 0);
    EXPECT_EQ(f.peakToPeak, 0);
    EXPECT_EQ(live::describe(f), "- Hz, 0 p-p, mean 128.0");
}

TEST(Measure, NoiseAtTheCrossingCountsOnce) {
    // A 500 Hz square wave whose edges chatter over the mean for a few samples, with a spike
    // over the mean in each low half.
    live::Sweep s = sweepOf([](size_t, pc::Nanoseconds t) {
        double phase = std::fmod(double(t) / 1e9 * 500, 1.0);
        int chatter = int(t / 1000 / 44) % 2 ? 3 : -3;
        if (phase < 0.03 || (phase >= 0.5 && phase < 0.53)) return 128 + chatter;
        if (phase >= 0.75 && phase < 0.77) return 140;
        return phase < 0.5 ? 200 : 56;
    });
    EXPECT_NEAR(live::measure(s).hertz, 500, 5);
    EXPECT_EQ(live::describe({440.04, 200, 127.96}), "440.0 Hz, 200 p-p, mean 128.0");
}

TEST(SweepFiles, CsvHasAColumnsValueAndTimeOnEachRow) {
    live::Sweep s = sweepOf([](size_t c, pc::Nanoseconds) { return c % 256; });
    std::istringstream csv(live::sweepCsv(s));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "column,value,microseconds");
    std::vector<std::string> rows;
    while (std::getline(csv, line)) rows.push_back(line);
    ASSERT_EQ(rows.size(), 800u);
    EXPECT_EQ(rows[0], "0,0,0.000");
    EXPECT_EQ(rows[1], "1,1,44.000");
    EXPECT_EQ(rows[301], "301,45,13280.000"); // 300 at 44 us, then one of 80
    EXPECT_EQ(rows[799], "799,31,35228.000");
}

uint32_t le(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
    return v;
}

TEST(SweepFiles, WavIsEightBitMonoAtTheSweepsPace) {
    live::Sweep s = sweepOf([](size_t c, pc::Nanoseconds) { return (c * 7) % 256; });
    EXPECT_EQ(live::sweepPace(s), pc::microseconds(44));
    EXPECT_EQ(live::sweepRate(s), 22727);
    std::string wav = live::sweepWav(s);
    ASSERT_EQ(wav.size(), 44u + 800u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 16, 4), 16u);
    EXPECT_EQ(le(wav, 20, 2), 1u);     // PCM
    EXPECT_EQ(le(wav, 22, 2), 1u);     // one channel
    EXPECT_EQ(le(wav, 24, 4), 22727u); // frames a second
    EXPECT_EQ(le(wav, 28, 4), 22727u); // bytes a second
    EXPECT_EQ(le(wav, 32, 2), 1u);     // bytes a frame
    EXPECT_EQ(le(wav, 34, 2), 8u);     // bits a sample
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le(wav, 40, 4), 800u);
    for (size_t c = 0; c < 800; ++c) ASSERT_EQ(uint8_t(wav[44 + c]), s.values[c]) << c;
}

} // namespace
