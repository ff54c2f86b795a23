// The virtual PC: a deterministic model of the parts of a PC that the oscilloscope touches.
// Every device is a function of virtual time; every port access and BIOS/DOS call costs a fixed
// amount of it, so a run is repeatable to the pixel. A test builds a fresh Machine, configures
// its devices, runs system code on it with run(), then inspects devices and the event log.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pc {

using Nanoseconds = uint64_t;
constexpr Nanoseconds microseconds(uint64_t n) {
    return n * 1000;
}
constexpr Nanoseconds milliseconds(uint64_t n) {
    return n * 1000000;
}
constexpr Nanoseconds seconds(uint64_t n) {
    return n * 1000000000;
}

// What the platform's services cost in virtual time.
constexpr Nanoseconds portAccessCost = microseconds(1);
constexpr Nanoseconds serviceCost = microseconds(10);
constexpr Nanoseconds memoryAccessCost = 100; // a window store or a far read

// ---------------------------------------------------------------------------------------------
// Event log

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
    Terminate,     // 4Ch: a = return code
    VideoStore,    // byte store into window A: a = window offset, b = value
    FarRead,       // a = segment << 16 | offset, b = word read
    IrqDelivered,  // a = IRQ number, b = segment << 16 | offset of the handler entered
    OldHandlerRan, // an interrupt entered a handler that is not the program's: a = vector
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
    bool logVideoStores() const { return logVideoStores_; }
    // Long runs switch the log off; the machine still counts events for its budget.
    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }
    // The log keeps at most this many events and counts the rest as dropped, so that a run
    // that polls until its budget ends does not fill the host's memory.
    void setLimit(size_t events) { limit_ = events; }
    size_t limit() const { return limit_; }
    uint64_t dropped() const { return dropped_; }
    void add(const Event& e) {
        if (events_.size() < limit_) {
            events_.push_back(e);
        } else {
            ++dropped_;
        }
    }
    // Convenience filters.
    std::vector<Event> ofKind(EventKind kind) const;
    std::vector<uint8_t> writesTo(uint16_t port) const;
    size_t readsOf(uint16_t port) const;

  private:
    std::vector<Event> events_;
    bool logVideoStores_ = false;
    bool enabled_ = true;
    size_t limit_ = 4000000;
    uint64_t dropped_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Devices. Each is one state record; the Machine owns them and passes time explicitly.

class Machine;

struct Rgb {
    uint8_t r, g, b; // 6-bit DAC values, 0..63
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The 256 entries that the DAC holds after a mode set.
const std::array<Rgb, 256>& defaultPalette();

// VGA: input status register 1 (3DAh) and the DAC (3C7h, 3C8h, 3C9h).
class Vga {
  public:
    static constexpr uint16_t inputStatus = 0x3DA;
    static constexpr uint16_t dacReadIndex = 0x3C7;
    static constexpr uint16_t dacWriteIndex = 0x3C8;
    static constexpr uint16_t dacData = 0x3C9;

    Vga() { resetPalette(); }
    void setFrameRate(double hertz);           // default 70
    void setRetraceLength(Nanoseconds length); // default 45 us
    // Retrace is [k * period, k * period + length).
    bool inRetrace(Nanoseconds now) const { return now % period_ < retrace_; }
    Rgb paletteEntry(uint8_t index) const { return palette_[index]; }
    void setPaletteEntry(uint8_t index, Rgb c) { palette_[index] = c; }
    const std::array<Rgb, 256>& palette() const { return palette_; }
    Nanoseconds framePeriod() const { return period_; }
    Nanoseconds retraceLength() const { return retrace_; }
    // Restores the standard 256-colour palette, as after a mode set.
    void resetPalette();

    uint8_t read(uint16_t port, Nanoseconds now);
    void write(uint16_t port, uint8_t value);

  private:
    friend class Machine;
    Nanoseconds period_ = 14285714;
    Nanoseconds retrace_ = 45000;
    std::array<Rgb, 256> palette_{};
    uint8_t writeIndex_ = 0, readIndex_ = 0, writeComponent_ = 0, readComponent_ = 0;
    std::array<uint8_t, 3> latch_{};
    bool lastAccessWasRead_ = false;
};

// One mode that the VBE BIOS offers.
struct VbeMode {
    uint16_t number = 0x103;
    uint16_t width = 800;
    uint16_t height = 600;
    uint16_t bytesPerScanLine = 800;
    uint8_t bitsPerPixel = 8;
    uint16_t winGranularityKiB = 64;
    uint16_t winSizeKiB = 64;
};

// The video BIOS (INT 10h 00h and 4F00h..4F05h) and the card's display memory behind window A.
class Vbe {
  public:
    static constexpr uint32_t memorySize = 2 * 1024 * 1024;
    static constexpr uint16_t modeListSegment = 0xC000; // the video ROM, as on the S3 BIOS
    static constexpr uint16_t modeListOffset = 0x0100;
    static constexpr uint16_t oemStringOffset = 0x0040;

    void setPresent(bool present) { present_ = present; } // false: no VBE at all (4F00h fails)
    bool present() const { return present_; }
    void setModes(std::vector<VbeMode> modes) { modes_ = std::move(modes); }
    const std::vector<VbeMode>& modes() const { return modes_; }
    // Makes every call of VBE function `function` (0..5) answer `status` and do nothing.
    void failFunction(uint8_t function, uint16_t status = 0x014F);

    uint16_t currentMode() const { return mode_; } // 03h at power-up; BIOS or VBE mode number
    bool textMode() const { return mode_ == 0x03; }
    const VbeMode* activeVbeMode() const;                       // null in a BIOS mode
    uint32_t windowMoves() const { return windowMoves_; }       // 4F05h calls that set window A
    uint16_t windowPosition() const { return windowPosition_; } // in granularity units
    std::vector<uint8_t>& memory() { return memory_; }
    const std::vector<uint8_t>& memory() const { return memory_; }
    // The byte of the active mode's screen at (column, row), 8 bits per pixel; 0 outside it.
    uint8_t pixel8(uint16_t column, uint16_t row) const;

  private:
    friend class Machine;
    const VbeMode* find(uint16_t number) const;
    bool present_ = true;
    std::vector<VbeMode> modes_{VbeMode{}};
    std::array<std::optional<uint16_t>, 6> failures_{};
    uint16_t mode_ = 0x03;
    uint32_t windowMoves_ = 0;
    uint16_t windowPosition_ = 0;
    std::vector<uint8_t> memory_ = std::vector<uint8_t>(memorySize, 0);
};

// The Sound Blaster DSP.
class Dsp {
  public:
    // Port offsets from the base.
    static constexpr uint16_t reset = 0x6;
    static constexpr uint16_t readData = 0xA;
    static constexpr uint16_t writeData = 0xC; // also the write status
    static constexpr uint16_t readStatus = 0xE;
    static constexpr uint8_t irq = 5;
    // How long the write status stays busy after a byte, and how long 20h takes to convert.
    static constexpr Nanoseconds writeBusy = microseconds(2);
    static constexpr Nanoseconds conversionTime = microseconds(3);

    // What the DSP hears: called at the moment command 20h converts, with the number of the
    // sample (0 for the first 20h of the run) and the virtual time.
    using Input = std::function<uint8_t(uint64_t sampleNumber, Nanoseconds now)>;

    void setPresent(bool present) { present_ = present; } // false: no card, every port reads FFh
    void setBase(uint16_t base) { base_ = base; }         // default 220h
    uint16_t base() const { return base_; }
    void setInput(Input input) { input_ = std::move(input); }
    const Input& input() const { return input_; }   // empty until a source is set: 7Fh
    void setConstant(uint8_t value);                // default: 7Fh, as DOSBox answers
    void setSequence(std::vector<uint8_t> samples); // sample n is samples[n % size]
    // Any PCM WAV, taken as 8-bit unsigned mono and played from time 0 at its own rate, looping.
    // Returns false with a reason when the file cannot be used.
    bool setWaveFile(const std::string& path, std::string* error = nullptr);
    // The byte that follows a reset; nullopt: none ever waits (read status bit 7 stays clear).
    void setResetReply(std::optional<uint8_t> reply) { resetReply_ = reply; }
    void setResetDelay(Nanoseconds delay) { resetDelay_ = delay; } // 00h write to AAh; 20 us
    // The card stops answering for good once it has delivered `samples` answers to 20h.
    void dieAfterSamples(uint64_t samples) { dieAfter_ = samples; }
    // How long 20h takes from the command to its answer; conversionTime unless set. A card
    // on the ISA bus needs tens of microseconds.
    void setConversionTime(Nanoseconds time) { conversionTime_ = time; }

    uint64_t samplesTaken() const { return samples_; }                 // answers to 20h read
    const std::vector<uint8_t>& commands() const { return commands_; } // bytes written to 2xCh
    bool speakerOn() const { return speaker_; }
    bool interruptPending() const { return irqPending_; }
    bool dead() const { return dieAfter_ && samples_ >= *dieAfter_; }

  private:
    friend class Machine;
    struct Answer {
        Nanoseconds readyAt;
        uint8_t value;
        bool sample; // an answer to 20h
    };
    bool owns(uint16_t port) const { return present_ && uint16_t(port - base_) < 0x10; }
    bool answerReady(Nanoseconds now) const {
        return !answers_.empty() && answers_.front().readyAt <= now;
    }

    bool present_ = true;
    uint16_t base_ = 0x220;
    Input input_;
    std::optional<uint8_t> resetReply_ = 0xAA;
    Nanoseconds resetDelay_ = 20000;
    Nanoseconds conversionTime_ = conversionTime;
    std::optional<uint64_t> dieAfter_;
    uint64_t samples_ = 0;
    uint64_t conversions_ = 0;
    std::vector<uint8_t> commands_;
    bool speaker_ = false;
    bool inReset_ = false;
    bool irqPending_ = false;
    Nanoseconds busyUntil_ = 0;
    uint8_t lastRead_ = 0;
    std::deque<Answer> answers_;
};

// The master 8259: mask register (21h) and end of interrupt (20h).
class Pic {
  public:
    static constexpr uint16_t command = 0x20;
    static constexpr uint16_t data = 0x21;

    uint8_t mask() const { return mask_; }
    void setMask(uint8_t mask) { mask_ = mask; } // F8h at power-up, as DOSBox boots
    // End-of-interrupt commands written to port 20h.
    uint32_t endOfInterrupts() const { return eois_; }
    bool pending(uint8_t irq) const { return (pending_ >> irq) & 1; }
    bool inService(uint8_t irq) const { return (inService_ >> irq) & 1; }

  private:
    friend class Machine;
    uint8_t mask_ = 0xF8;
    uint8_t pending_ = 0;
    uint8_t inService_ = 0;
    uint32_t eois_ = 0;
};

// The BIOS keyboard buffer: 15 keys; a key pressed into a full buffer is lost, as on a PC.
class Keyboard {
  public:
    static constexpr size_t capacity = 15;
    // Key codes as INT 16h gives them: scan code << 8 | ASCII.
    static uint16_t key(char ascii); // the usual US scan code for a printable key, Esc, Enter
    static constexpr uint16_t esc = 0x011B;
    static constexpr uint16_t enter = 0x1C0D;
    static constexpr uint16_t space = 0x3920;
    static constexpr uint16_t cursorUp = 0x4800; // ASCII 0
    static constexpr uint16_t f1 = 0x3B00;       // ASCII 0

    bool push(uint16_t key);                      // now; false when the buffer was full
    void pressAt(Nanoseconds time, uint16_t key); // at a virtual time
    // When the DSP delivers its n-th answer to 20h (counting from 1; the start-up's discarded
    // sample is the first), right after the answer byte is read.
    void pressAfterSample(uint64_t n, uint16_t key);
    void type(Nanoseconds time, const std::string& ascii); // each char via key(), all at `time`
    size_t waiting() const { return buffer_.size(); }
    uint32_t lost() const { return lost_; }
    // Keys scheduled by time or by sample that have not been pressed yet.
    size_t scheduled() const { return timed_.size() + afterSample_.size(); }

  private:
    friend class Machine;
    std::deque<uint16_t> buffer_;
    std::vector<std::pair<Nanoseconds, uint16_t>> timed_;    // in time order
    std::vector<std::pair<uint64_t, uint16_t>> afterSample_; // in sample order
    uint32_t lost_ = 0;
};

// DOS: files over a host folder, standard output, the vector table, terminate.
class Dos {
  public:
    static constexpr uint16_t firstHandle = 5; // 0..4 are the standard devices

    // The folder that stands in for the current directory; names match without regard to case.
    void setFolder(std::string folder) { folder_ = std::move(folder); }
    // A file that the current directory holds besides the folder's, found before them: for a
    // front end that carries its files inside itself.
    void addFile(const std::string& name, std::vector<uint8_t> data);
    void failOpen(bool fail = true) { failOpen_ = fail; }
    void failRead(uint32_t nth) { failRead_ = nth; } // the n-th read call (from 1) fails
    void failClose(bool fail = true) { failClose_ = fail; }
    const std::string& standardOutput() const { return stdout_; }
    size_t openFiles() const { return files_.size(); } // handles opened and not closed

  private:
    friend class Machine;
    struct OpenFile {
        std::vector<uint8_t> data;
        size_t position = 0;
    };
    std::string folder_;
    std::map<std::string, std::vector<uint8_t>> addedFiles_; // by lower-case name
    bool failOpen_ = false, failClose_ = false;
    std::optional<uint32_t> failRead_;
    uint32_t reads_ = 0;
    std::string stdout_;
    std::map<uint16_t, OpenFile> files_;
};

// How a run ended.
struct RunResult {
    enum class End { Returned, Terminated, BudgetExceeded };
    End end = End::Returned;
    int returnCode = -1; // with Terminated
    std::string message; // with BudgetExceeded: what ran out, where
    bool terminated(int code) const { return end == End::Terminated && returnCode == code; }
};

// A picture of the active mode's screen: palette indexes and the palette (8-bit values made
// from the DAC as DOSBox does: v << 2 | v >> 4).
struct Screenshot {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> index;                        // width * height palette indexes
    std::array<std::array<uint8_t, 3>, 256> palette{}; // 8-bit RGB
    uint8_t at(uint16_t x, uint16_t y) const { return index[size_t(y) * width + x]; }
};
bool writePng(const Screenshot& shot, const std::string& path);
std::optional<Screenshot> readPng(const std::string& path); // 8-bit palette PNGs

class Machine {
  public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Vga& vga() { return vga_; }
    Vbe& vbe() { return vbe_; }
    Dsp& dsp() { return dsp_; }
    Pic& pic() { return pic_; }
    Keyboard& keyboard() { return keyboard_; }
    Dos& dos() { return dos_; }
    EventLog& log() { return log_; }
    const Vga& vga() const { return vga_; }
    const Vbe& vbe() const { return vbe_; }
    const Dsp& dsp() const { return dsp_; }
    const Pic& pic() const { return pic_; }
    const Keyboard& keyboard() const { return keyboard_; }
    const Dos& dos() const { return dos_; }
    const EventLog& log() const { return log_; }
    Nanoseconds now() const { return now_; }
    // Every platform operation so far, logged or not.
    uint64_t eventCount() const { return eventCount_; }

    // A run that passes either limit stops with End::BudgetExceeded and a message saying which.
    // Defaults: 120 s of virtual time, 200 million events.
    void setBudget(Nanoseconds time, uint64_t events);

    // Called on the machine's thread each time virtual time passes another multiple of
    // `period`, with the time reached; it may sleep, push keys or copy display memory. A call
    // that lets much time pass (a wait for a key) makes one call, not one per period.
    void setTimeObserver(std::function<void(Nanoseconds now)> observer, Nanoseconds period);

    // Runs `program` with this machine as the platform. DOS terminate ends the run.
    RunResult run(const std::function<void()>& program);

    // The machine that platform calls reach; null outside run().
    static Machine* active();

    // Raise an IRQ line: delivered through its vector at the next platform call when unmasked,
    // not in service and interrupts are on; otherwise kept pending until that holds.
    void raiseIrq(uint8_t irq);
    // The line dropped before the interrupt was taken: the request goes away.
    void lowerIrq(uint8_t irq);
    bool interruptsEnabled() const { return interruptsEnabled_; }
    bool inInterruptHandler() const { return handlerDepth_ > 0; }

    // The interrupt vector table and other real-mode memory outside the program.
    FarAddress vector(uint8_t number) const;
    uint16_t readWord(FarAddress address) const;
    void writeWord(FarAddress address, uint16_t value);
    uint8_t readByte(FarAddress address) const;
    void writeByte(FarAddress address, uint8_t value);

    Screenshot screenshot() const; // the active VBE mode's screen (8 bits per pixel)

    // --- Platform services, called by the host platform layer ----------------------------
    // The DOS file calls return the DOS failure flag: true means the call failed.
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

    // Time that a poll lets pass; devices may use it. Advances the clock and checks the budget.
    void advance(Nanoseconds by);

  private:
    void record(EventKind kind, uint32_t a, uint32_t b);
    void beginCall(); // timed keys and pending interrupts, before every platform service
    void pressTimedKeys();
    void deliverPending();
    void deliver(uint8_t irq);
    [[noreturn]] void overBudget(const std::string& what);

    uint8_t dspRead(uint16_t offset);
    void dspWrite(uint16_t offset, uint8_t value);
    void dspCommand(uint8_t command);
    void pressAfterSample();

    uint16_t vbeGetInfo(uint8_t* block);
    uint16_t vbeGetModeInfo(uint16_t mode, uint8_t* block);
    uint16_t vbeSetMode(uint16_t mode);

    Vga vga_;
    Vbe vbe_;
    Dsp dsp_;
    Pic pic_;
    Keyboard keyboard_;
    Dos dos_;
    EventLog log_;
    Nanoseconds now_ = 0;
    Nanoseconds timeBudget_ = 120ull * 1000000000ull;
    uint64_t eventBudget_ = 200000000;
    uint64_t eventCount_ = 0;
    std::optional<Event> lastEvent_;
    bool interruptsEnabled_ = true;
    int handlerDepth_ = 0;
    std::function<void(Nanoseconds)> observer_;
    Nanoseconds observerPeriod_ = 0;
    Nanoseconds nextObservation_ = ~Nanoseconds(0);
    std::vector<uint8_t> lowMemory_;      // 1 MiB real-mode address space
    std::vector<InterruptEntry> entries_; // the program's interrupt entries
};

} // namespace pc
