#include "hosted/picture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace hosted {

namespace {

// A new file beside `place`, for the picture until it is whole; empty with errno set when none
// can be made there.
std::string makeBeside(const std::filesystem::path& place) {
    std::filesystem::path folder = place.parent_path().empty() ? "." : place.parent_path();
    std::string name = (folder / ("." + place.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(name.data());
    if (fd < 0) return "";
    // As an ordinary new file would be, not as private as a temporary one.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return name;
}

} // namespace

bool PictureFile::prepare(const std::string& path, std::string& error) {
    auto refuse = [&](const std::string& reason) {
        error = "cannot write " + path + ": " + reason;
        return false;
    };
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return refuse("it is a directory");
    std::filesystem::path place(path);
    std::filesystem::path folder = place.parent_path().empty() ? "." : place.parent_path();
    if (!std::filesystem::exists(folder, ec))
        return refuse("there is no folder " + folder.string());
    if (!std::filesystem::is_directory(folder, ec)) {
        return refuse(folder.string() + " is not a folder");
    }
    // The one sure test of a folder being writable is to write in it; nothing stays behind,
    // even if the program is ended before the picture is ready.
    std::string probe = makeBeside(place);
    if (probe.empty()) return refuse(std::strerror(errno));
    unlink(probe.c_str());
    path_ = path;
    return true;
}

bool PictureFile::write(const pc::Screenshot& shot, std::string& error) {
    std::string temporary = makeBeside(path_);
    if (temporary.empty()) {
        error = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    errno = 0;
    bool written = pc::writePng(shot, temporary);
    int reason = errno;
    if (written && std::rename(temporary.c_str(), path_.c_str()) == 0) return true;
    if (written) reason = errno;
    unlink(temporary.c_str());
    error = "cannot write " + path_ + ": " +
            (reason ? std::strerror(reason) : "the picture could not be encoded");
    return false;
}

} // namespace hosted
