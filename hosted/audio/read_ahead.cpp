#include "hosted/audio/read_ahead.h"

namespace audio {

namespace {

// About a quarter of a second: enough to ride out a slow read, and little delay behind a live
// producer whose sound queued up while the program started.
size_t capacityFor(int rate) {
    size_t frames = 4096;
    while (frames < size_t(rate) / 4 && frames < (size_t(1) << 18)) frames *= 2;
    return frames;
}

} // namespace

ReadAhead::ReadAhead(std::shared_ptr<AudioFile> file, bool waits)
    : file_(std::move(file)), waits_(waits), rate_(file_->rate()),
      ring_(capacityFor(file_->rate())), thread_([this] { decode(); }) {}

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
            // Woken once a quarter is free, not at every sample the card takes.
            room_.wait(lock, [&] { return stop_ || frame - needed_.load() <= size - size / 4; });
            decoderWaits_ = false;
            continue;
        }
        uint8_t sample = file_->sampleAtFrame(frame);
        if (file_->ended()) break;
        ring_[frame % size] = sample;
        ++frame;
    }
    publish(frame);
    finished_ = true;
    { std::lock_guard<std::mutex> lock(mutex_); }
    sound_.notify_all();
}

void ReadAhead::release(uint64_t frame) {
    if (frame == place_) return;
    place_ = frame;
    needed_.store(frame);
    const uint64_t size = ring_.size();
    if (decoderWaits_.load() && decoded_.load() - frame <= size - size / 4) {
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

uint8_t ReadAhead::sampleAt(pc::Nanoseconds now) {
    for (;;) {
        uint64_t decoded = decoded_.load();
        uint64_t frame = frameAt(now);
        if (frame < decoded) {
            release(frame);
            starved_ = false;
            return ring_[frame % ring_.size()];
        }
        if (finished_) {
            if (decoded_.load() > frame) continue; // the last frames came just now
            release(decoded);
            ended_ = true;
            starved_ = false;
            return 0x80;
        }
        // Everything decoded is past; the decoder may have its ring back.
        release(decoded);
        if (!waits_) {
            // Silence now; the sound goes on from here when it comes, with the frame that has
            // not been heard (place_ keeps this one from asking for the one before).
            offset_ = int64_t(decoded) - indexOf(now) - 1;
            starved_ = true;
            return 0x80;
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

uint8_t ReadAhead::peek(pc::Nanoseconds now, uint64_t i) {
    return ring_[(frameAt(now) + i) % ring_.size()];
}

} // namespace audio
