/*
 * Derives each sample from the virtual time and a stored phase, so sampling changes nothing and
 * only a successful align shifts what later samples show.
 */
#include "live/tone.h"

#include <cmath>

namespace live {

double Tone::cycles(pc::Nanoseconds now) const {
    return hertz_ * (double(now) / 1e9) + phase_;
}

uint8_t Tone::sampleAt(pc::Nanoseconds now) {
    double c = cycles(now);
    double phase = c - std::floor(c);
    return uint8_t(128 + std::lround(toneAmplitude * std::sin(2 * M_PI * phase)));
}

bool Tone::align(pc::Nanoseconds now, pc::Nanoseconds window, TriggerSettings settings) {
    if (!settings.on() || hertz_ <= 0) return false;
    double height = (double(settings.level) - 128) / toneAmplitude;
    // At a peak's height the sine only touches the level; past it, never reaches it.
    if (std::fabs(height) >= 1) return false;
    double rising = std::asin(height) / (2 * M_PI);
    // Level 178 gives height 0.5: the sine rises through it at 1/12 of a cycle and falls at 5/12.
    double target = settings.slope == Slope::Rising ? rising : 0.5 - rising;
    double c = cycles(now);
    double ahead = target - (c - std::floor(c));
    // A crossing already passed waits for the next cycle: -0.25 becomes 0.75.
    ahead -= std::floor(ahead);
    if (ahead / hertz_ * 1e9 > double(window)) return false;
    phase_ += ahead;
    phase_ -= std::floor(phase_);
    return true;
}

} // namespace live
