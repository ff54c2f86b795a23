// The port table: each device answers its own ports, from the first to the last, and a port
// next to a range, or one that matches only in its low ten bits, floats high.
#include "machine_test.h"
#include "platform/platform.h"

namespace {

class PortTest : public MachineTest {
  protected:
    std::string readEach(std::initializer_list<uint16_t> ports) {
        runProgram([&] {
            for (uint16_t port : ports) portIn(port);
        });
        return portTrace();
    }
};

TEST_F(PortTest, EachRangeEndsWhereItsDeviceDoes) {
    // PIC request register and mask; DAC state, write index, data; input status in retrace;
    // DSP read status with nothing to read.
    EXPECT_EQ(readEach({0x1F, 0x20, 0x21, 0x22, 0x3C6, 0x3C7, 0x3C8, 0x3C9, 0x3CA, 0x3D9, 0x3DA,
                        0x3DB, 0x21F, 0x22E, 0x230, 0x822E}),
              "in 1F FF, in 20 00, in 21 F8, in 22 FF, in 3C6 FF, in 3C7 00, in 3C8 00, "
              "in 3C9 00, in 3CA FF, in 3D9 FF, in 3DA 09, in 3DB FF, in 21F FF, in 22E 7F, "
              "in 230 FF, in 822E FF");
}

TEST_F(PortTest, TheCardAnswersAtTheBaseItIsSetTo) {
    machine.dsp().setBase(0x240);
    EXPECT_EQ(readEach({0x22E, 0x24E, 0x250}), "in 22E FF, in 24E 7F, in 250 FF");
    machine.dsp().setPresent(false);
    machine.log().clear();
    EXPECT_EQ(readEach({0x24E}), "in 24E FF");
}

} // namespace
