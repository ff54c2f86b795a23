// A picture that stands still: each sweep's first sample taken where the input crosses a
// level, as a bench oscilloscope's trigger does. The system never knows; only where in the
// input its samples come from moves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "pc/clock.h"

namespace live {

class Signal;

enum class Slope : uint8_t { Off, Rising, Falling };

struct TriggerSettings {
    Slope slope = Slope::Off;
    uint8_t level = 128; // a sample value, as the converter gives it

    bool on() const { return slope != Slope::Off; }
};

enum class TriggerState : uint8_t { Off, Locked, Auto };

// "locked", "auto", or empty when off: what the status lines show.
const char* triggerStateName(TriggerState state);

// Whether `before` then `after` cross the level in the slope's direction: rising is from below
// the level to it or above, falling from above to it or below. Samples are in the converter's
// scale, where one that is not whole converts to the step below it (127.6 is step 127).
inline bool crosses(double before, double after, TriggerSettings s) {
    if (s.slope == Slope::Rising) return before < s.level && after >= s.level;
    if (s.slope == Slope::Falling) return before >= s.level + 1 && after < s.level + 1;
    return false;
}

// The first k in 1..limit where peek(k - 1), peek(k) cross; peek(0) is the sample at hand.
std::optional<uint64_t> findCrossing(const std::function<double(uint64_t)>& peek, uint64_t limit,
                                     TriggerSettings settings);

// Where between frames k - 1 and k, which cross the level, the card's value reaches it: from 0
// (at frame k - 1) to 1 (at frame k).
using Reach = std::function<double(uint64_t k)>;

// How many frames from `from` (a fraction of the way from peek(0) to peek(1)) to where the
// card's value between two frames up to peek(limit) first reaches the level in the slope's
// direction. Without `reach`, the card hears the line between whole steps, which meets the
// level exactly there.
std::optional<double> crossingAfter(const std::function<double(uint64_t)>& peek, double from,
                                    uint64_t limit, TriggerSettings settings,
                                    const Reach& reach = nullptr);

// Decides at each sweep's first conversion how far the signal has to move. A signal that is
// asked to align moves itself to its next crossing found within `window` (one sweep's worth of
// virtual time) and says whether it found one; if not, the sweep starts where it stands.
class Trigger {
  public:
    void setSettings(TriggerSettings settings) {
        settings_ = settings;
        if (!settings.on()) state_ = TriggerState::Off;
    }
    TriggerSettings settings() const { return settings_; }
    TriggerState state() const { return state_; }

    // Called at every conversion, before `signal` (null: none) answers it. `pace`: the time
    // between two samples now (0 when not known yet: the last gap stands in).
    void conversion(uint64_t number, pc::Nanoseconds now, pc::Nanoseconds pace, Signal* signal);

  private:
    TriggerSettings settings_;
    TriggerState state_ = TriggerState::Off;
    bool sampled_ = false;
    pc::Nanoseconds last_ = 0;
};

} // namespace live
