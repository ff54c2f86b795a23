/*
 * Tests output paths and writes sweeps to disk, at a given path or under the next free scope
 * number. writeOutput() writes one file and turns a failure into a message; writeNumbered() builds
 * on it to put a group of files under one number, taking back those already written when a later
 * one fails. Results come back as text for the caller to show.
 */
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
    // A bare name such as sweep.csv has no parent path; it belongs to the current folder.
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
    // Lets writeNumbered() tell a name that was taken, where another number may do, from a failure
    // that would only repeat.
    if (taken) *taken = failure.error == EEXIST;
    if (!failure) return true;
    error = "cannot write " + files::printable(path) + ": " + failure.reason;
    return false;
}

bool writeNumbered(const std::vector<std::pair<std::string, std::string>>& outputs,
                   std::string& message) {
    for (int n = 1; n < 100000; ++n) {
        char stem[32];
        // At least three digits: 7 gives "scope-007." and 1000 gives "scope-1000.".
        std::snprintf(stem, sizeof stem, "scope-%03d.", n);
        // A name that anything takes, a dangling link included, is passed over.
        std::vector<std::string> names;
        bool free = true;
        for (const auto& output : outputs) {
            names.push_back(stem + output.first);
            std::error_code ec;
            // symlink_status() looks at a link itself, not its target. Only a clear "not found"
            // counts as free, so a name that cannot be examined is skipped.
            free = free && std::filesystem::symlink_status(names.back(), ec).type() ==
                               std::filesystem::file_type::not_found;
        }
        if (!free) continue;
        size_t written = 0;
        bool taken = false;
        // The names were free a moment ago, but another program may take one before the write,
        // hence `replace` is false.
        while (written < outputs.size() &&
               writeOutput(names[written], outputs[written].second, message, false, &taken)) {
            ++written;
        }
        if (written == outputs.size()) {
            message = "wrote " + names[0];
            for (size_t i = 1; i < names.size(); ++i) message += " and " + names[i];
            return true;
        }
        // Undoes a partial group. If scope-003.csv was written and scope-003.wav turned out to be
        // taken, the CSV goes and the loop tries 004; after any other failure `message` keeps the
        // reason from writeOutput().
        for (size_t i = 0; i < written; ++i) unlink(names[i].c_str());
        if (!taken) return false;
    }
    message = "no free name for scope-NNN files: nothing written";
    return false;
}

bool writeNumberedSweep(const shell::Sweep& sweep, std::string& message) {
    // Number 0 marks a sweep that was never finished, so there is nothing to export.
    if (sweep.number == 0) {
        message = "no sweep is finished yet: nothing written";
        return false;
    }
    return writeNumbered({{"csv", shell::sweepCsv(sweep)}, {"wav", shell::sweepWav(sweep)}},
                         message);
}

} // namespace hosted
