// The DSP's handshakes and timing as the sound code relies on them.
#include <optional>

#include "machine_test.h"
#include "platform/platform.h"

namespace {

// Drives the virtual sound card's DSP through its ports as a polling program would, and checks the
// bytes and their times against the machine's clock. One helper performs the reset handshake and
// records what it saw, the other takes a single sample with all its waits. A port access costs one
// microsecond of virtual time, so the number of polls is also a measure of time, and the expected
// statuses and limits follow from that.
constexpr uint16_t resetPort = 0x226, readData = 0x22A, writePort = 0x22C, readStatus = 0x22E;

// Writes 01h, 00h to the reset port and polls the read status until bit 7 shows or 200 reads
// pass: the time of the 00h write, of the first read that showed bit 7, and the byte then read.
struct Reset {
    pc::Nanoseconds released = 0;
    // Stays empty when the polls run out; the data port is then not read and the reply keeps its
    // 0.
    std::optional<pc::Nanoseconds> ready;
    std::vector<uint8_t> statusBefore;
    uint8_t reply = 0;
};

Reset resetAndPoll(pc::Machine& m) {
    Reset r;
    portOut(resetPort, 1);
    // Noted before the write, which itself takes a microsecond, so the first poll comes at
    // released + 1 us.
    r.released = m.now();
    portOut(resetPort, 0);
    // 200 polls last about 200 us, well past the longest delay tested, 57 us.
    for (int i = 0; i < 200 && !r.ready; ++i) {
        pc::Nanoseconds at = m.now();
        uint8_t status = portIn(readStatus);
        if (status & 0x80) {
            r.ready = at;
        } else {
            r.statusBefore.push_back(status);
        }
    }
    if (r.ready) r.reply = portIn(readData);
    return r;
}

// One direct-mode sample with the status polls a careful program makes.
uint8_t sample() {
    // Bit 7 means opposite things on the two ports: set on the write port it says busy, set on the
    // read status it says a byte is waiting.
    while (portIn(writePort) & 0x80) {
    }
    portOut(writePort, 0x20);
    while (!(portIn(readStatus) & 0x80)) {
    }
    return portIn(readData);
}

class DspTest : public MachineTest {};

TEST_F(DspTest, ResetReplyComesNotBeforeTheDelayAfterTheZeroWrite) {
    struct Case {
        pc::Nanoseconds delay;
        std::optional<uint8_t> reply;
    };
    for (Case c : {Case{pc::microseconds(20), 0xAA}, Case{pc::microseconds(57), 0x55},
                   Case{pc::microseconds(20), std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << c.delay << " ns, reply " << c.reply.value_or(0));
        pc::Machine m;
        m.dsp().setResetDelay(c.delay);
        m.dsp().setResetReply(c.reply);
        Reset r;
        m.run([&] { r = resetAndPoll(m); });
        // Comparing with a vector of the same length checks that each status before the reply was
        // 7Fh, whatever their number.
        EXPECT_EQ(r.statusBefore, std::vector<uint8_t>(r.statusBefore.size(), 0x7F));
        if (!c.reply) {
            EXPECT_FALSE(r.ready);
            continue;
        }
        ASSERT_TRUE(r.ready);
        EXPECT_GE(*r.ready, r.released + c.delay);
        // The polls are 1 us apart, so with a delay of 20 us the one at +20 must already show the
        // byte, and one at +21 would be late.
        EXPECT_LT(*r.ready, r.released + c.delay + pc::microseconds(1));
        EXPECT_EQ(r.reply, *c.reply);
    }
}

TEST_F(DspTest, WithoutACardEveryPortReadsFFAndWritesGoNowhere) {
    machine.dsp().setPresent(false);
    std::vector<uint8_t> reads;
    Reset r;
    runProgram([&] {
        portOut(writePort, 0xD1);
        for (uint16_t port = 0x220; port < 0x230; ++port) reads.push_back(portIn(port));
        r = resetAndPoll(machine);
    });
    EXPECT_EQ(reads, std::vector<uint8_t>(16, 0xFF));
    // The handshake sees a byte "waiting", and it is FFh, not AAh.
    EXPECT_EQ(r.ready, r.released + pc::microseconds(1));
    EXPECT_EQ(r.reply, 0xFF);
    EXPECT_TRUE(machine.dsp().commands().empty());
    EXPECT_FALSE(machine.dsp().speakerOn());
}

TEST_F(DspTest, SampleIsTakenAtTheCommandAndReadyThreeMicrosecondsLater) {
    std::vector<std::pair<uint64_t, pc::Nanoseconds>> conversions;
    machine.dsp().setInput([&](uint64_t n, pc::Nanoseconds now) {
        conversions.push_back({n, now});
        // The byte carries the sample's number, 10h for the first and 11h for the second, so a
        // stale byte can be told from a new one.
        return uint8_t(0x10 + n);
    });
    pc::Nanoseconds written = 0;
    std::vector<uint8_t> readStatuses, writeStatuses;
    uint8_t first = 0, second = 0, stale = 0;
    runProgram([&] {
        written = machine.now();
        portOut(writePort, 0x20);
        for (int i = 0; i < 3; ++i) readStatuses.push_back(portIn(readStatus)); // +1..+3 us
        first = portIn(readData);
        stale = portIn(readData); // nothing new: the last byte again
        portOut(writePort, 0x20);
        for (int i = 0; i < 2; ++i) writeStatuses.push_back(portIn(writePort)); // +1, +2 us
        // This read comes at +3 us, just when the conversion is done, so it needs no poll of the
        // read status.
        second = portIn(readData);
    });
    ASSERT_EQ(conversions.size(), 2u);
    EXPECT_EQ(conversions[0], (std::pair<uint64_t, pc::Nanoseconds>{0, written}));
    EXPECT_EQ(conversions[1].first, 1u);
    EXPECT_EQ(readStatuses, (std::vector<uint8_t>{0x7F, 0x7F, 0xFF}));
    EXPECT_EQ(writeStatuses, (std::vector<uint8_t>{0xFF, 0x7F}));
    EXPECT_EQ(first, 0x10);
    EXPECT_EQ(stale, 0x10);
    EXPECT_EQ(second, 0x11);
    // Three reads of the data port but two samples: the command takes a sample, a read does not.
    EXPECT_EQ(machine.dsp().samplesTaken(), 2u);
}

TEST_F(DspTest, SequenceAndSpeakerCommands) {
    feedSamples({0x00, 0x80, 0xFF});
    std::vector<uint8_t> got;
    bool onBetween = false;
    runProgram([&] {
        portOut(writePort, 0xD1);
        onBetween = machine.dsp().speakerOn();
        for (int i = 0; i < 4; ++i) got.push_back(sample());
        portOut(writePort, 0xD3);
    });
    EXPECT_TRUE(onBetween);
    EXPECT_FALSE(machine.dsp().speakerOn());
    // The fourth sample wraps round to the first of the three values.
    EXPECT_EQ(got, (std::vector<uint8_t>{0x00, 0x80, 0xFF, 0x00}));
    EXPECT_EQ(machine.dsp().commands(), (std::vector<uint8_t>{0xD1, 0x20, 0x20, 0x20, 0x20, 0xD3}));
}

TEST_F(DspTest, ADeadDspStaysBusyHasNothingToReadAndFailsItsReset) {
    machine.dsp().dieAfterSamples(2);
    std::vector<uint8_t> samples;
    uint8_t writeStatus = 0, statusAfter = 0;
    Reset r;
    runProgram([&] {
        samples.push_back(sample());
        samples.push_back(sample());
        // Written by hand, because sample() would wait for a ready bit that the dead card does not
        // show.
        portOut(writePort, 0x20);
        // A millisecond is far longer than a conversion, so a busy status after it cannot be one
        // still running.
        machine.advance(pc::milliseconds(1));
        writeStatus = portIn(writePort);
        statusAfter = portIn(readStatus);
        r = resetAndPoll(machine);
    });
    EXPECT_EQ(samples, (std::vector<uint8_t>{0x7F, 0x7F}));
    EXPECT_EQ(writeStatus, 0xFF);
    EXPECT_EQ(statusAfter, 0x7F);
    EXPECT_FALSE(r.ready);
    EXPECT_EQ(machine.dsp().samplesTaken(), 2u);
}

} // namespace
