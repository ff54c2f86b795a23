#include "hosted/sweep_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "files/output_file.h"

namespace hosted {

bool checkOutput(const std::string& path, std::string& error) {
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
        return refuse(reason);
    }
    // The one sure test of a folder being writable is to write in it; nothing stays behind,
    // even if the program is ended before the file is ready.
    std::string probe;
    int fd = files::makeBeside(path, probe);
    if (fd < 0) return refuse(std::strerror(errno));
    close(fd);
    unlink(probe.c_str());
    return true;
}

bool writeOutput(const std::string& path, const std::string& bytes, std::string& error,
                 bool replace, bool* taken) {
    files::Failure failure =
        files::writeWhole(path, std::vector<uint8_t>(bytes.begin(), bytes.end()), replace);
    if (taken) *taken = failure.error == EEXIST;
    if (!failure) return true;
    error = "cannot write " + files::printable(path) + ": " + failure.reason;
    return false;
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
        // A name that anything takes, a dangling link included, is passed over.
        std::error_code ec;
        if (std::filesystem::symlink_status(csvName, ec).type() !=
                std::filesystem::file_type::not_found ||
            std::filesystem::symlink_status(wavName, ec).type() !=
                std::filesystem::file_type::not_found) {
            continue;
        }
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
