// The browser edition: the oscilloscope on the virtual PC in real time, shown in the page's
// canvas and fed by the microphone, a decoded sound file or a tone.
//
// A page cannot block, so the machine yields to it where the hosted edition sleeps: at the
// pacing point in the time observer, through Asyncify. Everything the page gives (keys, a new
// input, captured sound) waits in its queues until the observer takes it, so the Machine is
// only ever touched from inside its own run, as in the hosted edition.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hosted/pacing.h"
#include "pc/machine.h"
#include "scope/scope.h"
#include "web/live_input.h"

namespace hosted {
extern const uint8_t digitFont[];
extern const size_t digitFontSize;
} // namespace hosted

// The page's side (page.js), reached through the module object it created.
// clang-format off
EM_JS(int, webTakeKey, (), { return Module.page.takeKey(); });
EM_JS(int, webSteady, (), { return Module.page.steady() ? 1 : 0; });
EM_JS(int, webTakeSource, (), { return Module.page.takeSource(); });
EM_JS(double, webSourceValue, (), { return Module.page.source.value; });
EM_JS(int, webSourceLength, (), { return Module.page.source.data.length; });
EM_JS(void, webSourceTaken, (uint8_t* data), {
    if (data) HEAPU8.set(Module.page.source.data, data);
    Module.page.source = null;
});
EM_JS(int, webTakeAudio, (uint8_t* into, int capacity), {
    const blocks = Module.page.audioBlocks;
    let n = 0;
    while (blocks.length && n + blocks[0].length <= capacity) {
        HEAPU8.set(blocks[0], into + n);
        n += blocks.shift().length;
    }
    return n;
});
EM_JS(void, webShow, (const uint8_t* rgba, int width, int height, int top, int bottom), {
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    Module.page.show(new ImageData(pixels, width, height), top, bottom);
});
EM_JS(void, webStatus, (double sweepsPerSecond, int held, double sweepMs, double sampleUs), {
    Module.page.status(sweepsPerSecond, held, sweepMs, sampleUs);
});
EM_JS(void, webEnded, (int code), { Module.page.ended(code); });
// clang-format on

namespace web {

namespace {

// As in the hosted edition: a card on the ISA bus converts in tens of microseconds, and the
// scope's 60 Hz retrace paces the sweeps.
constexpr pc::Nanoseconds dspConversionTime = pc::microseconds(30);
constexpr double frameRate = 60;
constexpr pc::Nanoseconds observerPeriod = pc::milliseconds(1);
constexpr double framePeriodMs = 1000 / frameRate; // the page shows the screen as often
// Browsers hold timers set from timers to at least 4 ms: shorter sleeps would oversleep.
constexpr double shortestSleepMs = 4;
constexpr int toneAmplitude = 100;

enum class SourceKind { Tone = 0, Live = 1, Clip = 2 };

// What the card hears. Switched by the page at any time; the DSP keeps asking this one object.
class Source {
  public:
    uint8_t sampleAt(pc::Nanoseconds now) {
        switch (kind_) {
        case SourceKind::Tone: {
            double cycles = hertz_ * now / 1e9;
            double phase = cycles - std::floor(cycles);
            return uint8_t(128 + std::lround(toneAmplitude * std::sin(2 * M_PI * phase)));
        }
        case SourceKind::Live:
            return live_.sampleAt(now);
        case SourceKind::Clip:
            return clip_[hosted::sampleIndex(now, clipRate_) % clip_.size()];
        }
        return 0x80;
    }

    void useTone(double hertz) {
        kind_ = SourceKind::Tone;
        hertz_ = hertz;
    }
    void useLive(int rate) {
        kind_ = SourceKind::Live;
        live_.start(rate);
    }
    void useClip(std::vector<uint8_t> samples, int rate) {
        if (samples.empty() || rate <= 0) return;
        kind_ = SourceKind::Clip;
        clip_ = std::move(samples);
        clipRate_ = rate;
    }
    bool live() const { return kind_ == SourceKind::Live; }
    LiveInput& liveInput() { return live_; }

  private:
    SourceKind kind_ = SourceKind::Tone;
    double hertz_ = 440;
    LiveInput live_;
    std::vector<uint8_t> clip_;
    int clipRate_ = 0;
};

// Keeps the virtual clock in step with the page's clock, yielding to the page while virtual
// time runs ahead. Lost time (a background tab, a slow machine) is given up, not raced through.
class Pacer {
  public:
    void keepUp(pc::Nanoseconds now) {
        double wall = emscripten_get_now();
        if (!started_) {
            started_ = true;
            wallStart_ = lastYield_ = wall;
            virtualStart_ = now;
            return;
        }
        double due = wallStart_ + double(now - virtualStart_) / 1e6;
        if (due - wall >= shortestSleepMs) {
            emscripten_sleep(unsigned(due - wall));
            lastYield_ = emscripten_get_now();
            return;
        }
        if (wall - due > 100) wallStart_ += wall - due;
        // Behind the clock the machine would never yield: let the page breathe now and then.
        if (wall - lastYield_ > 50) {
            emscripten_sleep(0);
            lastYield_ = emscripten_get_now();
        }
    }

  private:
    bool started_ = false;
    double wallStart_ = 0, lastYield_ = 0;
    pc::Nanoseconds virtualStart_ = 0;
};

class Shell {
  public:
    Shell() {
        machine_.vga().setFrameRate(frameRate);
        machine_.dsp().setConversionTime(dspConversionTime);
        machine_.setBudget(~pc::Nanoseconds(0), ~uint64_t(0));
        machine_.log().setEnabled(false);
        machine_.dos().addFile(
            "DIGIT.FNT",
            std::vector<uint8_t>(hosted::digitFont, hosted::digitFont + hosted::digitFontSize));
        machine_.dsp().setInput([this](uint64_t n, pc::Nanoseconds now) {
            watch_.sample(n, now);
            return source_.sampleAt(now);
        });
        // The steady view: display memory as it stood when the last sweep end began.
        watch_.onSweepEnding = [this] {
            if (!steady_) return;
            const std::vector<uint8_t>& memory = machine_.vbe().memory();
            steadyCopy_.assign(memory.begin(), memory.begin() + long(screenBytes()));
        };
        machine_.setTimeObserver([this](pc::Nanoseconds now) { observe(now); }, observerPeriod);
    }

    int run() {
        pc::RunResult result = machine_.run([] { scopeMain(); });
        return result.end == pc::RunResult::End::Terminated ? result.returnCode : -1;
    }

  private:
    void observe(pc::Nanoseconds now) {
        if (source_.live()) takeAudio();
        pacer_.keepUp(now);
        double wall = emscripten_get_now();
        if (wall < nextFrame_) return;
        nextFrame_ = std::max(nextFrame_ + framePeriodMs, wall);
        takeSource();
        steady_ = webSteady();
        if (!steady_) steadyCopy_.clear();
        for (int key; (key = webTakeKey()) >= 0;) machine_.keyboard().push(uint16_t(key));
        show();
        report(now, wall);
    }

    void takeAudio() {
        uint8_t block[4096];
        for (int n; (n = webTakeAudio(block, sizeof block)) > 0;)
            source_.liveInput().push(block, size_t(n));
    }

    void takeSource() {
        int kind = webTakeSource();
        if (kind < 0) return;
        double value = webSourceValue();
        switch (SourceKind(kind)) {
        case SourceKind::Tone:
            webSourceTaken(nullptr);
            source_.useTone(value);
            break;
        case SourceKind::Live:
            webSourceTaken(nullptr);
            source_.useLive(int(value));
            break;
        case SourceKind::Clip: {
            std::vector<uint8_t> samples(static_cast<size_t>(webSourceLength()));
            webSourceTaken(samples.data());
            source_.useClip(std::move(samples), int(value));
            break;
        }
        }
    }

    // The bytes of display memory that the active mode shows.
    size_t screenBytes() const {
        const pc::VbeMode* mode = machine_.vbe().activeVbeMode();
        if (!mode) return 0;
        return std::min(machine_.vbe().memory().size(),
                        size_t(mode->bytesPerScanLine) * mode->height);
    }

    // Display memory through the DAC, as a monitor shows it at this moment (or, in the steady
    // view, as it stood at the last sweep end). Between two sweeps nothing on the screen
    // changes, so only the rows that differ from the last frame shown are converted and handed
    // to the canvas.
    void show() {
        const pc::VbeMode* mode = machine_.vbe().activeVbeMode();
        if (!mode || mode->bitsPerPixel != 8) return;
        const std::vector<uint8_t>& memory =
            steadyCopy_.empty() ? machine_.vbe().memory() : steadyCopy_;
        size_t width = mode->width, height = mode->height, pitch = mode->bytesPerScanLine;
        height = std::min(height, (memory.size() - width) / pitch + 1);
        bool repaint = shown_.size() != width * height || machine_.vga().palette() != palette_;
        if (repaint) {
            palette_ = machine_.vga().palette();
            for (int i = 0; i < 256; ++i) {
                pc::Rgb c = palette_[i];
                uint32_t r = c.r << 2 | c.r >> 4, g = c.g << 2 | c.g >> 4, b = c.b << 2 | c.b >> 4;
                colours_[i] = 0xFF000000u | b << 16 | g << 8 | r; // RGBA in memory order
            }
            shown_.assign(width * height, 0);
            rgba_.assign(width * height, 0);
        }
        size_t first = height, last = 0;
        for (size_t y = 0; y < height; ++y) {
            const uint8_t* from = memory.data() + y * pitch;
            uint8_t* seen = shown_.data() + y * width;
            if (!repaint && std::equal(from, from + width, seen)) continue;
            std::copy(from, from + width, seen);
            uint32_t* to = rgba_.data() + y * width;
            for (size_t x = 0; x < width; ++x) to[x] = colours_[from[x]];
            first = std::min(first, y);
            last = y;
        }
        if (first > last) return;
        webShow(reinterpret_cast<const uint8_t*>(rgba_.data()), int(width), int(height), int(first),
                int(last + 1));
    }

    void report(pc::Nanoseconds now, double wall) {
        bool held = watch_.held(now);
        if (wall - rateSince_ >= 1000) {
            double elapsed = (wall - rateSince_) / 1000;
            lastRate_ = double(watch_.sweepsDrawn() - rateSweeps_) / elapsed;
            rateSince_ = wall;
            rateSweeps_ = watch_.sweepsDrawn();
        } else if (held == wasHeld_) {
            return;
        }
        wasHeld_ = held;
        double sweepMs = double(watch_.recentInterval()) * sweepLength / 1e6;
        webStatus(lastRate_, held, sweepMs, double(watch_.sampleInterval()) / 1000);
    }

    pc::Machine machine_;
    Source source_;
    Pacer pacer_;
    hosted::SweepWatch watch_;
    std::vector<uint8_t> shown_; // display memory as last shown
    std::vector<uint32_t> rgba_; // the same through the palette
    std::array<pc::Rgb, 256> palette_{};
    uint32_t colours_[256] = {};
    double nextFrame_ = 0;
    double rateSince_ = 0, lastRate_ = 0;
    uint64_t rateSweeps_ = 0;
    bool wasHeld_ = false;
    bool steady_ = false;
    std::vector<uint8_t> steadyCopy_; // empty in the live view
};

} // namespace

} // namespace web

int main() {
    static web::Shell shell;
    webEnded(shell.run());
    return 0;
}
