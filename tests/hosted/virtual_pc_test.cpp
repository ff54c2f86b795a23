// What the virtual PC offers the hosted edition: a DSP as slow as a card on the ISA bus, and
// files that the program carries in itself.
#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

TEST(VirtualPc, DirectModeSampleIsReadyAfterTheConversionTimeSet) {
    pc::Machine machine;
    machine.dsp().setConversionTime(pc::microseconds(30));
    pc::Nanoseconds sent = 0, ready = 0;
    machine.run([&] {
        machine.portOut(0x22C, 0x20);
        sent = machine.now();
        while (!(machine.portIn(0x22E) & 0x80)) {
        }
        ready = machine.now();
    });
    // The last status read, 1 us long, is the one that saw the byte.
    EXPECT_GE(ready - sent, pc::microseconds(30));
    EXPECT_LE(ready - sent, pc::microseconds(31));
}

TEST(VirtualPc, AddedFileOpensByAnyCaseWithoutAFolder) {
    pc::Machine machine;
    machine.dos().addFile("DIGIT.FNT", {1, 2, 3});
    uint8_t bytes[8] = {};
    uint16_t handle = 0, read = 0;
    bool openFailed = true, readFailed = true;
    machine.run([&] {
        openFailed = machine.dosOpen("digit.fnt", handle);
        readFailed = machine.dosRead(handle, bytes, sizeof bytes, read);
        machine.dosClose(handle);
    });
    ASSERT_FALSE(openFailed);
    ASSERT_FALSE(readFailed);
    EXPECT_EQ(read, 3);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(machine.dos().openFiles(), 0u);
}

} // namespace
