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
#include <memory>
#include <string>

#include "live/capture_ring.h"
#include "live/frame.h"
#include "live/instrument.h"
#include "live/pacing.h"
#include "live/sweep.h"
#include "live/tone.h"
#include "live/trigger.h"
#include "pc/machine.h"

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

// The page's captured sound: the card hears it 50 ms behind the newest sample until the ring
// has measured how the worklet's blocks of 128 frames come, then as close as they allow.
std::shared_ptr<live::CaptureRing> captureRing(int rate) {
    auto ring = std::make_shared<live::CaptureRing>();
    ring->start(rate, uint64_t(rate) / 20);
    return ring;
}

// Yields to the page while virtual time runs ahead of its clock, where the hosted edition
// sleeps: once a frame, as each yield unwinds and rewinds the whole call stack. The time
// observer only decides; the yield waits for the program's next look at the keyboard, the one
// place whose stack Asyncify instruments.
class Pacer {
  public:
    // Whether to yield at the next key check, and for how long; `paced` false: the clock may
    // run ahead (the start-up), and only the page's breath counts.
    bool due(pc::Nanoseconds now, bool paced) {
        using namespace std::chrono;
        live::WallClock::time_point wall = live::WallClock::now();
        live::WallClock::duration sleep =
            paced ? pacer_.sleepFor(now, wall) : live::WallClock::duration::zero();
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

    // The captured blocks reach the machine only while it yields, so that the card hears them
    // no sooner than the lead allows: a few milliseconds while the microphone is the input (a
    // timer the page sets from a timer fires 4 ms later at the soonest), a frame otherwise.
    void setLive(bool live) {
        pacer_.setLead(live ? std::chrono::milliseconds(4) : live::Pacer::lead);
    }

  private:
    live::Pacer pacer_;
    live::WallClock::time_point lastYield_ = live::WallClock::now();
    unsigned sleepMs_ = 0;
};

class Page {
  public:
    Page() {
        instrument_.setSignal(std::make_shared<live::Tone>(440, toneRate));
        machine().setTimeObserver([this](pc::Nanoseconds now) { observe(now); },
                                  live::observerPeriod);
        machine().setKeyCheckHook([this] { keyCheck(); });
    }

    int run() {
        pc::RunResult result = instrument_.run();
        return result.end == pc::RunResult::End::Terminated ? result.returnCode : -1;
    }

  private:
    pc::Machine& machine() { return instrument_.machine(); }

    void observe(pc::Nanoseconds now) {
        if (capture_) takeAudio();
        if (yieldDue_) return;
        yieldDue_ = pacer_.due(now, instrument_.paced(now));
        // The page is looked at once the wall clock has caught up, after the yield.
        if (!yieldDue_) lookAtPage(now);
    }

    void keyCheck() {
        if (!yieldDue_) return;
        pacer_.yield();
        yieldDue_ = false;
        lookAtPage(machine().now());
    }

    // As often as the page shows the screen, and at once when a sweep is drawn: the program's
    // sweeps keep in step with its retrace, which would otherwise meet the page's frames at one
    // phase, as likely as not just after one.
    void lookAtPage(pc::Nanoseconds now) {
        double wall = emscripten_get_now();
        uint64_t sweeps = instrument_.watch().sweepsDrawn();
        if (wall < nextFrame_ && sweeps == shownSweeps_) return;
        shownSweeps_ = sweeps;
        nextFrame_ = std::max(nextFrame_ + framePeriodMs, wall);
        takeSource();
        takeTrigger();
        takeExport();
        instrument_.setSteady(webSteady());
        for (int key; (key = webTakeKey()) >= 0;) machine().keyboard().push(uint16_t(key));
        show();
        report(now, wall);
        reportSweep(wall);
    }

    void takeAudio() {
        uint8_t block[4096];
        for (int n; (n = webTakeAudio(block, sizeof block)) > 0;) capture_->push(block, size_t(n));
    }

    void takeSource() {
        int kind = webTakeSource();
        if (kind < 0) return;
        double value = webSourceValue();
        webSourceTaken();
        switch (SourceKind(kind)) {
        case SourceKind::Tone:
            capture_.reset();
            pacer_.setLive(false);
            instrument_.setSignal(std::make_shared<live::Tone>(value, toneRate));
            break;
        case SourceKind::Live:
            capture_ = captureRing(int(value));
            instrument_.setSignal(capture_);
            pacer_.setLive(true);
            break;
        }
    }

    void takeTrigger() {
        int chosen = webTakeTrigger();
        if (chosen < 0) return;
        live::TriggerSettings settings;
        settings.slope = live::Slope(std::clamp(chosen >> 8, 0, 2));
        settings.level = uint8_t(chosen & 0xFF);
        instrument_.setTrigger(settings);
    }

    // The finished sweep the screen shows, written as the hosted edition writes its files.
    void takeExport() {
        int kind = webTakeExport();
        if (kind == 0) return;
        const live::Sweep& sweep = instrument_.lastSweep();
        if (!sweep.number) {
            webSave(kind, nullptr, 0);
            return;
        }
        std::string bytes = kind == 1 ? live::sweepCsv(sweep) : live::sweepWav(sweep);
        webSave(kind, bytes.data(), int(bytes.size()));
    }

    // The figures (when the page shows them) and how the shown sweep began: at once when that
    // or the choice changes, otherwise a few times a second, as often as one can read them.
    void reportSweep(double wall) {
        bool figures = webFiguresShown();
        live::TriggerState state = instrument_.lastSweep().trigger;
        if (figures == figuresShown_ && state == reportedState_ && wall - sweepReportedAt_ < 250)
            return;
        std::string text = figures ? instrument_.figures() : std::string();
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
            frame_.update(machine().vbe(), machine().vga(), instrument_.shown());
        if (rows.empty()) return;
        webShow(reinterpret_cast<const uint8_t*>(frame_.pixels() + rows.first * frame_.width()),
                int(frame_.width()), int(frame_.height()), int(rows.first), int(rows.end));
    }

    // The status figures once a second, and at once when a pause begins or ends.
    void report(pc::Nanoseconds now, double wall) {
        const live::SweepWatch& watch = instrument_.watch();
        rate_.observe(watch, now, live::WallClock::now());
        bool held = watch.held(now);
        if (wall - reportedAt_ < 1000 && held == wasHeld_) return;
        reportedAt_ = wall;
        wasHeld_ = held;
        webStatus(rate_.perSecond(), held, double(watch.sweepSpan()) / 1e6,
                  double(watch.sampleInterval()) / 1000);
    }

    live::Instrument instrument_;
    std::shared_ptr<live::CaptureRing> capture_; // while the microphone is the input
    bool figuresShown_ = false;
    live::TriggerState reportedState_ = live::TriggerState::Off;
    double sweepReportedAt_ = 0;
    std::string sweepReport_;
    Pacer pacer_;
    bool yieldDue_ = false;
    live::Frame frame_;
    double nextFrame_ = 0;
    uint64_t shownSweeps_ = 0;
    live::SweepRate rate_;
    double reportedAt_ = 0;
    bool wasHeld_ = false;
};

} // namespace

} // namespace web

int main() {
    static web::Page page;
    webEnded(page.run());
    return 0;
}
