#include "shell/live_machine.h"

#include <vector>

#include "shell/font_data.h"

namespace shell {

void setUpLiveMachine(pc::Machine& machine) {
    machine.vga().setFrameRate(frameRate);
    machine.dsp().setConversionTime(dspConversionTime);
    // A run lasts as long as the user wants: no budget, and no record to fill the memory.
    machine.setBudget(~pc::Nanoseconds(0), ~uint64_t(0));
    machine.log().setEnabled(false);
    machine.dsp().setRecordCommands(false);
    machine.dos().addFile("DIGIT.FNT", std::vector<uint8_t>(digitFont, digitFont + digitFontSize));
}

} // namespace shell
