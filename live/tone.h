// The tone that either edition shows when it has no other sound.
#pragma once

#include <cstdint>

#include "live/signal.h"
#include "pc/clock.h"

namespace live {

// The tone's swing either side of 80h, the zero level.
constexpr int toneAmplitude = 100;

// A sine of `hertz` sampled `rate` times a second, as a sound card's input would hold it: 8-bit
// unsigned, and a signal that a trigger can move along: a generator's sine is there between
// the samples too, so it is moved to the very moment of its crossing, not to the next sample,
// and that moment to the start of a sample, so that every sweep meets the samples alike.
class Tone : public Signal {
  public:
    Tone(double hertz, int rate) : hertz_(hertz), rate_(rate) {}

    uint8_t sampleAt(pc::Nanoseconds now) override;
    bool align(pc::Nanoseconds now, pc::Nanoseconds window, TriggerSettings settings) override;
    double hertz() const { return hertz_; }

  private:
    double cycles(pc::Nanoseconds now) const;

    double hertz_;
    int rate_;
    pc::Nanoseconds shift_ = 0; // time skipped so far
    double phase_ = 0;          // cycles skipped besides, less whole ones
};

} // namespace live
