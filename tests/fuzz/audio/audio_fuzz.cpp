// Fuzzing of what lies around the sound-file decoder: the byte stream a file or a pipe gives
// it, the conversion to 8-bit samples, looping, the end of a pipe, and the virtual DSP sampling
// from it. libsndfile runs as the system has it; the sanitizers watch our side.
//
// The first byte chooses how the input arrives (bit 0: a pipe; bits 1..3: the size of the
// pieces a pipe hands out), the next two how far virtual time moves between two samples (1 us
// to 4 ms); the rest is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "hosted/audio/audio_file.h"
#include "pc/machine.h"

namespace {

std::unique_ptr<audio::ByteStream> streamOf(const uint8_t* data, size_t size, uint8_t how) {
    auto bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
    if (!(how & 1)) {
        return audio::ByteStream::file(
            [bytes](void* to, size_t count, int64_t at) -> int64_t {
                if (at < 0 || uint64_t(at) >= bytes->size()) return 0;
                size_t n = std::min(count, bytes->size() - size_t(at));
                std::memcpy(to, bytes->data() + at, n);
                return int64_t(n);
            },
            int64_t(bytes->size()));
    }
    size_t piece = size_t(1) << (2 * ((how >> 1) & 7)); // 1 byte to 16 KiB at a time
    auto at = std::make_shared<size_t>(0);
    return audio::ByteStream::pipe([bytes, at, piece](void* to, size_t count) -> int64_t {
        size_t n = std::min({count, piece, bytes->size() - *at});
        std::memcpy(to, bytes->data() + *at, n);
        *at += n;
        return int64_t(n);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint8_t how = data[0];
    pc::Nanoseconds step = pc::microseconds(1 + (data[1] | (data[2] & 0x0F) << 8)); // to 4 ms
    std::string error;
    std::shared_ptr<audio::AudioFile> file =
        audio::AudioFile::open(streamOf(data + 3, size - 3, how), "input", error);
    if (!file) {
        if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }

    // Jumps a file must survive: far ahead, back to the start, back a little. A pipe decodes
    // all the way to where it is asked, so it is asked for less.
    if (file->loops()) {
        for (uint64_t frame : {uint64_t(0), uint64_t(1) << 40, uint64_t(3), uint64_t(1) << 20,
                               uint64_t(2), uint64_t(~0ull)}) {
            file->sampleAtFrame(frame);
        }
    } else {
        for (uint64_t frame : {uint64_t(0), uint64_t(3), uint64_t(1) << 14, uint64_t(2)}) {
            file->sampleAtFrame(frame);
        }
    }

    // The DSP converting a few hundred samples from it, as the scope's loop asks. One machine
    // serves every run (building one costs more than the rest), each run's time from 0.
    static pc::Machine machine;
    machine.setBudget(~pc::Nanoseconds(0), ~uint64_t(0));
    machine.log().setEnabled(false);
    pc::Nanoseconds start = machine.now();
    machine.dsp().setInput([input = audio::fileInput(file), start](
                               uint64_t n, pc::Nanoseconds now) { return input(n, now - start); });
    machine.run([&] {
        for (int n = 0; n < 300; ++n) {
            machine.portOut(0x22C, 0x20);
            machine.advance(step);
            machine.portIn(0x22A);
        }
    });
    if (!file->loops()) {
        // Past a pipe's end there is nothing but mid-scale.
        if (file->ended() && file->sampleAtFrame(uint64_t(1) << 15) != 0x80) __builtin_trap();
    }
    return 0;
}
