#include "live/trigger.h"

#include "live/signal.h"
#include "live/sweep.h"

namespace live {

const char* triggerStateName(TriggerState state) {
    switch (state) {
    case TriggerState::Locked:
        return "locked";
    case TriggerState::Auto:
        return "auto";
    case TriggerState::Off:
        break;
    }
    return "";
}

std::optional<uint64_t> findCrossing(const std::function<uint8_t(uint64_t)>& peek, uint64_t limit,
                                     TriggerSettings settings) {
    if (!settings.on() || limit == 0) return std::nullopt;
    uint8_t before = peek(0);
    for (uint64_t k = 1; k <= limit; ++k) {
        uint8_t after = peek(k);
        if (crosses(before, after, settings)) return k;
        before = after;
    }
    return std::nullopt;
}

void Trigger::conversion(uint64_t number, pc::Nanoseconds now, pc::Nanoseconds pace,
                         Signal* signal) {
    pc::Nanoseconds gap = sampled_ ? now - last_ : 0;
    sampled_ = true;
    last_ = now;
    if (!settings_.on() || !startsSweep(number)) return;
    pc::Nanoseconds window = (pace ? pace : gap) * sweepLength;
    state_ =
        signal && signal->align(now, window, settings_) ? TriggerState::Locked : TriggerState::Auto;
}

} // namespace live
