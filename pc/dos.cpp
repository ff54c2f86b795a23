// DOS file services over a host folder.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "pc/machine.h"

namespace pc {

namespace {

// DOS error codes, which DOS leaves in AX when it sets the carry flag.
constexpr uint16_t fileNotFound = 2;
constexpr uint16_t tooManyOpenFiles = 4;
constexpr uint16_t accessDenied = 5;
constexpr uint16_t invalidHandle = 6;
constexpr uint16_t lastHandle = 19; // FILES=20

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

void Dos::addFile(const std::string& name, std::vector<uint8_t> data) {
    addedFiles_[lower(name)] = std::move(data);
}

bool Machine::dosOpen(const char* name, uint16_t& handle) {
    beginCall();
    std::string wanted = name ? name : "";
    uint16_t error = 0;
    std::filesystem::path found;
    const std::vector<uint8_t>* added = nullptr;
    if (dos_.failOpen_) {
        error = fileNotFound;
    } else if (wanted.find_first_of("/\\:") != std::string::npos ||
               wanted.find("..") != std::string::npos) {
        // Only the current directory stands in for the program's; no way out of it.
        error = accessDenied;
    } else if (auto a = dos_.addedFiles_.find(lower(wanted)); a != dos_.addedFiles_.end()) {
        added = &a->second;
    } else if (wanted.empty() || dos_.folder_.empty()) {
        error = fileNotFound;
    } else {
        error = fileNotFound;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dos_.folder_, ec)) {
            if (lower(entry.path().filename().string()) == lower(wanted) &&
                entry.is_regular_file(ec)) {
                found = entry.path();
                error = 0;
                break;
            }
        }
    }
    uint16_t chosen = Dos::firstHandle;
    if (!error) {
        while (chosen <= lastHandle && dos_.files_.count(chosen)) ++chosen;
        if (chosen > lastHandle) error = tooManyOpenFiles;
    }
    if (!error && added) {
        Dos::OpenFile open;
        open.data = *added;
        dos_.files_.emplace(chosen, std::move(open));
    } else if (!error) {
        std::ifstream file(found, std::ios::binary);
        if (!file) {
            error = accessDenied;
        } else {
            Dos::OpenFile open;
            open.data.assign(std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>());
            dos_.files_.emplace(chosen, std::move(open));
        }
    }
    handle = error ? error : chosen;
    record(EventKind::DosOpen, error ? 0 : chosen, error ? 1 : 0);
    advance(serviceCost);
    return error != 0;
}

bool Machine::dosRead(uint16_t handle, void* destination, uint16_t count, uint16_t& bytesRead) {
    beginCall();
    ++dos_.reads_;
    auto file = dos_.files_.find(handle);
    bool failed = (dos_.failRead_ && dos_.reads_ == *dos_.failRead_) || file == dos_.files_.end();
    if (failed) {
        bytesRead = file == dos_.files_.end() ? invalidHandle : accessDenied;
    } else {
        Dos::OpenFile& f = file->second;
        size_t n = std::min<size_t>(count, f.data.size() - f.position);
        if (n) std::memcpy(destination, f.data.data() + f.position, n);
        f.position += n;
        bytesRead = uint16_t(n);
    }
    record(EventKind::DosRead, count, failed ? 0xFFFFFFFFu : bytesRead);
    advance(serviceCost);
    return failed;
}

bool Machine::dosClose(uint16_t handle) {
    beginCall();
    auto file = dos_.files_.find(handle);
    // A close that fails leaves the handle open.
    bool failed = dos_.failClose_ || file == dos_.files_.end();
    if (!failed) dos_.files_.erase(file);
    record(EventKind::DosClose, handle, failed ? 1 : 0);
    advance(serviceCost);
    return failed;
}

} // namespace pc
