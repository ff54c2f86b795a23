// What the virtual DSP hears besides sound files and the tone: an audio capture device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SDL2/SDL_audio.h>

#include "pc/machine.h"
#include "shell/capture_ring.h"

namespace hosted {

// The names of the capture devices; the dummy driver's silent stand-in is not counted. When
// there are none, `why` says why: the driver's reason, or that it found none.
std::vector<std::string> captureDeviceNames(std::string& why);
bool audioDriverIsDummy();

// Captured sound as a function of virtual time. SDL's audio thread appends what the device
// delivers; the machine's thread reads the sample that was captured a little while before the
// virtual moment asked for, the delay being what the device's buffering needs.
class Capture {
  public:
    ~Capture();
    // Opens `device` (empty: the default one) for 8-bit unsigned mono at `rate`; false with
    // the reason when that cannot be done.
    bool open(const std::string& device, int rate, std::string& error);
    uint8_t sampleAt(pc::Nanoseconds now) { return ring_.sampleAt(now); }
    int rate() const { return rate_; }
    const std::string& name() const { return name_; } // the device's own name, once open

  private:
    static void deliver(void* self, Uint8* stream, int length);

    shell::CaptureRing ring_;
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 44100;
    std::string name_;
};

} // namespace hosted
