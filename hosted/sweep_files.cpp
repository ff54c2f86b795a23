#include "hosted/sweep_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hosted {

namespace {

std::string folderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() ? "." : folder.string();
}

// What stands at `path` that a file must not replace; empty when nothing or a regular file.
std::string obstacle(const std::string& path) {
    struct stat s {};
    if (lstat(path.c_str(), &s) != 0) return "";
    if (S_ISREG(s.st_mode)) return "";
    if (S_ISDIR(s.st_mode)) return "it is a directory";
    if (S_ISLNK(s.st_mode)) return "it is a symbolic link";
    if (S_ISFIFO(s.st_mode)) return "it is a pipe";
    if (S_ISSOCK(s.st_mode)) return "it is a socket";
    return "it is a device";
}

// A new, empty file with a short name in `folder`, open for writing; -1 with errno set.
int makeTemporary(const std::string& folder, std::string& name) {
    name = folder + "/.scope-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) return -1;
    // As an ordinary new file would be, not as private as a temporary one.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    return fd;
}

} // namespace

bool checkOutput(const std::string& path, std::string& error) {
    auto refuse = [&](const std::string& reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    if (std::string o = obstacle(path); !o.empty()) return refuse(o);
    std::string folder = folderOf(path);
    struct stat s {};
    if (stat(folder.c_str(), &s) != 0) return refuse("there is no folder " + folder);
    if (!S_ISDIR(s.st_mode)) return refuse(folder + " is not a folder");
    std::string probe;
    int fd = makeTemporary(folder, probe);
    if (fd < 0) return refuse(std::strerror(errno));
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool writeOutput(const std::string& path, const std::string& bytes, std::string& error,
                 bool replace, bool* taken) {
    if (taken) *taken = false;
    auto refuse = [&](const std::string& reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    if (std::string o = obstacle(path); !o.empty()) return refuse(o);
    std::string temporary;
    int fd = makeTemporary(folderOf(path), temporary);
    if (fd < 0) return refuse(std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    int reason = done == bytes.size() ? 0 : errno ? errno : EIO;
    if (close(fd) != 0 && !reason) reason = errno;
    if (!reason) {
        // A new name is taken by a link, which fails when the name exists; an old one is
        // replaced by the rename, unless something other than a file came there meanwhile.
        if (!replace) {
            if (link(temporary.c_str(), path.c_str()) != 0) reason = errno;
        } else if (std::string o = obstacle(path); !o.empty()) {
            unlink(temporary.c_str());
            return refuse(o);
        } else if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            reason = errno;
        }
    }
    if (!replace || reason) unlink(temporary.c_str());
    if (!reason) return true;
    if (taken) *taken = reason == EEXIST;
    return refuse(std::strerror(reason));
}

bool writeNumberedSweep(const shell::Sweep& sweep, std::string& message) {
    if (sweep.number == 0) {
        message = "no sweep is finished yet: nothing written";
        return false;
    }
    std::string csv = shell::sweepCsv(sweep), wav = shell::sweepWav(sweep);
    for (int n = 1; n < 100000; ++n) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "scope-%03d", n);
        std::string csvName = std::string(stem) + ".csv", wavName = std::string(stem) + ".wav";
        struct stat s {};
        if (lstat(csvName.c_str(), &s) == 0 || lstat(wavName.c_str(), &s) == 0) continue;
        bool taken = false;
        if (!writeOutput(csvName, csv, message, false, &taken)) {
            if (taken) continue;
            return false;
        }
        if (!writeOutput(wavName, wav, message, false, &taken)) {
            unlink(csvName.c_str());
            if (taken) continue;
            return false;
        }
        message = "wrote " + csvName + " and " + wavName;
        return true;
    }
    message = "no free name for the sweep's files: nothing written";
    return false;
}

} // namespace hosted
