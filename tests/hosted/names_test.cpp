// File names as messages print them: what a terminal would obey is escaped, the rest kept.
#include <gtest/gtest.h>

#include "terminal/printable.h"

namespace {

TEST(PrintableName, EscapesWhatATerminalWouldObey) {
    struct Case {
        std::string name, shown;
    };
    for (const Case& c : std::vector<Case>{
             {"sine.wav", "sine.wav"},
             {"a\nb\tc\rd", "a\\nb\\tc\\x0Dd"},
             {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
             {"Gr\xC3\xBC\xC3\x9F \xE2\x99\xAB \xF0\x9F\x8E\xB5",
              "Gr\xC3\xBC\xC3\x9F \xE2\x99\xAB \xF0\x9F\x8E\xB5"},
             {"\xC2\x9B"
              "31m",
              "\\xC2\\x9B31m"},                                       // C1's escape sequence start
             {"\xFF\xC3", "\\xFF\\xC3"},                              // not UTF-8; cut short
             {"\xC0\xAF \xED\xA0\x80", "\\xC0\\xAF \\xED\\xA0\\x80"}, // overlong; a surrogate
         }) {
        EXPECT_EQ(terminal::printable(c.name), c.shown);
    }
}

} // namespace
