// Files written whole or not at all, and only where a file belongs: what the host programs
// write (the font compiler's fonts, the hosted edition's pictures and sweeps) goes to a
// temporary file beside its place and is renamed into it when complete. Anything at the place
// but a regular file, a symbolic link included, is refused and left as it is, so that a device,
// a FIFO or whatever a link points at is never written through or replaced.
//
// Every call that can fail returns false and says why in `reason`, which does not name the path:
// each program names it in its own form (cannotWrite gives the usual one).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace output {

// While one lives, SIGTERM, SIGINT and SIGHUP, where they would end the program, first remove
// every Pending path. Every writer here holds one; they nest.
class SignalGuard {
  public:
    SignalGuard();
    ~SignalGuard();
    SignalGuard(const SignalGuard&) = delete;
    SignalGuard& operator=(const SignalGuard&) = delete;
};

// A path that a signal ending the program removes, for as long as this lives: a temporary, or
// a file of a set that is not whole yet. A few at a time.
class Pending {
  public:
    explicit Pending(const std::string& path);
    ~Pending();
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

  private:
    int slot_ = -1;
};

// "a FIFO", "a character device", ...: for messages.
const char* kindOf(mode_t mode);

// Whether `path` may be written: nothing is there, or a regular file; else the reason, e.g.
// "a FIFO, not a regular file; left as it is". `exists` and `info` tell what lstat saw.
bool checkPlace(const std::string& path, bool& exists, struct stat& info, std::string& reason);

// checkPlace, and besides that the folder is there and takes a new file: tried by making one,
// which nothing leaves behind.
bool checkWritable(const std::string& path, std::string& reason);

// A new file beside `path`, under a short name of its own (a name at the system's limit still
// has room for it), as readable as an ordinary new file. The descriptor, or -1 with errno set.
int makeBeside(const std::string& path, std::string& temporary);

// Writes `data` to `path` through a temporary file beside it; "-" is standard output. With
// `replace` false, only a new file is made, and `taken` tells whether something stood at the path
// meanwhile.
bool writeWhole(const std::string& path, std::string_view data, std::string& reason,
                bool replace = true, bool* taken = nullptr);

// A file a run reads or writes, as its option names it: {"--wav", "voice.wav"}. "-" is standard
// input for an input and standard output for an output.
struct Named {
    std::string option, path;
};

// Whether an output names an input or another output: the same file by device and inode, or
// the same path once resolved (for a file that is not there yet). Empty when none does; else
// the line that refuses the run.
std::string clash(const std::vector<Named>& inputs, const std::vector<Named>& outputs);

// "cannot write PATH: REASON", the path fit for a terminal.
std::string cannotWrite(const std::string& path, const std::string& reason);

// Writes each (extension, bytes) as scope-NNN.extension in the current folder, NNN the first
// number that none of the names takes; never over anything that stands there, and all of them
// or none. `message` says what was written ("wrote scope-001.csv and scope-001.wav"), or why
// nothing was.
bool writeNumbered(const std::vector<std::pair<std::string, std::string>>& outputs,
                   std::string& message);

} // namespace output
