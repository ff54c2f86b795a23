// The sweep on the screen as numbers: what the card heard for each column and when, the
// figures measured on it, and the files it is written out as. The live room keeps it from the
// samples it hands the DSP; the system is never asked.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "live/trigger.h"
#include "pc/clock.h"
#include "scope/scope.h"

namespace live {

// The conversions' numbering: sample 0 is the start-up's and no sweep's; sweep s (from 1) is
// samples 800 (s - 1) + 1 to 800 s, one a column. Keys change none of it.
constexpr uint64_t sweepOf(uint64_t number) {
    return number == 0 ? 0 : (number - 1) / sweepLength + 1;
}
constexpr size_t columnOf(uint64_t number) { // number >= 1
    return size_t((number - 1) % sweepLength);
}
constexpr bool startsSweep(uint64_t number) {
    return number != 0 && columnOf(number) == 0;
}
constexpr bool endsSweep(uint64_t number) {
    return number != 0 && columnOf(number) == sweepLength - 1;
}

struct Sweep {
    uint64_t number = 0;                              // 0: none finished yet
    TriggerState trigger = TriggerState::Off;         // how it began: at a crossing, or not
    std::array<uint8_t, sweepLength> values{};        // the sample of each column: its row less 172
    std::array<pc::Nanoseconds, sweepLength> times{}; // when each was converted
};

// Keeps the sweep being filled and the last one finished.
class SweepRecorder {
  public:
    // Conversion `number` gave `value` at `now`; sample 0 is the start-up's and no column's.
    // `trigger`: how the sweep began, at its first conversion.
    void record(uint64_t number, pc::Nanoseconds now, uint8_t value,
                TriggerState trigger = TriggerState::Off) {
        if (number == 0) return;
        size_t column = columnOf(number);
        if (column == 0) filling_.trigger = trigger;
        filling_.values[column] = value;
        filling_.times[column] = now;
        if (endsSweep(number)) {
            filling_.number = sweepOf(number);
            finished_ = filling_;
        }
    }
    const Sweep& finished() const { return finished_; }

  private:
    Sweep filling_;
    Sweep finished_;
};

struct Figures {
    double hertz = 0; // 0 when fewer than two periods are seen
    int peakToPeak = 0;
    double mean = 0;
};

// The frequency from the crossings of the sweep's mean over its span, rising ones only and
// with some hysteresis, so that noise at the crossing does not count as periods.
Figures measure(const Sweep& sweep);

// "440.0 Hz, 200 p-p, mean 128.0": the figures as the status lines show them.
std::string describe(const Figures& figures);

// The median time between two successive `times` (0 with fewer than two): the loop's own pace,
// where a few samples wait for a retrace and take longer.
template <typename Times> pc::Nanoseconds medianGap(const Times& times) {
    if (times.size() < 2) return 0;
    std::vector<pc::Nanoseconds> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
    return gaps[gaps.size() / 2];
}

// The usual time between two samples of the sweep: a few wait for a retrace and take longer.
pc::Nanoseconds sweepPace(const Sweep& sweep);
// Samples a second at that pace, rounded: the rate its WAV file plays at.
int sweepRate(const Sweep& sweep);

// "column,value,microseconds" and a row for each column, the time from the sweep's first
// sample.
std::string sweepCsv(const Sweep& sweep);
// An 8-bit mono WAV file of the sweep's samples at sweepRate.
std::string sweepWav(const Sweep& sweep);

} // namespace live
