// The machine: clock, budget, event log, the PIC and interrupt delivery, real-mode memory, the
// port decoder and the BIOS and DOS services that have no device of their own.
#include "pc/machine.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace pc {

namespace {

thread_local Machine* activeMachine = nullptr;

// Thrown by dosTerminate and by the budget; only run() catches them, so that the system's
// code, which knows nothing of them, is simply unwound.
struct TerminateSignal {
    int code;
};
struct BudgetSignal {
    std::string message;
};

uint32_t pack(FarAddress address) {
    return uint32_t(address.segment) << 16 | address.offset;
}

uint32_t linear(FarAddress address) {
    return ((uint32_t(address.segment) << 4) + address.offset) & 0xFFFFF;
}

std::string formatTime(Nanoseconds t) {
    char text[40];
    std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64 " s", t / 1000000000,
                  t % 1000000000 / 1000);
    return text;
}

constexpr uint16_t vectorTableBiosOffset = 0xE000;

} // namespace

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
    }
    return "?";
}

std::string describe(const Event& e) {
    char text[96];
    std::snprintf(text, sizeof text, "%s %X %X at %" PRIu64 " ns", toString(e.kind), unsigned(e.a),
                  unsigned(e.b), e.time);
    return text;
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

// ---------------------------------------------------------------------------------------------

Machine::Machine() : lowMemory_(1 << 20, 0) {
    // Every vector points into the BIOS, each at an address of its own, so that a vector put
    // back wrongly shows.
    for (int n = 0; n < 256; ++n) {
        writeWord({uint16_t(4 * n), 0}, uint16_t(vectorTableBiosOffset + 4 * n));
        writeWord({uint16_t(4 * n + 2), 0}, 0xF000);
    }
}

Machine::~Machine() {
    if (activeMachine == this) activeMachine = nullptr;
}

Machine* Machine::active() {
    return activeMachine;
}

void Machine::setBudget(Nanoseconds time, uint64_t events) {
    timeBudget_ = time;
    eventBudget_ = events;
}

void Machine::setTimeObserver(std::function<void(Nanoseconds)> observer, Nanoseconds period) {
    observer_ = std::move(observer);
    observerPeriod_ = period ? period : milliseconds(1);
    nextObservation_ = observer_ ? (now_ / observerPeriod_ + 1) * observerPeriod_ : ~Nanoseconds(0);
}

RunResult Machine::run(const std::function<void()>& program) {
    if (activeMachine) throw std::logic_error("Machine::run called while a run is under way");
    struct Activation {
        Machine* machine;
        explicit Activation(Machine* m) : machine(m) { activeMachine = m; }
        ~Activation() { activeMachine = nullptr; }
    } activation(this);

    RunResult result;
    try {
        program();
        result.end = RunResult::End::Returned;
    } catch (const TerminateSignal& t) {
        result.end = RunResult::End::Terminated;
        result.returnCode = t.code;
    } catch (const BudgetSignal& b) {
        result.end = RunResult::End::BudgetExceeded;
        result.message = b.message;
    }
    return result;
}

void Machine::overBudget(const std::string& what) {
    std::string message = what + " at " + formatTime(now_) + "; last event: ";
    message += lastEvent_ ? describe(*lastEvent_) : std::string("none");
    throw BudgetSignal{message};
}

void Machine::advance(Nanoseconds by) {
    now_ += by;
    if (now_ > timeBudget_) {
        overBudget("virtual time budget of " + formatTime(timeBudget_) + " exceeded");
    }
    if (now_ >= nextObservation_) {
        nextObservation_ = (now_ / observerPeriod_ + 1) * observerPeriod_;
        observer_(now_);
    }
}

void Machine::record(EventKind kind, uint32_t a, uint32_t b) {
    Event e{now_, kind, a, b};
    lastEvent_ = e;
    if (log_.enabled() && (kind != EventKind::VideoStore || log_.logVideoStores())) log_.add(e);
    if (++eventCount_ > eventBudget_) {
        overBudget("event budget of " + std::to_string(eventBudget_) + " events exceeded");
    }
}

void Machine::beginCall() {
    if (!keyboard_.timed_.empty()) pressTimedKeys();
    deliverPending();
}

void Machine::pressTimedKeys() {
    auto& timed = keyboard_.timed_;
    size_t n = 0;
    while (n < timed.size() && timed[n].first <= now_) keyboard_.push(timed[n++].second);
    timed.erase(timed.begin(), timed.begin() + n);
}

// ---------------------------------------------------------------------------------------------
// Interrupts

void Machine::raiseIrq(uint8_t irq) {
    pic_.pending_ |= uint8_t(1u << (irq & 7));
}

void Machine::lowerIrq(uint8_t irq) {
    pic_.pending_ &= uint8_t(~(1u << (irq & 7)));
}

void Machine::deliverPending() {
    while (interruptsEnabled_) {
        uint8_t requests = pic_.pending_ & ~pic_.mask_;
        if (!requests) return;
        uint8_t irq = 0;
        while (!((requests >> irq) & 1)) ++irq;
        // An interrupt in service holds back every line of its own or lower priority.
        uint8_t blocking = uint8_t((2u << irq) - 1);
        if (pic_.inService_ & blocking) return;
        deliver(irq);
    }
}

void Machine::deliver(uint8_t irq) {
    uint8_t bit = uint8_t(1u << irq);
    pic_.pending_ &= ~bit;
    pic_.inService_ |= bit;
    uint8_t number = uint8_t(8 + irq);
    FarAddress handler = vector(number);
    record(EventKind::IrqDelivered, irq, pack(handler));
    InterruptEntry entry = entryAt(handler);
    if (!entry) {
        // The BIOS's own handler: it ends the interrupt at the PIC and returns.
        record(EventKind::OldHandlerRan, number, 0);
        pic_.inService_ &= ~bit;
        return;
    }
    // The processor clears IF on entry; IRET restores the flags, however the handler leaves them.
    struct Frame {
        Machine& m;
        bool savedIf;
        explicit Frame(Machine& machine) : m(machine), savedIf(machine.interruptsEnabled_) {
            m.interruptsEnabled_ = false;
            ++m.handlerDepth_;
        }
        ~Frame() {
            --m.handlerDepth_;
            m.interruptsEnabled_ = savedIf;
        }
    } frame(*this);
    entry();
}

FarAddress Machine::entryAddress(InterruptEntry entry) {
    size_t i = 0;
    while (i < entries_.size() && entries_[i] != entry) ++i;
    if (i == entries_.size()) entries_.push_back(entry);
    return FarAddress{uint16_t(0x0100 + 0x10 * i), entrySegment};
}

InterruptEntry Machine::entryAt(FarAddress address) const {
    if (address.segment != entrySegment || address.offset < 0x0100) return nullptr;
    unsigned distance = address.offset - 0x0100u;
    if (distance % 0x10 || distance / 0x10 >= entries_.size()) return nullptr;
    return entries_[distance / 0x10];
}

// ---------------------------------------------------------------------------------------------
// Memory

FarAddress Machine::vector(uint8_t number) const {
    return FarAddress{readWord({uint16_t(4 * number), 0}), readWord({uint16_t(4 * number + 2), 0})};
}

uint8_t Machine::readByte(FarAddress address) const {
    return lowMemory_[linear(address)];
}

void Machine::writeByte(FarAddress address, uint8_t value) {
    lowMemory_[linear(address)] = value;
}

uint16_t Machine::readWord(FarAddress address) const {
    FarAddress high{uint16_t(address.offset + 1), address.segment};
    return uint16_t(readByte(address) | readByte(high) << 8);
}

void Machine::writeWord(FarAddress address, uint16_t value) {
    writeByte(address, uint8_t(value));
    writeByte({uint16_t(address.offset + 1), address.segment}, uint8_t(value >> 8));
}

uint16_t Machine::farReadWord(FarAddress address) {
    beginCall();
    uint16_t word = readWord(address);
    record(EventKind::FarRead, pack(address), word);
    advance(memoryAccessCost);
    return word;
}

// ---------------------------------------------------------------------------------------------
// Ports

uint8_t Machine::portIn(uint16_t port) {
    beginCall();
    uint8_t value = 0xFF; // nothing answers: the bus floats high
    if (dsp_.owns(port)) {
        value = dspRead(uint16_t(port - dsp_.base_));
    } else if (port == Pic::command) {
        value = pic_.pending_;
    } else if (port == Pic::data) {
        value = pic_.mask_;
    } else if (port == Vga::inputStatus || (port >= Vga::dacReadIndex && port <= Vga::dacData)) {
        value = vga_.read(port, now_);
    }
    record(EventKind::PortIn, port, value);
    advance(portAccessCost);
    return value;
}

void Machine::portOut(uint16_t port, uint8_t value) {
    beginCall();
    record(EventKind::PortOut, port, value);
    if (dsp_.owns(port)) {
        dspWrite(uint16_t(port - dsp_.base_), value);
    } else if (port == Pic::command) {
        if (value == 0x20) {
            // Non-specific: the highest-priority interrupt in service ends.
            pic_.inService_ &= uint8_t(pic_.inService_ - 1);
            ++pic_.eois_;
        } else if ((value & 0xF8) == 0x60) {
            pic_.inService_ &= uint8_t(~(1u << (value & 7)));
            ++pic_.eois_;
        }
    } else if (port == Pic::data) {
        pic_.mask_ = value;
    } else if (port >= Vga::dacReadIndex && port <= Vga::dacData) {
        vga_.write(port, value);
    }
    advance(portAccessCost);
    // An unmask, an end of interrupt or the DSP's F2h may let an interrupt in now.
    deliverPending();
}

void Machine::cli() {
    beginCall();
    interruptsEnabled_ = false;
    record(EventKind::InterruptsOff, 0, 0);
}

void Machine::sti() {
    beginCall();
    interruptsEnabled_ = true;
    record(EventKind::InterruptsOn, 0, 0);
    deliverPending();
}

// ---------------------------------------------------------------------------------------------
// Keyboard BIOS

bool Machine::keyWaiting() {
    beginCall();
    bool waits = !keyboard_.buffer_.empty();
    record(EventKind::KeyCheck, 0, waits);
    advance(serviceCost);
    return waits;
}

uint16_t Machine::readKey() {
    beginCall();
    while (keyboard_.buffer_.empty()) {
        // The BIOS waits with interrupts on; time passes until the next key is pressed.
        if (!keyboard_.timed_.empty()) {
            Nanoseconds at = keyboard_.timed_.front().first;
            if (at > now_) advance(at - now_);
            pressTimedKeys();
        } else if (observer_) {
            // Only the observer can bring a key: let time run to its next call.
            advance(nextObservation_ - now_);
        } else {
            overBudget("waiting for a key that never comes");
        }
        deliverPending();
    }
    uint16_t key = keyboard_.buffer_.front();
    keyboard_.buffer_.pop_front();
    record(EventKind::KeyRead, 0, key);
    advance(serviceCost);
    return key;
}

// ---------------------------------------------------------------------------------------------
// DOS services without files

void Machine::dosWriteChar(uint8_t character) {
    beginCall();
    dos_.stdout_ += char(character);
    record(EventKind::DosWriteChar, character, 0);
    advance(serviceCost);
}

FarAddress Machine::dosGetVector(uint8_t number) {
    beginCall();
    FarAddress address = vector(number);
    record(EventKind::GetVector, number, pack(address));
    advance(serviceCost);
    return address;
}

void Machine::dosSetVector(uint8_t number, FarAddress handler) {
    beginCall();
    writeWord({uint16_t(4 * number), 0}, handler.offset);
    writeWord({uint16_t(4 * number + 2), 0}, handler.segment);
    record(EventKind::SetVector, number, pack(handler));
    advance(serviceCost);
}

void Machine::dosTerminate(uint8_t code) {
    beginCall();
    record(EventKind::Terminate, code, 0);
    advance(serviceCost);
    throw TerminateSignal{code};
}

} // namespace pc
