#include "live/live_machine.h"

#include <vector>

#include "live/font_data.h"

namespace live {

void setUpLiveMachine(pc::Machine& machine) {
    machine.vga().setFrameRate(frameRate);
    machine.dsp().setConversionTime(dspConversionTime);
    // A run lasts as long as the user wants: no budget, and no record to fill the memory.
    machine.setBudget(~pc::Nanoseconds(0), ~uint64_t(0));
    machine.log().setEnabled(false);
    machine.dsp().setRecordCommands(false);
    machine.dos().addFile("DIGIT.FNT", std::vector<uint8_t>(digitFont, digitFont + digitFontSize));
}

pc::SampleInput watchedInput(SweepWatch& watch, Trigger& trigger, Trigger::Align align,
                             SweepRecorder& recorder, pc::SampleInput input) {
    return [input = std::move(input), &watch, &trigger, align = std::move(align),
            &recorder](uint64_t n, pc::Nanoseconds now) -> uint8_t {
        watch.sample(n, now);
        trigger.conversion(n, now, watch.recentInterval(), align);
        uint8_t value = input ? input(n, now) : 0x7F;
        recorder.record(n, now, value);
        return value;
    };
}

} // namespace live
