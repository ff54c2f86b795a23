// fontc: compiles a glyph source into a font file for the oscilloscope.
//
//   fontc SOURCE OUTPUT
//
// The source is line oriented. Blank lines and lines starting with ';' are skipped.
//
//   height N            rows of every glyph, 1..255
//   first C             character code of the first glyph
//   glyph C             starts a glyph; the next `height` rows draw it,
//                       '#' for ink and '.' for background, all rows of one width (1..255)
//   glyph C blank W     a glyph of width W (1..255) with no ink
//
// C is a decimal number, 0x followed by hex digits, or a character in single quotes (the space
// only as 0x20). Glyphs follow one another from `first` without gaps. A bad source is reported
// as "file:line: reason" with exit code 1, and no output is left behind, so a build never picks
// up a font that breaks the file format's limits. Any other failure is exit code 2, with the
// file and the system's reason.
//
// OUTPUT is only ever a regular file: the font is written to a temporary file in OUTPUT's folder
// and renamed over OUTPUT at the end, so a reader sees the old font or the new one, never half
// of one. A directory, device, FIFO, socket or symbolic link at OUTPUT is refused and left as
// it is.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "compiler.h"
#include "output/whole_file.h"
#include "terminal/printable.h"

namespace {

// Far above any real source (the bitmaps hold at most 32,768 pixels); stops a device such as
// /dev/zero from filling memory.
constexpr size_t maxSourceBytes = 16 << 20;

int fail(const std::string& file, const std::string& what, int error = 0) {
    std::cerr << terminal::printable(file) << ": " << what;
    if (error) std::cerr << ": " << std::strerror(error);
    std::cerr << "\n";
    return 2;
}

// Reads the whole source; 0 on success, else the exit code after the message.
int readSource(const std::string& path, std::string& text, struct stat& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(path, "cannot open", errno);
    int status = 0;
    if (::fstat(fd, &info) != 0) {
        status = fail(path, "cannot read", errno);
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                status = fail(path, "cannot read", errno);
                break;
            }
            if (got == 0) break;
            if (text.size() + size_t(got) > maxSourceBytes) {
                status = fail(path, "cannot read: larger than 16 MiB");
                break;
            }
            text.append(buffer, size_t(got));
        }
    }
    ::close(fd);
    return status;
}

// OUTPUT may be missing or a regular file; anything else is refused. `exists` tells which.
int checkOutput(const std::string& path, bool& exists, struct stat& info) {
    if (std::string reason; !output::checkPlace(path, exists, info, reason)) {
        return fail(path, "cannot write: " + reason);
    }
    return 0;
}

int writeOutput(const std::string& path, const std::vector<uint8_t>& font) {
    std::string reason;
    if (!output::writeWhole(
            path, std::string_view(reinterpret_cast<const char*>(font.data()), font.size()),
            reason)) {
        return fail(path, "cannot write: " + reason);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fontc SOURCE OUTPUT\n";
        return 2;
    }
    const std::string source = argv[1];
    const std::string output = argv[2];

    bool outputExists = false;
    struct stat outputInfo, sourceInfo;
    if (int status = checkOutput(output, outputExists, outputInfo)) return status;
    std::string text;
    if (int status = readSource(source, text, sourceInfo)) return status;
    if (outputExists && outputInfo.st_dev == sourceInfo.st_dev &&
        outputInfo.st_ino == sourceInfo.st_ino) {
        return fail(output, "cannot write: it is the source");
    }

    std::vector<uint8_t> font;
    if (auto error = fontc::compile(text, font)) {
        std::cerr << terminal::printable(source) << ":" << error->line << ": " << error->reason
                  << "\n";
        // No stale font survives a bad source; looked at again, as reading may have taken long.
        struct stat now;
        if (::lstat(output.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
            ::unlink(output.c_str()) != 0 && errno != ENOENT) {
            fail(output, "cannot remove the font of an earlier build", errno);
        }
        return 1;
    }
    return writeOutput(output, font);
}
