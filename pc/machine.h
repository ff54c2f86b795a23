// The virtual PC: a deterministic model of the parts of a PC that the oscilloscope touches. The
// machine owns the devices, routes ports to them, runs the program and keeps its budget. A test
// builds a fresh Machine, configures its devices, runs system code on it with run(), then
// inspects devices and the event log.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/dsp.h"
#include "pc/event_log.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/port_table.h"
#include "pc/run_result.h"
#include "pc/screenshot.h"
#include "pc/vbe.h"
#include "pc/vga.h"
#include "platform/platform.h"

namespace pc {

// The bus for its devices; the port table is drawn in mapPorts(), and each device's header
// names the registers behind its ports.
class Machine final : private Bus {
  public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Whoever reaches a device may change it: a read held since (see portIn) is let go.
    Vga& vga() { return letGo(vga_); }
    Vbe& vbe() { return letGo(vbe_); }
    Dsp& dsp() { return letGo(dsp_); }
    Pic& pic() { return letGo(pic_); }
    Keyboard& keyboard() { return letGo(keyboard_); }
    Dos& dos() { return letGo(dos_); }
    EventLog& log() { return letGo(log_); }
    const Vga& vga() const { return vga_; }
    const Vbe& vbe() const { return vbe_; }
    const Dsp& dsp() const { return dsp_; }
    const Pic& pic() const { return pic_; }
    const Keyboard& keyboard() const { return keyboard_; }
    const Dos& dos() const { return dos_; }
    const EventLog& log() const { return log_; }
    using Bus::now;
    // Every platform operation so far, logged or not.
    uint64_t eventCount() const { return eventCount_; }

    // A run that passes either limit stops with End::BudgetExceeded and a message saying which.
    // Defaults: 120 s of virtual time, 200 million events.
    void setBudget(Nanoseconds time, uint64_t events);

    // Called on the machine's thread each time virtual time passes another multiple of
    // `period`, with the time reached; it may sleep, push keys or copy display memory. A call
    // that lets much time pass (a wait for a key) makes one call, not one per period.
    void setTimeObserver(std::function<void(Nanoseconds now)> observer, Nanoseconds period);
    // Called at each look at the keyboard and at each turn of a wait for a key, after the time
    // observer's calls that the look's time brought; it takes no virtual time. A host that has
    // to unwind the program's stack to wait (a page) does it here, where that stack is short.
    void setKeyCheckHook(std::function<void()> hook) { keyCheckHook_ = std::move(hook); }

    // Runs `program` with this machine as the platform. DOS terminate ends the run.
    RunResult run(const std::function<void()>& program);

    // The machine that platform calls reach; null outside run(). Inline: every call asks.
    static Machine* active() { return activeMachine_; }

    // Raise an IRQ line: delivered through its vector at the next platform call when unmasked,
    // not in service and interrupts are on; otherwise kept pending until that holds.
    void raiseIrq(uint8_t irq) override {
        held_.letGo();
        pic_.raise(irq);
    }
    // The line dropped before the interrupt was taken: the request goes away.
    void lowerIrq(uint8_t irq) override {
        held_.letGo();
        pic_.lower(irq);
    }
    bool interruptsEnabled() const { return interruptsEnabled_; }

    // The interrupt vector table and other real-mode memory outside the program.
    RealMemory& memory() override { return memory_; }
    const RealMemory& memory() const { return memory_; }
    FarAddress vector(uint8_t number) const { return memory_.vector(number); }
    uint16_t readWord(FarAddress address) const { return memory_.readWord(address); }
    void writeWord(FarAddress address, uint16_t value) { memory_.writeWord(address, value); }

    Screenshot screenshot() const { return pc::screenshot(vbe_, vga_); }

    // --- Platform services, called by the host platform layer ----------------------------
    // The DOS file calls return the DOS failure flag: true means the call failed.
    // A poll's repeated reads are answered from a HeldRead while the device's answer holds,
    // each with the event, the time and the budget it costs.
    uint8_t portIn(uint16_t port);
    void portOut(uint16_t port, uint8_t value);
    void cli();
    void sti();
    void videoStore(uint16_t offset, uint8_t value);
    void biosSetVideoMode(uint8_t mode);
    uint16_t vbeCall(VbeRegisters& regs, void* buffer);
    bool keyWaiting();
    uint16_t readKey();
    bool dosOpen(const char* name, uint16_t& handle);
    bool dosRead(uint16_t handle, void* destination, uint16_t count, uint16_t& bytesRead);
    bool dosClose(uint16_t handle);
    void dosWriteChar(uint8_t character);
    FarAddress dosGetVector(uint8_t number);
    void dosSetVector(uint8_t number, FarAddress handler);
    [[noreturn]] void dosTerminate(uint8_t code);
    uint16_t farReadWord(FarAddress address);
    FarAddress entryAddress(InterruptEntry entry);
    // The far address an entry was given, or none for an address that is not the program's.
    InterruptEntry entryAt(FarAddress address) const;
    static constexpr uint16_t entrySegment = 0x1000;

    // Time that a poll lets pass. Advances the clock and checks the budget.
    void advance(Nanoseconds by) {
        held_.letGo();
        pass(by);
    }

  private:
    // The bus as the devices see it. Every event counts towards the budget; the last one is
    // kept for the budget's message, whether the log keeps it or not.
    void record(EventKind kind, uint32_t a, uint32_t b) override {
        lastEvent_ = Event{now_, kind, a, b};
        lastEventCount_ = eventCount_ + 1;
        if (log_.wants(kind)) log_.add(lastEvent_);
        if (++eventCount_ > eventBudget_) overEventBudget();
    }
    void loadStandardPalette() override { vga_.resetPalette(); }
    void sampleRead(uint64_t samples) override { keyboard_.samplesRead(samples); }
    bool takeCtrlC() override { return keyboard_.takeCtrlC(); }
    bool enterDosExit(uint8_t vector) override;
    [[noreturn]] void endedByDos(const char* why) override;
    void enter(InterruptEntry entry); // as through INT: IF clear inside, back after the IRET

    uint8_t portInFromDevice(uint16_t port);
    void holdRead(uint16_t port, uint8_t value, const PortTable::Range* range);
    template <typename Device> Device& letGo(Device& device) {
        held_.letGo();
        return device;
    }
    void mapPorts();
    // Before every platform service: timed keys and pending interrupts.
    void beginCall() {
        held_.letGo();
        if (now_ >= keyboard_.nextPress()) keyboard_.pressDue(now_);
        if (interruptsEnabled_ && pic_.requesting()) deliverPending();
    }
    void pass(Nanoseconds by) {
        now_ += by;
        if (now_ >= nextCheck_) passCheckpoint();
    }
    void deliverPending();
    void deliver(uint8_t irq);
    void passCheckpoint(); // the time budget or the observer's next call has come
    void scheduleCheckpoint();
    [[noreturn]] void overBudget(const std::string& what);
    [[noreturn]] void overEventBudget();

    Vga vga_{*this};
    Vbe vbe_{*this};
    Dsp dsp_{*this};
    Pic pic_;
    Keyboard keyboard_{*this};
    Dos dos_{*this};
    EventLog log_;
    RealMemory memory_;
    PortTable ports_;

    Nanoseconds timeBudget_ = seconds(120);
    uint64_t eventBudget_ = 200000000;
    uint64_t eventCount_ = 0;
    Event lastEvent_{};
    uint64_t lastEventCount_ = 0; // the event count with lastEvent_
    bool interruptsEnabled_ = true;
    static inline thread_local Machine* activeMachine_ = nullptr;
    std::function<void(Nanoseconds)> observer_;
    std::function<void()> keyCheckHook_;
    Nanoseconds observerPeriod_ = 0;
    Nanoseconds nextObservation_ = never;
    Nanoseconds nextCheck_ = 0; // the observer's next call or the first moment past the budget
    std::vector<InterruptEntry> entries_; // the program's interrupt entries
    HeldRead held_;                       // what portIn answers itself
};

} // namespace pc
