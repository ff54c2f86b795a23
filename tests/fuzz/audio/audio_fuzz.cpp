// Fuzzing of the path a sound file takes through the hosted edition: the byte stream a file or
// a pipe gives the decoder, the decoder thread's read-ahead, the live instrument's trigger and
// recorder as the card converts a few sweeps of it, and the sweep's CSV and WAV files.
// libsndfile runs as the system has it; the sanitizers watch our side.
//
// The first byte chooses how the input arrives (bit 0: a pipe; bits 1..3: the size of the
// pieces a pipe hands out) and the trigger (bits 4..5: off, rising, falling), the second the
// trigger's level, the next two how far virtual time moves between two conversions (1 us to
// 4 ms; bits 4..7 of the fourth: how often one waits as long again, as at a retrace); the rest
// is the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "hosted/audio/audio_file.h"
#include "hosted/audio/read_ahead.h"
#include "hosted/inputs.h"
#include "live/instrument.h"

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

constexpr size_t headerBytes = 4;
constexpr int sweeps = 3;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < headerBytes) return 0;
    const uint8_t how = data[0];
    live::TriggerSettings trigger;
    trigger.slope = (how >> 4 & 3) == 1   ? live::Slope::Rising
                    : (how >> 4 & 3) == 2 ? live::Slope::Falling
                                          : live::Slope::Off;
    trigger.level = data[1];
    const pc::Nanoseconds step = pc::microseconds(1 + (data[2] | (data[3] & 0x0F) << 8));
    const unsigned lateEvery = 1 + (data[3] >> 4) * 50;
    std::string error;
    std::shared_ptr<audio::AudioFile> file = audio::AudioFile::open(
        streamOf(data + headerBytes, size - headerBytes, how), "input", error);
    if (!file) {
        if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
        return 0;
    }
    const bool loops = file->loops();

    // The program's own path: decoded ahead on a thread of its own (waiting for the sound, as
    // a run without a window does), given to the instrument as its signal.
    // One instrument serves every run, as building its machine costs more than the rest; the
    // sweeps are counted from where the last run left them.
    auto sound = std::make_shared<audio::ReadAhead>(std::move(file), true);
    static live::Instrument instrument;
    instrument.setTrigger(trigger);
    instrument.setSignal(std::make_shared<hosted::FileSignal>(sound));
    pc::Machine& machine = instrument.machine();
    const uint64_t before = instrument.lastSweep().number;
    machine.run([&] {
        // The very first conversion is the start-up's, no sweep's, and a sweep is shown from
        // the conversion after its last.
        for (unsigned n = 0; instrument.lastSweep().number < before + sweeps; ++n) {
            if (n > (sweeps + 1) * sweepLength) __builtin_trap();
            machine.portOut(0x22C, 0x20);
            machine.advance(n % lateEvery ? step : 2 * step);
            machine.portIn(0x22A);
        }
    });

    const live::Sweep& sweep = instrument.lastSweep();
    for (size_t c = 1; c < sweepLength; ++c) {
        if (sweep.times[c] <= sweep.times[c - 1]) __builtin_trap();
    }
    std::string csv = live::sweepCsv(sweep), wav = live::sweepWav(sweep);
    if (std::count(csv.begin(), csv.end(), '\n') != sweepLength + 1) __builtin_trap();
    if (wav.size() != 44 + sweepLength) __builtin_trap();
    // Past a pipe's end there is nothing but mid-scale.
    if (!loops && sound->ended() && sweep.values[sweepLength - 1] != 0x80) __builtin_trap();
    instrument.setSignal(nullptr); // the decoder's thread ends with this run
    return 0;
}
