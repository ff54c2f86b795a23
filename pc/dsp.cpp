// The DSP's ports: what each offset answers and what a write to it starts.
#include "pc/dsp.h"

#include <algorithm>

namespace pc {

namespace {

constexpr uint8_t statusSet = 0xFF;
constexpr uint8_t statusClear = 0x7F;

// Commands.
constexpr uint8_t directInput = 0x20;
constexpr uint8_t speakerOnCommand = 0xD1;
constexpr uint8_t speakerOffCommand = 0xD3;
constexpr uint8_t forceInterrupt = 0xF2;

} // namespace

uint8_t Dsp::read(uint16_t offset) {
    Nanoseconds now = bus_.now();
    switch (offset) {
    case readData:
        if (!dead() && answerReady(now)) {
            Answer answer = answers_.front();
            answers_.pop_front();
            lastRead_ = answer.value;
            if (answer.sample) bus_.sampleRead(++samples_);
        }
        return lastRead_; // with nothing new the latch still holds the last byte
    case writeData:
        return dead() || inReset_ || now < busyUntil_ ? statusSet : statusClear;
    case readStatus:
        // Reading the read status is how the 8-bit interrupt is acknowledged.
        if (irqPending_) {
            irqPending_ = false;
            bus_.lowerIrq(irq);
        }
        return !dead() && answerReady(now) ? statusSet : statusClear;
    default:
        return 0xFF;
    }
}

Nanoseconds Dsp::readHoldsUntil(uint16_t offset, Nanoseconds now) const {
    // Without a write, the data and the read status change only when the next answer becomes
    // ready (at once when one is), and the write status when the busy time is over.
    Nanoseconds nextReady = dead() || answers_.empty() ? never : answers_.front().readyAt;
    switch (offset) {
    case readData:
        return nextReady;
    case writeData:
        return !dead() && !inReset_ && now < busyUntil_ ? busyUntil_ : never;
    case readStatus:
        if (irqPending_) return now;
        return answerReady(now) ? never : nextReady;
    default:
        return never;
    }
}

void Dsp::write(uint16_t offset, uint8_t value) {
    Nanoseconds now = bus_.now();
    if (offset == reset) {
        if (dead()) return;
        if (value & 1) {
            inReset_ = true;
            answers_.clear();
            speaker_ = false;
        } else if (inReset_) {
            inReset_ = false;
            busyUntil_ = now + resetDelay_;
            if (resetReply_) answers_.push_back({now + resetDelay_, *resetReply_, false});
        }
    } else if (offset == writeData) {
        if (recordCommands_) commands_.push_back(value);
        if (dead() || inReset_) return;
        busyUntil_ = std::max(busyUntil_, now + writeBusy);
        command(value);
    }
}

void Dsp::command(uint8_t command) {
    switch (command) {
    case directInput: {
        Nanoseconds now = bus_.now();
        uint8_t sample = input_ ? input_(conversions_, now) : 0x7F;
        ++conversions_;
        answers_.push_back({now + conversionTime_, sample, true});
        break;
    }
    case speakerOnCommand:
        speaker_ = true;
        break;
    case speakerOffCommand:
        speaker_ = false;
        break;
    case forceInterrupt:
        if (!irqPending_) {
            irqPending_ = true;
            bus_.raiseIrq(irq);
        }
        break;
    default:
        break; // commands the program never sends are ignored
    }
}

} // namespace pc
