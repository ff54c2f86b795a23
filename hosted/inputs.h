// What the virtual DSP hears besides sound files and the tone: an audio capture device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <SDL2/SDL_audio.h>

#include "hosted/audio/read_ahead.h"
#include "live/capture_ring.h"
#include "live/trigger.h"
#include "pc/machine.h"

namespace hosted {

// The names of the capture devices; the dummy driver's silent stand-in is not counted. When
// there are none, `why` says why: the driver's reason, or that it found none.
std::vector<std::string> captureDeviceNames(std::string& why);
bool audioDriverIsDummy();

// A capture device. SDL's audio thread appends what the device delivers to the ring, the signal
// the card hears: the sample that was captured a little while before the virtual moment asked
// for, the delay being what the device's buffering needs.
class Capture {
  public:
    ~Capture();
    // Opens `device` (empty: the default one) for 8-bit unsigned mono, asking for `rate`; the
    // device may keep its own. False with the reason when that cannot be done.
    bool open(const std::string& device, int rate, std::string& error);
    const std::shared_ptr<live::CaptureRing>& signal() const { return ring_; }
    int rate() const { return rate_; }                // what the device delivers
    const std::string& name() const { return name_; } // the device's own name, once open

  private:
    static void deliver(void* self, Uint8* stream, int length);

    std::shared_ptr<live::CaptureRing> ring_ = std::make_shared<live::CaptureRing>();
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 44100;
    std::string name_;
};

// A sound file or pipe as the DSP's input, heard between its frames at the conversion's moment
// (audio::betweenFrames), and moved along by a trigger in the sound decoded ahead.
class FileSignal : public live::Signal {
  public:
    explicit FileSignal(std::shared_ptr<audio::ReadAhead> sound) : sound_(std::move(sound)) {}
    uint8_t sampleAt(pc::Nanoseconds now) override;
    bool align(pc::Nanoseconds now, pc::Nanoseconds window,
               live::TriggerSettings settings) override;
    void setTriggered(bool on) override {
        if (!on) sound_->keepAhead(0);
    }
    void sweepBegins() override { sound_->sweepBegins(); }

  private:
    // The frames from `first` - 2 to `first` + 3 after the one heard at `now`, the last of the
    // `there` decoded holding for those past it.
    void around(pc::Nanoseconds now, uint64_t first, uint64_t there, float (&f)[6]);

    std::shared_ptr<audio::ReadAhead> sound_;
    double part_ = 0; // of a frame past the one heard, where a trigger moved the sound
};

} // namespace hosted
