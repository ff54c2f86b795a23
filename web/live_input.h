// Sound captured by the page, as a function of virtual time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/capture_ring.h"

namespace web {

// The page appends what its audio worklet captured; the card hears it 50 ms behind the newest
// sample, enough to cover the blocks still on their way.
class LiveInput {
  public:
    void start(int rate) { ring_.start(rate, uint64_t(rate) / 20); }
    void push(const uint8_t* samples, size_t count) { ring_.push(samples, count); }
    uint8_t sampleAt(pc::Nanoseconds now) { return ring_.sampleAt(now); }

  private:
    shell::CaptureRing ring_;
};

} // namespace web
