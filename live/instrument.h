// The live instrument: the virtual PC running the oscilloscope in real time for as long as the
// user likes, a signal at the card's input, and what the editions show and save of it: the
// sweeps counted, the trigger, the last sweep's numbers and the steady view's copy. Both
// editions make one, give it a signal and drive it; neither wires the card itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "live/frame.h"
#include "live/pacing.h"
#include "live/signal.h"
#include "live/sweep.h"
#include "live/trigger.h"
#include "pc/machine.h"
#include "scope/scope.h"

namespace live {

// A Sound Blaster's direct-mode ADC takes tens of microseconds; with the loop's port accesses
// and keyboard check a sample then comes every 44 us, about 23,000 a second, which is what such
// a card manages in direct mode.
constexpr pc::Nanoseconds dspConversionTime = pc::microseconds(30);
constexpr double frameRate = 60;
// How often the machine's thread looks at the wall clock and the window or the page.
constexpr pc::Nanoseconds observerPeriod = pc::milliseconds(1);

class Instrument {
  public:
    // The card's timing, no budget, DIGIT.FNT on the virtual disk; the card hears 7Fh until it
    // is given a signal.
    Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    pc::Machine& machine() { return machine_; }
    // The oscilloscope from its start to its exit (or until the time observer throws). Inline,
    // so that the page's yields meet one frame fewer on their way down the stack.
    pc::RunResult run() {
        return machine_.run([] { scopeMain(); });
    }

    // What the card hears from the next conversion on.
    void setSignal(std::shared_ptr<Signal> signal);
    void setTrigger(TriggerSettings settings);
    // The steady view: the screen as it stood when the last sweep end began.
    void setSteady(bool on);

    // Whether virtual time `now` must keep to the wall clock. Before the card's first conversion
    // nothing is heard or drawn, so the start-up's waits (the DSP resets' retraces) run at the
    // host's speed and the first trace follows the window by about a sweep; a start-up that
    // outlasts any the program has (it stopped on an error, say) is paced all the same.
    // And where the edition can wait inside a conversion, the redraw between two sweeps runs
    // at the host's speed too: nothing is heard there, so the screen shows a sweep as soon as it
    // is drawn, not a retrace wait and a redraw of real time after its last sample.
    bool paced(pc::Nanoseconds now) const {
        if (!watch_.converting()) return now > startUpLimit;
        return !(catchUp_ && watch_.redrawing(now));
    }
    static constexpr pc::Nanoseconds startUpLimit = pc::milliseconds(2000);
    // Runs redraws at the host's speed. `catchUp` is called at each sweep's first conversion,
    // before anything is heard: it shows the screen, then waits for the wall clock. Not for the
    // page, which can wait only at a look at the keyboard.
    void setRedrawUnpaced(std::function<void(pc::Nanoseconds now)> catchUp) {
        catchUp_ = std::move(catchUp);
    }

    SweepWatch& watch() { return watch_; }
    const SweepWatch& watch() const { return watch_; }
    const Trigger& trigger() const { return trigger_; }
    // The sweep the view shows: the last one drawn, or in the steady view the one the copy
    // holds. Number 0 before one is drawn.
    const Sweep& lastSweep() const { return steadyCopy_.empty() ? drawn_ : copied_; }
    // "440.0 Hz, 200 p-p, mean 128.0" for that sweep; empty before there is one.
    std::string figures() const;
    // "locked" or "auto" for how that sweep began; empty when it began untriggered.
    const char* triggerState() const { return triggerStateName(lastSweep().trigger); }
    // Display memory as the view shows it: the steady copy, or the card's own.
    const std::vector<uint8_t>& shown() const { return steadyCopy_.shown(machine_.vbe()); }
    bool showsCopy() const { return !steadyCopy_.empty(); }

  private:
    uint8_t convert(uint64_t number, pc::Nanoseconds now);

    pc::Machine machine_;
    std::shared_ptr<Signal> signal_;
    SweepWatch watch_;
    Trigger trigger_;
    SweepRecorder recorder_;
    bool steady_ = false;
    std::function<void(pc::Nanoseconds)> catchUp_;
    SteadyCopy steadyCopy_; // empty in the live view
    // The recorder's sweep is finished at its last conversion, a retrace wait and a redraw
    // before the screen shows it; and the steady copy is taken before that redraw.
    Sweep drawn_;
    Sweep copied_;
};

} // namespace live
