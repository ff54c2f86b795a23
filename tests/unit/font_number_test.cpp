// printNumber and the character slot.
#include <ostream>
#include <string>

#include "font_test.h"

namespace {

// Kept at namespace scope because the character slot takes a plain function, which cannot capture
// a local string.
std::string printed;

void recordChar(uint8_t character) {
    printed += char(character);
}

struct NumberCase {
    uint16_t value;
    uint16_t base;
    const char* digits;
    friend void PrintTo(const NumberCase& c, std::ostream* os) {
        *os << c.value << " in base " << c.base;
    }
};

class PrintNumberTest : public FontTest, public ::testing::WithParamInterface<NumberCase> {};

// Order matters because repeated division finds the lowest digit first: 35 in base 3 leaves the
// remainders 2, 2, 0, 1 and must print as 1022. Zero must still print one digit.
TEST_P(PrintNumberTest, PrintsDigitsMostSignificantFirst) {
    const NumberCase& c = GetParam();
    // The string is shared by all cases, so text from an earlier one has to go first.
    printed.clear();
    putChar = recordChar;
    printNumber(c.value, c.base);
    EXPECT_EQ(printed, c.digits);
}

INSTANTIATE_TEST_SUITE_P(Values, PrintNumberTest,
                         ::testing::Values(NumberCase{0, 10, "0"}, NumberCase{7, 10, "7"},
                                           NumberCase{63, 10, "63"}, NumberCase{65535, 10, "65535"},
                                           NumberCase{0, 16, "0"}, NumberCase{7, 16, "7"},
                                           NumberCase{63, 16, "3F"}, NumberCase{65535, 16, "FFFF"},
                                           NumberCase{10, 16, "A"}, NumberCase{0, 2, "0"},
                                           NumberCase{7, 2, "111"}, NumberCase{63, 2, "111111"},
                                           NumberCase{65535, 2, "1111111111111111"},
                                           NumberCase{35, 3, "1022"}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) {
                             // Test names allow only letters and digits here, and value plus base
                             // keeps them unique, as in Value63Base16.
                             return "Value" + std::to_string(info.param.value) + "Base" +
                                    std::to_string(info.param.base);
                         });

using PrintNumberBaseTest = FontTest;

TEST_F(PrintNumberBaseTest, BaseOutsideTwoToSixteenPrintsNothing) {
    putChar = recordChar;
    // The values sit just outside both ends of the range, plus the largest 16-bit one. Division by
    // base 0 is impossible, and division by base 1 would never bring the value down to zero.
    for (uint16_t base : {0, 1, 17, 65535}) {
        printed.clear();
        printNumber(12345, base);
        EXPECT_EQ(printed, "") << "base " << base;
    }
}

using DosOutputTest = FontTest;

TEST_F(DosOutputTest, TextGoesToDosBeforeAFontIsLoaded) {
    runProgram([] {
        printNumber(63, 10);
        putChar(':');
        printNumber(7, 10);
    });
    EXPECT_EQ(machine.dos().standardOutput(), "63:7");
    // The fixture's pixel writer records what is drawn, so an empty record shows that the text
    // went to DOS alone.
    EXPECT_TRUE(recordedPixels().empty());
}

// Covers a late and an early failure in turn: first the close fails after the whole font was read,
// then the open fails. After both, the slot must still lead to DOS.
TEST_F(DosOutputTest, TextGoesToDosAfterAFailedLoad) {
    writeFont(fonttest::FontImage{}.glyph({"#"}).bytes());
    machine.dos().failClose();
    EXPECT_EQ(load(), fontLoadFailed);
    EXPECT_EQ(load("missing.fnt"), fontLoadFailed);
    runProgram([] {
        printNumber(65535, 16);
        putChar(':');
    });
    EXPECT_EQ(machine.dos().standardOutput(), "FFFF:");
    EXPECT_TRUE(recordedPixels().empty());
}

} // namespace
