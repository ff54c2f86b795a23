#include "hosted/inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <SDL2/SDL.h>

#include "hosted/audio/between_frames.h"
#include "hosted/quiet.h"
#include "live/pacing.h"

namespace hosted {

namespace {

bool initAudio(std::string* error) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    // The sound server lists the program by this name (unless the environment names it).
    SDL_SetHint(SDL_HINT_APP_NAME, "SCOPE");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "SCOPE");
    QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    if (error) *error = std::string("no audio: ") + SDL_GetError();
    return false;
}

// SDL's alsa driver reads a capture device without blocking and, when too little has come,
// waits with snd_pcm_wait, which PulseAudio's ALSA plugin answers at once: SDL's capture thread
// then spins a core, asking the server round and round how much is readable, whatever the
// block size. Where ALSA's device is that plugin, SDL's own pulseaudio driver reaches the same
// server and sleeps between blocks; true when the edition changed to it.
bool leavePulseAudioPlugin(const std::string& device) {
    const char* driver = SDL_GetCurrentAudioDriver();
    if (!driver || std::strcmp(driver, "alsa") != 0) return false;
    auto plugin = [](const char* name) {
        return name && std::strstr(name, "PulseAudio") != nullptr;
    };
    bool throughPlugin = !device.empty() && plugin(device.c_str());
    for (int i = 0, n = SDL_GetNumAudioDevices(1); device.empty() && i < n; ++i) {
        throughPlugin |= plugin(SDL_GetAudioDeviceName(i, 1));
    }
    if (!throughPlugin) return false;
    QuietStandardError quiet;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "pulseaudio", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    // No pulseaudio driver after all: back to alsa, spin or not.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "alsa", SDL_HINT_OVERRIDE);
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    return false;
}

} // namespace

bool audioDriverIsDummy() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && std::strcmp(driver, "dummy") == 0;
}

std::vector<std::string> captureDeviceNames(std::string& why) {
    std::vector<std::string> names;
    if (!initAudio(nullptr)) {
        const char* chosen = SDL_getenv("SDL_AUDIODRIVER");
        why = (chosen && *chosen ? std::string("the ") + chosen + " audio driver does not start: "
                                 : std::string("no audio driver starts: ")) +
              SDL_GetError();
        return names;
    }
    std::string driver = std::string("the ") + SDL_GetCurrentAudioDriver() + " audio driver";
    if (audioDriverIsDummy()) {
        why = driver + " has no capture devices";
        return names;
    }
    QuietStandardError quiet;
    SDL_ClearError();
    int n = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < n; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.push_back(name);
    }
    if (names.empty()) {
        const char* reason = SDL_GetError();
        why = n < 0 && *reason ? driver + " cannot list its capture devices: " + reason
                               : driver + " finds no capture devices";
    }
    return names;
}

Capture::~Capture() {
    QuietStandardError quiet;
    if (device_) SDL_CloseAudioDevice(device_);
}

bool Capture::open(const std::string& device, int rate, std::string& error) {
    if (!initAudio(&error)) return false;
    // The dummy driver offers a capture device that hears nothing; a tone shows more.
    if (audioDriverIsDummy()) {
        error = "the dummy audio driver has no capture device";
        return false;
    }
    std::string name = device;
    if (leavePulseAudioPlugin(device)) {
        std::fprintf(ownStandardError(),
                     "scope: capturing through SDL's pulseaudio driver: its alsa driver "
                     "spins a core through PulseAudio's ALSA plugin\n");
        name.clear(); // the server's default source
    }
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    // About 3 ms a block: the picture follows the sound a block behind (a server may deliver
    // larger ones; the ring's delay follows what comes), and fewer, longer blocks gain nothing
    // but wake-ups saved, a few hundred a second.
    want.samples = 128;
    while (want.samples < 4096 && want.samples * 400 < rate) want.samples *= 2;
    want.callback = deliver;
    want.userdata = this;
    SDL_AudioSpec have{};
    QuietStandardError quiet;
    // At the device's own rate where it has one, so that the status can name the real rate and
    // no resampler stands between the device and the card.
    device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device_) {
        error = name.empty() ? std::string("no default capture device")
                             : "cannot open \"" + name + "\"";
        error += std::string(": ") + SDL_GetError();
        return false;
    }
    rate_ = have.freq > 0 ? have.freq : rate;
    name_ = name;
    if (name_.empty()) {
        // The default device by the name the user knows it by, where the driver can tell.
        char* name = nullptr;
        SDL_AudioSpec format{};
        if (SDL_GetDefaultAudioInfo(&name, &format, 1) == 0 && name) name_ = name;
        SDL_free(name);
        if (name_.empty() && SDL_GetNumAudioDevices(1) == 1) {
            if (const char* only = SDL_GetAudioDeviceName(0, 1)) name_ = only;
        }
        if (name_.empty()) name_ = "the default capture device";
    }
    // Until the ring has measured the capture's pace: three blocks behind, the newest block
    // may still be on its way, and the machine may run the pacer's lead ahead of the wall
    // clock on top of that.
    uint64_t lead = live::sampleIndex(
        pc::Nanoseconds(std::chrono::nanoseconds(live::Pacer::liveLead).count()), rate_);
    ring_->start(rate_, 3u * have.samples + lead);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void Capture::deliver(void* self, Uint8* stream, int length) {
    static_cast<Capture*>(self)->ring_->push(stream, size_t(length));
}

namespace {

// Where a sound `part` of a frame past the frame its time names is heard at `now`: in 2^20ths
// of a frame from the frame heard.
uint64_t placeAt(pc::Nanoseconds now, int rate, double part) {
    return uint64_t(
        std::llround((live::frameFraction(now, rate) + part) * double(audio::placeOne)));
}

} // namespace

void FileSignal::around(pc::Nanoseconds now, uint64_t first, uint64_t there, float (&f)[6]) {
    sound_->peek(now, int64_t(first) - 2, 6, int64_t(there) - 1, f);
}

uint8_t FileSignal::sampleAt(pc::Nanoseconds now) {
    float here = sound_->stepsAt(now);
    uint64_t place = placeAt(now, sound_->rate(), part_);
    uint64_t first = place >> audio::placeBits;
    // The frames after too, waited for as the first one is, so that a run reads the same at
    // any speed; at the sound's end the last frame holds.
    uint64_t there = sound_->ahead(now, first + 4);
    if (there <= first) return audio::quantise8(here);
    if (there < first + 2) return audio::quantise8(sound_->peek(now, int64_t(first)));
    float frames[6];
    around(now, first, there, frames);
    return audio::quantise8(audio::betweenFrames(frames, place & (audio::placeOne - 1)));
}

bool FileSignal::align(pc::Nanoseconds now, pc::Nanoseconds window,
                       live::TriggerSettings settings) {
    int rate = sound_->rate();
    sound_->keepAhead(live::sampleIndex(window, rate)); // a sweep's span
    uint64_t place = placeAt(now, rate, part_);
    uint64_t first = place >> audio::placeBits;
    double from = double(place & (audio::placeOne - 1)) / double(audio::placeOne);
    // The search looks at frames first to first + limit, and the curve between the last two
    // at the two after them.
    uint64_t there = sound_->ahead(now, first + live::sampleIndex(window, rate) + 4);
    if (there < first + 4) return false;
    auto steps = [&](uint64_t i) { return 128.0 + sound_->peek(now, int64_t(first + i)); };
    // The first 2^20th of the way from frame k - 1 to k where the card converts the level, as
    // sampleAt will at the sweep's first conversion, whatever the curve does between frames.
    auto reach = [&](uint64_t k) {
        float frames[6];
        around(now, first + k - 1, there, frames);
        auto reached = [&](uint64_t at) {
            uint8_t step = audio::quantise8(audio::betweenFrames(frames, at));
            return settings.slope == live::Slope::Rising ? step >= settings.level
                                                         : step <= settings.level;
        };
        uint64_t before = 0, after = audio::placeOne; // not reached there, reached there
        while (after - before > 1) {
            uint64_t middle = (before + after) / 2;
            (reached(middle) ? after : before) = middle;
        }
        return double(after) / double(audio::placeOne);
    };
    std::optional<double> frames =
        live::crossingAfter(steps, from, there - first - 3, settings, reach);
    if (!frames) return false;
    // From where the sound stands, not from the 2^20th it is heard at: the next conversion
    // then stands on the crossing's very 2^20th.
    double standing = live::frameFraction(now, rate) + part_ - double(first);
    sound_->skip(uint64_t(live::moveOn(part_, std::max(0.0, *frames + from - standing))));
    return true;
}

} // namespace hosted
