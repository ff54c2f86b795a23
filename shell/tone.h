// The tone that either edition shows when it has no other sound.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace shell {

// A sine of `hertz` sampled `rate` times a second, as a sound card's input would hold it at the
// virtual time `now`: 8-bit unsigned, 80h the zero level.
uint8_t toneSample(double hertz, int rate, pc::Nanoseconds now);
constexpr int toneAmplitude = 100;

} // namespace shell
