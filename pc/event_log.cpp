// The event log's names and filters.
#include "pc/event_log.h"

#include <cinttypes>
#include <cstdio>

namespace pc {

// The switch has no default, so a compiler that checks enum switches can point out a kind added
// without a name here. The results are string literals, so callers may keep the pointer.
const char* toString(EventKind kind) {
    switch (kind) {
    case EventKind::PortIn:
        return "PortIn";
    case EventKind::PortOut:
        return "PortOut";
    case EventKind::InterruptsOff:
        return "InterruptsOff";
    case EventKind::InterruptsOn:
        return "InterruptsOn";
    case EventKind::SetVideoMode:
        return "SetVideoMode";
    case EventKind::VbeCall:
        return "VbeCall";
    case EventKind::KeyCheck:
        return "KeyCheck";
    case EventKind::KeyRead:
        return "KeyRead";
    case EventKind::DosOpen:
        return "DosOpen";
    case EventKind::DosRead:
        return "DosRead";
    case EventKind::DosClose:
        return "DosClose";
    case EventKind::DosWriteChar:
        return "DosWriteChar";
    case EventKind::GetVector:
        return "GetVector";
    case EventKind::SetVector:
        return "SetVector";
    case EventKind::Terminate:
        return "Terminate";
    case EventKind::VideoStore:
        return "VideoStore";
    case EventKind::FarRead:
        return "FarRead";
    case EventKind::IrqDelivered:
        return "IrqDelivered";
    case EventKind::OldHandlerRan:
        return "OldHandlerRan";
    case EventKind::DosExit:
        return "DosExit";
    }
    // Reached only by a value outside the enumerators, such as a number cast to EventKind.
    return "?";
}

std::string describe(const Event& e) {
    char text[96];
    // The longest line, a 13-letter name with two 8-digit numbers and a 20-digit time, takes 58
    // characters, so 96 hold it with the terminator.
    std::snprintf(text, sizeof text, "%s %X %X at %" PRIu64 " ns", toString(e.kind), unsigned(e.a),
                  unsigned(e.b), e.time);
    return text;
}

// Does not ask wants() itself: filtering is up to the caller. Once full, the log keeps its oldest
// events and drops the new ones, so the filters below see only the start of a long run.
void EventLog::add(const Event& e) {
    if (events_.size() < limit) {
        events_.push_back(e);
    } else {
        ++dropped_;
    }
}

std::vector<Event> EventLog::ofKind(EventKind kind) const {
    std::vector<Event> result;
    for (const Event& e : events_) {
        if (e.kind == kind) result.push_back(e);
    }
    return result;
}

std::vector<uint8_t> EventLog::writesTo(uint16_t port) const {
    std::vector<uint8_t> result;
    for (const Event& e : events_) {
        // A port write carries one byte in b, so the narrowing loses nothing: D1h written to port
        // 22Ch adds D1h.
        if (e.kind == EventKind::PortOut && e.a == port) result.push_back(uint8_t(e.b));
    }
    return result;
}

size_t EventLog::readsOf(uint16_t port) const {
    size_t n = 0;
    for (const Event& e : events_) {
        if (e.kind == EventKind::PortIn && e.a == port) ++n;
    }
    return n;
}

} // namespace pc
