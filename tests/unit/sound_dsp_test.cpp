// The DSP's reset handshake and byte transfers against the virtual Sound Blaster.
#include <optional>
#include <string>

#include "sound_test.h"

namespace {

using pc::EventKind;

constexpr uint16_t vgaStatus = 0x3DA;
constexpr uint16_t picMask = 0x21;

class SoundDspTest : public SoundTest {
  protected:
    // Retrace starts seen in the 3DAh reads strictly between two events; -1 when anything else
    // happens there or the last read is not in a retrace (the wait must end right at a start).
    int retraceStartsBetween(size_t from, size_t to) {
        int starts = 0;
        bool previous = true;
        for (size_t i = from + 1; i < to; ++i) {
            const pc::Event& e = events()[i];
            if (!isPortIn(e, vgaStatus)) return -1;
            bool retrace = e.b & 0x08;
            if (retrace && !previous) ++starts;
            previous = retrace;
        }
        return previous && to > from + 1 ? starts : -1;
    }
};

TEST_F(SoundDspTest, ResetDerivesPortsAndWaitsTenRetracesAfterEachWrite) {
    bool failed = true;
    runProgram([&] { failed = dspReset(); });
    EXPECT_FALSE(failed);

    EXPECT_EQ(dspPorts.basePort, 0x220);
    EXPECT_EQ(dspPorts.resetPort, 0x226);
    EXPECT_EQ(dspPorts.readDataPort, 0x22A);
    EXPECT_EQ(dspPorts.writeDataPort, 0x22C);
    EXPECT_EQ(dspPorts.writeStatusPort, 0x22C);
    EXPECT_EQ(dspPorts.readStatusPort, 0x22E);

    size_t on = find([](const pc::Event& e) { return isPortOut(e, 0x226, 0x01); });
    size_t off = find([](const pc::Event& e) { return isPortOut(e, 0x226, 0x00); });
    size_t look = find([](const pc::Event& e) { return isPortIn(e, 0x22E); });
    ASSERT_EQ(on, 0u) << "the reset starts with 01h to the reset port";
    ASSERT_LT(off, look);
    EXPECT_EQ(retraceStartsBetween(on, off), 10);
    EXPECT_EQ(retraceStartsBetween(off, look), 10);
    ASSERT_EQ(events().size(), look + 2) << "one status read, one data read, nothing more";
    EXPECT_TRUE(isPortIn(events()[look + 1], 0x22A));
    EXPECT_EQ(events()[look + 1].b, 0xAAu);
}

struct ResetCase {
    std::string name;
    bool cardPresent;
    std::optional<uint8_t> reply;
    pc::Nanoseconds replyDelay;
    bool failed;
    size_t dataReads;
};

class SoundResetOutcome : public SoundDspTest, public testing::WithParamInterface<ResetCase> {};

TEST_P(SoundResetOutcome, LooksOnceAtStatusThenData) {
    const ResetCase& c = GetParam();
    machine.dsp().setPresent(c.cardPresent);
    machine.dsp().setResetReply(c.reply);
    machine.dsp().setResetDelay(c.replyDelay);
    bool failed = !c.failed;
    runProgram([&] { failed = dspReset(); });
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(machine.log().readsOf(0x22E), 1u);
    EXPECT_EQ(machine.log().readsOf(0x22A), c.dataReads);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, SoundResetOutcome,
    testing::Values(ResetCase{"ReadyAA", true, 0xAA, pc::microseconds(20), false, 1},
                    ResetCase{"ReadyFF", true, 0xFF, pc::microseconds(20), true, 1},
                    ResetCase{"ReadyZero", true, 0x00, pc::microseconds(20), true, 1},
                    ResetCase{"NeverReady", true, std::nullopt, pc::microseconds(20), true, 0},
                    // Ready only after the look: the handshake does not poll for it.
                    ResetCase{"ReadyTooLate", true, 0xAA, pc::milliseconds(500), true, 0},
                    // A floating bus reads FFh: status bit 7 set, data FFh.
                    ResetCase{"NoCard", false, 0xAA, pc::microseconds(20), true, 1}),
    [](const testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

TEST_F(SoundDspTest, TwoResetsInARowLeaveTheSameMapAndBothSucceed) {
    bool first = true, second = true;
    DspPorts afterFirst;
    runProgram([&] {
        first = dspReset();
        afterFirst = dspPorts;
        second = dspReset();
    });
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(dspPorts.resetPort, afterFirst.resetPort);
    EXPECT_EQ(dspPorts.readDataPort, afterFirst.readDataPort);
    EXPECT_EQ(dspPorts.writeDataPort, afterFirst.writeDataPort);
    EXPECT_EQ(dspPorts.writeStatusPort, afterFirst.writeStatusPort);
    EXPECT_EQ(dspPorts.readStatusPort, afterFirst.readStatusPort);
    EXPECT_EQ(machine.log().writesTo(0x226), (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00}));
}

TEST_F(SoundDspTest, EachResetDerivesThePortsAfreshFromTheBase) {
    machine.dsp().setBase(0x240);
    bool atOldBase = false, atNewBase = true;
    runProgram([&] {
        atOldBase = dspReset();
        dspPorts.basePort = 0x240;
        atNewBase = dspReset();
    });
    EXPECT_TRUE(atOldBase);
    EXPECT_FALSE(atNewBase);
    EXPECT_EQ(dspPorts.resetPort, 0x246);
    EXPECT_EQ(dspPorts.readDataPort, 0x24A);
    EXPECT_EQ(dspPorts.writeDataPort, 0x24C);
    EXPECT_EQ(dspPorts.writeStatusPort, 0x24C);
    EXPECT_EQ(dspPorts.readStatusPort, 0x24E);
    EXPECT_EQ(machine.log().writesTo(0x246), (std::vector<uint8_t>{0x01, 0x00}));
}

// One sample: 22Ch polled until bit 7 clears, 20h written, 22Eh polled until bit 7 sets, one
// read of 22Ah. The bytes come back unchanged across the whole range.
TEST_F(SoundDspTest, EachSampleIsOneCommandThenOneReadAfterTheStatusBits) {
    const std::vector<uint8_t> input{0x00, 0x7F, 0x80, 0xFF, 0x5A};
    machine.dsp().setSequence(input);
    std::vector<uint8_t> samples;
    runProgram([&] {
        dspReset();
        machine.log().clear();
        for (size_t i = 0; i < input.size(); ++i) {
            dspWrite(0x20);
            samples.push_back(dspRead());
        }
    });
    EXPECT_EQ(samples, input);

    size_t i = 0;
    const auto& log = events();
    for (size_t n = 0; n < input.size(); ++n) {
        SCOPED_TRACE("sample " + std::to_string(n));
        while (i < log.size() && isPortIn(log[i], 0x22C) && (log[i].b & 0x80)) ++i;
        ASSERT_LT(i, log.size());
        ASSERT_TRUE(isPortIn(log[i], 0x22C)) << "a ready write status before the command";
        ++i;
        ASSERT_LT(i, log.size());
        ASSERT_TRUE(isPortOut(log[i], 0x22C, 0x20));
        ++i;
        while (i < log.size() && isPortIn(log[i], 0x22E) && !(log[i].b & 0x80)) ++i;
        ASSERT_LT(i, log.size());
        ASSERT_TRUE(isPortIn(log[i], 0x22E)) << "a byte waiting before the data read";
        ++i;
        ASSERT_LT(i, log.size());
        ASSERT_TRUE(isPortIn(log[i], 0x22A));
        EXPECT_EQ(log[i].b, input[n]);
        ++i;
    }
    EXPECT_EQ(i, log.size());
}

TEST_F(SoundDspTest, SpeakerSwitchesSendD1AndD3) {
    runProgram([&] {
        dspReset();
        speakerOn();
        speakerOff();
    });
    EXPECT_EQ(machine.dsp().commands(), (std::vector<uint8_t>{0xD1, 0xD3}));
    EXPECT_FALSE(machine.dsp().speakerOn());
}

// Port 21h stands in for a status port: it reads back the PIC mask, which the test sets to any
// byte, so the polls can be shown exact status values.
class SoundStatusBit : public SoundDspTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(SoundStatusBit, OnlyBit7Counts) {
    const uint8_t status = GetParam();
    const bool bit7 = status & 0x80;
    machine.dsp().setConstant(0x42);
    uint8_t sample = 0;
    runProgram([&] {
        dspReset();
        machine.pic().setMask(status);
        machine.log().clear();
        dspPorts.writeStatusPort = picMask;
        dspWrite(0x20);
        dspPorts.writeStatusPort = 0x22C;
        if (bit7) dspWrite(0x20); // the stand-in was busy: give the DSP its command anyway
        machine.advance(pc::microseconds(20)); // the conversion is done before the read looks

        dspPorts.readStatusPort = picMask;
        sample = dspRead();
    });
    EXPECT_EQ(machine.log().writesTo(0x22C), std::vector<uint8_t>{0x20});
    // Busy write status: every poll spent, nothing written through it. Ready: one poll.
    // Then the read: a byte waiting costs one poll, none costs them all and gives mid-scale.
    const size_t writePolls = bit7 ? dspPollLimit : 1;
    const size_t readPolls = bit7 ? 1 : dspPollLimit;
    EXPECT_EQ(machine.log().readsOf(picMask), writePolls + readPolls);
    EXPECT_EQ(sample, bit7 ? 0x42 : dspMidScale);
    EXPECT_EQ(machine.log().readsOf(0x22A), bit7 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(StatusBytes, SoundStatusBit, testing::Values(0x7F, 0x80, 0x00, 0xFF),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                             static const char* hex = "0123456789ABCDEF";
                             return std::string("Status") + hex[info.param >> 4] +
                                    hex[info.param & 15];
                         });

TEST_F(SoundDspTest, WithoutACardAWriteGivesUpAfterThePollLimit) {
    machine.dsp().setPresent(false);
    uint8_t sample = 0;
    runProgram([&] {
        dspReset();
        machine.log().clear();
        dspWrite(0x20);
        sample = dspRead();
    });
    EXPECT_EQ(machine.log().readsOf(0x22C), dspPollLimit);
    EXPECT_TRUE(machine.log().writesTo(0x22C).empty());
    // The floating bus reads FFh, which looks like a byte waiting: one poll, one read.
    EXPECT_EQ(machine.log().readsOf(0x22E), 1u);
    EXPECT_EQ(sample, 0xFF);
}

TEST_F(SoundDspTest, ACardThatDiesGivesMidScaleAfterThePollLimits) {
    machine.dsp().setConstant(0x42);
    machine.dsp().dieAfterSamples(1);
    uint8_t alive = 0, dead = 0;
    runProgram([&] {
        dspReset();
        dspWrite(0x20);
        alive = dspRead();
        machine.log().clear();
        dspWrite(0x20);
        dead = dspRead();
    });
    EXPECT_EQ(alive, 0x42);
    EXPECT_EQ(dead, dspMidScale);
    // The dead DSP stays busy and never holds a byte: both waits run to their limit.
    EXPECT_EQ(machine.log().readsOf(0x22C), dspPollLimit);
    EXPECT_TRUE(machine.log().writesTo(0x22C).empty());
    EXPECT_EQ(machine.log().readsOf(0x22E), dspPollLimit);
    EXPECT_EQ(machine.log().readsOf(0x22A), 0u);
}

} // namespace
