// Sound files of every common kind, decoded by libsndfile as a stream, as the virtual DSP's
// input: mixed to mono in 8-bit steps from the middle, each frame heard at its own moment.
// A file loops; a pipe plays once, and then the DSP hears mid-scale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hosted/audio/byte_stream.h"

namespace audio {

// One frame of `channels` samples (full scale at +-1) in 8-bit steps from the middle, before
// the converter takes it to a whole step: their mean times 128, where NaN is silence (0) and
// anything past full scale the end of the range (-128 or 128). Kept as a float, whose 24 bits
// hold a 16- or 24-bit sample exactly.
float toSteps(const float* frame, int channels);
// The converter's step, unsigned with 80h as the middle, for a value in steps from the middle:
// its floor, 0 to 255; NaN is 80h.
uint8_t quantise8(double steps);
// The frame as the DSP hears it at the frame's own moment.
inline uint8_t toUnsigned8(const float* frame, int channels) {
    return quantise8(toSteps(frame, channels));
}

class AudioFile {
  public:
    static constexpr int maxRate = 1000000; // samples a second; above any audio file's

    // Opens the decoder on `bytes`; `name` is what messages call the input. Null with a one-line
    // reason that names it.
    static std::unique_ptr<AudioFile> open(std::unique_ptr<ByteStream> bytes,
                                           const std::string& name, std::string& error);
    // ByteStream::open, then the above.
    static std::unique_ptr<AudioFile> open(const std::string& path, std::string& error);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    bool loops() const { return !bytes_->isPipe(); }
    bool ended() const { return ended_; } // a pipe that has played to its end
    // "WAV, 16-bit PCM": what libsndfile found.
    const std::string& kind() const { return kind_; }

    // Frame `frame` from the start in steps (toSteps); a file repeats, a pipe gives silence
    // past its end. Frames are best asked in order: going back in a file seeks, and a pipe
    // cannot.
    float stepsAtFrame(uint64_t frame);
    uint8_t sampleAtFrame(uint64_t frame) { return quantise8(stepsAtFrame(frame)); }
    // Whether sampleAtFrame(frame) answers from what is decoded already, without reading.
    bool decoded(uint64_t frame) const;
    // Makes a read that waits on a pipe, and every later one, fail at once (from any thread):
    // the decoder then finds the end.
    void cancel() { bytes_->cancel(); }

  private:
    AudioFile() = default;
    bool readBlock(); // the next block after the current one; false at the end
    bool seekTo(uint64_t frame);

    std::unique_ptr<ByteStream> bytes_;
    void* file_ = nullptr; // SNDFILE
    int rate_ = 0, channels_ = 0;
    std::string kind_;
    uint64_t length_ = 0; // frames in a file, once known; 0 until then
    bool ended_ = false;
    uint64_t blockStart_ = 0;  // frame of block_[0]
    std::vector<float> block_; // in steps
    std::vector<float> decoded_;
};

} // namespace audio
