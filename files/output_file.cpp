/*
 * Puts a whole buffer at a path in one step: the bytes go to a temporary file in the same
 * directory, which takes the final name only once it is written and closed. Failures on the way
 * remove the temporary and come back as system error text with its errno, or as the reason why the
 * path was refused. Separately, text can be turned into a form fit for a terminal, with control
 * characters and malformed UTF-8 escaped.
 */
#include "files/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace files {

namespace {

int writeAll(int fd, const std::vector<uint8_t>& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        // A short write is no error: if 4 of 10 bytes went out, the next call offers the remaining
        // 6.
        done += size_t(put);
    }
    return 0;
}

Failure systemFailure(int error) {
    return {std::strerror(error), error};
}

// Puts `temporary` at `path` where nothing is; false with errno set.
bool placeNew(const std::string& temporary, const std::string& path) {
    // The flag makes check and move one step, so a file that appears after checkOutput gives
    // EEXIST instead of being overwritten.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link never replaces either.
    if (::link(temporary.c_str(), path.c_str()) != 0) return false;
    ::unlink(temporary.c_str());
    return true;
}

} // namespace

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

std::string checkOutput(const std::string& path, bool& exists, struct stat& info) {
    // lstat doesn't follow links, so a symbolic link is refused even when it points to a regular
    // file.
    exists = ::lstat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return std::strerror(errno);
    if (exists && !S_ISREG(info.st_mode)) {
        return std::string(kindOf(info.st_mode)) + ", not a regular file; left as it is";
    }
    return "";
}

// The shared directory keeps both names on one file system, which rename needs: "out/a.txt" gives
// "out/.part-XXXXXX". On success the caller owns the descriptor and the file; on -1 neither is
// left and errno tells why.
int makeBeside(const std::string& path, std::string& temporary) {
    const size_t slash = path.rfind('/');
    temporary =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".part-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // mkstemp makes the file 0600; the output is as readable as any file the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0644.
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

Failure writeWhole(const std::string& path, const std::vector<uint8_t>& data, bool replace) {
    std::string temporary;
    const int fd = makeBeside(path, temporary);
    if (fd < 0) return systemFailure(errno);
    int error = writeAll(fd, data);
    // close can report a write error that was held back; an error from writeAll came first and is
    // kept.
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return systemFailure(error);
    }
    // Looked at again: something may have been put at the path while the data was written.
    bool exists = false;
    struct stat info;
    Failure failure{checkOutput(path, exists, info)};
    if (!failure) {
        if (replace ? ::rename(temporary.c_str(), path.c_str()) == 0 : placeNew(temporary, path)) {
            return {};
        }
        // errno has to be read before the unlink below, which may change it.
        failure = systemFailure(errno);
    }
    ::unlink(temporary.c_str());
    return failure;
}

std::string printable(const std::string& text) {
    std::string out;
    auto escape = [&](unsigned char c) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02X", c);
        out += code;
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\t') {
                out += "\\t";
            } else if (c < 0x20 || c == 0x7F) {
                escape(c);
            } else {
                out += char(c);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence is kept whole when it is one, and not a C1 control (which some
        // terminals obey as the escape character's sequences).
        const size_t length = c >= 0xF5 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        bool whole = length && i + length <= text.size();
        for (size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        // A whole sequence has at least two bytes, so i + 1 is in range.
        const unsigned char next = whole ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (whole && c == 0xC2 && next < 0xA0) whole = false;
        if (whole && ((c == 0xE0 && next < 0xA0) || (c == 0xF0 && next < 0x90) ||
                      (c == 0xF4 && next >= 0x90) || (c == 0xED && next >= 0xA0))) {
            whole = false; // overlong, beyond U+10FFFF or a surrogate
        }
        if (whole) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only the lead byte is escaped and the scan resumes right after it: E2 82 41 becomes
            // \xE2\x82A.
            escape(c);
            ++i;
        }
    }
    return out;
}

} // namespace files
