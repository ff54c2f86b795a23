#include "bench/signals.h"

namespace {

// A full-scale sine, 0..255, of `period` samples (even), by Bhaskara's rational approximation:
// integer arithmetic only, within a count or two of the true value.
uint8_t sineSample(uint32_t index, uint32_t period) {
    uint32_t half = period / 2;
    uint32_t q = index % period;
    bool lower = q >= half;
    if (lower) q -= half;
    uint32_t u = q * (half - q);
    uint32_t s = 255 * 16 * u / (5 * half * half - 4 * u); // 0..255: |sin| scaled
    return uint8_t(lower ? (255 - s) / 2 : (256 + s) / 2);
}

// DOSBox's ADC answers 7Fh, so this is what the scope draws there.
uint8_t flatSample(uint32_t) {
    return 0x7F;
}

// About 3.3 periods a sweep, so that two sweeps in a row differ.
uint8_t sine(uint32_t index) {
    return sineSample(index, 240);
}

uint8_t square(uint32_t index) {
    return index % 250 < 125 ? 255 : 0;
}

constinit uint32_t noiseState = 0;

// A fixed sequence: the same linear congruential generator from the same seed in every run.
uint8_t noise(uint32_t index) {
    if (index == 0) noiseState = 12345;
    noiseState = noiseState * 1103515245u + 12345u;
    return uint8_t(noiseState >> 24);
}

} // namespace

const Signal signals[4] = {
    {"flat", flatSample},
    {"sine", sine},
    {"square", square},
    {"noise", noise},
};

void fillSweeps(const Signal& signal, SweepBuffer& first, SweepBuffer& second) {
    for (uint32_t i = 0; i < 2u * sweepLength; ++i) {
        uint16_t row = uint16_t(signal.sample(i) + sampleRowOffset);
        if (i < sweepLength) {
            first[uint16_t(i)] = row;
        } else {
            second[uint16_t(i - sweepLength)] = row;
        }
    }
}
