// The browser edition: the oscilloscope on the virtual PC in real time, shown in the page's
// canvas and fed by the microphone, a decoded sound file or a tone.
//
// A page cannot block, so the machine yields to it where the hosted edition sleeps, through
// Asyncify: the time observer decides, and the yield comes at the program's next look at the
// keyboard. Everything the page gives (keys, a new input, captured sound) waits in its queues
// until the observer takes it, so the Machine is only ever touched from inside its own run, as
// in the hosted edition.
#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "live/frame.h"
#include "live/live_machine.h"
#include "live/pacing.h"
#include "live/sweep.h"
#include "live/tone.h"
#include "live/trigger.h"
#include "pc/machine.h"
#include "scope/scope.h"
#include "web/live_input.h"

// The page's side (page.js), reached through the module object it created.
// clang-format off
EM_JS(int, webTakeKey, (), { return Module.page.takeKey(); });
EM_JS(int, webSteady, (), { return Module.page.steady() ? 1 : 0; });
EM_JS(int, webTakeSource, (), { return Module.page.takeSource(); });
EM_JS(double, webSourceValue, (), { return Module.page.source.value; });
EM_JS(void, webSourceTaken, (), { Module.page.source = null; });
EM_JS(int, webTakeAudio, (uint8_t* into, int capacity), {
    const blocks = Module.page.audioBlocks;
    let n = 0;
    while (blocks.length && n + blocks[0].length <= capacity) {
        HEAPU8.set(blocks[0], into + n);
        n += blocks.shift().length;
    }
    return n;
});
// Rows top..bottom - 1 of a width x height screen, from the first of them.
EM_JS(void, webShow, (const uint8_t* rows, int width, int height, int top, int bottom), {
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rows, width * (bottom - top) * 4);
    Module.page.show(new ImageData(pixels, width, bottom - top), height, top);
});
EM_JS(void, webStatus, (double sweepsPerSecond, int held, double sweepMs, double sampleUs), {
    Module.page.status(sweepsPerSecond, held, sweepMs, sampleUs);
});
EM_JS(void, webEnded, (int code), { Module.page.ended(code); });
// The trigger as slope * 256 + level, -1 while the page's choice stays as it was.
EM_JS(int, webTakeTrigger, (), { return Module.page.takeTrigger(); });
EM_JS(int, webFiguresShown, (), { return Module.page.figuresShown() ? 1 : 0; });
EM_JS(void, webSweepStatus, (const char* figures, const char* state), {
    Module.page.sweepStatus(UTF8ToString(figures), UTF8ToString(state));
});
// What the page asked to save: 1 the sweep's CSV, 2 its WAV, 0 nothing.
EM_JS(int, webTakeExport, (), { return Module.page.takeExport(); });
EM_JS(void, webSave, (int kind, const char* bytes, int length), {
    Module.page.save(kind, HEAPU8.slice(bytes, bytes + length));
});
// clang-format on

namespace web {

namespace {

constexpr double framePeriodMs = 1000 / live::frameRate; // the page shows the screen as often
// The tone as a card's input at the hosted edition's default rate would hold it.
constexpr int toneRate = 44100;

enum class SourceKind { Tone = 0, Live = 1 };

// What the card hears. Switched by the page at any time; the DSP keeps asking this one object.
class Source {
  public:
    uint8_t sampleAt(pc::Nanoseconds now) {
        switch (kind_) {
        case SourceKind::Tone:
            return tone_.sampleAt(now);
        case SourceKind::Live:
            return live_.sampleAt(now);
        }
        return 0x80;
    }

    void useTone(double hertz) {
        kind_ = SourceKind::Tone;
        tone_ = live::Tone(hertz, toneRate);
    }
    void useLive(int rate) {
        kind_ = SourceKind::Live;
        live_.start(rate);
    }
    bool live() const { return kind_ == SourceKind::Live; }
    LiveInput& liveInput() { return live_; }

    // Moves the input on to the trigger's next crossing, as the hosted edition's inputs do.
    bool align(pc::Nanoseconds now, pc::Nanoseconds window, live::TriggerSettings settings) {
        switch (kind_) {
        case SourceKind::Tone:
            return tone_.align(now, window, settings);
        case SourceKind::Live:
            return live_.align(now, window, settings);
        }
        return false;
    }

  private:
    SourceKind kind_ = SourceKind::Tone;
    live::Tone tone_{440, toneRate};
    LiveInput live_;
};

// Yields to the page while virtual time runs ahead of its clock, where the hosted edition
// sleeps: once a frame, as each yield unwinds and rewinds the whole call stack. The time
// observer only decides; the yield waits for the program's next look at the keyboard, the one
// place whose stack Asyncify instruments.
class Pacer {
  public:
    // Whether to yield at the next key check, and for how long.
    bool due(pc::Nanoseconds now) {
        using namespace std::chrono;
        live::WallClock::time_point wall = live::WallClock::now();
        live::WallClock::duration sleep = pacer_.sleepFor(now, wall);
        if (sleep > live::WallClock::duration::zero()) {
            sleepMs_ = unsigned(duration_cast<milliseconds>(sleep).count());
            return true;
        }
        // Behind the clock the machine would never yield: let the page breathe now and then.
        if (wall - lastYield_ > milliseconds(50)) {
            sleepMs_ = 0;
            return true;
        }
        return false;
    }

    void yield() {
        emscripten_sleep(sleepMs_);
        lastYield_ = live::WallClock::now();
    }

  private:
    live::Pacer pacer_;
    live::WallClock::time_point lastYield_ = live::WallClock::now();
    unsigned sleepMs_ = 0;
};

class Page {
  public:
    Page() {
        live::setUpLiveMachine(machine_);
        machine_.dsp().setInput(live::watchedInput(
            watch_, trigger_, align_, recorder_,
            [this](uint64_t, pc::Nanoseconds now) { return source_.sampleAt(now); }));
        // The steady view: display memory as it stood when the last sweep end began.
        watch_.onSweepEnding = [this] {
            if (steady_) steadyCopy_.take(machine_.vbe());
        };
        machine_.setTimeObserver([this](pc::Nanoseconds now) { observe(now); },
                                 live::observerPeriod);
        machine_.setKeyCheckHook([this] { keyCheck(); });
    }

    int run() {
        pc::RunResult result = machine_.run([] { scopeMain(); });
        return result.end == pc::RunResult::End::Terminated ? result.returnCode : -1;
    }

  private:
    void observe(pc::Nanoseconds now) {
        if (source_.live()) takeAudio();
        if (yieldDue_) return;
        yieldDue_ = pacer_.due(now);
        // The page is looked at once the wall clock has caught up, after the yield.
        if (!yieldDue_) lookAtPage(now);
    }

    void keyCheck() {
        if (!yieldDue_) return;
        pacer_.yield();
        yieldDue_ = false;
        lookAtPage(machine_.now());
    }

    void lookAtPage(pc::Nanoseconds now) {
        double wall = emscripten_get_now();
        if (wall < nextFrame_) return;
        nextFrame_ = std::max(nextFrame_ + framePeriodMs, wall);
        takeSource();
        takeTrigger();
        takeExport();
        steady_ = webSteady();
        if (!steady_) steadyCopy_.clear();
        for (int key; (key = webTakeKey()) >= 0;) machine_.keyboard().push(uint16_t(key));
        show();
        report(now, wall);
        reportSweep(wall);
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
        webSourceTaken();
        switch (SourceKind(kind)) {
        case SourceKind::Tone:
            source_.useTone(value);
            break;
        case SourceKind::Live:
            source_.useLive(int(value));
            break;
        }
    }

    void takeTrigger() {
        int chosen = webTakeTrigger();
        if (chosen < 0) return;
        live::TriggerSettings settings;
        settings.slope = live::Slope(std::clamp(chosen >> 8, 0, 2));
        settings.level = uint8_t(chosen & 0xFF);
        trigger_.setSettings(settings);
        source_.liveInput().setTriggered(settings.on());
    }

    // The finished sweep the screen shows, written as the hosted edition writes its files.
    void takeExport() {
        int kind = webTakeExport();
        if (kind == 0) return;
        const live::Sweep& sweep = recorder_.finished();
        if (!sweep.number) {
            webSave(kind, nullptr, 0);
            return;
        }
        std::string bytes = kind == 1 ? live::sweepCsv(sweep) : live::sweepWav(sweep);
        webSave(kind, bytes.data(), int(bytes.size()));
    }

    // The figures (when the page shows them) and the trigger's state: at once when the state
    // or the choice changes, otherwise a few times a second, as often as one can read them.
    void reportSweep(double wall) {
        bool figures = webFiguresShown();
        live::TriggerState state = trigger_.state();
        if (figures == figuresShown_ && state == reportedState_ && wall - sweepReportedAt_ < 250)
            return;
        std::string text;
        if (figures && recorder_.finished().number)
            text = live::describe(live::measure(recorder_.finished()));
        figuresShown_ = figures;
        sweepReportedAt_ = wall;
        if (text == sweepReport_ && state == reportedState_) return;
        sweepReport_ = text;
        reportedState_ = state;
        webSweepStatus(text.c_str(), live::triggerStateName(state));
    }

    // Display memory through the DAC, as a monitor shows it at this moment (or, in the steady
    // view, as it stood at the last sweep end); only the rows that changed go to the canvas.
    void show() {
        live::Frame::Rows rows =
            frame_.update(machine_.vbe(), machine_.vga(), steadyCopy_.shown(machine_.vbe()));
        if (rows.empty()) return;
        webShow(reinterpret_cast<const uint8_t*>(frame_.pixels() + rows.first * frame_.width()),
                int(frame_.width()), int(frame_.height()), int(rows.first), int(rows.end));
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
    live::Trigger trigger_;
    live::Trigger::Align align_ = [this](pc::Nanoseconds now, pc::Nanoseconds window,
                                         live::TriggerSettings settings) {
        return source_.align(now, window, settings);
    };
    live::SweepRecorder recorder_;
    bool figuresShown_ = false;
    live::TriggerState reportedState_ = live::TriggerState::Off;
    double sweepReportedAt_ = 0;
    std::string sweepReport_;
    Pacer pacer_;
    bool yieldDue_ = false;
    live::SweepWatch watch_;
    live::Frame frame_;
    double nextFrame_ = 0;
    double rateSince_ = 0, lastRate_ = 0;
    uint64_t rateSweeps_ = 0;
    bool wasHeld_ = false;
    bool steady_ = false;
    live::SteadyCopy steadyCopy_; // empty in the live view
};

} // namespace

} // namespace web

int main() {
    static web::Page page;
    webEnded(page.run());
    return 0;
}
