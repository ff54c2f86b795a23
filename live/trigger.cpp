/*
 * Searches a run of samples for its first level crossing and, at a sweep's first conversion, asks
 * the signal to move itself to one. The searches keep no state; Trigger carries the last
 * conversion's time from call to call.
 */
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

std::optional<uint64_t> findCrossing(const std::function<double(uint64_t)>& peek, uint64_t limit,
                                     TriggerSettings settings) {
    if (!settings.on() || limit == 0) return std::nullopt;
    double before = peek(0);
    for (uint64_t k = 1; k <= limit; ++k) {
        double after = peek(k);
        if (crosses(before, after, settings)) return k;
        before = after;
    }
    return std::nullopt;
}

std::optional<double> crossingAfter(const std::function<double(uint64_t)>& peek, double from,
                                    uint64_t limit, TriggerSettings settings, const Reach& reach) {
    auto at = [&](uint64_t k) {
        if (reach) return double(k - 1) + reach(k);
        double before = peek(k - 1), after = peek(k); // the line meets the level
        // A pair that crosses always differs, so the divisor is not zero. Rising from 126 to 130
        // through level 128 gives 0.5.
        return double(k - 1) + (settings.level - before) / (after - before);
    };
    std::optional<uint64_t> k = findCrossing(peek, limit, settings);
    // A crossing between the first two frames may lie behind the moment at hand already.
    if (k == 1u && at(1) < from) {
        // Searches again from frame 1, with one step fewer so that peek never goes past the limit;
        // the result is then shifted back to the caller's numbering.
        k = findCrossing([&](uint64_t i) { return peek(i + 1); }, limit - 1, settings);
        if (k) ++*k;
    }
    if (!k) return std::nullopt;
    return at(*k) - from;
}

void Trigger::conversion(uint64_t number, pc::Nanoseconds now, pc::Nanoseconds pace,
                         Signal* signal) {
    pc::Nanoseconds gap = sampled_ ? now - last_ : 0;
    sampled_ = true;
    // Noted before the early return, so that the gap spans one sample and not a whole sweep.
    last_ = now;
    if (!settings_.on() || !startsSweep(number)) return;
    pc::Nanoseconds window = (pace ? pace : gap) * sweepLength;
    state_ =
        signal && signal->align(now, window, settings_) ? TriggerState::Locked : TriggerState::Auto;
}

} // namespace live
