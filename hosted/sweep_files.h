// The sweep on the screen written out as CSV and WAV files: by --csv and --wav, and by the
// window's F10 beside F12's pictures. A file is written whole or not at all, and only ever as a
// regular file: through a temporary file beside it, renamed into place at the end.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shell/sweep.h"

namespace hosted {

// Whether `path` could take the file: nothing there or a regular file, in a folder that can be
// written. False with the reason, which names the path; nothing is left behind.
bool checkOutput(const std::string& path, std::string& error);

// Writes `bytes` to `path`. With `replace` false only a new file is made, and `taken` tells
// when the name was taken meanwhile.
bool writeOutput(const std::string& path, const std::string& bytes, std::string& error,
                 bool replace = true, bool* taken = nullptr);

// Writes each (extension, bytes) as scope-NNN.extension in the current folder, NNN the first
// number that none of the names takes; never over anything that stands there. The message says
// what was written, or why nothing was.
bool writeNumbered(const std::vector<std::pair<std::string, std::string>>& outputs,
                   std::string& message);

// The window's export: scope-NNN.csv and scope-NNN.wav in the current folder, NNN the first
// number that neither name has. The message says what was written, or why nothing was.
bool writeNumberedSweep(const shell::Sweep& sweep, std::string& message);

} // namespace hosted
