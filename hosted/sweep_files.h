// The sweep on the screen written out as CSV and WAV files by the window's F10, beside F12's
// pictures.
#pragma once

#include <string>

#include "live/sweep.h"

namespace hosted {

// scope-NNN.csv and scope-NNN.wav in the current folder, NNN the first number that neither name
// has. The message says what was written, or why nothing was.
bool writeNumberedSweep(const live::Sweep& sweep, std::string& message);

} // namespace hosted
