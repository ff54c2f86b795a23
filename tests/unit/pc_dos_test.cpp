// DOS files over a host folder, standard output and the vector table.
#include <cstdio>
#include <filesystem>

#include "machine_test.h"
#include "platform/platform.h"

namespace {

class DosTest : public MachineTest {
  protected:
    void SetUp() override {
        folder = std::string(SCOPE_BINARY_DIR) + "/pc-test/dos";
        std::filesystem::create_directories(folder + "/sub");
        std::FILE* f = std::fopen((folder + "/DIGIT.FNT").c_str(), "wb");
        std::fputs("0123456789", f);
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
        for (int i = 0; i < 4; ++i) {
            uint16_t got = 0;
            failed.push_back(dosRead(a, text, 6, got));
            counts.push_back(failed.back() ? 0xFFFF : got);
        }
        failed.push_back(dosClose(a));
    });
    EXPECT_EQ(b, 6);
    EXPECT_EQ(failed, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(counts, (std::vector<uint16_t>{6, 4, 0xFFFF, 0}));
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
        dosSetVector(0x0D, {0x1234, 0x5678});
        now = dosGetVector(0x0D);
    });
    EXPECT_TRUE(openFailed);
    EXPECT_EQ(machine.dos().standardOutput(), "no VBE\r\n");
    EXPECT_EQ(old.segment, 0xF000);
    EXPECT_EQ(now.offset, 0x1234);
    EXPECT_EQ(now.segment, 0x5678);
    EXPECT_EQ(machine.readWord({0x34, 0}), 0x1234); // 0000:4 x 0Dh
}

} // namespace
