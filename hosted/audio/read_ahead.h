// A sound file or a pipe decoded on a thread of its own, a bounded stretch ahead of what the
// card hears: the machine's thread never waits on a producer that has stalled, and a sound is
// heard from its first frame, however short it is. A live producer, one that keeps to real
// time, is heard a little behind its newest frame, whatever it sent while the program started.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hosted/audio/audio_file.h"
#include "live/signal.h"
#include "pc/clock.h"

namespace audio {

class ReadAhead {
  public:
    // Starts decoding `file` at once. With `waits`, the card waits for sound that has not come
    // yet, so that a run without a window draws the same whatever the host's speed; without,
    // it hears mid-scale meanwhile, and the sound goes on from where it stood once it comes.
    ReadAhead(std::shared_ptr<AudioFile> file, bool waits);
    // Stops the decoder, one that waits on a stalled pipe too.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The frame heard at virtual time `now` in steps from the middle (toSteps; silence is 0),
    // from one thread, `now` never going back: the sound starts at the first frame asked for,
    // at its own rate, and a file loops.
    float stepsAt(pc::Nanoseconds now);
    uint8_t sampleAt(pc::Nanoseconds now) { return quantise8(stepsAt(now)); }
    // For a trigger: how many frames from the one heard at `now` on are decoded, up to `want`
    // and to half the ring. Without a window this waits until there are so many or the sound
    // ends, so that the search finds the same at any speed.
    uint64_t ahead(pc::Nanoseconds now, uint64_t want);
    // Frame `i` after the one heard at `now`, for an `i` below what ahead() gave, in steps; or
    // one of the `behind` frames before it (the sound's first frame stands for those before
    // it), which an interpolator between frames reads.
    float peek(pc::Nanoseconds now, int64_t i);
    // peek(now, from + i) for i from 0 to `count` - 1, the frame `last` after the one heard
    // standing for those past it.
    void peek(pc::Nanoseconds now, int64_t from, int count, int64_t last, float* frames);
    static constexpr uint64_t behind = 2;
    // From now on the card hears `frames` later in the sound.
    void skip(uint64_t frames) { offset_ += int64_t(frames); }
    // Behind a live producer, the card keeps `frames` more between itself and the newest:
    // a trigger's search spans them.
    void keepAhead(uint64_t frames) { keepAhead_ = frames; }
    // A sweep begins: the card closes up behind a live producer here, where it tears no trace.
    void sweepBegins() {
        skip(closeUp_);
        closeUp_ = 0;
    }

    // The sound has played to its end (a pipe's, or a file's that cannot go round again).
    bool ended() const { return ended_; }
    // The last sample was mid-scale for want of sound: the producer is behind, or has stalled.
    bool starved() const { return starved_; }
    size_t capacity() const { return ring_.size(); } // frames decoded ahead at most
    int rate() const { return rate_; }
    bool loops() const { return file_->loops(); } // a file; a pipe plays once
    // The producer has kept to real time for a while: a live one, which the card follows a
    // little behind its newest frame, as it follows a capture.
    bool live() const { return live_.load(std::memory_order_relaxed); }

  private:
    void decode();                              // the decoder's thread
    void publish(uint64_t decoded);             // frames 0..decoded-1 are there to be heard
    void release(uint64_t frame);               // the card needs nothing before `frame` any more
    int64_t indexOf(pc::Nanoseconds now) const; // of a sample at the sound's rate
    uint64_t frameAt(pc::Nanoseconds now); // where the card stands; the first call starts the sound
    void pace(uint64_t decoded);           // the decoder's: is the producer live?
    uint64_t follow(pc::Nanoseconds now, uint64_t frame, uint64_t decoded);
    uint64_t moveTo(pc::Nanoseconds now, uint64_t frame); // the card's place, set anew

    std::shared_ptr<AudioFile> file_;
    const bool waits_;
    const int rate_;
    std::vector<float> ring_; // frame f at f % size, in steps

    // Shared by the two threads. The decoder writes a frame only where the oldest frame the
    // card may still ask for, `behind` its place, is at least a whole ring behind it.
    std::atomic<uint64_t> decoded_{0};
    std::atomic<uint64_t> needed_{0};
    std::atomic<bool> finished_{false}; // decoded_ is final
    std::atomic<bool> stop_{false};
    std::atomic<bool> decoderWaits_{false}; // for room
    std::mutex mutex_;
    std::condition_variable room_, sound_;
    std::atomic<bool> live_{false};

    // The decoder's: the producer's pace, window by window of wall time.
    std::chrono::steady_clock::time_point paceStart_{};
    uint64_t paceFrames_ = 0;
    uint64_t roomWaits_ = 0, paceRoomWaits_ = 0;
    int steadyWindows_ = 0;

    // The card's own.
    bool started_ = false;
    int64_t offset_ = 0; // frame = sample index of the virtual time + offset_
    uint64_t place_ = 0;
    bool ended_ = false;
    bool starved_ = false;
    // Following a live producer: the least room ahead of the card over a window of virtual
    // time, and the largest step the decoded count has taken.
    pc::Nanoseconds followStart_ = 0;
    uint64_t leastAhead_ = UINT64_MAX;
    uint64_t lastDecoded_ = 0;
    uint64_t largestStep_ = 0;
    bool following_ = false;
    uint64_t keepAhead_ = 0;
    uint64_t closeUp_ = 0; // frames to skip where the next sweep begins

    std::thread thread_; // last: it starts once all of the above is there
};

} // namespace audio
