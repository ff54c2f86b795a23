#include "output/whole_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "terminal/printable.h"

namespace output {

namespace {

// What a signal that ends the program must remove: the temporary being written, and the files
// of a set placed before the rest of it. Kept where the handler can reach them without a lock
// or an allocation: it may only unlink and re-raise.
constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr size_t slotCount = 8;
char slotPath[slotCount][PATH_MAX];
std::atomic<bool> slotUsed[slotCount];
int guardDepth = 0;
struct sigaction previous[std::size(endingSignals)];
bool installed[std::size(endingSignals)];

void onEndingSignal(int number) {
    for (size_t i = 0; i < slotCount; ++i) {
        if (slotUsed[i].load()) ::unlink(slotPath[i]);
    }
    std::signal(number, SIG_DFL);
    std::raise(number); // delivered once this returns: the program ends as the signal says
}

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

} // namespace

SignalGuard::SignalGuard() {
    if (guardDepth++) return;
    for (size_t i = 0; i < std::size(endingSignals); ++i) {
        struct sigaction now {};
        installed[i] = false;
        // Where the program has a handler of its own (the window's), it goes on after the
        // signal and finishes the write itself.
        if (::sigaction(endingSignals[i], nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction ours {};
        ours.sa_handler = onEndingSignal;
        for (int other : endingSignals) sigaddset(&ours.sa_mask, other);
        installed[i] = ::sigaction(endingSignals[i], &ours, &previous[i]) == 0;
    }
}

SignalGuard::~SignalGuard() {
    if (--guardDepth) return;
    for (size_t i = 0; i < std::size(endingSignals); ++i) {
        if (installed[i]) ::sigaction(endingSignals[i], &previous[i], nullptr);
    }
}

Pending::Pending(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (size_t i = 0; i < slotCount; ++i) {
        if (slotUsed[i].load()) continue;
        std::memcpy(slotPath[i], path.c_str(), path.size() + 1);
        slotUsed[i].store(true);
        slot_ = int(i);
        return;
    }
}

Pending::~Pending() {
    if (slot_ >= 0) slotUsed[slot_].store(false);
}

namespace {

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

// The ending signals held back while a temporary is made and noted, so that none comes between.
class HeldBack {
  public:
    HeldBack() {
        sigset_t set;
        sigemptyset(&set);
        for (int number : endingSignals) sigaddset(&set, number);
        ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~HeldBack() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

  private:
    sigset_t saved_;
};

// makeBeside, the temporary noted for the signals at once.
int makePending(const std::string& path, std::string& temporary, std::optional<Pending>& pending) {
    HeldBack held;
    const int fd = makeBeside(path, temporary);
    if (fd >= 0) pending.emplace(temporary);
    return fd;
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
    if (path == "-") return true;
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
    SignalGuard guard;
    std::string probe;
    std::optional<Pending> pending;
    int fd = makePending(path, probe, pending);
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
    if (path == "-") {
        const int error = writeAll(STDOUT_FILENO, data);
        if (error) reason = std::strerror(error);
        return !error;
    }
    SignalGuard guard;
    std::string temporary;
    std::optional<Pending> pending;
    const int fd = makePending(path, temporary, pending);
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

namespace {

struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved; // empty for standard input and output
};

Identity identityOf(const Named& named, bool output) {
    Identity id;
    struct stat info {};
    if (named.path == "-") {
        id.exists = ::fstat(output ? STDOUT_FILENO : STDIN_FILENO, &info) == 0;
    } else {
        id.exists = ::stat(named.path.c_str(), &info) == 0;
        std::error_code ec;
        std::filesystem::path whole = std::filesystem::absolute(named.path, ec).lexically_normal();
        std::filesystem::path resolved = std::filesystem::weakly_canonical(whole, ec);
        id.resolved = (ec ? whole : resolved).string();
    }
    id.device = info.st_dev;
    id.inode = info.st_ino;
    return id;
}

bool same(const Identity& a, const Identity& b) {
    if (a.exists && b.exists && a.device == b.device && a.inode == b.inode) return true;
    return !a.resolved.empty() && a.resolved == b.resolved;
}

std::string spoken(const Named& named, bool output) {
    if (named.path == "-") return named.option + " - (standard " + (output ? "output)" : "input)");
    return named.option + " " + terminal::printable(named.path);
}

} // namespace

std::string clash(const std::vector<Named>& inputs, const std::vector<Named>& outputs) {
    std::vector<Identity> outs;
    for (const Named& o : outputs) outs.push_back(identityOf(o, true));
    for (const Named& i : inputs) {
        Identity in = identityOf(i, false);
        for (size_t k = 0; k < outputs.size(); ++k) {
            if (same(in, outs[k])) {
                return spoken(outputs[k], true) + " is the file that " + spoken(i, false) +
                       " reads: nothing written";
            }
        }
    }
    for (size_t k = 0; k < outputs.size(); ++k) {
        for (size_t j = 0; j < k; ++j) {
            if (same(outs[j], outs[k]) || (outputs[j].path == "-" && outputs[k].path == "-")) {
                return spoken(outputs[j], true) + " and " + spoken(outputs[k], true) +
                       " name one file: give each its own; nothing written";
            }
        }
    }
    return "";
}

std::string cannotWrite(const std::string& path, const std::string& reason) {
    return "cannot write " + terminal::printable(path) + ": " + reason;
}

bool writeNumbered(const std::vector<std::pair<std::string, std::string>>& outputs,
                   std::string& message) {
    SignalGuard guard;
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
        // Until the set is whole, a signal takes the files placed back with it.
        std::vector<std::unique_ptr<Pending>> placed;
        size_t written = 0;
        bool taken = false;
        std::string reason;
        while (written < outputs.size()) {
            HeldBack held;
            if (!writeWhole(names[written], outputs[written].second, reason, false, &taken)) break;
            placed.push_back(std::make_unique<Pending>(names[written]));
            ++written;
        }
        if (written == outputs.size()) {
            placed.clear();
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
