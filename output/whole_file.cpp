#include "output/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "terminal/printable.h"

namespace output {

namespace {

int writeAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t put = ::write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        done += size_t(put);
    }
    return 0;
}

// Puts `temporary` at `path` where nothing is; false with errno set.
bool placeNew(const std::string& temporary, const std::string& path) {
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

bool checkPlace(const std::string& path, bool& exists, struct stat& info, std::string& reason) {
    exists = ::lstat(path.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        reason = std::strerror(errno);
        return false;
    }
    if (exists && !S_ISREG(info.st_mode)) {
        reason = std::string(kindOf(info.st_mode)) + ", not a regular file; left as it is";
        return false;
    }
    return true;
}

bool checkWritable(const std::string& path, std::string& reason) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        reason = "there is no folder " + terminal::printable(folder.string());
        return false;
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        reason = terminal::printable(folder.string()) + " is not a folder";
        return false;
    }
    bool exists = false;
    struct stat info;
    if (!checkPlace(path, exists, info, reason)) return false;
    // The one sure test of a folder being writable is to write in it; nothing stays behind,
    // even if the program is ended before the file is ready.
    std::string probe;
    int fd = makeBeside(path, probe);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

int makeBeside(const std::string& path, std::string& temporary) {
    const size_t slash = path.rfind('/');
    temporary =
        (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".part-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // mkstemp makes the file 0600; the output is as readable as any file the user makes.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

bool writeWhole(const std::string& path, std::string_view data, std::string& reason, bool replace,
                bool* taken) {
    if (taken) *taken = false;
    std::string temporary;
    const int fd = makeBeside(path, temporary);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    int error = writeAll(fd, data);
    if (::close(fd) != 0 && !error) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        reason = std::strerror(error);
        return false;
    }
    // Looked at again: something may have been put at the path while the data was written.
    bool exists = false;
    struct stat info;
    bool placed = checkPlace(path, exists, info, reason);
    if (placed) {
        placed =
            replace ? ::rename(temporary.c_str(), path.c_str()) == 0 : placeNew(temporary, path);
        if (!placed) {
            if (taken) *taken = errno == EEXIST;
            reason = std::strerror(errno);
        }
    }
    if (!placed) ::unlink(temporary.c_str());
    return placed;
}

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write " + terminal::printable(path) + ": " + reason;
}

bool writeNumbered(const std::vector<std::pair<std::string, std::string>>& outputs,
                   std::string& message) {
    for (int n = 1; n < 100000; ++n) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "scope-%03d.", n);
        // A name that anything takes, a dangling link included, is passed over.
        std::vector<std::string> names;
        bool free = true;
        for (const auto& output : outputs) {
            names.push_back(stem + output.first);
            std::error_code ec;
            free = free && std::filesystem::symlink_status(names.back(), ec).type() ==
                               std::filesystem::file_type::not_found;
        }
        if (!free) continue;
        size_t written = 0;
        bool taken = false;
        std::string reason;
        while (written < outputs.size() &&
               writeWhole(names[written], outputs[written].second, reason, false, &taken)) {
            ++written;
        }
        if (written == outputs.size()) {
            message = "wrote " + names[0];
            for (size_t i = 1; i < names.size(); ++i) message += " and " + names[i];
            return true;
        }
        for (size_t i = 0; i < written; ++i) ::unlink(names[i].c_str());
        if (!taken) {
            message = cannotWrite(names[written], reason);
            return false;
        }
    }
    message = "no free name for scope-NNN files: nothing written";
    return false;
}

} // namespace output
