// The DSP's input sources: a constant, a sequence, a WAV file.
#include "pc/dsp_input.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace pc {

namespace {

uint32_t le(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

SampleInput fail(std::string* error, const std::string& reason) {
    if (error) *error = reason;
    return {};
}

} // namespace

SampleInput constantInput(uint8_t value) {
    return [value](uint64_t, Nanoseconds) { return value; };
}

SampleInput sequenceInput(std::vector<uint8_t> samples) {
    if (samples.empty()) return constantInput(0x80);
    return [s = std::move(samples)](uint64_t n, Nanoseconds) { return s[n % s.size()]; };
}

SampleInput waveFileInput(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return fail(error, "cannot open " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) ||
        std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        return fail(error, path + " is not a RIFF WAVE file");
    }

    uint32_t formatTag = 0, channels = 0, rate = 0, bits = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* chunk = bytes.data() + at;
        size_t size = le(chunk + 4, 4);
        size_t available = std::min(size, bytes.size() - at - 8);
        if (!std::memcmp(chunk, "fmt ", 4) && available >= 16) {
            formatTag = le(chunk + 8, 2);
            channels = le(chunk + 10, 2);
            rate = le(chunk + 12, 4);
            bits = le(chunk + 22, 2);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format GUID.
            if (formatTag == 0xFFFE && available >= 26) formatTag = le(chunk + 32, 2);
            haveFormat = true;
        } else if (!std::memcmp(chunk, "data", 4)) {
            data = chunk + 8;
            dataSize = available; // a truncated file keeps what it has
        }
        at += 8 + size + (size & 1);
    }
    if (!haveFormat) return fail(error, path + " has no format chunk");
    bool pcm = formatTag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool floating = formatTag == 3 && bits == 32;
    if (!pcm && !floating) {
        return fail(error, path + ": format " + std::to_string(formatTag) + " with " +
                               std::to_string(bits) + " bits is not PCM the DSP can hear");
    }
    if (channels == 0 || rate == 0) return fail(error, path + " has no channels or no rate");
    size_t frameBytes = size_t(channels) * (bits / 8);
    if (!data || dataSize < frameBytes) return fail(error, path + " holds no samples");

    // Mix to mono in 16-bit signed terms, then to unsigned 8 bits with 80h as zero.
    size_t frames = dataSize / frameBytes;
    auto samples = std::make_shared<std::vector<uint8_t>>(frames);
    for (size_t f = 0; f < frames; ++f) {
        int64_t sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
            const uint8_t* p = data + f * frameBytes + c * (bits / 8);
            int32_t v;
            if (floating) {
                float x;
                std::memcpy(&x, p, 4);
                x = std::clamp(x, -1.0f, 1.0f);
                v = int32_t(x * 32767.0f);
            } else if (bits == 8) {
                v = (int32_t(p[0]) - 128) * 256;
            } else {
                v = int16_t(le(p + bits / 8 - 2, 2)); // the top 16 bits
            }
            sum += v;
        }
        int32_t mono = int32_t(sum / int64_t(channels));
        (*samples)[f] = uint8_t(std::clamp((mono >> 8) + 128, 0, 255));
    }
    return [samples, rate](uint64_t, Nanoseconds now) {
        auto frame = (unsigned __int128)now * rate / 1000000000u;
        return (*samples)[size_t(frame % samples->size())];
    };
}

} // namespace pc
