// Command lines that the program must refuse before it starts anything, and one it takes.
#include <ostream>

#include <gtest/gtest.h>

#include "hosted/options.h"

namespace {

// Runs parseOptions on whole command lines and checks the complaint it returns, which is empty for
// a line it takes, and the options it fills in. Refusals come from a table of cases, one test
// each, matched by a piece of the message. The rules for numbers are instead tried on every
// numeric option in turn, with spellings built from that option's own limits. Each call gets a
// fresh Options, so nothing carries over from one line to the next.
struct BadLine {
    const char* name;
    std::vector<std::string> args;
    const char* message; // found in the complaint
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BadLine& c, std::ostream* os) {
    *os << c.name;
}

class RefusedCommandLine : public ::testing::TestWithParam<BadLine> {};

// A line that is wrongly accepted fails here too, since an empty complaint contains none of the
// messages.
TEST_P(RefusedCommandLine, SaysWhatIsWrong) {
    hosted::Options options;
    std::string error = hosted::parseOptions(GetParam().args, options);
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << '"' << error << '"';
}

// The names become parts of test names, so they have to be unique and made of letters and digits.
// The two tone cases fix the limit as exclusive: at --rate 4000 half the rate is 2000, and a tone
// of 2000 is already refused.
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
        BadLine{"HelpInBothForms", {"-h", "--help"}, "--help is given twice"},
        // What would do nothing is refused, in the program's own words.
        BadLine{"ToneAboveHalfTheRate",
                {"--tone", "20000", "--rate", "4000"},
                "--tone wants a frequency below half the rate (2000 Hz at --rate 4000), not "
                "\"20000\""},
        BadLine{"ToneAtHalfTheRate", {"--rate", "4000", "--tone", "2000"}, "below half the rate"},
        BadLine{"InputEmpty", {"--input", ""}, "--input needs a file name"},
        BadLine{"DeviceEmpty", {"--device="}, "--device needs a device name"},
        BadLine{"MeasureBench", {"--measure", "--bench", "5"}, "a benchmark shows no figures"},
        BadLine{"ListDevicesWithRate",
                {"--list-devices", "--rate", "8000"},
                "--list-devices goes alone"}),
    [](const auto& info) { return std::string(info.param.name); });

// An ignored option is no error: the line is taken and the remark goes into `ignored`. --rate
// earns one beside --input, but not with a tone or by itself.
TEST(CommandLine, SaysWhatItIgnores) {
    hosted::Options options;
    EXPECT_EQ(hosted::parseOptions({"--input", "a.wav", "--rate", "8000"}, options), "");
    // An assertion that stops the test, because the next line reads the first element.
    ASSERT_EQ(options.ignored.size(), 1u);
    EXPECT_NE(options.ignored[0].find("--rate is ignored with --input"), std::string::npos);
    for (const auto& line : std::vector<std::vector<std::string>>{
             {"--tone", "440", "--rate", "8000"}, {"--rate", "8000"}, {"--input", "a.wav"}}) {
        // A new Options for each line, so that a remark from an earlier one cannot show up here.
        hosted::Options taken;
        EXPECT_EQ(hosted::parseOptions(line, taken), "");
        EXPECT_TRUE(taken.ignored.empty()) << line[0] << " " << line[1];
    }
}

// Every number an option takes is read by one rule: digits, a fraction only where the option
// takes one, within the option's range.
struct NumberOption {
    // Also the start of the expected complaint, "--rate wants " for instance.
    const char* name;
    // The limits are kept as text, because the test puts zeros, signs, spaces and points around
    // their digits.
    const char* low;
    const char* high;
    std::vector<const char*> outside; // just out of the range, below and above
    // Decides whether 27.5 and the high limit with ".0" belong to the accepted or the refused
    // spellings.
    bool fraction;
    std::vector<std::string> with; // what the option goes with
};

TEST(CommandLine, ReadsEveryNumberByOneRule) {
    const std::vector<NumberOption> numbers = {
        {"--tone", "0.01", "20000", {"0.009", "20000.001"}, true, {}},
        {"--rate", "4000", "192000", {"3999", "192001"}, false, {}},
        {"--level", "0", "255", {"256"}, false, {"--trigger", "rising"}},
        {"--sweeps", "1", "1000000", {"0", "1000001"}, false, {"--snapshot", "s.png"}},
        {"--bench", "1", "1000000", {"0", "1000001"}, false, {}},
    };
    // The companions go first, as --level and --sweeps would be refused without theirs whatever
    // the number.
    auto parse = [](const NumberOption& n, const std::string& text) {
        std::vector<std::string> line = n.with;
        line.insert(line.end(), {n.name, text});
        hosted::Options options;
        return hosted::parseOptions(line, options);
    };
    for (const NumberOption& n : numbers) {
        std::string low = n.low;
        // Both limits belong to the range, and leading zeros change nothing: for --rate these are
        // 4000, 192000, 04000 and 00192000.
        std::vector<std::string> accepted = {low, n.high, "0" + low, "00" + std::string(n.high)};
        // Spaces, signs, other bases, exponents, not-a-number, infinity, a lone point, a comma,
        // a digit of another script, a number past any range.
        std::vector<std::string> refused = {
            "", " " + low, low + " ", "+" + low, "-" + low, low + ".", "1" + std::string(400, '0')};
        // Several of these would be in range if they were read as numbers: 0x10 is 16 and 1e2 is
        // 100, both fine for --level, so it is the form that gets them refused. The long number
        // above is 1e400, more than a double can hold (about 1.8e308).
        for (const char* form : {"0x10", "0x1p9", "1e2", "1E2", "nan", "NaN", "inf", "-infinity",
                                 ".5", "1.", "1,5", "12abc", "\xd9\xa1"}) {
            refused.push_back(form);
        }
        // The remaining spellings depend on the option. 255.0 is a whole number within the range
        // of --level and still refused, as that option takes no fraction; 20000.0 is fine for
        // --tone.
        refused.insert(refused.end(), n.outside.begin(), n.outside.end());
        (n.fraction ? accepted : refused).push_back("27.5");
        (n.fraction ? accepted : refused).push_back(std::string(n.high) + ".0");
        for (const std::string& text : accepted) {
            EXPECT_EQ(parse(n, text), "") << n.name << " \"" << text << '"';
        }
        for (const std::string& text : refused) {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the complaint begins with the option's name and "wants".
            EXPECT_EQ(parse(n, text).rfind(std::string(n.name) + " wants ", 0), 0u)
                << n.name << " \"" << text << "\": " << parse(n, text);
            // The complaint quotes the text exactly as given, spaces and signs included.
            EXPECT_NE(parse(n, text).find('"' + text + '"'), std::string::npos) << n.name;
        }
    }
    hosted::Options options;
    ASSERT_EQ(hosted::parseOptions({"--tone", "27.5", "--rate", "0192000"}, options), "");
    // Exact comparison works here, as 27.5 has an exact binary form.
    EXPECT_EQ(options.toneHertz, 27.5);
    // The leading zero does not make the number octal.
    EXPECT_EQ(options.rate, 192000);
}

TEST(CommandLine, TakesWhatDoesSomething) {
    // The counterpart of the refused lines: 1999.99 is just below the 2000 that --rate 4000
    // allows. Each line needs at least two words, since the failure message prints the first two.
    for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
             {"--rate", "4000", "--tone", "1999.99"}, // below half the rate, in either order
             {"--tone", "20000"},                     // and below half the default rate
             {"--list-devices", "--help"},            // --help answers before anything
             {"--measure", "--csv", "a.csv"}}) {      // the figures are printed
        hosted::Options options;
        EXPECT_EQ(hosted::parseOptions(line, options), "") << line[0] << " " << line[1];
    }
}

TEST(CommandLine, TakesValuesInEitherForm) {
    hosted::Options options;
    // Mixes both forms in one line: the value after an equals sign and the value as the next word.
    EXPECT_EQ(
        hosted::parseOptions({"--input=a.wav", "--snapshot", "s.png", "--sweeps", "4"}, options),
        "");
    // No option names the source directly; giving --input selects it.
    EXPECT_EQ(options.source, hosted::Source::File);
    EXPECT_EQ(options.inputPath, "a.wav");
    EXPECT_EQ(options.snapshotPath, "s.png");
    EXPECT_EQ(options.sweeps, 4u);
}

} // namespace
