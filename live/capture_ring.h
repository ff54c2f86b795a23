// Captured sound as a function of virtual time, for every edition that captures: no audio
// library here, so that the browser build takes it as it is.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "live/signal.h"
#include "pc/clock.h"

namespace live {

// What the capture delivered, appended by one thread (an audio callback, or the page) and read
// by the machine's. The card hears the sample a fixed delay before the newest one, enough to
// cover blocks still on their way. The two clocks drift apart, and the virtual one skips time
// the host could not keep up with, so the position is set anew whenever it leaves the buffer.
class CaptureRing : public Signal {
  public:
    static constexpr uint64_t size = 1 << 16;

    // The card hears `delay` samples before the newest one (later still with a trigger).
    void start(int rate, uint64_t delay) {
        rate_ = rate;
        delay_ = delay;
        anchored_ = false;
        setTriggered(triggered_);
    }

    void push(const uint8_t* samples, size_t count) {
        uint64_t w = written_.load(std::memory_order_relaxed);
        for (size_t i = 0; i < count; ++i) ring_[(w + i) % size] = samples[i];
        written_.store(w + count, std::memory_order_release);
    }

    uint8_t sampleAt(pc::Nanoseconds now) override {
        int64_t written = int64_t(written_.load(std::memory_order_acquire));
        if (written == 0 || rate_ <= 0) return 0x80; // nothing heard yet: silence
        int64_t at = position(now, written);
        if (at < 0) return 0x80;
        double fraction = frameFraction(now, rate_) + part_;
        if (fraction >= 1) {
            ++at;
            fraction -= 1;
        }
        if (at + 1 >= written) return ring_[uint64_t(std::min(at, written - 1)) % size];
        return between(ring_[uint64_t(at) % size], ring_[uint64_t(at + 1) % size], fraction);
    }

    // For a trigger: the card hears `samples` later still, so that a crossing can be looked for
    // in what has already come. 0 (the default) without a trigger.
    void setLookAhead(uint64_t samples) {
        lookAhead_ = samples;
        anchored_ = false;
    }
    void setTriggered(bool on) override {
        triggered_ = on;
        setLookAhead(on && rate_ > 0 ? sampleIndex(triggerLookAhead, rate_) : 0);
    }

    // Moves on to the next crossing within `window`, as far as the capture has delivered,
    // between frames where the line between them meets the level; false, unmoved, when no
    // crossing is there.
    bool align(pc::Nanoseconds now, pc::Nanoseconds window, TriggerSettings settings) override {
        int64_t written = int64_t(written_.load(std::memory_order_acquire));
        if (written == 0 || rate_ <= 0) return false;
        int64_t index = int64_t(sampleIndex(now, rate_));
        int64_t at = position(now, written);
        // Each crossing found eats into the look-ahead; once half of it is gone the card goes
        // back to hearing the usual distance behind, here, where the sweep begins anyway.
        if (written - at < int64_t(delay_ + lookAhead_ / 2)) {
            offset_ = written - int64_t(delay_ + lookAhead_) - index;
            at = index + offset_;
        }
        if (at < 0) return false;
        double from = frameFraction(now, rate_) + part_;
        if (from >= 1) {
            ++at;
            from -= 1;
        }
        int64_t room = written - int64_t(delay_) - at;
        uint64_t limit = std::min<uint64_t>(sampleIndex(window, rate_), room > 0 ? room : 0);
        std::optional<double> frames = crossingAfter(
            [&](uint64_t i) { return ring_[(uint64_t(at) + i) % size]; }, from, limit, settings);
        if (!frames) return false;
        offset_ += moveOn(part_, *frames);
        return true;
    }

  private:
    // Where the card reads now; set anew when it has left what the ring holds.
    int64_t position(pc::Nanoseconds now, int64_t written) {
        int64_t index = int64_t(sampleIndex(now, rate_));
        int64_t at = index + offset_;
        if (!anchored_ || at >= written || written - at > int64_t(size / 2)) {
            offset_ = written - int64_t(delay_ + lookAhead_) - index;
            anchored_ = true;
            at = index + offset_;
        }
        return at;
    }

    std::array<uint8_t, size> ring_{};
    std::atomic<uint64_t> written_{0};
    int rate_ = 0;
    uint64_t delay_ = 0;
    uint64_t lookAhead_ = 0;
    bool triggered_ = false;
    int64_t offset_ = 0; // ring position = virtual sample index + offset_
    double part_ = 0;    // and this much of a frame past it, where a trigger moved it
    bool anchored_ = false;
};

} // namespace live
