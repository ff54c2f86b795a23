#include "hosted/picture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "files/output_file.h"

namespace hosted {

bool PictureFile::prepare(const std::string& path, std::string& error) {
    auto refuse = [&](const std::string& reason) {
        error = "cannot write " + files::printable(path) + ": " + reason;
        return false;
    };
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec))
        return refuse("there is no folder " + files::printable(folder.string()));
    if (!std::filesystem::is_directory(folder, ec)) {
        return refuse(files::printable(folder.string()) + " is not a folder");
    }
    bool exists = false;
    struct stat info;
    if (std::string reason = files::checkOutput(path, exists, info); !reason.empty()) {
        return refuse(exists && S_ISDIR(info.st_mode) ? "it is a directory" : reason);
    }
    // The one sure test of a folder being writable is to write in it; nothing stays behind,
    // even if the program is ended before the picture is ready.
    std::string probe;
    int fd = files::makeBeside(path, probe);
    if (fd < 0) return refuse(std::strerror(errno));
    close(fd);
    unlink(probe.c_str());
    path_ = path;
    return true;
}

bool PictureFile::write(const pc::Screenshot& shot, std::string& error, bool replace, int* reason) {
    std::vector<uint8_t> png = pc::encodePng(shot);
    files::Failure failure = png.empty() ? files::Failure{"the picture could not be encoded"}
                                         : files::writeWhole(path_, png, replace);
    if (reason) *reason = failure.error;
    if (!failure) return true;
    error = "cannot write " + files::printable(path_) + ": " + failure.reason;
    return false;
}

} // namespace hosted
