// The virtual PC as both live editions run it: in real time, for as long as the user likes.
#pragma once

#include "live/pacing.h"
#include "live/sweep.h"
#include "live/trigger.h"
#include "pc/machine.h"

namespace live {

// A Sound Blaster's direct-mode ADC takes tens of microseconds; with the loop's port accesses
// and keyboard check a sample then comes every 44 us, about 23,000 a second, which is what such
// a card manages in direct mode.
constexpr pc::Nanoseconds dspConversionTime = pc::microseconds(30);
constexpr double frameRate = 60;
// How often the machine's thread looks at the wall clock and the window or the page.
constexpr pc::Nanoseconds observerPeriod = pc::milliseconds(1);

// The card's timing, no budget, and DIGIT.FNT on the virtual disk.
void setUpLiveMachine(pc::Machine& machine);

// The DSP's input as both live editions give it: each conversion counted, the trigger let move
// `input` where a sweep begins, then the input's answer (7Fh without one), kept for the sweep's
// figures and files.
pc::SampleInput watchedInput(SweepWatch& watch, Trigger& trigger, Trigger::Align align,
                             SweepRecorder& recorder, pc::SampleInput input);

} // namespace live
