// Files written whole or not at all, and only where a file belongs: what the host programs
// write (the font compiler's fonts, the hosted edition's pictures) goes to a temporary file
// beside its place and is renamed into it when complete. Anything at the place but a regular
// file, a symbolic link included, is refused and left as it is, so that a device, a FIFO or
// whatever a link points at is never written through or replaced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace files {

// "a FIFO", "a character device", ...: for messages.
const char* kindOf(mode_t mode);

// Empty when `path` may be written (nothing is there, or a regular file); else the reason,
// e.g. "a FIFO, not a regular file; left as it is". `exists` and `info` tell what lstat saw.
std::string checkOutput(const std::string& path, bool& exists, struct stat& info);

// A new file beside `path`, under a short name of its own (a name at the system's limit still
// has room for it), as readable as an ordinary new file. The descriptor, or -1 with errno set.
int makeBeside(const std::string& path, std::string& temporary);

struct Failure {
    std::string reason; // empty: written
    int error = 0;      // errno when the system gave the reason
    explicit operator bool() const { return !reason.empty(); }
};

// Writes `data` to `path` through a temporary file beside it. With `replace` false, only a
// new file is made: anything at `path` then fails with EEXIST.
Failure writeWhole(const std::string& path, const std::vector<uint8_t>& data, bool replace = true);

// `text` fit for a terminal: control characters (and bytes that are not UTF-8) as \n, \t,
// \xHH; the rest as it is.
std::string printable(const std::string& text);

} // namespace files
