// The Sound Blaster DSP: reset handshake, direct-mode sampling, speaker, forced interrupt.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pc/bus.h"
#include "pc/dsp_input.h"

namespace pc {

class Dsp final : public PortDevice {
  public:
    // Port offsets from the base.
    static constexpr uint16_t reset = 0x6;
    static constexpr uint16_t readData = 0xA;
    static constexpr uint16_t writeData = 0xC; // also the write status
    static constexpr uint16_t readStatus = 0xE;
    static constexpr uint16_t portCount = 0x10;
    static constexpr uint8_t irq = 5;
    // How long the write status stays busy after a byte, and how long 20h takes to convert.
    static constexpr Nanoseconds writeBusy = microseconds(2);
    static constexpr Nanoseconds conversionTime = microseconds(3);

    using Input = SampleInput;

    explicit Dsp(Bus& bus) : bus_(bus) {}

    // The card's jumpers: the machine maps the ports anew when a run starts.
    void setPresent(bool present) { present_ = present; } // false: no card, every port reads FFh
    bool present() const { return present_; }
    void setBase(uint16_t base) { base_ = base; } // default 220h
    uint16_t base() const { return base_; }

    // What the DSP hears; see dsp_input.h for the sources.
    void setInput(Input input) { input_ = std::move(input); }
    const Input& input() const { return input_; } // empty until a source is set: 7Fh
    void setConstant(uint8_t value) { input_ = constantInput(value); } // DOSBox answers 7Fh
    void setSequence(std::vector<uint8_t> samples) { input_ = sequenceInput(std::move(samples)); }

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
    // A run of days writes a byte for every sample: the live editions keep no such record.
    void setRecordCommands(bool on) { recordCommands_ = on; }
    bool speakerOn() const { return speaker_; }
    bool dead() const { return dieAfter_ && samples_ >= *dieAfter_; }

    uint8_t read(uint16_t offset) override;
    void write(uint16_t offset, uint8_t value) override;
    Nanoseconds readHoldsUntil(uint16_t offset, Nanoseconds now) const override;

  private:
    struct Answer {
        Nanoseconds readyAt;
        uint8_t value;
        bool sample; // an answer to 20h
    };
    bool answerReady(Nanoseconds now) const {
        return !answers_.empty() && answers_.front().readyAt <= now;
    }
    void command(uint8_t command);

    Bus& bus_;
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
    bool recordCommands_ = true;
    bool speaker_ = false;
    bool inReset_ = false;
    bool irqPending_ = false;
    Nanoseconds busyUntil_ = 0;
    uint8_t lastRead_ = 0;
    std::deque<Answer> answers_;
};

} // namespace pc
