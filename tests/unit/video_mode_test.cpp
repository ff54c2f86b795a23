// Mode set-up against the virtual VBE BIOS: what each step asks, what each failure leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "video/video.h"
#include "video_test.h"

namespace {

void strayWriter(uint16_t, uint16_t, uint32_t) {}

// Reduces the log to the function numbers of the VBE calls, in call order. Comparing the whole
// list with an expected one catches a missing call, an extra one and a wrong order alike.
std::vector<uint16_t> vbeFunctions(const pc::EventLog& log) {
    std::vector<uint16_t> functions;
    for (const pc::Event& e : log.ofKind(pc::EventKind::VbeCall)) functions.push_back(e.a);
    return functions;
}

// At least four digits, more when the value needs them. Nine bytes hold the eight digits of the
// largest 32-bit value and the terminator.
std::string hex(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%04X", unsigned(value));
    return text;
}

// The bank table expected for a given step, built independently of the code under test: table(4)
// is 0, 4, 8 and so on up to 29 * 4 = 116.
std::vector<uint16_t> table(uint16_t step) {
    std::vector<uint16_t> entries;
    for (uint16_t k = 0; k < 30; ++k) entries.push_back(uint16_t(k * step));
    return entries;
}

// A copy as a vector, so that a test can compare all the entries in a single expectation.
std::vector<uint16_t> bankTable() {
    return std::vector<uint16_t>(std::begin(videoMode.bankTable.entry),
                                 std::end(videoMode.bankTable.entry));
}

// Fields not set here keep the defaults of pc::VbeMode, so the window stays one that the set-up
// accepts. The line length is in bytes, three for each pixel: 1024 pixels need 3072.
pc::VbeMode mode24(uint16_t number, uint16_t width, uint16_t height, uint16_t line) {
    pc::VbeMode m;
    m.number = number;
    m.width = width;
    m.height = height;
    m.bytesPerScanLine = line;
    m.bitsPerPixel = 24;
    return m;
}

class VideoModeTest : public VideoTest {
  protected:
    // Runs the set-up inside the virtual machine. The code 0x1234 is none that a test expects, so
    // a run that ends before the assignment cannot pass for a result. The check is EXPECT and not
    // ASSERT because a fatal assertion needs a function returning void.
    ModeSetResult set(uint16_t mode) {
        ModeSetResult result{false, 0x1234};
        pc::RunResult run = machine.run([&] { result = setVesaMode(mode); });
        EXPECT_EQ(run.end, pc::RunResult::End::Returned) << run.message;
        return result;
    }

    // Values no set-up would write, so that a failed one shows what it touched.
    void plantStrayState() {
        // requestedMode is left out on purpose: a failed set-up still records the mode it was
        // asked for, and the failure test checks that separately.
        videoMode.bytesPerScanLine = 1111;
        videoMode.bitsPerPixel = 77;
        videoMode.xResolution = 2222;
        videoMode.yResolution = 3333;
        videoMode.putPixel = strayWriter;
        for (uint16_t& entry : videoMode.bankTable.entry) entry = 0xBEEF;
    }

    // Covers the fields that stay as they were in every failure case of SetUpFailureTest. The bank
    // table is not among them, since the late failures come after it has been rebuilt.
    void expectCopiesAndSlotUntouched() {
        EXPECT_EQ(videoMode.bytesPerScanLine, 1111);
        EXPECT_EQ(videoMode.bitsPerPixel, 77);
        EXPECT_EQ(videoMode.xResolution, 2222);
        EXPECT_EQ(videoMode.yResolution, 3333);
        EXPECT_EQ(videoMode.putPixel, strayWriter);
    }
};

TEST_F(VideoModeTest, Mode103HSetsUpEightBitWriting) {
    // Planted so that a set-up which reset the cached bank would be noticed at the end of the
    // test.
    videoMode.currentBank = 5;
    ModeSetResult result = set(0x103);

    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(machine.vbe().currentMode(), 0x103);
    EXPECT_EQ(videoMode.requestedMode, 0x103);
    EXPECT_EQ(videoMode.xResolution, 800);
    EXPECT_EQ(videoMode.yResolution, 600);
    EXPECT_EQ(videoMode.bytesPerScanLine, 800);
    EXPECT_EQ(videoMode.bitsPerPixel, 8);
    EXPECT_EQ(videoMode.putPixel, putPixel8);
    EXPECT_EQ(bankTable(), table(1));
    EXPECT_EQ(videoMode.currentBank, 5) << "the set-up never writes the cached bank";
    // Controller information, mode information, current mode, then the mode set itself. The
    // display changes only at the last call, so a failure at an earlier one leaves the screen as
    // it was.
    EXPECT_EQ(vbeFunctions(machine.log()), (std::vector<uint16_t>{0x4F00, 0x4F01, 0x4F03, 0x4F02}));
}

TEST_F(VideoModeTest, ModeListIsWalkedUpToTheMatchBeforeModeInformation) {
    // The wanted mode stands in the middle: one entry must be passed over and one must never be
    // read. m103 sets no number because 103h is the default.
    pc::VbeMode m101;
    m101.number = 0x101;
    pc::VbeMode m103;
    pc::VbeMode m105;
    m105.number = 0x105;
    machine.vbe().setModes({m101, m103, m105});
    ASSERT_FALSE(set(0x103).failed);

    // Read after the set-up, which is what fills controllerInfo with the far pointer to the list.
    const FarAddress list = videoMode.controllerInfo.VideoModePtr;
    std::vector<std::string> seen;
    // Calls and far reads go into one sequence, so the test sees their order relative to each
    // other and not just each kind by itself.
    for (const pc::Event& e : machine.log().events()) {
        if (e.kind == pc::EventKind::VbeCall) seen.push_back("VBE " + hex(e.a));
        // A far read carries its address in e.a, segment in the high 16 bits and offset in the
        // low, and the word it read in e.b. Subtracting the list's offset makes the text
        // independent of where the BIOS put the list.
        if (e.kind == pc::EventKind::FarRead) {
            EXPECT_EQ(e.a >> 16, list.segment);
            seen.push_back("list+" + std::to_string((e.a & 0xFFFF) - list.offset) + " " + hex(e.b));
        }
    }
    // Entries are words, so the second is at list+2. The absence of list+4 shows that the walk
    // stopped at the match and did not go on to 0105.
    EXPECT_EQ(seen, (std::vector<std::string>{"VBE 4F00", "list+0 0101", "list+2 0103", "VBE 4F01",
                                              "VBE 4F03", "VBE 4F02"}));
}

// The granularity is in KiB, and the step is how many window positions make up one 64 KiB bank, 64
// / granularity.
struct BankTableCase {
    uint16_t granularity;
    uint16_t step;
};

class BankTableTest : public VideoModeTest, public ::testing::WithParamInterface<BankTableCase> {};

// With 16 KiB granularity the step is 4: bank 3 begins at 192 KiB, which is window position 12, so
// entry 3 must be 12.
TEST_P(BankTableTest, EntryKIsKWindowSteps) {
    pc::VbeMode m;
    m.winGranularityKiB = GetParam().granularity;
    machine.vbe().setModes({m});
    ASSERT_FALSE(set(0x103).failed);
    EXPECT_EQ(bankTable(), table(GetParam().step));
}

INSTANTIATE_TEST_SUITE_P(Granularities, BankTableTest,
                         ::testing::Values(BankTableCase{64, 1}, BankTableCase{16, 4},
                                           BankTableCase{4, 16}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in such a
                             // name, and it must be unique within the suite.
                             return "Granularity" + std::to_string(info.param.granularity);
                         });

// One way for the set-up to fail and the traces it must leave: the result code, the exact calls
// made up to the failure, and whether the bank table had been written by then.
struct FailureCase {
    const char* name;
    // A std::function and not a plain function pointer, because withMode returns a lambda that
    // captures.
    std::function<void(pc::Machine&)> configure;
    uint16_t mode;
    uint16_t code;
    std::vector<uint16_t> calls;
    // True only where the BIOS refuses function 3 or 2. By then the mode information has been
    // accepted and the table built from it; every earlier failure must leave the planted entries.
    bool tableRebuilt;
};

class SetUpFailureTest : public VideoModeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SetUpFailureTest, FailsWithItsCodeAndLeavesTheDisplay) {
    const FailureCase& c = GetParam();
    c.configure(machine);
    plantStrayState();

    ModeSetResult result = set(c.mode);

    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(videoMode.requestedMode, c.mode);
    // Equality and not a prefix check: a set-up that went on calling the BIOS after the failing
    // step would be caught here.
    EXPECT_EQ(vbeFunctions(machine.log()), c.calls);
    EXPECT_TRUE(machine.vbe().textMode()) << "the display must stay in text mode";
    expectCopiesAndSlotUntouched();
    if (c.tableRebuilt) {
        // The cases that get this far change nothing about the default window, so its step of 1 is
        // expected.
        EXPECT_EQ(bankTable(), table(1));
    } else {
        EXPECT_EQ(bankTable(), std::vector<uint16_t>(30, 0xBEEF));
    }
}

// The one mode 103h, changed by `change`.
std::function<void(pc::Machine&)> withMode(void (*change)(pc::VbeMode&)) {
    // The pointer is captured by value, so the returned function stays valid after withMode has
    // returned. Callers pass lambdas without captures, which convert to such a pointer.
    return [change](pc::Machine& m) {
        pc::VbeMode mode;
        change(mode);
        m.vbe().setModes({mode});
    };
}

// Walking the mode list reads memory and calls no BIOS function, so a mode missing from the list
// ends with the same single call as a missing VBE.
const std::vector<uint16_t> probeCalls{0x4F00};
// For failures found in the mode information, whether the call itself is refused or its contents
// are unusable.
const std::vector<uint16_t> infoCalls{0x4F00, 0x4F01};

INSTANTIATE_TEST_SUITE_P(
    Steps, SetUpFailureTest,
    ::
        testing::
            Values(FailureCase{"NoVbe", [](pc::Machine& m) { m.vbe().setPresent(false); }, 0x103, 1,
                               probeCalls, false},
                   FailureCase{"ControllerInfoRefused",
                               [](pc::Machine& m) { m.vbe().failFunction(0); }, 0x103, 1,
                               probeCalls, false},
                   FailureCase{"ModeNotListed",
                               [](pc::Machine& m) {
                                   // A list that is valid but holds only 101h, so the search for
                                   // 103h runs to the end of the list and gives code 3.
                                   pc::VbeMode other;
                                   other.number = 0x101;
                                   m.vbe().setModes({other});
                               },
                               0x103, 3, probeCalls, false},
                   FailureCase{"EmptyModeList", [](pc::Machine& m) { m.vbe().setModes({}); }, 0x103,
                               3, probeCalls, false},
                   FailureCase{"ListMatchIsExact", [](pc::Machine&) {}, 0x4103, 3, probeCalls,
                               false},
                   FailureCase{"ModeInfoRefused", [](pc::Machine& m) { m.vbe().failFunction(1); },
                               0x103, 2, infoCalls, false},
                   FailureCase{"GranularityZero",
                               [](pc::Machine& m) {
                                   // A granularity of zero leaves no step to work out, as 64 / 0
                                   // has no value, so the mode must be refused before any table
                                   // entry is written.
                                   pc::VbeMode bad;
                                   bad.winGranularityKiB = 0;
                                   m.vbe().setModes({bad});
                               },
                               0x103, 6, infoCalls, false},
                   FailureCase{"WindowOf32KiB",
                               [](pc::Machine& m) {
                                   // A granularity of 32 divides 64 evenly and would give a step
                                   // of 2, so only the window size can be the reason for the
                                   // refusal.
                                   pc::VbeMode bad;
                                   bad.winSizeKiB = 32;
                                   bad.winGranularityKiB = 32;
                                   m.vbe().setModes({bad});
                               },
                               0x103, 6, infoCalls, false},
                   FailureCase{
                       "DisplayMemoryReachesBank30",
                       [](pc::Machine& m) { m.vbe().setModes({mode24(0x118, 1024, 768, 3072)}); },
                       0x118, 6, infoCalls, false},
                   FailureCase{
                       "OneLinePastBank29",
                       [](pc::Machine& m) { m.vbe().setModes({mode24(0x150, 1024, 641, 3072)}); },
                       0x150, 6, infoCalls, false},
                   // Windows the writers would draw into blindly: not there, or at the wrong bytes.
                   FailureCase{"Granularity128KiB",
                               withMode([](pc::VbeMode& m) { m.winGranularityKiB = 128; }), 0x103,
                               6, infoCalls, false},
                   FailureCase{"Granularity48KiB",
                               withMode([](pc::VbeMode& m) { m.winGranularityKiB = 48; }), 0x103, 6,
                               infoCalls, false},
                   FailureCase{"Granularity3KiB",
                               withMode([](pc::VbeMode& m) { m.winGranularityKiB = 3; }), 0x103, 6,
                               infoCalls, false},
                   FailureCase{"WindowAAbsent",
                               withMode([](pc::VbeMode& m) { m.winAAttributes = 0x06; }), 0x103, 6,
                               infoCalls, false},
                   FailureCase{
                       "WindowANotWritable",
                       withMode([](pc::VbeMode& m) { m.winAAttributes = 0x03; }), 0x103, 6, infoCalls, false},
                   FailureCase{
                       "WindowAAtB000",
                       withMode([](pc::VbeMode& m) { m.winASegment = 0xB000; }), 0x103, 6, infoCalls, false},
                   FailureCase{
                       "ModeUnsupportedByTheHardware",
                       withMode([](pc::VbeMode& m) { m.modeAttributes = 0x001A; }), 0x103, 6, infoCalls, false},
                   FailureCase{
                       "ModeListWithoutItsEnd",
                       [](pc::Machine& m) {
                           // Same contents as ModeNotListed but with no end marker. The code must
                           // be the same; how far the walk goes is checked in a test of its own
                           // below.
                           pc::VbeMode other;
                           other.number = 0x101;
                           m.vbe().setModes({other});
                           m.vbe().setModeListEnded(false);
                       },
                       0x103, 3, probeCalls, false},
                   FailureCase{"CurrentModeRefused",
                               [](pc::Machine& m) { m.vbe().failFunction(3); }, 0x103, 4,
                               (std::vector<uint16_t>{0x4F00, 0x4F01, 0x4F03}), true},
                   FailureCase{"SetModeRefused", [](pc::Machine& m) { m.vbe().failFunction(2); },
                               0x103, 5, (std::vector<uint16_t>{0x4F00, 0x4F01, 0x4F03, 0x4F02}),
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

// Without an end marker only the segment's limit stops the walk. After offset 0xFFFE another step
// of two would wrap the 16-bit offset to 0 and read from the start of the segment.
TEST_F(VideoModeTest, ModeListWithoutItsEndIsWalkedToTheEndOfItsSegmentOnly) {
    pc::VbeMode other;
    other.number = 0x101;
    machine.vbe().setModes({other});
    machine.vbe().setModeListEnded(false);
    ASSERT_EQ(set(0x103).code, 3);

    std::vector<pc::Event> reads = machine.log().ofKind(pc::EventKind::FarRead);
    const FarAddress list = videoMode.controllerInfo.VideoModePtr;
    // One read for each word from the list's first entry to 0xFFFE, both included. A list at
    // offset 0x0100 would take 0xFEFE / 2 + 1 = 32640 reads.
    ASSERT_EQ(reads.size(), (0xFFFEu - list.offset) / 2 + 1);
    EXPECT_EQ(reads.back().a, uint32_t(list.segment) << 16 | 0xFFFE);
}

TEST_F(VideoModeTest, SetModePassesTheModeNumberAloneSoTheBiosClearsDisplayMemory) {
    // A pattern other than zero, so that memory which was not cleared can be told from memory that
    // was.
    std::fill(machine.vbe().memory().begin(), machine.vbe().memory().end(), uint8_t(0x55));
    ASSERT_FALSE(set(0x103).failed);
    // The virtual BIOS reads the whole of BX: bit 15 would keep the memory, bit 14 or any
    // other bit would name a mode it does not have.
    EXPECT_EQ(machine.vbe().currentMode(), 0x103);
    // Counts over the whole display memory and not just the part the mode shows.
    EXPECT_EQ(std::count(machine.vbe().memory().begin(), machine.vbe().memory().end(), 0x55), 0);
}

// The counterpart of the OneLinePastBank29 case. 640 lines of 3072 bytes are 1966080, exactly 30 *
// 65536, so the last byte lies in bank 29, the table's last entry. A 641st line would begin in
// bank 30, which the table cannot address.
TEST_F(VideoModeTest, DisplayMemoryEndingInBank29IsServed) {
    machine.vbe().setModes({mode24(0x150, 1024, 640, 3072)}); // exactly 30 banks
    ModeSetResult result = set(0x150);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(videoMode.putPixel, putPixel24);
}

TEST_F(VideoModeTest, TwentyFourBitModeInstallsTheThreeByteWriter) {
    machine.vbe().setModes({mode24(0x115, 800, 600, 2400)});
    ModeSetResult result = set(0x115);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(videoMode.bitsPerPixel, 24);
    EXPECT_EQ(videoMode.bytesPerScanLine, 2400);
    EXPECT_EQ(videoMode.putPixel, putPixel24);
}

class UnservedDepthTest : public VideoModeTest, public ::testing::WithParamInterface<uint8_t> {};

// Here failure does not mean an untouched display. The mode is set and its figures are copied, and
// only then does code 0xFFFF report that no writer exists for the depth. A caller must not take a
// failed result to mean that text mode is still on.
TEST_P(UnservedDepthTest, ModeGoesOnScreenWithoutAWriter) {
    pc::VbeMode m;
    m.number = 0x114;
    // Two bytes for each of 800 pixels, which suits both depths under test.
    m.bytesPerScanLine = 1600;
    m.bitsPerPixel = GetParam();
    machine.vbe().setModes({m});

    ModeSetResult first = set(0x114);
    EXPECT_TRUE(first.failed);
    EXPECT_EQ(first.code, 0xFFFF);
    EXPECT_EQ(machine.vbe().currentMode(), 0x114);
    EXPECT_EQ(videoMode.bitsPerPixel, GetParam());
    EXPECT_EQ(videoMode.bytesPerScanLine, 1600);
    EXPECT_EQ(videoMode.xResolution, 800);
    EXPECT_EQ(videoMode.yResolution, 600);
    EXPECT_EQ(videoMode.putPixel, putPixelNone);

    // The first call alone cannot tell a slot left alone from one set to putPixelNone. A second
    // set-up over a planted writer can.
    videoMode.putPixel = strayWriter;
    EXPECT_EQ(set(0x114).code, 0xFFFF);
    EXPECT_EQ(videoMode.putPixel, strayWriter) << "the slot keeps what it held";
}

INSTANTIATE_TEST_SUITE_P(Depths, UnservedDepthTest, ::testing::Values(15, 16),
                         [](const auto& info) { return "Bits" + std::to_string(info.param); });

} // namespace
