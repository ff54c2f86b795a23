#include "hosted/audio/read_ahead.h"

#include <algorithm>
#include <functional>

#include <pthread.h>
#include <signal.h>

namespace audio {

namespace {

using Wall = std::chrono::steady_clock;

// A file's: about a quarter of a second, enough to ride out a slow read. A pipe's holds
// seconds, more than a live producer queues up while the program starts, so that such a
// producer never gets a ring ahead: one that does is faster than real time.
size_t capacityFor(int rate, bool pipe) {
    size_t want = pipe ? size_t(rate) * 4 : size_t(rate) / 4;
    size_t frames = 4096;
    while (frames < want && frames < (size_t(1) << 22)) frames *= 2;
    return frames;
}

// The producer's pace is judged over windows of this much wall time; it is live once it has
// brought between half and one and a half times real time's frames, and never a ring ahead,
// in this many windows in a row. A stalled one, or one that sent a burst, is not.
constexpr Wall::duration paceWindow = std::chrono::milliseconds(100);
constexpr int liveAfterWindows = 3;

// Behind a live producer the card keeps at least this much room ahead of it in the window
// below, and closes up when the room has stayed larger by the margin after it.
constexpr pc::Nanoseconds followRoom = pc::milliseconds(2);
constexpr pc::Nanoseconds followMargin = pc::milliseconds(3);
constexpr pc::Nanoseconds followWindow = pc::milliseconds(250);

// A thread that never takes the signals that end the program: their handler removes the file
// being written and ends the program from the main thread, whatever the decoder is doing. The
// mask is set before the thread starts, so that no signal comes in between.
std::thread deaf(std::function<void()> run) {
    sigset_t ending, saved;
    sigemptyset(&ending);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, number);
    pthread_sigmask(SIG_BLOCK, &ending, &saved);
    std::thread thread(std::move(run));
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return thread;
}

} // namespace

ReadAhead::ReadAhead(std::shared_ptr<AudioFile> file, bool waits)
    : file_(std::move(file)), waits_(waits), rate_(file_->rate()),
      ring_(capacityFor(file_->rate(), !file_->loops())), thread_(deaf([this] { decode(); })) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    file_->cancel();
    thread_.join();
}

void ReadAhead::publish(uint64_t decoded) {
    decoded_.store(decoded);
    if (!waits_ && !file_->loops()) pace(decoded);
    // Taken and left, so that the card is either waiting already or sees the new count.
    { std::lock_guard<std::mutex> lock(mutex_); }
    sound_.notify_all();
}

void ReadAhead::decode() {
    const uint64_t size = ring_.size();
    uint64_t frame = 0;
    while (!stop_) {
        // What is decoded goes out before a read that may wait on the producer.
        if (!file_->decoded(frame)) publish(frame);
        if (frame - needed_.load() >= size) {
            publish(frame);
            std::unique_lock<std::mutex> lock(mutex_);
            decoderWaits_ = true;
            ++roomWaits_;
            // Woken once a quarter is free, not at every sample the card takes.
            room_.wait(lock, [&] { return stop_ || frame - needed_.load() <= size - size / 4; });
            decoderWaits_ = false;
            continue;
        }
        float sample = file_->stepsAtFrame(frame);
        if (file_->ended()) break;
        ring_[frame % size] = sample;
        ++frame;
    }
    publish(frame);
    finished_ = true;
    { std::lock_guard<std::mutex> lock(mutex_); }
    sound_.notify_all();
}

void ReadAhead::pace(uint64_t decoded) {
    Wall::time_point wall = Wall::now();
    Wall::duration elapsed = wall - paceStart_;
    if (paceStart_ != Wall::time_point{} && elapsed < paceWindow) return;
    if (paceStart_ != Wall::time_point{}) {
        double expected = std::chrono::duration<double>(elapsed).count() * rate_;
        double brought = double(decoded - paceFrames_);
        bool steady =
            brought > expected / 2 && brought < expected * 1.5 && roomWaits_ == paceRoomWaits_;
        steadyWindows_ = steady ? steadyWindows_ + 1 : 0;
        live_.store(steadyWindows_ >= liveAfterWindows, std::memory_order_relaxed);
    }
    paceStart_ = wall;
    paceFrames_ = decoded;
    paceRoomWaits_ = roomWaits_;
}

uint64_t ReadAhead::moveTo(pc::Nanoseconds now, uint64_t frame) {
    offset_ = int64_t(frame) - indexOf(now);
    place_ = frame;
    needed_.store(frame - std::min(frame, behind));
    return frame;
}

// Behind a live producer, whatever it sent before the card started or while the host was
// slow: the card closes up to the least room that each step of the decoded count needs, where
// the next sweep begins.
uint64_t ReadAhead::follow(pc::Nanoseconds now, uint64_t frame, uint64_t decoded) {
    if (!live()) {
        following_ = false;
        closeUp_ = 0;
        return frame;
    }
    if (!following_) {
        following_ = true;
        followStart_ = now;
        leastAhead_ = UINT64_MAX;
        lastDecoded_ = decoded;
        largestStep_ = 0;
    }
    if (decoded != lastDecoded_) {
        largestStep_ = std::max(largestStep_, decoded - lastDecoded_);
        lastDecoded_ = decoded;
    }
    leastAhead_ = std::min(leastAhead_, decoded - frame);
    if (now - followStart_ < followWindow) return frame;
    uint64_t room = uint64_t(indexOf(followRoom)) + keepAhead_;
    closeUp_ = leastAhead_ > room + uint64_t(indexOf(followMargin)) ? leastAhead_ - room : 0;
    followStart_ = now;
    leastAhead_ = UINT64_MAX;
    return frame;
}

void ReadAhead::release(uint64_t frame) {
    if (frame == place_) return;
    place_ = frame;
    uint64_t needed = frame - std::min(frame, behind);
    needed_.store(needed);
    const uint64_t size = ring_.size();
    if (decoderWaits_.load() && decoded_.load() - needed <= size - size / 4) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        room_.notify_one();
    }
}

int64_t ReadAhead::indexOf(pc::Nanoseconds now) const {
    return int64_t(live::sampleIndex(now, rate_));
}

uint64_t ReadAhead::frameAt(pc::Nanoseconds now) {
    int64_t index = indexOf(now);
    if (!started_) {
        started_ = true;
        offset_ = -index;
    }
    return uint64_t(std::max<int64_t>(index + offset_, int64_t(place_)));
}

float ReadAhead::stepsAt(pc::Nanoseconds now) {
    for (;;) {
        uint64_t decoded = decoded_.load();
        uint64_t frame = frameAt(now);
        if (frame < decoded) {
            if (!waits_) frame = follow(now, frame, decoded);
            release(frame);
            starved_ = false;
            return ring_[frame % ring_.size()];
        }
        if (finished_) {
            if (decoded_.load() > frame) continue; // the last frames came just now
            release(decoded);
            ended_ = true;
            starved_ = false;
            return 0;
        }
        // Everything decoded is past; the decoder may have its ring back.
        release(decoded);
        if (!waits_ && following_ && live() && decoded > 0) {
            // Behind a live producer: back to the room its steps need, heard again.
            uint64_t back = std::min<uint64_t>(
                largestStep_ + uint64_t(indexOf(followRoom)) + keepAhead_, ring_.size() / 2);
            frame = moveTo(now, decoded - std::min(decoded, back));
            starved_ = false;
            return ring_[frame % ring_.size()];
        }
        if (!waits_) {
            // Silence now; the sound goes on from here when it comes, with the frame that has
            // not been heard (place_ keeps this one from asking for the one before).
            offset_ = int64_t(decoded) - indexOf(now) - 1;
            starved_ = true;
            return 0;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        sound_.wait(lock, [&] { return decoded_.load() > frame || finished_; });
    }
}

uint64_t ReadAhead::ahead(pc::Nanoseconds now, uint64_t want) {
    // Half the ring at most: the decoder, woken once a quarter is free, can always bring it.
    want = std::min<uint64_t>(want, ring_.size() / 2);
    for (;;) {
        uint64_t decoded = decoded_.load();
        uint64_t frame = frameAt(now);
        release(std::min(frame, decoded));
        uint64_t there = decoded > frame ? decoded - frame : 0;
        if (there >= want || finished_ || !waits_) return std::min(there, want);
        std::unique_lock<std::mutex> lock(mutex_);
        sound_.wait(lock, [&] { return decoded_.load() >= frame + want || finished_; });
    }
}

float ReadAhead::peek(pc::Nanoseconds now, int64_t i) {
    int64_t frame = std::max<int64_t>(int64_t(frameAt(now)) + i, 0);
    return ring_[uint64_t(frame) % ring_.size()];
}

void ReadAhead::peek(pc::Nanoseconds now, int64_t from, int count, int64_t last, float* frames) {
    int64_t here = int64_t(frameAt(now));
    for (int i = 0; i < count; ++i) {
        int64_t frame = std::max<int64_t>(here + std::min(from + i, last), 0);
        frames[i] = ring_[uint64_t(frame) % ring_.size()];
    }
}

} // namespace audio
