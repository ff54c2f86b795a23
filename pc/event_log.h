// The ordered record of every port access and service call, so that a test can assert an exact
// sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/clock.h"

namespace pc {

enum class EventKind : uint8_t {
    PortIn,        // a = port, b = value read
    PortOut,       // a = port, b = value written
    InterruptsOff, // CLI
    InterruptsOn,  // STI
    SetVideoMode,  // INT 10h 00h: a = mode
    VbeCall,       // INT 10h 4F0xh: a = AX passed, b = status returned
    KeyCheck,      // INT 16h 01h: b = 1 when a key waits
    KeyRead,       // INT 16h 00h: b = key (scan << 8 | ascii)
    DosOpen,       // 3Dh: a = handle (0 on failure), b = 1 on failure
    DosRead,       // 3Fh: a = count asked, b = bytes read, or 0xFFFFFFFF on failure
    DosClose,      // 3Eh: a = handle, b = 1 on failure
    DosWriteChar,  // 02h: a = character
    GetVector,     // 35h: a = vector, b = segment << 16 | offset returned
    SetVector,     // 25h: a = vector, b = segment << 16 | offset installed
    Terminate,     // 4Ch: a = return code; b = 1 when DOS ended it (break, critical error)
    VideoStore,    // byte store into window A: a = window offset, b = value
    FarRead,       // a = segment << 16 | offset, b = word read
    IrqDelivered,  // a = IRQ number, b = segment << 16 | offset of the handler entered
    OldHandlerRan, // an interrupt entered a handler that is not the program's: a = vector
    DosExit,       // DOS entered vector 23h or 24h: a = vector, b = AL afterwards
};

const char* toString(EventKind kind);

struct Event {
    Nanoseconds time;
    EventKind kind;
    uint32_t a;
    uint32_t b;
};

// "PortIn 22E 7F at 20000000000 ns": kind, a and b in hex, the time; for messages.
std::string describe(const Event& e);

class EventLog {
  public:
    const std::vector<Event>& events() const { return events_; }
    void clear() {
        events_.clear();
        dropped_ = 0;
    }
    // Video stores are many; they are logged only when asked for.
    void setLogVideoStores(bool on) { logVideoStores_ = on; }
    // Long runs switch the log off; the machine still counts events for its budget.
    void setEnabled(bool on) { enabled_ = on; }
    // The log keeps at most `limit` events and counts the rest as dropped, so that a run that
    // polls until its budget ends does not fill the host's memory.
    uint64_t dropped() const { return dropped_; }

    bool wants(EventKind kind) const {
        return enabled_ && (kind != EventKind::VideoStore || logVideoStores_);
    }
    void add(const Event& e);
    // Convenience filters.
    std::vector<Event> ofKind(EventKind kind) const;
    std::vector<uint8_t> writesTo(uint16_t port) const;
    size_t readsOf(uint16_t port) const;

  private:
    std::vector<Event> events_;
    bool logVideoStores_ = false;
    bool enabled_ = true;
    static constexpr size_t limit = 4000000;
    uint64_t dropped_ = 0;
};

} // namespace pc
