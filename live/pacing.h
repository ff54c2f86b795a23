// Keeping the virtual clock in step with the wall clock, and counting the sweeps drawn.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "live/sweep.h"
#include "pc/clock.h"
#include "scope/scope.h"

namespace live {

using WallClock = std::chrono::steady_clock;

// Sleeps while virtual time runs ahead of the wall clock. When the host falls behind (a stall,
// a window being dragged, a page in the background) the lost time is given up rather than
// raced through afterwards.
class Pacer {
  public:
    static constexpr std::chrono::milliseconds catchUpLimit{100};
    // Virtual time runs up to a frame ahead before the machine's thread sleeps, until the wall
    // clock has caught up: each wake-up costs far more than the millisecond of virtual time
    // that follows it. Captured sound is heard from further behind than this.
    static constexpr std::chrono::microseconds lead{16667};
    // Where nothing is shown and no sound is captured, only the sweeps a second keep to the
    // wall clock: a few long sleeps a second cost less than one a frame.
    static constexpr std::chrono::milliseconds unwatchedLead{100};
    // Where sound is heard as it comes (a capture, a live pipe) the card can hear it no sooner
    // than the lead allows, and the lead is part of its delay: a short one, for some five
    // hundred wake-ups a second.
    static constexpr std::chrono::microseconds liveLead{2000};

    explicit Pacer(WallClock::duration ahead = lead) : lead_(ahead) {}
    void setLead(WallClock::duration ahead) { lead_ = ahead; }

    void keepUp(pc::Nanoseconds now) {
        WallClock::time_point wall = WallClock::now();
        WallClock::duration sleep = sleepFor(now, wall);
        if (sleep > WallClock::duration::zero()) std::this_thread::sleep_until(wall + sleep);
    }

    // All the way to the wall clock, whatever the lead: where virtual time ran ahead at the
    // host's speed and what comes next must keep to the wall clock again.
    void catchUp(pc::Nanoseconds now) {
        WallClock::time_point wall = WallClock::now();
        WallClock::duration ahead = wait(now, wall);
        if (ahead > WallClock::duration::zero()) std::this_thread::sleep_until(wall + ahead);
    }

    // How long to sleep at `wall`: nothing until virtual time is the lead ahead, then all of it.
    WallClock::duration sleepFor(pc::Nanoseconds now, WallClock::time_point wall) {
        WallClock::duration ahead = wait(now, wall);
        return ahead >= lead_ ? ahead : WallClock::duration::zero();
    }

    // How far virtual time `now` runs ahead of the wall clock at `wall`, for a host that
    // cannot simply sleep; zero when it does not.
    WallClock::duration wait(pc::Nanoseconds now, WallClock::time_point wall) {
        if (!started_) {
            started_ = true;
            wallStart_ = wall;
            virtualStart_ = now;
            return {};
        }
        WallClock::time_point due = wallStart_ + std::chrono::nanoseconds(now - virtualStart_);
        if (due > wall) return due - wall;
        if (wall - due > catchUpLimit) wallStart_ += wall - due;
        return {};
    }

  private:
    WallClock::duration lead_;
    bool started_ = false;
    WallClock::time_point wallStart_;
    pc::Nanoseconds virtualStart_ = 0;
};

// Watches the DSP's conversions: pass k of the sampling loop converts sample k (the start-up
// takes sample 0), and sweep s is on the screen once pass 800 s is over, that is when sample
// 800 s + 1 converts. Keys change neither count, so this holds while the user plays too.
class SweepWatch {
  public:
    // Called with the number of sweeps drawn, at the conversion that follows the last one.
    std::function<void(uint64_t sweeps)> onSweepDrawn;
    // Called at the conversion of a sweep's last sample: from there to the erase the program
    // only reads that sample and looks at the keyboard, so the screen holds a finished sweep.
    std::function<void()> onSweepEnding;

    // No conversion for this long means the program waits in its pause: a sample never takes
    // longer otherwise (65,536 retrace waits at the longest delay come to about 66 ms).
    static constexpr pc::Nanoseconds heldAfter = 200000000;

    // From a sweep's last conversion to the next one the program waits for a retrace, erases
    // and draws: nothing is heard. A pause begun in that pass lasts longer than any redraw.
    static constexpr pc::Nanoseconds redrawLimit = pc::milliseconds(50);

    void sample(uint64_t number, pc::Nanoseconds now) {
        if (sampled_) recentGaps_[gapCount_++ % recentGaps_.size()] = now - last_;
        sampled_ = true;
        last_ = now;
        ending_ = endsSweep(number);
        if (number == 0) return;
        if (ending_ && onSweepEnding) onSweepEnding();
        if (number > 1 && startsSweep(number)) {
            sweeps_ = sweepOf(number) - 1;
            measureInterval();
            times_.clear();
            times_.push_back(now);
            if (onSweepDrawn) onSweepDrawn(sweeps_);
            return;
        }
        times_.push_back(now);
    }

    uint64_t sweepsDrawn() const { return sweeps_; }
    bool converting() const { return sampled_; } // the card has converted once
    bool held(pc::Nanoseconds now) const { return sampled_ && now - last_ > heldAfter; }
    bool redrawing(pc::Nanoseconds now) const { return ending_ && now - last_ < redrawLimit; }
    // The time between two samples now: the median of the last few, so that a change of the
    // delay shows within a few samples and a retrace wait or a pause does not count. 0 until
    // there are enough.
    pc::Nanoseconds recentInterval() const {
        if (gapCount_ < recentGaps_.size()) return 0;
        std::array<pc::Nanoseconds, 15> gaps = recentGaps_;
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        return gaps[gaps.size() / 2];
    }
    // The time 800 samples span at that interval: what a sweep takes at the current delay.
    pc::Nanoseconds sweepSpan() const { return recentInterval() * sweepLength; }
    // The usual time between two samples of the last sweep drawn: retrace waits make a few
    // longer, so the median is the loop's own pace.
    pc::Nanoseconds sampleInterval() const { return interval_; }

  private:
    void measureInterval() {
        if (times_.size() >= 2) interval_ = medianGap(times_);
    }

    uint64_t sweeps_ = 0;
    pc::Nanoseconds interval_ = 0;
    bool sampled_ = false;
    bool ending_ = false; // the last conversion was a sweep's last
    pc::Nanoseconds last_ = 0;
    std::array<pc::Nanoseconds, 15> recentGaps_{};
    size_t gapCount_ = 0;
    std::vector<pc::Nanoseconds> times_;
};

// The sweeps drawn a second, as the status lines show them: over the sweep ends of the last two
// seconds of wall time, from the third sweep on; a pause starts afresh.
class SweepRate {
  public:
    // At every look at the screen.
    void observe(const SweepWatch& watch, pc::Nanoseconds now, WallClock::time_point wall) {
        uint64_t drawn = watch.sweepsDrawn();
        if (drawn != lastDrawn_) {
            lastDrawn_ = drawn;
            ends_.push_back(wall);
        }
        bool held = watch.held(now);
        while (!ends_.empty() && (held || wall - ends_.front() > std::chrono::seconds(2))) {
            ends_.pop_front();
        }
    }
    // 0 while there is no figure.
    double perSecond() const {
        if (ends_.size() < 3) return 0;
        return double(ends_.size() - 1) /
               std::chrono::duration<double>(ends_.back() - ends_.front()).count();
    }

  private:
    uint64_t lastDrawn_ = 0;
    std::deque<WallClock::time_point> ends_;
};

} // namespace live
