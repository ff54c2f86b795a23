/*
 * Derives a sweep's figures, its sampling rate and its two file forms from the values and
 * conversion times it holds. The frequency rests on the times themselves, the rate on their median
 * gap. So the CSV keeps each sample's own moment, while the WAV spaces the samples evenly.
 */
#include "live/sweep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace live {

Figures measure(const Sweep& sweep) {
    Figures f;
    const auto& v = sweep.values;
    auto [low, high] = std::minmax_element(v.begin(), v.end());
    f.peakToPeak = *high - *low;
    double sum = 0;
    for (uint8_t x : v) sum += x;
    f.mean = sum / double(v.size());
    // A swing of 200 asks for 25 on either side of the mean; the floor of 1 keeps a flat line from
    // ever arming.
    double hysteresis = std::max(1.0, f.peakToPeak / 8.0);
    // A crossing counts once the signal is clear above the mean, having been clear below it;
    // its moment is where it last went over the mean on the way.
    bool armed = false;
    int crossings = 0;
    double over = 0, first = 0, last = 0;
    for (size_t c = 1; c < v.size(); ++c) {
        if (v[c] < f.mean - hysteresis) armed = true;
        if (v[c - 1] < f.mean && v[c] >= f.mean) {
            // With a mean of 128 between samples 120 and 136, part is 0.5: halfway between their
            // times. The divisor is above zero, as the two values straddle the mean.
            double part = (f.mean - v[c - 1]) / double(v[c] - v[c - 1]);
            over = double(sweep.times[c - 1]) + part * double(sweep.times[c] - sweep.times[c - 1]);
        }
        if (!armed || v[c] <= f.mean + hysteresis) continue;
        if (crossings++ == 0) first = over;
        last = over;
        armed = false;
    }
    // Three crossings bound two periods: at 0, 2 and 4 ms they give 2 / 4,000,000 ns, or 500 Hz.
    if (crossings >= 3 && last > first) f.hertz = (crossings - 1) / (last - first) * 1e9;
    return f;
}

std::string describe(const Figures& figures) {
    char text[80];
    if (figures.hertz > 0) {
        std::snprintf(text, sizeof text, "%.1f Hz, %d p-p, mean %.1f", figures.hertz,
                      figures.peakToPeak, figures.mean);
    } else {
        std::snprintf(text, sizeof text, "- Hz, %d p-p, mean %.1f", figures.peakToPeak,
                      figures.mean);
    }
    return text;
}

pc::Nanoseconds sweepPace(const Sweep& sweep) {
    return medianGap(sweep.times);
}

int sweepRate(const Sweep& sweep) {
    pc::Nanoseconds pace = sweepPace(sweep);
    // A pace of 44,000 ns gives 22,727; a zero pace must not reach the division.
    return pace > 0 ? int(std::lround(1e9 / double(pace))) : 0;
}

std::string sweepCsv(const Sweep& sweep) {
    std::string out = "column,value,microseconds\n";
    char row[64];
    for (size_t c = 0; c < sweep.values.size(); ++c) {
        pc::Nanoseconds t = sweep.times[c] - sweep.times[0];
        std::snprintf(row, sizeof row, "%zu,%u,%llu.%03llu\n", c, unsigned(sweep.values[c]),
                      (unsigned long long)(t / 1000), (unsigned long long)(t % 1000));
        out += row;
    }
    return out;
}

namespace {

void put(std::string& out, uint32_t value, int bytes) {
    // Low byte first, as RIFF wants: 800 in four bytes is 20 03 00 00 in hex.
    for (int i = 0; i < bytes; ++i) out.push_back(char(value >> (8 * i)));
}

} // namespace

std::string sweepWav(const Sweep& sweep) {
    uint32_t rate = uint32_t(sweepRate(sweep));
    uint32_t size = uint32_t(sweep.values.size());
    std::string out = "RIFF";
    // The size counts what follows this field: 4 bytes of WAVE, 24 of format chunk, 8 of data
    // header, then the samples.
    put(out, 36 + size, 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, 1, 2); // mono
    put(out, rate, 4);
    put(out, rate, 4); // bytes a second
    put(out, 1, 2);    // bytes a frame
    put(out, 8, 2);
    out += "data";
    put(out, size, 4);
    // WAV's 8-bit samples are unsigned, so the values go in unchanged.
    out.append(sweep.values.begin(), sweep.values.end());
    return out;
}

} // namespace live
