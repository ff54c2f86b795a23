// The virtual PC: a deterministic model of the parts of a PC that the oscilloscope touches.
// Every device is a function of virtual time; every port access and BIOS/DOS call costs a fixed
// amount of it, so a run is repeatable to the pixel. A test builds a fresh Machine, configures
// its devices, runs system code on it with run(), then inspects devices and the event log.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pc {

using Nanoseconds = uint64_t;
constexpr Nanoseconds microseconds(uint64_t n) { return n * 1000; }
constexpr Nanoseconds milliseconds(uint64_t n) { return n * 1000000; }

// ---------------------------------------------------------------------------------------------
// Event log

enum class EventKind : uint8_t {
    PortIn,          // a = port, b = value read
    PortOut,         // a = port, b = value written
    InterruptsOff,   // CLI
    InterruptsOn,    // STI
    SetVideoMode,    // INT 10h 00h: a = mode
    VbeCall,         // INT 10h 4F0xh: a = AX passed, b = status returned
    KeyCheck,        // INT 16h 01h: b = 1 when a key waits
    KeyRead,         // INT 16h 00h: b = key (scan << 8 | ascii)
    DosOpen,         // 3Dh: a = handle (0 on failure), b = 1 on failure
    DosRead,         // 3Fh: a = count asked, b = bytes read, or 0xFFFFFFFF on failure
    DosClose,        // 3Eh: a = handle, b = 1 on failure
    DosWriteChar,    // 02h: a = character
    GetVector,       // 35h: a = vector, b = segment << 16 | offset returned
    SetVector,       // 25h: a = vector, b = segment << 16 | offset installed
    Terminate,       // 4Ch: a = return code
    VideoStore,      // byte store into window A: a = window offset, b = value
    FarRead,         // a = segment << 16 | offset, b = word read
    IrqDelivered,    // a = IRQ number, b = segment << 16 | offset of the handler entered
    OldHandlerRan,   // an interrupt entered a handler that is not the program's: a = vector
};

struct Event {
    Nanoseconds time;
    EventKind kind;
    uint32_t a;
    uint32_t b;
};

class EventLog {
  public:
    const std::vector<Event>& events() const { return events_; }
    void clear() { events_.clear(); }
    // Video stores are many; they are logged only when asked for.
    void setLogVideoStores(bool on) { logVideoStores_ = on; }
    bool logVideoStores() const { return logVideoStores_; }
    void add(const Event& e) { events_.push_back(e); }
    // Convenience filters.
    std::vector<Event> ofKind(EventKind kind) const;
    std::vector<uint8_t> writesTo(uint16_t port) const;
    size_t readsOf(uint16_t port) const;

  private:
    std::vector<Event> events_;
    bool logVideoStores_ = false;
};

// ---------------------------------------------------------------------------------------------
// Devices. Each is one state record; the Machine owns them and passes time explicitly.

class Machine;

struct Rgb {
    uint8_t r, g, b; // 6-bit DAC values, 0..63
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// VGA: input status register 1 (3DAh) and the DAC (3C7h, 3C8h, 3C9h).
class Vga {
  public:
    void setFrameRate(double hertz);            // default 70
    void setRetraceLength(Nanoseconds length);  // default 45 us
    bool inRetrace(Nanoseconds now) const;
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

    void setPresent(bool present) { present_ = present; } // false: no VBE at all (4F00h fails)
    void setModes(std::vector<VbeMode> modes) { modes_ = std::move(modes); }
    // Makes every call of VBE function `function` (0..5) answer `status` and do nothing.
    void failFunction(uint8_t function, uint16_t status = 0x014F);

    uint16_t currentMode() const { return mode_; }   // 03h at power-up; BIOS or VBE mode number
    bool textMode() const { return mode_ == 0x03; }
    const VbeMode* activeVbeMode() const;            // null in a BIOS mode
    uint32_t windowMoves() const { return windowMoves_; } // 4F05h calls that set window A
    uint16_t windowPosition() const { return windowPosition_; } // in granularity units
    std::vector<uint8_t>& memory() { return memory_; }
    const std::vector<uint8_t>& memory() const { return memory_; }
    // The byte of the active mode's screen at (column, row), 8 bits per pixel.
    uint8_t pixel8(uint16_t column, uint16_t row) const;

  private:
    friend class Machine;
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
    // What the DSP hears: called at the moment command 20h converts, with the number of the
    // sample (0 for the first 20h of the run) and the virtual time.
    using Input = std::function<uint8_t(uint64_t sampleNumber, Nanoseconds now)>;

    void setPresent(bool present) { present_ = present; } // false: no card, every port reads FFh
    void setBase(uint16_t base) { base_ = base; }          // default 220h
    void setInput(Input input) { input_ = std::move(input); }
    void setConstant(uint8_t value);                 // default: 7Fh, as DOSBox answers
    void setSequence(std::vector<uint8_t> samples);  // sample n is samples[n % size]
    // Any PCM WAV, taken as 8-bit unsigned mono and played from time 0 at its own rate, looping.
    // Returns false with a reason when the file cannot be used.
    bool setWaveFile(const std::string& path, std::string* error = nullptr);
    // The byte that follows a reset; nullopt: none ever waits (read status bit 7 stays clear).
    void setResetReply(std::optional<uint8_t> reply) { resetReply_ = reply; }
    void setResetDelay(Nanoseconds delay) { resetDelay_ = delay; } // 00h write to AAh; 20 us
    // The card stops answering for good once it has delivered `samples` answers to 20h.
    void dieAfterSamples(uint64_t samples) { dieAfter_ = samples; }

    uint64_t samplesTaken() const { return samples_; }     // answers to 20h delivered
    const std::vector<uint8_t>& commands() const { return commands_; } // bytes written to 2xCh
    bool speakerOn() const { return speaker_; }

  private:
    friend class Machine;
    bool present_ = true;
    uint16_t base_ = 0x220;
    Input input_;
    std::optional<uint8_t> resetReply_ = 0xAA;
    Nanoseconds resetDelay_ = 20000;
    std::optional<uint64_t> dieAfter_;
    uint64_t samples_ = 0;
    std::vector<uint8_t> commands_;
    bool speaker_ = false;
    // Internal state of the DSP is the implementer's; kept in the .cpp through this pointer.
    struct State;
    std::shared_ptr<State> state_;
};

// The master 8259: mask register (21h) and end of interrupt (20h).
class Pic {
  public:
    uint8_t mask() const { return mask_; }
    void setMask(uint8_t mask) { mask_ = mask; } // F8h at power-up, as DOSBox boots
    uint32_t endOfInterrupts() const { return eois_; }
    bool pending(uint8_t irq) const { return (pending_ >> irq) & 1; }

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

    void push(uint16_t key);                          // now; false when the buffer was full
    void pressAt(Nanoseconds time, uint16_t key);     // at a virtual time
    // When the DSP delivers its n-th answer to 20h (counting from 1; the start-up's discarded
    // sample is the first), right after the answer byte is read.
    void pressAfterSample(uint64_t n, uint16_t key);
    void type(Nanoseconds time, const std::string& ascii); // each char via key(), all at `time`
    size_t waiting() const { return buffer_.size(); }
    uint32_t lost() const { return lost_; }

  private:
    friend class Machine;
    std::vector<uint16_t> buffer_;
    std::vector<std::pair<Nanoseconds, uint16_t>> timed_;
    std::vector<std::pair<uint64_t, uint16_t>> afterSample_;
    uint32_t lost_ = 0;
};

// DOS: files over a host folder, standard output, the vector table, terminate.
class Dos {
  public:
    // The folder that stands in for the current directory; names match without regard to case.
    void setFolder(std::string folder) { folder_ = std::move(folder); }
    void failOpen(bool fail = true) { failOpen_ = fail; }
    void failRead(uint32_t nth) { failRead_ = nth; } // the n-th read call (from 1) fails
    void failClose(bool fail = true) { failClose_ = fail; }
    const std::string& standardOutput() const { return stdout_; }
    size_t openFiles() const; // handles opened and not closed

  private:
    friend class Machine;
    std::string folder_;
    bool failOpen_ = false, failClose_ = false;
    std::optional<uint32_t> failRead_;
    uint32_t reads_ = 0;
    std::string stdout_;
    struct Files;
    std::shared_ptr<Files> files_;
};

// How a run ended.
struct RunResult {
    enum class End { Returned, Terminated, BudgetExceeded };
    End end = End::Returned;
    int returnCode = -1;   // with Terminated
    std::string message;   // with BudgetExceeded: what ran out, where
    bool terminated(int code) const { return end == End::Terminated && returnCode == code; }
};

// A picture of the active mode's screen: palette indexes and the palette (8-bit values made
// from the DAC as DOSBox does: v << 2 | v >> 4).
struct Screenshot {
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> index;                         // width * height palette indexes
    std::array<std::array<uint8_t, 3>, 256> palette{};  // 8-bit RGB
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
    Nanoseconds now() const { return now_; }

    // A run that passes either limit stops with End::BudgetExceeded and a message saying which.
    // Defaults: 120 s of virtual time, 200 million events.
    void setBudget(Nanoseconds time, uint64_t events);

    // Runs `program` with this machine as the platform. DOS terminate ends the run.
    RunResult run(const std::function<void()>& program);

    // The machine that platform calls reach; null outside run().
    static Machine* active();

    // Raise an IRQ line: delivered through its vector at once when unmasked, not in service and
    // interrupts are on; otherwise kept pending until that holds at a later platform call.
    void raiseIrq(uint8_t irq);
    bool interruptsEnabled() const { return interruptsEnabled_; }

    // The interrupt vector table and other real-mode memory outside the program.
    FarAddress vector(uint8_t number) const;
    uint16_t readWord(FarAddress address) const;
    void writeWord(FarAddress address, uint16_t value);

    Screenshot screenshot() const; // the active VBE mode's screen (8 bits per pixel)

    // --- Platform services, called by the host platform layer ----------------------------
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

    // Time that a poll lets pass; devices may use it. Advances the clock and checks the budget.
    void advance(Nanoseconds by);

  private:
    void record(EventKind kind, uint32_t a, uint32_t b);
    void service(Nanoseconds cost);
    void deliverPending();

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
    bool interruptsEnabled_ = true;
    bool inHandler_ = false;
    std::vector<uint8_t> lowMemory_;          // 1 MiB real-mode address space
    std::vector<InterruptEntry> entries_;     // the program's interrupt entries
};

} // namespace pc
