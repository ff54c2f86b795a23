// DOS files over a host folder, standard output and the vector table.
#include <cstdio>
#include <filesystem>
#include <functional>

#include "machine_test.h"
#include "platform/platform.h"

namespace {

// Runs small programs on the virtual PC that call the platform layer's DOS functions, then
// compares what the calls returned with the machine's DOS state, standard output and event log.
// The base fixture gives each test a host folder with a ten-byte file and a subfolder; the derived
// one adds a way to install an exit handler and to list the DOS exits logged. Where a handler is
// tested, order matters: one run puts it in the vector table, the break or critical error is
// arranged next, and a later run on the same machine meets it.
class DosTest : public MachineTest {
  protected:
    void SetUp() override {
        // A folder of each test's own: ctest runs the tests of this file side by side, and one
        // that rewrote a shared file would cut another's reads short.
        folder = std::string(SCOPE_BINARY_DIR) + "/pc-test/dos-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(folder + "/sub");
        std::FILE* f = std::fopen((folder + "/DIGIT.FNT").c_str(), "wb");
        // Each digit equals its own offset, so the text a read returns also shows where the read
        // began.
        std::fputs("0123456789", f);
        // The file must be closed before a program opens it, or the digits could still sit in the
        // host's buffer and the reads would come up short.
        std::fclose(f);
        machine.dos().setFolder(folder);
    }
    std::string folder;
};

TEST_F(DosTest, NamesMatchWithoutCaseAndNeverLeaveTheFolder) {
    struct Case {
        const char* name;
        bool opens;
    };
    // The subfolder really exists, and sub/../digit.fnt would lead the host back to the real file,
    // so these names are refused for what they are and not because nothing is there.
    for (Case c : {Case{"digit.fnt", true},
                   {"Digit.Fnt", true},
                   {"DIGIT.FNT", true},
                   {"digit.fn", false},
                   {"sub", false},
                   {"sub/../digit.fnt", false},
                   {"..\\dos\\digit.fnt", false},
                   {"C:digit.fnt", false},
                   {"", false}}) {
        SCOPED_TRACE(c.name);
        uint16_t handle = 0;
        bool failed = true;
        runProgram([&] {
            failed = dosOpenRead(c.name, handle);
            // Closing gives the handle back, so each case that opens gets 5 again, the first
            // number after the standard handles 0 to 4.
            if (!failed) dosClose(handle);
        });
        EXPECT_EQ(failed, !c.opens);
        if (c.opens) {
            EXPECT_EQ(handle, 5);
        }
    }
    EXPECT_EQ(machine.dos().openFiles(), 0u);
}

TEST_F(DosTest, ReadsAreShortAtTheEndAndInjectedFailuresHitTheNthCall) {
    machine.dos().failRead(3);
    machine.dos().failClose();
    uint16_t a = 0, b = 0;
    std::vector<uint16_t> counts;
    std::vector<bool> failed;
    char text[8] = {};
    runProgram([&] {
        dosOpenRead("digit.fnt", a);
        dosOpenRead("digit.fnt", b);
        // Four reads of 6 from ten bytes: the first gets 6, the second the 4 that remain, the
        // third is the injected failure, and the fourth gets 0 at the end of the file, which is no
        // error.
        for (int i = 0; i < 4; ++i) {
            uint16_t got = 0;
            failed.push_back(dosRead(a, text, 6, got));
            // FFFFh marks a failed read, so the test does not depend on what the call left in the
            // count.
            counts.push_back(failed.back() ? 0xFFFF : got);
        }
        failed.push_back(dosClose(a));
    });
    EXPECT_EQ(b, 6);
    EXPECT_EQ(failed, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(counts, (std::vector<uint16_t>{6, 4, 0xFFFF, 0}));
    // The second read put offsets 6 to 9 over the first four bytes of the buffer; the last two
    // still hold "45" from the first read and are left out.
    EXPECT_EQ(std::string(text, 4), "6789");
    EXPECT_EQ(machine.dos().openFiles(), 2u); // a close that fails leaves the handle open
}

TEST_F(DosTest, OutputVectorsAndFailedOpen) {
    machine.dos().failOpen();
    bool openFailed = false;
    FarAddress old{}, now{};
    runProgram([&] {
        uint16_t handle = 0;
        openFailed = dosOpenRead("digit.fnt", handle);
        for (char c : std::string("no VBE\r\n")) dosWriteChar(uint8_t(c));
        old = dosGetVector(0x0D);
        // The offset comes first in the braces, then the segment.
        dosSetVector(0x0D, {0x1234, 0x5678});
        now = dosGetVector(0x0D);
    });
    EXPECT_TRUE(openFailed);
    EXPECT_EQ(machine.dos().standardOutput(), "no VBE\r\n");
    EXPECT_EQ(old.segment, 0xF000);
    EXPECT_EQ(now.offset, 0x1234);
    EXPECT_EQ(now.segment, 0x5678);
    // Reading memory directly shows that the call changed the real vector table and not just a
    // value that dosGetVector hands back.
    EXPECT_EQ(machine.readWord({0x34, 0}), 0x1234); // 0000:4 x 0Dh
}

// Exits that give DOS the other answers; the program's own are breakHandler and
// criticalErrorHandler of the platform layer.
void answerIgnore() {
    // DOS takes the answer to a critical error from AL when the INT 24h handler returns: 0
    // ignores, 1 retries, 2 aborts, 3 fails the call. A handler has no captured state, so it
    // reaches the running PC through active().
    pc::Machine::active()->dos().exitRegisters().al = 0;
}
void answerRetry() {
    pc::Machine::active()->dos().exitRegisters().al = 1;
}
void answerAbort() {
    pc::Machine::active()->dos().exitRegisters().al = 2;
}

class DosExitTest : public DosTest {
  protected:
    void install(uint8_t vector, InterruptEntry entry) {
        runProgram([&] { dosSetVector(vector, interruptEntryAddress(entry)); });
    }
    std::vector<pc::Event> exits() const { return machine.log().ofKind(pc::EventKind::DosExit); }
};

TEST_F(DosExitTest, ABreakInACharacterCallEntersVector23hAndItsIretLetsTheCallGoOn) {
    install(0x23, breakHandler);
    machine.dos().pressBreak();
    runProgram([] { dosWriteChar('a'); });
    // A Ctrl-C at the head of the buffer is a break too, and DOS takes it out; one behind
    // another key is not seen.
    machine.keyboard().push(pc::Keyboard::ctrlC);
    machine.keyboard().push(pc::Keyboard::key('x'));
    machine.keyboard().push(pc::Keyboard::ctrlC);
    runProgram([] {
        // The first call takes the Ctrl-C at the head of the buffer; the second finds x there, so
        // the Ctrl-C behind it raises nothing. That makes two exits over both runs, and two of the
        // three keys stay in the buffer.
        dosWriteChar('b');
        dosWriteChar('c');
    });
    EXPECT_EQ(machine.dos().standardOutput(), "^C\r\na^C\r\nbc");
    EXPECT_EQ(exits().size(), 2u);
    EXPECT_EQ(machine.keyboard().waiting(), 2u);
}

TEST_F(DosExitTest, DosOwnExitsEndTheProgram) {
    struct Case {
        const char* name;
        std::function<void(pc::Machine&)> arrange;
    };
    for (const Case& c : {
             Case{"break", [](pc::Machine& m) { m.dos().pressBreak(); }},
             Case{"critical error",
                  [](pc::Machine& m) { m.dos().raiseCriticalError(pc::Dos::DiskCall::Open); }},
         }) {
        SCOPED_TRACE(c.name);
        // No handler is installed on this machine, so the vectors still lead to DOS's own exits.
        // runProgram would not do here, as it expects the program to return.
        pc::Machine m;
        m.dos().setFolder(folder);
        c.arrange(m);
        bool after = false;
        pc::RunResult result = m.run([&] {
            // One program serves both cases because it makes a disk call and a character call;
            // whichever is interrupted, the last line must not be reached.
            uint16_t handle = 0;
            dosOpenRead("digit.fnt", handle);
            dosWriteChar('a');
            after = true;
        });
        EXPECT_EQ(result.end, pc::RunResult::End::Terminated);
        EXPECT_TRUE(result.endedByDos);
        EXPECT_FALSE(result.terminated(0)) << "not the program's own exit";
        EXPECT_FALSE(after);
    }
}

TEST_F(DosExitTest, CriticalErrorsActOnTheAnswerOfVector24h) {
    struct Case {
        const char* name;
        InterruptEntry handler;
        pc::Dos::DiskCall call;
        // How many tries of the call meet the error. With 3 and a handler that retries, three
        // exits are logged and the fourth try succeeds; a handler that ignores is entered once and
        // the call goes on.
        uint32_t attempts;
        bool fails, endsProgram;
        size_t exits;
    };
    using Call = pc::Dos::DiskCall;
    for (const Case& c : {
             Case{"fail on open", criticalErrorHandler, Call::Open, 1, true, false, 1},
             Case{"fail on read", criticalErrorHandler, Call::Read, 1, true, false, 1},
             Case{"ignore goes on", answerIgnore, Call::Read, 3, false, false, 1},
             Case{"retry until the drive is ready", answerRetry, Call::Open, 3, false, false, 3},
             Case{"abort", answerAbort, Call::Read, 1, false, true, 1},
             Case{"an exit that leaves AL (the drive) aborts", breakHandler, Call::Open, 1, false,
                  true, 1},
         }) {
        SCOPED_TRACE(c.name);
        pc::Machine m;
        m.dos().setFolder(folder);
        m.run([&] { dosSetVector(0x24, interruptEntryAddress(c.handler)); });
        // Raised only after the run that sets the vector, so the handler is in place when the
        // error strikes.
        m.dos().raiseCriticalError(c.call, c.attempts);
        // Both start as failed, so a call that was never reached cannot pass for a success.
        bool openFailed = true, readFailed = true;
        uint16_t handle = 0, count = 0;
        char text[4] = {};
        pc::RunResult result = m.run([&] {
            openFailed = dosOpenRead("digit.fnt", handle);
            if (!openFailed) readFailed = dosRead(handle, text, 3, count);
        });
        EXPECT_EQ(result.endedByDos, c.endsProgram);
        std::vector<pc::Event> exits = m.log().ofKind(pc::EventKind::DosExit);
        ASSERT_EQ(exits.size(), c.exits);
        EXPECT_EQ(exits[0].a, 0x24u);
        // An aborted program never got its call's result, so the flags and the text say nothing.
        if (c.endsProgram) continue;
        bool failed = c.call == Call::Open ? openFailed : readFailed;
        EXPECT_EQ(failed, c.fails);
        if (c.fails) {
            // A failed call leaves the DOS error code where the handle or count would go.
            EXPECT_EQ(c.call == Call::Open ? handle : count, 83) << "fail on INT 24h";
        } else {
            EXPECT_EQ(std::string(text), "012");
        }
    }
}

} // namespace
