/*
 * Turns virtual time into a sample index, then the sine's fractional cycle into a byte from 28 to
 * 228.
 */
#include "shell/tone.h"

#include <cmath>

#include "shell/capture_ring.h"

namespace shell {

uint8_t toneSample(double hertz, int rate, pc::Nanoseconds now) {
    double cycles = hertz * double(sampleIndex(now, rate)) / rate;
    double phase = cycles - std::floor(cycles);
    return uint8_t(128 + std::lround(toneAmplitude * std::sin(2 * M_PI * phase)));
}

} // namespace shell
