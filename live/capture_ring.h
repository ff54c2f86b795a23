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

// How far ahead of what the card hears a trigger looks in captured sound until its search has
// said how far a sweep spans: more than a sweep at the shortest delay.
constexpr pc::Nanoseconds triggerLookAhead = pc::milliseconds(100);

// What the capture delivered, appended by one thread (an audio callback, or the page) and read
// by the machine's. The card hears the sample a delay before the newest one, as short as the
// blocks still on their way allow: how far the capture runs ahead of the virtual clock is
// watched as it runs, and the card closes up to the least of it, less a small margin. The two
// clocks drift apart, and the virtual one skips time the host could not keep up with, so the
// position is set anew whenever it leaves the buffer.
class CaptureRing : public Signal {
  public:
    static constexpr uint64_t size = 1 << 16;
    // What the card keeps between itself and the least the capture was ahead of it, and how
    // much more it lets stand before closing up; judged over windows of virtual time that
    // hold a few blocks' arrivals at least.
    static constexpr pc::Nanoseconds margin = pc::milliseconds(2);
    static constexpr pc::Nanoseconds slack = pc::milliseconds(3);
    static constexpr pc::Nanoseconds paceWindow = pc::milliseconds(250);
    static constexpr int windowArrivals = 4;

    // The card hears `delay` samples before the newest one (later still with a trigger) until
    // the capture's own pace is known.
    void start(int rate, uint64_t delay) {
        rate_ = rate;
        delay_ = delay;
        anchored_ = false;
        setTriggered(triggered_);
    }

    // How far behind the newest sample the card hears now, and what the trigger adds.
    uint64_t delay() const { return delay_; }
    uint64_t lookAhead() const { return lookAhead_; }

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
    // Until a sweep's span is known, the trigger looks as far ahead as the longest it needs at
    // the shortest delay; from then on as far as the sweeps now need.
    void setTriggered(bool on) override {
        triggered_ = on;
        setLookAhead(on && rate_ > 0 ? sampleIndex(triggerLookAhead, rate_) : 0);
    }

    void sweepBegins() override {
        if (!triggered_ && target_ && offset_ < *target_ - int64_t(sampleIndex(slack, rate_))) {
            offset_ = *target_;
        }
    }

    // Moves on to the next crossing within `window`, as far as the capture has delivered,
    // between frames where the line between them meets the level; false, unmoved, when no
    // crossing is there.
    bool align(pc::Nanoseconds now, pc::Nanoseconds window, TriggerSettings settings) override {
        int64_t written = int64_t(written_.load(std::memory_order_acquire));
        if (written == 0 || rate_ <= 0) return false;
        fitLookAhead(window);
        int64_t index = int64_t(sampleIndex(now, rate_));
        int64_t at = position(now, written);
        // Each crossing found eats into the look-ahead; once half of it is gone, or when the
        // capture's pace lets the card hear closer, it goes back to the usual distance behind,
        // here, where the sweep begins anyway.
        int64_t usual = target_ ? *target_ : written - int64_t(delay_ + lookAhead_) - index;
        bool closer = target_ && usual - offset_ > int64_t(sampleIndex(slack, rate_));
        if (offset_ - usual > int64_t(lookAhead_ / 2) || closer) {
            offset_ = usual;
            at = index + offset_;
        }
        if (at < 0) return false;
        double from = frameFraction(now, rate_) + part_;
        if (from >= 1) {
            ++at;
            from -= 1;
        }
        // What is left of the look-ahead: the card stays the delay behind, or once measured,
        // the margin behind the least the capture was ahead.
        int64_t room = target_ ? *target_ + int64_t(lookAhead_) - (at - index)
                               : written - int64_t(delay_) - at;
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
        watchPace(now, written - index);
        int64_t at = index + offset_;
        if (!anchored_ || at >= written || written - at > int64_t(size / 2)) {
            offset_ = written - int64_t(delay_ + lookAhead_) - index;
            anchored_ = true;
            target_.reset();
            at = index + offset_;
        }
        return at;
    }

    // `ahead`: how far the capture runs ahead of the virtual clock now. Over each window its
    // spread is what the blocks and their jitter need, the delay from then on; and where the
    // card stays further behind its least than the margin and the look-ahead need, it closes
    // up where the next sweep begins (what it passes over is never heard).
    void watchPace(pc::Nanoseconds now, int64_t ahead) {
        if (ahead > lastAhead_) ++arrivals_;
        lastAhead_ = ahead;
        if (!watching_ || !anchored_) {
            watching_ = true;
            windowStart_ = now;
            least_ = most_ = ahead;
            arrivals_ = 0;
            return;
        }
        least_ = std::min(least_, ahead);
        most_ = std::max(most_, ahead);
        if (now - windowStart_ < paceWindow) return;
        if (arrivals_ >= windowArrivals) {
            int64_t keep = int64_t(sampleIndex(margin, rate_));
            delay_ = uint64_t(most_ - least_ + keep);
            // Closed up to where a sweep begins, so that no trace is torn: by the trigger, or
            // without one at sweepBegins().
            target_ = least_ - keep - int64_t(lookAhead_);
        }
        windowStart_ = now;
        least_ = most_ = ahead;
        arrivals_ = 0;
    }

    // The trigger's search spans `window`: the look-ahead follows it once it has moved by
    // more than an eighth, and closing up brings the card to it.
    void fitLookAhead(pc::Nanoseconds window) {
        uint64_t want = sampleIndex(window, rate_);
        uint64_t gap = want > lookAhead_ ? want - lookAhead_ : lookAhead_ - want;
        if (gap > lookAhead_ / 8) lookAhead_ = want;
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
    // The capture's pace over the current window.
    bool watching_ = false;
    pc::Nanoseconds windowStart_ = 0;
    int64_t lastAhead_ = 0, least_ = 0, most_ = 0;
    int arrivals_ = 0;
    std::optional<int64_t> target_; // the offset the capture's pace allows, once measured
};

} // namespace live
