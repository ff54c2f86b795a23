// The machine: the port table, the budget, interrupt delivery, and each platform service as the
// program's call reaches the device that serves it.
#include "pc/machine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <stdexcept>

namespace pc {

namespace {

// Thrown by dosTerminate and by the budget; only run() catches them, so that the system's
// code, which knows nothing of them, is simply unwound.
struct TerminateSignal {
    int code;
    const char* endedByDos; // null for the program's own 4Ch
};
struct BudgetSignal {
    std::string message;
};

std::string formatTime(Nanoseconds t) {
    char text[40];
    std::snprintf(text, sizeof text, "%" PRIu64 ".%06" PRIu64 " s", t / 1000000000,
                  t % 1000000000 / 1000);
    return text;
}

} // namespace

Machine::Machine() {
    mapPorts();
    scheduleCheckpoint();
}

Machine::~Machine() {
    if (activeMachine_ == this) activeMachine_ = nullptr;
}

void Machine::setBudget(Nanoseconds time, uint64_t events) {
    held_.letGo();
    timeBudget_ = time;
    eventBudget_ = events;
    scheduleCheckpoint();
}

void Machine::setTimeObserver(std::function<void(Nanoseconds)> observer, Nanoseconds period) {
    held_.letGo();
    observer_ = std::move(observer);
    observerPeriod_ = period ? period : milliseconds(1);
    nextObservation_ = observer_ ? (now_ / observerPeriod_ + 1) * observerPeriod_ : never;
    scheduleCheckpoint();
}

RunResult Machine::run(const std::function<void()>& program) {
    if (activeMachine_) throw std::logic_error("Machine::run called while a run is under way");
    struct Activation {
        Machine* machine;
        explicit Activation(Machine* m) : machine(m) { activeMachine_ = m; }
        ~Activation() { activeMachine_ = nullptr; }
    } activation(this);
    mapPorts();
    held_.letGo();

    RunResult result;
    try {
        program();
        result.end = RunResult::End::Returned;
    } catch (const TerminateSignal& t) {
        result.end = RunResult::End::Terminated;
        result.returnCode = t.code;
        result.endedByDos = t.endedByDos != nullptr;
        if (t.endedByDos) result.message = t.endedByDos;
    } catch (const BudgetSignal& b) {
        result.end = RunResult::End::BudgetExceeded;
        result.message = b.message;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Time, events and the budget

void Machine::scheduleCheckpoint() {
    Nanoseconds pastBudget = timeBudget_ == never ? never : timeBudget_ + 1;
    nextCheck_ = std::min(pastBudget, nextObservation_);
}

void Machine::passCheckpoint() {
    if (now_ > timeBudget_) {
        overBudget("virtual time budget of " + formatTime(timeBudget_) + " exceeded");
    }
    if (now_ >= nextObservation_) {
        nextObservation_ = (now_ / observerPeriod_ + 1) * observerPeriod_;
        scheduleCheckpoint();
        observer_(now_);
    }
}

void Machine::overBudget(const std::string& what) {
    std::string message = what + " at " + formatTime(now_) + "; last event: ";
    Event last = lastEvent_;
    // Held reads since it were the same read again, a port access apart.
    last.time += (eventCount_ - lastEventCount_) * portAccessCost;
    message += eventCount_ ? describe(last) : std::string("none");
    throw BudgetSignal{message};
}

void Machine::overEventBudget() {
    overBudget("event budget of " + std::to_string(eventBudget_) + " events exceeded");
}

// ---------------------------------------------------------------------------------------------
// Interrupts

void Machine::deliverPending() {
    while (interruptsEnabled_) {
        int irq = pic_.next();
        if (irq < 0) return;
        deliver(uint8_t(irq));
    }
}

void Machine::deliver(uint8_t irq) {
    pic_.acknowledge(irq);
    uint8_t number = uint8_t(8 + irq);
    FarAddress handler = vector(number);
    record(EventKind::IrqDelivered, irq, pack(handler));
    InterruptEntry entry = entryAt(handler);
    if (!entry) {
        // The BIOS's own handler: it ends the interrupt at the PIC and returns.
        record(EventKind::OldHandlerRan, number, 0);
        pic_.endedByBios(irq);
        return;
    }
    enter(entry);
}

void Machine::enter(InterruptEntry entry) {
    // The processor clears IF on entry; IRET restores the flags, however the handler leaves them.
    struct Frame {
        Machine& m;
        bool savedIf;
        explicit Frame(Machine& machine) : m(machine), savedIf(machine.interruptsEnabled_) {
            m.interruptsEnabled_ = false;
        }
        ~Frame() { m.interruptsEnabled_ = savedIf; }
    } frame(*this);
    entry();
}

bool Machine::enterDosExit(uint8_t vector) {
    InterruptEntry entry = entryAt(this->vector(vector));
    if (entry) enter(entry);
    record(EventKind::DosExit, vector, dos_.exitRegisters().al);
    return entry != nullptr;
}

void Machine::endedByDos(const char* why) {
    // As 4Ch with code 0 would, but none of the program's own exit path has run.
    record(EventKind::Terminate, 0, 1);
    throw TerminateSignal{0, why};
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
// Ports and memory

// A later row wins a port that two rows claim: the card, whose base is set, over the rest.
void Machine::mapPorts() {
    ports_.clear();
    ports_.map(Pic::base, Pic::portCount, pic_, Pic::base);
    ports_.map(Vga::base + Vga::dacReadIndex, 3, vga_, Vga::base); // 3C7h..3C9h
    ports_.map(Vga::base + Vga::inputStatus, 1, vga_, Vga::base);  // 3DAh
    if (dsp_.present()) ports_.map(dsp_.base(), Dsp::portCount, dsp_, dsp_.base());
}

uint8_t Machine::portIn(uint16_t port) {
    if (held_.answers(port, now_)) {
        ++eventCount_;
        now_ += portAccessCost;
        return held_.value;
    }
    return portInFromDevice(port);
}

uint8_t Machine::portInFromDevice(uint16_t port) {
    beginCall();
    const PortTable::Range* range = ports_.route(port);
    // Nothing answers: the bus floats high.
    uint8_t value = range ? range->device->read(uint16_t(port - range->base)) : 0xFF;
    record(EventKind::PortIn, port, value);
    // A poll shows itself by its second read; a port read once costs no more than that.
    if (port == held_.port) {
        holdRead(port, value, range);
    } else {
        held_.port = port;
    }
    pass(portAccessCost);
    return value;
}

// The read can be answered again without the device while its answer holds and the repeats
// would meet nothing else: no key due, no observer's call or budget reached after them, and no
// log to keep. No read raises an interrupt, and the call has taken those that were pending.
void Machine::holdRead(uint16_t port, uint8_t value, const PortTable::Range* range) {
    if (log_.wants(EventKind::PortIn)) return;
    Nanoseconds until =
        range ? range->device->readHoldsUntil(uint16_t(port - range->base), now_) : never;
    until = std::min(until, keyboard_.nextPress());
    // The repeat at `now_` ends at now_ + portAccessCost, which must stay short of the check.
    until = std::min(until, nextCheck_ < portAccessCost ? 0 : nextCheck_ - portAccessCost);
    // The repeats at now_ + portAccessCost, + 2 portAccessCost, ... that the budget allows.
    uint64_t repeats = eventBudget_ - eventCount_;
    if (repeats < (never - now_) / portAccessCost)
        until = std::min(until, now_ + repeats * portAccessCost + 1);
    if (until <= now_ + portAccessCost) return;
    held_ = {port, value, until};
}

void Machine::portOut(uint16_t port, uint8_t value) {
    beginCall();
    record(EventKind::PortOut, port, value);
    if (const PortTable::Range* range = ports_.route(port))
        range->device->write(uint16_t(port - range->base), value);
    pass(portAccessCost);
    // An unmask, an end of interrupt or the DSP's F2h may let an interrupt in now.
    deliverPending();
}

void Machine::videoStore(uint16_t offset, uint8_t value) {
    beginCall();
    vbe_.store(offset, value);
    record(EventKind::VideoStore, offset, value);
    pass(memoryAccessCost);
}

uint16_t Machine::farReadWord(FarAddress address) {
    beginCall();
    uint16_t word = memory_.readWord(address);
    record(EventKind::FarRead, pack(address), word);
    pass(memoryAccessCost);
    return word;
}

// ---------------------------------------------------------------------------------------------
// BIOS and DOS services: the device serves and records the call, the machine charges its time.

void Machine::biosSetVideoMode(uint8_t mode) {
    beginCall();
    vbe_.setBiosMode(mode);
    pass(serviceCost);
}

uint16_t Machine::vbeCall(VbeRegisters& regs, void* buffer) {
    beginCall();
    vbe_.call(regs, buffer);
    pass(serviceCost);
    return regs.ax;
}

bool Machine::keyWaiting() {
    beginCall();
    bool waits = keyboard_.check();
    pass(serviceCost);
    if (keyCheckHook_) keyCheckHook_();
    return waits;
}

uint16_t Machine::readKey() {
    beginCall();
    while (!keyboard_.waiting()) {
        // The BIOS waits with interrupts on; time passes until the next key is pressed.
        if (keyboard_.nextPress() != never) {
            Nanoseconds at = keyboard_.nextPress();
            if (at > now_) pass(at - now_);
            keyboard_.pressDue(now_);
        } else if (observer_) {
            // Only the observer can bring a key: let time run to its next call.
            pass(nextObservation_ - now_);
        } else {
            overBudget("waiting for a key that never comes");
        }
        if (keyCheckHook_) keyCheckHook_();
        deliverPending();
    }
    uint16_t key = keyboard_.read();
    pass(serviceCost);
    return key;
}

bool Machine::dosOpen(const char* name, uint16_t& handle) {
    beginCall();
    bool failed = dos_.open(name, handle);
    pass(serviceCost);
    return failed;
}

bool Machine::dosRead(uint16_t handle, void* destination, uint16_t count, uint16_t& bytesRead) {
    beginCall();
    bool failed = dos_.read(handle, destination, count, bytesRead);
    pass(serviceCost);
    return failed;
}

bool Machine::dosClose(uint16_t handle) {
    beginCall();
    bool failed = dos_.close(handle);
    pass(serviceCost);
    return failed;
}

void Machine::dosWriteChar(uint8_t character) {
    beginCall();
    dos_.writeChar(character);
    pass(serviceCost);
}

FarAddress Machine::dosGetVector(uint8_t number) {
    beginCall();
    FarAddress address = dos_.getVector(number);
    pass(serviceCost);
    return address;
}

void Machine::dosSetVector(uint8_t number, FarAddress handler) {
    beginCall();
    dos_.setVector(number, handler);
    pass(serviceCost);
}

void Machine::dosTerminate(uint8_t code) {
    beginCall();
    dos_.terminate(code);
    pass(serviceCost);
    throw TerminateSignal{code, nullptr};
}

} // namespace pc
