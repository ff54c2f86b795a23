// The BIOS keyboard buffer and the scripted keys.
#include "machine_test.h"
#include "platform/platform.h"

namespace {

using pc::Keyboard;

// Feeds keys to the simulated BIOS keyboard in three ways, pushed at once, due at a virtual time
// or tied to a DSP sample, and reads them back through biosKeyWaiting and biosReadKey. Looking
// leaves a key in the buffer, while reading removes it and, when the buffer is empty, lets virtual
// time pass until a scheduled key arrives. Keys are compared as 16-bit codes, scan code in the
// high byte and ASCII in the low one.
class KeyboardTest : public MachineTest {};

TEST_F(KeyboardTest, AFullBufferLosesTheKeysPressedIntoIt) {
    // 17 keys go into a buffer that holds 15, so the last two, p and q, are lost.
    for (char c : std::string("abcdefghijklmnopq")) machine.keyboard().push(Keyboard::key(c));
    EXPECT_EQ(machine.keyboard().waiting(), 15u);
    EXPECT_EQ(machine.keyboard().lost(), 2u);
    EXPECT_FALSE(machine.keyboard().push(Keyboard::esc));

    std::string read;
    runProgram([&] {
        while (biosKeyWaiting()) read += char(biosReadKey() & 0xFF);
        // Room again: a key pressed now is kept.
        machine.keyboard().push(Keyboard::esc);
        // The plus sign stands for a key that was kept, so one string checks both the order read
        // and the room regained.
        read += biosKeyWaiting() ? "+" : "-";
    });
    EXPECT_EQ(read, "abcdefghijklmno+");
}

TEST_F(KeyboardTest, TimedKeysArriveWhenTheirTimeComesAndReadKeyWaitsForThem) {
    pressKeys(pc::milliseconds(5), 'x');
    pressKeys(pc::milliseconds(50), "ok", Keyboard::enter);
    std::vector<bool> waiting;
    std::vector<uint16_t> keys;
    pc::Nanoseconds readAt = 0;
    runProgram([&] {
        waiting.push_back(biosKeyWaiting());
        // The look before it has already used some time, so 5 ms more is sure to pass the first
        // key's time.
        machine.advance(pc::milliseconds(5));
        waiting.push_back(biosKeyWaiting());
        keys.push_back(biosReadKey());
        keys.push_back(biosReadKey()); // waits until 50 ms
        readAt = machine.now();
        keys.push_back(biosReadKey());
        keys.push_back(biosReadKey());
    });
    EXPECT_EQ(waiting, (std::vector<bool>{false, true}));
    // 2D78h is scan code 2Dh with 78h, the ASCII code of x.
    EXPECT_EQ(keys, (std::vector<uint16_t>{0x2D78, 0x186F, 0x256B, Keyboard::enter}));
    EXPECT_GE(readAt, pc::milliseconds(50));
    // The read may return a little after 50 ms, since time moves on in steps.
    EXPECT_LT(readAt, pc::milliseconds(50) + pc::microseconds(100));
}

TEST_F(KeyboardTest, KeyAfterTheNthSampleArrivesRightAfterItsAnswerIsRead) {
    machine.keyboard().pressAfterSample(2, Keyboard::esc);
    std::vector<bool> waiting;
    runProgram([&] {
        for (int n = 0; n < 3; ++n) {
            portOut(0x22C, 0x20);
            machine.advance(pc::microseconds(5));
            // Looks before and after the read of the answer: for the second sample the pair is
            // false, true, so the read brings the key and not the command. It is never read, so
            // the third pair is true, true.
            waiting.push_back(biosKeyWaiting());
            portIn(0x22A);
            waiting.push_back(biosKeyWaiting());
        }
    });
    EXPECT_EQ(waiting, (std::vector<bool>{false, false, false, true, true, true}));
}

TEST_F(KeyboardTest, ReadKeyWithNoKeyToComeEndsTheRun) {
    machine.keyboard().pressAfterSample(1, 'a'); // no sample is ever taken
    pc::RunResult result = machine.run([] { biosReadKey(); });
    EXPECT_EQ(result.end, pc::RunResult::End::BudgetExceeded);
    EXPECT_NE(result.message.find("waiting for a key that never comes"), std::string::npos)
        << result.message;
    // The wait is given up early instead of using up virtual time until a budget runs out.
    EXPECT_LT(machine.now(), pc::milliseconds(1));
}

TEST_F(KeyboardTest, KeyCodesOfTheUsLayout) {
    struct Case {
        char c;
        uint16_t code;
    };
    // Shift changes only the low byte: r is 1372h and R is 1352h, both with scan code 13h.
    for (Case k : {Case{'r', 0x1372},
                   {'R', 0x1352},
                   {'g', 0x2267},
                   {'b', 0x3062},
                   {'+', 0x0D2B},
                   {'-', 0x0C2D},
                   {'p', 0x1970},
                   {'P', 0x1950},
                   {'d', 0x2064},
                   {'D', 0x2044},
                   {'1', 0x0231},
                   {'0', 0x0B30},
                   {'z', 0x2C7A},
                   {'/', 0x352F},
                   {'\\', 0x2B5C},
                   {'`', 0x2960},
                   {'\x1B', Keyboard::esc},
                   {'\r', Keyboard::enter},
                   {' ', Keyboard::space}}) {
        EXPECT_EQ(Keyboard::key(k.c), k.code) << k.c;
    }
}

} // namespace
