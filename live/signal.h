// What the virtual card hears: a tone, a decoded file or pipe, captured sound. Each is a signal
// in virtual time, and one that a trigger can move along to its next crossing.
#pragma once

#include <cstdint>

#include "live/trigger.h"
#include "pc/clock.h"

namespace live {

// The frame that a stream at `rate` holds at virtual time `now`.
inline uint64_t sampleIndex(pc::Nanoseconds now, int rate) {
    return uint64_t((unsigned __int128)now * unsigned(rate) / 1000000000u);
}

// How long from `now` to the first nanosecond of the next frame. A trigger moves its input by
// that much besides whole frames, so that every sweep meets the frames at the same moments and
// one that starts at the same phase shows the very same values.
inline pc::Nanoseconds toNextSample(pc::Nanoseconds now, int rate) {
    uint64_t next = sampleIndex(now, rate) + 1;
    auto start = pc::Nanoseconds(((unsigned __int128)next * 1000000000u + unsigned(rate) - 1) /
                                 unsigned(rate));
    return start - now;
}

// How far ahead of what the card hears a trigger may look in captured sound: more than a sweep
// at the shortest delay, so that the picture lags the sound by this much when triggered.
constexpr pc::Nanoseconds triggerLookAhead = pc::milliseconds(100);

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
};

} // namespace live
