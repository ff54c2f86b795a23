// Sound captured by the page, as a function of virtual time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "live/capture_ring.h"
#include "live/trigger.h"

namespace web {

// The page appends what its audio worklet captured; the card hears it 50 ms behind the newest
// sample, enough to cover the blocks still on their way. With a trigger it hears 100 ms later
// still, so that there is sound ahead to search, as in the hosted edition.
class LiveInput {
  public:
    void start(int rate) {
        rate_ = rate;
        ring_.start(rate, uint64_t(rate) / 20);
        setTriggered(triggered_);
    }
    void setTriggered(bool on) {
        triggered_ = on;
        ring_.setLookAhead(on && rate_ > 0 ? uint64_t(rate_) / 10 : 0);
    }
    void push(const uint8_t* samples, size_t count) { ring_.push(samples, count); }
    uint8_t sampleAt(pc::Nanoseconds now) { return ring_.sampleAt(now); }
    bool align(pc::Nanoseconds now, pc::Nanoseconds window, live::TriggerSettings settings) {
        return ring_.align(now, window, settings);
    }

  private:
    live::CaptureRing ring_;
    int rate_ = 0;
    bool triggered_ = false;
};

} // namespace web
