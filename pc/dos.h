// DOS (INT 21h): files over a host folder, standard output, the vector table, terminate.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "platform/platform.h"

namespace pc {

// The registers through which DOS talks with its exits (INT 23h, INT 24h): for a critical error
// AL names the drive, AH describes the error and says which answers DOS allows, DI holds the
// error code, and the handler answers in AL (0 ignore, 1 retry, 2 abort, 3 fail).
struct DosExitRegisters {
    uint8_t al = 0;
    uint8_t ah = 0;
    uint16_t di = 0;
};

class Dos {
  public:
    static constexpr uint16_t firstHandle = 5; // 0..4 are the standard devices

    explicit Dos(Bus& bus) : bus_(bus) {}

    // The folder that stands in for the current directory; names match without regard to case.
    void setFolder(std::string folder) { folder_ = std::move(folder); }
    // A file that the current directory holds besides the folder's, found before them: for a
    // front end that carries its files inside itself.
    void addFile(const std::string& name, std::vector<uint8_t> data);
    void failOpen(bool fail = true) { failOpen_ = fail; }
    void failRead(uint32_t nth) { failRead_ = nth; } // the n-th read call (from 1) fails
    void failClose(bool fail = true) { failClose_ = fail; }
    // Ctrl-Break as DOS's hook of it records it: the next character call (02h) finds the break,
    // as it finds a Ctrl-C waiting at the head of the keyboard buffer.
    void pressBreak() { breakPending_ = true; }
    // The next `attempts` tries of an open, or of a read, meet a drive that is not ready: DOS
    // enters vector 24h each time and acts on the answer (ignore: the call goes on; retry: it
    // tries again; fail: it fails with error 83; abort, or DOS's own handler: the program ends).
    enum class DiskCall { Open, Read };
    void raiseCriticalError(DiskCall call, uint32_t attempts = 1);
    // What DOS passes to the exit being entered and reads back from it.
    DosExitRegisters& exitRegisters() { return exitRegisters_; }
    const std::string& standardOutput() const { return stdout_; }
    size_t openFiles() const { return files_.size(); } // handles opened and not closed

    // The services. The file calls return the DOS failure flag (carry): true means the call
    // failed, and `handle` or `bytesRead` then hold the error code, as AX does.
    bool open(const char* name, uint16_t& handle);                                      // 3Dh
    bool read(uint16_t handle, void* destination, uint16_t count, uint16_t& bytesRead); // 3Fh
    bool close(uint16_t handle);                                                        // 3Eh
    void writeChar(uint8_t character);                                                  // 02h
    FarAddress getVector(uint8_t number);                                               // 35h
    void setVector(uint8_t number, FarAddress handler);                                 // 25h
    void terminate(uint8_t code); // 4Ch: recorded here; the machine ends the run

  private:
    bool criticalError(uint32_t& pending, uint8_t area); // true: the call fails
    struct OpenFile {
        std::vector<uint8_t> data;
        size_t position = 0;
    };
    Bus& bus_;
    std::string folder_;
    std::map<std::string, std::vector<uint8_t>> addedFiles_; // by lower-case name
    bool failOpen_ = false, failClose_ = false;
    std::optional<uint32_t> failRead_;
    uint32_t reads_ = 0;
    bool breakPending_ = false;
    uint32_t openErrors_ = 0, readErrors_ = 0;
    DosExitRegisters exitRegisters_;
    std::string stdout_;
    std::map<uint16_t, OpenFile> files_;
};

} // namespace pc
