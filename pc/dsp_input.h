// What the DSP can hear: the sources that stand in for its microphone input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace pc {

// Called at the moment command 20h converts, with the number of the sample (0 for the first 20h
// of the run) and the virtual time; gives the unsigned 8-bit sample, 80h as silence.
using SampleInput = std::function<uint8_t(uint64_t sampleNumber, Nanoseconds now)>;

SampleInput constantInput(uint8_t value);
// Sample n is samples[n % size]; an empty sequence is silence.
SampleInput sequenceInput(std::vector<uint8_t> samples);
// Any PCM WAV, taken as 8-bit unsigned mono and played from time 0 at its own rate, looping.
// Empty, with a reason in `error`, when the file cannot be used.
SampleInput waveFileInput(const std::string& path, std::string* error = nullptr);

} // namespace pc
