// What the virtual DSP hears besides sound files: a sine generator or an audio capture device.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL2/SDL_audio.h>

#include "pc/machine.h"

namespace hosted {

// A sine of `hertz` sampled `rate` times a second, as a sound card's input would hold it at the
// virtual time `now`: 8-bit unsigned, 80h the zero level.
uint8_t toneSample(double hertz, int rate, pc::Nanoseconds now);
constexpr int toneAmplitude = 100;

// The names of the capture devices; the dummy driver's silent stand-in is not counted.
std::vector<std::string> captureDeviceNames();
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
    uint8_t sampleAt(pc::Nanoseconds now);
    int rate() const { return rate_; }
    const std::string& name() const { return name_; } // the device's own name, once open

  private:
    static void deliver(void* self, Uint8* stream, int length);

    static constexpr uint64_t ringSize = 1 << 16;
    std::array<uint8_t, ringSize> ring_{};
    std::atomic<uint64_t> written_{0};
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 44100;
    std::string name_;
    uint64_t delay_ = 2048; // samples behind the newest, set from the device's buffer
    int64_t offset_ = 0;    // ring position = virtual sample index + offset_
    bool anchored_ = false;
};

} // namespace hosted
