// What the DSP can hear: the sources that stand in for its microphone input.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/clock.h"

namespace pc {

// Called at the moment command 20h converts, with the number of the sample (0 for the first 20h
// of the run) and the virtual time; gives the unsigned 8-bit sample, 80h as silence. Sources
// outside the machine (a sound file's decoder, a capture device, a browser's audio) are one.
using SampleInput = std::function<uint8_t(uint64_t sampleNumber, Nanoseconds now)>;

SampleInput constantInput(uint8_t value);
// Sample n is samples[n % size]; an empty sequence is silence.
SampleInput sequenceInput(std::vector<uint8_t> samples);

} // namespace pc
