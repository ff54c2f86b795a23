// The tone that either edition shows when it has no other sound.
#pragma once

#include <cstdint>

#include "live/signal.h"
#include "pc/clock.h"

namespace live {

// The tone's swing either side of 80h, the zero level.
constexpr int toneAmplitude = 100;

// A sine of `hertz` as a sound card's input sampled `rate` times a second would hold it, and a
// signal that a trigger can move along. Between its frames the card hears the band-limited
// value, which for a sine below half the rate is the sine itself: so the tone is taken at the
// conversion's very moment, and a trigger moves it to the very moment of its crossing.
class Tone : public Signal {
  public:
    Tone(double hertz, int /*rate*/) : hertz_(hertz) {}

    uint8_t sampleAt(pc::Nanoseconds now) override;
    bool align(pc::Nanoseconds now, pc::Nanoseconds window, TriggerSettings settings) override;
    double hertz() const { return hertz_; }

  private:
    double cycles(pc::Nanoseconds now) const;

    double hertz_;
    double phase_ = 0; // cycles skipped so far, less whole ones
};

} // namespace live
