// Command lines that the program must refuse before it starts anything, and one it takes.
#include <ostream>

#include <gtest/gtest.h>

#include "hosted/options.h"

namespace {

// The arguments stand as parseOptions takes them, without the program's name in front.
struct BadLine {
    // Ends up in the test's name through the lambda below, so it must be unique in this list and
    // hold just letters, digits or underscores.
    const char* name;
    std::vector<std::string> args;
    const char* message; // found in the complaint
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const BadLine& c, std::ostream* os) {
    *os << c.name;
}

class RefusedCommandLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(RefusedCommandLine, SaysWhatIsWrong) {
    hosted::Options options;
    // The complaint is the return value, and an empty one means the line was taken. Searching an
    // empty string for a message gives npos, so a line wrongly accepted fails below as well.
    std::string error = hosted::parseOptions(GetParam().args, options);
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << '"' << error << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedCommandLine,
    ::testing::Values(
        BadLine{
            "ValueMissingAtTheEnd", {"--snapshot", "s.png", "--sweeps"}, "--sweeps needs a value"},
        BadLine{"RateNotANumber", {"--rate", "44k"}, "--rate wants"},
        BadLine{"RateTooLow", {"--rate=100"}, "--rate wants"},
        BadLine{"NoSweeps", {"--snapshot", "s.png", "--sweeps=0"}, "--sweeps wants"},
        BadLine{"TwoInputs", {"--tone", "440", "--input", "a.wav"}, "give one of them"},
        BadLine{"SweepsWithoutSnapshot", {"--sweeps", "3"}, "goes with --snapshot"},
        BadLine{"BenchAndSnapshot", {"--bench", "5", "--snapshot", "s.png"}, "do not go together"},
        BadLine{"FastAlone", {"--fast"}, "goes with --bench"},
        BadLine{
            "SteadySnapshot", {"--steady", "--snapshot", "s.png"}, "--steady is for the window"},
        BadLine{"FlagWithValue", {"--help=yes"}, "takes no value"},
        BadLine{"Unknown", {"--colour"}, "unknown option \"--colour\""},
        // Each option goes once, whatever its kind and however its value is given.
        BadLine{"SweepsTwice",
                {"--snapshot", "s.png", "--sweeps", "2", "--sweeps=3"},
                "--sweeps is given twice"},
        BadLine{"SnapshotTwice", {"--snapshot", "a.png", "--snapshot", "b.png"}, "given twice"},
        BadLine{"BenchTwice", {"--bench", "5", "--bench", "5"}, "--bench is given twice"},
        BadLine{"InputTwice", {"--input", "a.wav", "--input", "a.wav"}, "--input is given twice"},
        BadLine{"FlagTwice", {"--steady", "--steady"}, "--steady is given twice"},
        BadLine{"HelpInBothForms", {"-h", "--help"}, "--help is given twice"}),
    [](const auto& info) { return std::string(info.param.name); });

// An ignored option is no error: the line is still taken, and the note goes into options.ignored.
TEST(CommandLine, SaysWhatItIgnores) {
    hosted::Options options;
    EXPECT_EQ(hosted::parseOptions({"--input", "a.wav", "--rate", "8000"}, options), "");
    // ASSERT and not EXPECT, since the next line reads element 0.
    ASSERT_EQ(options.ignored.size(), 1u);
    EXPECT_NE(options.ignored[0].find("--rate is ignored with --input"), std::string::npos);
    // The counterparts that must bring no note. Each line needs at least two words, because the
    // failure message reads line[1].
    for (const auto& line : std::vector<std::vector<std::string>>{
             {"--tone", "440", "--rate", "8000"}, {"--rate", "8000"}, {"--input", "a.wav"}}) {
        // Fresh for each line, so that notes and values from the line before cannot carry over.
        hosted::Options taken;
        EXPECT_EQ(hosted::parseOptions(line, taken), "");
        EXPECT_TRUE(taken.ignored.empty()) << line[0] << " " << line[1];
    }
}

// Mixes "--input=a.wav" with "--sweeps 4" in one line, so the two forms must work side by side.
TEST(CommandLine, TakesValuesInEitherForm) {
    hosted::Options options;
    EXPECT_EQ(
        hosted::parseOptions({"--input=a.wav", "--snapshot", "s.png", "--sweeps", "4"}, options),
        "");
    // No option names the source as such; it follows from --input.
    EXPECT_EQ(options.source, hosted::Source::File);
    EXPECT_EQ(options.inputPath, "a.wav");
    EXPECT_EQ(options.snapshotPath, "s.png");
    EXPECT_EQ(options.sweeps, 4u);
}

} // namespace
