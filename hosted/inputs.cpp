#include "hosted/inputs.h"

#include <cstring>

#include <SDL2/SDL.h>

#include "hosted/quiet.h"
#include "shell/pacing.h"

namespace hosted {

namespace {

bool initAudio(std::string* error) {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    QuietStandardError quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return true;
    if (error) *error = std::string("no audio: ") + SDL_GetError();
    return false;
}

} // namespace

bool audioDriverIsDummy() {
    const char* driver = SDL_GetCurrentAudioDriver();
    return driver && std::strcmp(driver, "dummy") == 0;
}

std::vector<std::string> captureDeviceNames() {
    std::vector<std::string> names;
    if (!initAudio(nullptr) || audioDriverIsDummy()) return names;
    QuietStandardError quiet;
    int n = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < n; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.push_back(name);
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
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 1;
    // About 10 ms a block: short enough to keep the picture close to the sound.
    want.samples = 256;
    while (want.samples < 4096 && want.samples * 100 < rate) want.samples *= 2;
    want.callback = deliver;
    want.userdata = this;
    SDL_AudioSpec have{};
    QuietStandardError quiet;
    device_ = SDL_OpenAudioDevice(device.empty() ? nullptr : device.c_str(), 1, &want, &have, 0);
    if (!device_) {
        error = device.empty() ? std::string("no default capture device")
                               : "cannot open \"" + device + "\"";
        error += std::string(": ") + SDL_GetError();
        return false;
    }
    rate_ = rate;
    name_ = device;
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
    // Three blocks behind, the newest block may still be on its way; the machine may run the
    // pacer's lead ahead of the wall clock on top of that.
    uint64_t lead = shell::sampleIndex(
        pc::Nanoseconds(std::chrono::nanoseconds(shell::Pacer::lead).count()), rate_);
    ring_.start(rate_, 3u * have.samples + lead);
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void Capture::deliver(void* self, Uint8* stream, int length) {
    static_cast<Capture*>(self)->ring_.push(stream, size_t(length));
}

} // namespace hosted
