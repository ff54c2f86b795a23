// Sound captured by the page, as a function of virtual time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/machine.h"

namespace web {

// The sample that a stream at `rate` holds at virtual time `now`.
inline uint64_t sampleIndex(pc::Nanoseconds now, int rate) {
    return uint64_t((unsigned __int128)now * unsigned(rate) / 1000000000u);
}

// The page appends what its audio worklet captured; the card hears the sample captured a fixed
// delay before the newest one, enough to cover the blocks still on their way. The two clocks
// drift, and the virtual one skips time the page could not keep up with, so the position is
// set anew whenever it leaves the buffer.
class LiveInput {
  public:
    static constexpr size_t ringSize = 1 << 16;

    void start(int rate) {
        rate_ = rate;
        delay_ = size_t(rate) / 20; // 50 ms
        anchored_ = false;
    }

    void push(const uint8_t* samples, size_t count) {
        for (size_t i = 0; i < count; ++i) ring_[(written_ + i) % ringSize] = samples[i];
        written_ += count;
    }

    uint8_t sampleAt(pc::Nanoseconds now) {
        if (written_ == 0 || rate_ <= 0) return 0x80;
        int64_t index = int64_t(sampleIndex(now, rate_));
        int64_t newest = int64_t(written_);
        int64_t at = index + offset_;
        if (!anchored_ || at >= newest || newest - at > int64_t(ringSize / 2)) {
            offset_ = newest - int64_t(delay_) - index;
            anchored_ = true;
            at = index + offset_;
        }
        return at < 0 ? 0x80 : ring_[uint64_t(at) % ringSize];
    }

  private:
    std::array<uint8_t, ringSize> ring_{};
    uint64_t written_ = 0;
    int rate_ = 0;
    size_t delay_ = 0;
    int64_t offset_ = 0;
    bool anchored_ = false;
};

} // namespace web
