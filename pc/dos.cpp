// DOS: file services over a host folder, standard output, the vector table in low memory.
#include "pc/dos.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace pc {

namespace {

// DOS error codes, which DOS leaves in AX when it sets the carry flag.
constexpr uint16_t fileNotFound = 2;
constexpr uint16_t tooManyOpenFiles = 4;
constexpr uint16_t accessDenied = 5;
constexpr uint16_t invalidHandle = 6;
constexpr uint16_t lastHandle = 19; // FILES=20
constexpr uint16_t failedOnCriticalError = 83;

// INT 24h: AH bits 3 to 5 allow fail, retry and ignore; bits 1 and 2 name the disk area.
constexpr uint8_t allAnswersAllowed = 0x38;
constexpr uint8_t directoryArea = 0x04;
constexpr uint8_t dataArea = 0x06;
constexpr uint8_t driveC = 2;
constexpr uint16_t driveNotReady = 0x0002;
enum : uint8_t { answerIgnore, answerRetry, answerAbort, answerFail };

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

void Dos::addFile(const std::string& name, std::vector<uint8_t> data) {
    addedFiles_[lower(name)] = std::move(data);
}

void Dos::raiseCriticalError(DiskCall call, uint32_t attempts) {
    (call == DiskCall::Open ? openErrors_ : readErrors_) = attempts;
}

bool Dos::criticalError(uint32_t& pending, uint8_t area) {
    while (pending) {
        --pending;
        exitRegisters_ = DosExitRegisters{driveC, uint8_t(allAnswersAllowed | area), driveNotReady};
        bool ours = bus_.enterDosExit(0x24);
        uint8_t answer = exitRegisters_.al;
        if (!ours || answer == answerAbort || answer > answerFail) {
            bus_.endedByDos("DOS ended the program on a critical error");
        }
        if (answer == answerFail) return true;
        if (answer == answerIgnore) {
            pending = 0;
            return false;
        }
    }
    return false;
}

bool Dos::open(const char* name, uint16_t& handle) {
    std::string wanted = name ? name : "";
    uint16_t error = 0;
    std::filesystem::path found;
    const std::vector<uint8_t>* added = nullptr;
    if (criticalError(openErrors_, directoryArea)) {
        error = failedOnCriticalError;
    } else if (failOpen_) {
        error = fileNotFound;
    } else if (wanted.find_first_of("/\\:") != std::string::npos ||
               wanted.find("..") != std::string::npos) {
        // Only the current directory stands in for the program's; no way out of it.
        error = accessDenied;
    } else if (auto a = addedFiles_.find(lower(wanted)); a != addedFiles_.end()) {
        added = &a->second;
    } else if (wanted.empty() || folder_.empty()) {
        error = fileNotFound;
    } else {
        error = fileNotFound;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
            if (lower(entry.path().filename().string()) == lower(wanted) &&
                entry.is_regular_file(ec)) {
                found = entry.path();
                error = 0;
                break;
            }
        }
    }
    uint16_t chosen = firstHandle;
    if (!error) {
        while (chosen <= lastHandle && files_.count(chosen)) ++chosen;
        if (chosen > lastHandle) error = tooManyOpenFiles;
    }
    if (!error && added) {
        OpenFile open;
        open.data = *added;
        files_.emplace(chosen, std::move(open));
    } else if (!error) {
        std::ifstream file(found, std::ios::binary);
        if (!file) {
            error = accessDenied;
        } else {
            OpenFile open;
            open.data.assign(std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>());
            files_.emplace(chosen, std::move(open));
        }
    }
    handle = error ? error : chosen;
    bus_.record(EventKind::DosOpen, error ? 0 : chosen, error ? 1 : 0);
    return error != 0;
}

bool Dos::read(uint16_t handle, void* destination, uint16_t count, uint16_t& bytesRead) {
    ++reads_;
    auto file = files_.find(handle);
    bool critical = file != files_.end() && criticalError(readErrors_, dataArea);
    bool failed = critical || (failRead_ && reads_ == *failRead_) || file == files_.end();
    if (failed) {
        bytesRead = critical               ? failedOnCriticalError
                    : file == files_.end() ? invalidHandle
                                           : accessDenied;
    } else {
        OpenFile& f = file->second;
        size_t n = std::min<size_t>(count, f.data.size() - f.position);
        if (n) std::memcpy(destination, f.data.data() + f.position, n);
        f.position += n;
        bytesRead = uint16_t(n);
    }
    bus_.record(EventKind::DosRead, count, failed ? 0xFFFFFFFFu : bytesRead);
    return failed;
}

bool Dos::close(uint16_t handle) {
    auto file = files_.find(handle);
    // A close that fails leaves the handle open.
    bool failed = failClose_ || file == files_.end();
    if (!failed) files_.erase(file);
    bus_.record(EventKind::DosClose, handle, failed ? 1 : 0);
    return failed;
}

void Dos::writeChar(uint8_t character) {
    // DOS looks for a break in every character call: a Ctrl-Break recorded, or a Ctrl-C that
    // it takes out of the keyboard buffer. It echoes it, then enters vector 23h; an IRET there
    // lets the call go on.
    if (bus_.takeCtrlC() || breakPending_) {
        breakPending_ = false;
        stdout_ += "^C\r\n";
        exitRegisters_ = DosExitRegisters{};
        if (!bus_.enterDosExit(0x23)) bus_.endedByDos("DOS ended the program on a break");
    }
    stdout_ += char(character);
    bus_.record(EventKind::DosWriteChar, character, 0);
}

FarAddress Dos::getVector(uint8_t number) {
    FarAddress address = bus_.memory().vector(number);
    bus_.record(EventKind::GetVector, number, pack(address));
    return address;
}

void Dos::setVector(uint8_t number, FarAddress handler) {
    bus_.memory().setVector(number, handler);
    bus_.record(EventKind::SetVector, number, pack(handler));
}

void Dos::terminate(uint8_t code) {
    bus_.record(EventKind::Terminate, code, 0);
}

} // namespace pc
