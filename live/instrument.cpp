#include "live/instrument.h"

#include "live/font_data.h"

namespace live {

Instrument::Instrument() {
    machine_.vga().setFrameRate(frameRate);
    machine_.dsp().setConversionTime(dspConversionTime);
    // A run lasts as long as the user wants: no budget, and no record to fill the memory.
    machine_.setBudget(~pc::Nanoseconds(0), ~uint64_t(0));
    machine_.log().setEnabled(false);
    machine_.dsp().setRecordCommands(false);
    machine_.dos().addFile("DIGIT.FNT", std::vector<uint8_t>(digitFont, digitFont + digitFontSize));
    machine_.dsp().setInput([this](uint64_t n, pc::Nanoseconds now) { return convert(n, now); });
    watch_.onSweepEnding = [this] {
        if (!steady_) return;
        steadyCopy_.take(machine_.vbe());
        copied_ = drawn_;
    };
}

void Instrument::setSignal(std::shared_ptr<Signal> signal) {
    signal_ = std::move(signal);
    if (signal_) signal_->setTriggered(trigger_.settings().on());
}

void Instrument::setTrigger(TriggerSettings settings) {
    trigger_.setSettings(settings);
    if (signal_) signal_->setTriggered(settings.on());
}

void Instrument::setSteady(bool on) {
    steady_ = on;
    if (!on) steadyCopy_.clear();
}

std::string Instrument::figures() const {
    return lastSweep().number ? describe(measure(lastSweep())) : std::string();
}

// Each conversion counted, the trigger let move the signal where a sweep begins, then the
// signal's answer, kept for the sweep's figures and files. The conversion after a sweep's
// last is the first moment the screen shows it whole, before the watch tells anyone; a redraw
// run ahead of the wall clock is caught up there, before the signal is asked.
uint8_t Instrument::convert(uint64_t number, pc::Nanoseconds now) {
    bool begins = startsSweep(number);
    bool redrawn = begins && number > 1; // a sweep is on the screen from here on
    if (redrawn) drawn_ = recorder_.finished();
    watch_.sample(number, now);
    if (redrawn && catchUp_) catchUp_(now);
    if (begins && signal_) signal_->sweepBegins();
    trigger_.conversion(number, now, watch_.recentInterval(), signal_.get());
    uint8_t value = signal_ ? signal_->sampleAt(now) : 0x7F;
    recorder_.record(number, now, value, trigger_.state());
    return value;
}

} // namespace live
