// What the virtual card hears: a tone, a decoded file or pipe, captured sound. Each is a signal
// in virtual time, and one that a trigger can move along to its next crossing.
#pragma once

#include <cmath>
#include <cstdint>

#include "live/trigger.h"
#include "pc/clock.h"

namespace live {

// The frame that a stream at `rate` holds at virtual time `now`.
inline uint64_t sampleIndex(pc::Nanoseconds now, int rate) {
    return uint64_t((unsigned __int128)now * unsigned(rate) / 1000000000u);
}

// How far into its frame a stream at `rate` stands at `now`: 0 at the frame's first
// nanosecond, below 1 at its last.
inline double frameFraction(pc::Nanoseconds now, int rate) {
    auto into = uint64_t((unsigned __int128)now * unsigned(rate) % 1000000000u);
    return double(into) / 1e9;
}

// What the card converts `fraction` of the way from one frame to the next: the line between
// them. A converter samples its line at its own moment, not at a frame's; the line costs two
// reads and a multiply, where a band-limited filter would cost tens of frames a conversion.
// The fraction is taken to a 65,536th, so that two places that are one but for a rounding of
// their sum convert alike, where the line passes halfway between two steps as well.
inline uint8_t between(uint8_t before, uint8_t after, double fraction) {
    constexpr int64_t whole = 1 << 16;
    int64_t part = std::lround(fraction * whole);
    return uint8_t((before * (whole - part) + after * part + whole / 2) >> 16);
}

// Moves a signal that stands `part` of a frame (0 to below 1) past the frame its time names on
// by `frames`: the whole frames that adds, with `part` left as what remains. A move is kept in
// frames, not in time, which has no whole number of nanoseconds a frame: two sweeps whose
// crossings lie at one place between frames then meet their frames at the very same places.
inline int64_t moveOn(double& part, double frames) {
    double total = part + frames;
    double whole = std::floor(total);
    part = total - whole;
    return int64_t(whole);
}

class Signal {
  public:
    virtual ~Signal() = default;
    // The unsigned 8-bit value the card converts at `now` (80h is silence). Asked from the
    // machine's thread only, `now` never going back.
    virtual uint8_t sampleAt(pc::Nanoseconds now) = 0;
    // Moves on to the next crossing within `window` of `now`; false, unmoved, when none comes
    // there.
    virtual bool align(pc::Nanoseconds now, pc::Nanoseconds window, TriggerSettings settings) = 0;
    // A trigger was switched on or off: captured sound then keeps sound ahead to search.
    virtual void setTriggered(bool /*on*/) {}
    // A sweep begins at this conversion, before the trigger looks: where a signal sets itself
    // anew, here it tears no trace.
    virtual void sweepBegins() {}
};

} // namespace live
