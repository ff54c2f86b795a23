// The BIOS keyboard buffer (INT 16h) and the script of keys a test or a front end presses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "pc/bus.h"

namespace pc {

// 15 keys; a key pressed into a full buffer is lost, as on a PC.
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
    static constexpr uint16_t ctrlC = 0x2E03;
    static constexpr uint16_t ctrlBreak = 0x0000; // what the BIOS stores for Ctrl-Break

    explicit Keyboard(Bus& bus) : bus_(bus) {}

    bool push(uint16_t key);                      // now; false when the buffer was full
    void pressAt(Nanoseconds time, uint16_t key); // at a virtual time
    // When the DSP delivers its n-th answer to 20h (counting from 1; the start-up's discarded
    // sample is the first), right after the answer byte is read.
    void pressAfterSample(uint64_t n, uint16_t key);
    void type(Nanoseconds time, const std::string& ascii); // each char via key(), all at `time`
    size_t waiting() const { return buffer_.size(); }
    uint32_t lost() const { return lost_; }

    // The script: the time of the next timed key (never when none is left), the timed keys
    // whose time has come, and the keys waiting for the DSP's sample count to reach `samples`.
    Nanoseconds nextPress() const { return timed_.empty() ? never : timed_.front().first; }
    void pressDue(Nanoseconds now);
    void samplesRead(uint64_t samples);

    // INT 16h 01h and 00h; the caller has made sure that a key waits before read().
    bool check();
    uint16_t read();
    // DOS's look for a break: a Ctrl-C at the head of the buffer, taken out.
    bool takeCtrlC();

  private:
    Bus& bus_;
    std::deque<uint16_t> buffer_;
    std::vector<std::pair<Nanoseconds, uint16_t>> timed_;    // in time order
    std::vector<std::pair<uint64_t, uint16_t>> afterSample_; // in sample order
    uint32_t lost_ = 0;
};

} // namespace pc
