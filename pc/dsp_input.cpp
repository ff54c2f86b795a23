// The DSP's simple input sources: a constant, a sequence.
#include "pc/dsp_input.h"

namespace pc {

SampleInput constantInput(uint8_t value) {
    return [value](uint64_t, Nanoseconds) { return value; };
}

SampleInput sequenceInput(std::vector<uint8_t> samples) {
    if (samples.empty()) return constantInput(0x80);
    return [s = std::move(samples)](uint64_t n, Nanoseconds) { return s[n % s.size()]; };
}

} // namespace pc
