// A picture that stands still, the sweep's figures and its files, from the command line.
#include <sys/stat.h>

#include <regex>
#include <sstream>

#include "hosted/audio/audio_file.h"
#include "hosted/audio/between_frames.h"
#include "hosted/options.h"
#include "hosted_test.h"
#include "png_file.h"

namespace hostedtest {
namespace {

// One line of the CSV. The column number is not kept, as readCsv accepts a line only when its
// number equals its place in the vector, so rows[x] is column x.
struct Row {
    int value;
    double microseconds;
};

// The rows of a sweep's CSV file; empty when the header is not the one expected.
std::vector<Row> readCsv(const std::string& path) {
    // An empty result stands for a wrong header and for a bad line alike, and the good rows before
    // a bad line are dropped with it. A file that simply ends early gives the rows it has. Callers
    // therefore check for 800 rows before they index.
    std::istringstream in(readFile(path));
    std::string line;
    std::vector<Row> rows;
    if (!std::getline(in, line) || line != "column,value,microseconds") return rows;
    for (int column = 0; std::getline(in, line); ++column) {
        int c = -1, v = -1;
        double us = -1;
        // The number must count up from 0 without a gap: a third line that begins with 3 instead
        // of 2 empties the result, so a lost or doubled column cannot shift the rest unnoticed.
        if (std::sscanf(line.c_str(), "%d,%d,%lf", &c, &v, &us) != 3 || c != column) return {};
        rows.push_back({v, us});
    }
    return rows;
}

// "the sweep: 440.1 Hz, 200 p-p, mean 130.0, locked" in what the program printed.
struct Printed {
    double hertz = 0; // 0 for "-"
    int peakToPeak = -1;
    double mean = -1;
    // "locked", "auto", or empty when the line ends after the mean.
    std::string state;
};

// Takes the first line that carries all three figures. A bare "the sweep: auto", as a run without
// --measure prints it, does not match and gives nullopt, so a test of that line has to search the
// output itself.
std::optional<Printed> printedSweep(const std::string& out) {
    std::smatch m;
    if (!std::regex_search(
            out, m,
            std::regex(
                "the sweep: ([0-9.]+|-) Hz, ([0-9]+) p-p, mean ([0-9.]+)(, (locked|auto))?\n"))) {
        return std::nullopt;
    }
    Printed p;
    p.hertz = m[1] == "-" ? 0 : std::stod(m[1]);
    p.peakToPeak = std::stoi(m[2]);
    p.mean = std::stod(m[3]);
    // Group 4 is ", locked" with its comma and group 5 the word alone. When the optional part is
    // missing, group 5 is unmatched and converts to an empty string.
    p.state = m[5];
    return p;
}

struct PhaseCase {
    const char* name;
    std::vector<std::string> input;
    std::optional<WaveSpec> file; // written as in.wav
    bool trigger;
    // Where two sweeps' samples came at the same moments, how far they may differ: nothing for
    // the tone, for a file whose crossings all fall at one place between its frames, and for a
    // float file whose crossings fall at other places; a 16-bit file's frames were rounded to
    // a 256th of a step, so that the same moment heard between other frames may be that much
    // off and so, where it lies that near a step's edge, convert a step apart.
    int sameTimeApart = 0;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of PhaseCase.
// Failures then show the case's name in place of the bytes of the struct.
void PrintTo(const PhaseCase& c, std::ostream* os) {
    *os << c.name;
}

class SweepsPhase : public ::testing::TestWithParam<PhaseCase> {};

// The loop's own timing differs by a few microseconds from sweep to sweep where it waits for a
// retrace; each sample is taken at its conversion's moment, so a few microseconds move it by
// no more than the signal moves in them, and sweeps agree where their samples came at the
// same moments.
TEST_P(SweepsPhase, AfterThreeToSixSweeps) {
    const PhaseCase& c = GetParam();
    std::string folder = testFolder();
    if (c.file) writeBytes(folder + "/in.wav", sineWave(*c.file));
    std::vector<std::vector<Row>> sweeps;
    std::vector<pc::Screenshot> shots;
    for (const char* n : {"3", "4", "5", "6"}) {
        std::vector<std::string> args = c.input;
        if (c.trigger) args.insert(args.end(), {"--trigger", "rising"});
        args.insert(args.end(), {"--sweeps", n, "--snapshot", std::string(n) + ".png", "--csv",
                                 std::string(n) + ".csv"});
        Finished run = runScope(args, folder);
        ASSERT_EQ(run.code, 0) << run.err;
        sweeps.push_back(readCsv(folder + "/" + n + ".csv"));
        ASSERT_EQ(sweeps.back().size(), 800u) << n;
        if (c.trigger) {
            EXPECT_EQ(sweeps.back()[0].value, 128) << n; // on the level, to the step
        }
        std::optional<pc::Screenshot> shot = png::read(folder + "/" + n + ".png");
        ASSERT_TRUE(shot);
        shots.push_back(*shot);
    }
    int sameTime = 0, sameValue = 0, firstApart = 800, mostApart = 0, mostApartSameTime = 0;
    for (size_t a = 0; a < sweeps.size(); ++a) {
        for (size_t b = a + 1; b < sweeps.size(); ++b) {
            for (int x = 0; x < 800; ++x) {
                int apart = std::abs(sweeps[a][x].value - sweeps[b][x].value);
                mostApart = std::max(mostApart, apart);
                if (sweeps[a][x].microseconds != sweeps[b][x].microseconds) {
                    if (a == 0 && b == 1) firstApart = std::min(firstApart, x);
                    continue;
                }
                ++sameTime;
                sameValue += apart == 0;
                mostApartSameTime = std::max(mostApartSameTime, apart);
            }
        }
    }
    ASSERT_GT(sameTime, 6 * 150);
    // And the pictures, pixel for pixel, as far as the samples came alike.
    int pixelsApart = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x + 1 < firstApart; ++x) {
            pixelsApart +=
                shots[0].at(uint16_t(x), uint16_t(y)) != shots[1].at(uint16_t(x), uint16_t(y));
        }
    }
    if (c.trigger) {
        EXPECT_LE(mostApart, 3);
        EXPECT_LE(mostApartSameTime, c.sameTimeApart)
            << sameTime - sameValue << " of " << sameTime << " columns at the same moments differ";
        if (c.sameTimeApart == 0) {
            EXPECT_EQ(pixelsApart, 0);
        }
    } else {
        EXPECT_LT(sameValue, sameTime / 2);
        EXPECT_GT(pixelsApart, 100);
    }
}

// Amplitude is a share of full scale: the cases below expect 128 steps peak to peak from 0.5 and
// 255 from 1.0. Fields not set here stay as WaveSpec leaves them.
WaveSpec sine(int rate, double hertz, double amplitude) {
    WaveSpec w;
    w.rate = rate;
    w.hertz = hertz;
    w.amplitude = amplitude;
    return w;
}

WaveSpec floats(int rate, double hertz, double amplitude) {
    WaveSpec w = sine(rate, hertz, amplitude);
    w.bits = 32;
    w.floats = true;
    return w;
}

// 1234 Hz, as a free-running 440 Hz stands still by itself here: a sweep and its redraw take
// three 60 Hz frames, 22 of its periods. 440 Hz at 44 kHz and 1250 Hz at 50 kHz have a whole
// number of frames a period, as a generator's recording would; 1 kHz at 44.1 kHz has not.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SweepsPhase,
    ::testing::Values(
        PhaseCase{"Tone440", {"--tone", "440"}, {}, true},
        PhaseCase{"Tone1234", {"--tone", "1234"}, {}, true},
        PhaseCase{"Tone1234Free", {"--tone", "1234"}, {}, false},
        PhaseCase{"File440", {"--input", "in.wav"}, sine(44000, 440, 0.5), true},
        PhaseCase{"File1250", {"--input", "in.wav"}, sine(50000, 1250, 0.7), true},
        PhaseCase{"File1000", {"--input", "in.wav"}, sine(44100, 1000, 0.7), true, 1},
        PhaseCase{"File1000Float", {"--input", "in.wav"}, floats(44100, 1000, 0.7), true},
        PhaseCase{"File1250Free", {"--input", "in.wav"}, sine(50000, 1250, 0.7), false}),
    [](const auto& info) { return std::string(info.param.name); });

// level and rising repeat what args asks for. The test does not read them out of args, so a change
// to one has to be made in the other.
struct LevelCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<WaveSpec> file;
    int level;
    bool rising;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class TriggerLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(TriggerLevel, TheFirstColumnIsOnTheLevelGoingItsWay) {
    const LevelCase& c = GetParam();
    std::string folder = testFolder();
    if (c.file) writeBytes(folder + "/in.wav", sineWave(*c.file));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--sweeps", "3", "--csv", "sweep.csv", "--measure"});
    Finished run = runScope(args, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<Row> rows = readCsv(folder + "/sweep.csv");
    ASSERT_EQ(rows.size(), 800u);
    EXPECT_EQ(rows[0].value, c.level);
    if (c.rising) {
        EXPECT_GT(rows[1].value, rows[0].value);
    } else {
        EXPECT_LT(rows[1].value, rows[0].value);
    }
    std::optional<Printed> p = printedSweep(run.out);
    ASSERT_TRUE(p) << run.out;
    EXPECT_EQ(p->state, "locked");
}

// A file is moved to the place between two frames where the card's value first converts to the
// level, so 1 kHz at 44.1 kHz starts on it too, though it moves 9 steps a frame.
INSTANTIATE_TEST_SUITE_P(
    Inputs, TriggerLevel,
    ::testing::Values(LevelCase{"ToneRising",
                                {"--tone", "440", "--trigger", "rising", "--level", "128"},
                                {},
                                128,
                                true},
                      LevelCase{"ToneFalling",
                                {"--tone", "440", "--trigger", "falling", "--level", "180"},
                                {},
                                180,
                                false},
                      LevelCase{"FileRising",
                                {"--input", "in.wav", "--trigger", "rising", "--level", "128"},
                                sine(44100, 1000, 0.7),
                                128,
                                true},
                      LevelCase{"FileFalling",
                                {"--input", "in.wav", "--trigger", "falling", "--level", "100"},
                                sine(44100, 1000, 0.7),
                                100,
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// A level out of reach must not hang the program or leave the sweep unfinished: it exits with 0,
// says "auto" and still writes all 800 columns.
TEST(TriggerLevel, StartsAnywayWithoutACrossing) {
    // The tone swings 100 steps about 128: it never comes near 250.
    std::string folder = testFolder();
    Finished run = runScope(
        {"--tone", "440", "--trigger", "rising", "--level", "250", "--csv", "s.csv"}, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    // Looked for as plain text: without --measure the line has no figures, and printedSweep would
    // not match it.
    EXPECT_NE(run.out.find("the sweep: auto\n"), std::string::npos) << run.out;
    EXPECT_EQ(readCsv(folder + "/s.csv").size(), 800u);
}

TEST(TriggerLevel, WithoutACrossingTheSoundGoesOnAtItsOwnPace) {
    // 5 Hz at 1 kHz, 64 steps either way: no rising crossing of 250, and a frame a millisecond,
    // so that a sound moved on by as little as a frame a sweep reads otherwise.
    std::string folder = testFolder();
    WaveSpec slow = sine(1000, 5, 0.5);
    slow.seconds = 2;
    writeBytes(folder + "/in.wav", sineWave(slow));
    std::vector<std::vector<Row>> sweeps;
    for (bool trigger : {false, true}) {
        std::vector<std::string> args{"--input", "in.wav", "--sweeps", "6", "--csv", "s.csv"};
        if (trigger) args.insert(args.end(), {"--trigger", "rising", "--level", "250"});
        Finished run = runScope(args, folder);
        ASSERT_EQ(run.code, 0) << run.err;
        if (trigger) {
            EXPECT_NE(run.out.find("the sweep: auto\n"), std::string::npos) << run.out;
        }
        sweeps.push_back(readCsv(folder + "/s.csv"));
        ASSERT_EQ(sweeps.back().size(), 800u);
    }
    for (int x = 0; x < 800; x += 10) EXPECT_EQ(sweeps[1][x].value, sweeps[0][x].value) << x;
}

TEST(TriggerLevel, CapturedSoundDropsWhatComesBeforeTheCrossing) {
    // SDL's disk driver plays a file of raw samples as the capture device, in real time: 441 Hz,
    // a whole 100 samples a period at 44.1 kHz.
    std::string folder = testFolder();
    // One byte a sample, so this is eight seconds of sound.
    std::vector<uint8_t> raw(44100 * 8);
    for (size_t i = 0; i < raw.size(); ++i) {
        // Taking i % 100 makes each period the same bytes as the last, with no rounding that
        // drifts. Sample 0 is 128, sample 25 the top at 218 and sample 75 the bottom at 38.
        raw[i] = uint8_t(std::lround(128 + 90 * std::sin(2 * M_PI * double(i % 100) / 100)));
    }
    writeBytes(folder + "/heard.raw", raw);
    // The first file is what the driver hands out as captured sound. The second is where it would
    // write played sound, sent to /dev/null so that a run leaves no recording behind.
    std::map<std::string, std::string> disk{{"SDL_AUDIODRIVER", "disk"},
                                            {"SDL_DISKAUDIOFILEIN", folder + "/heard.raw"},
                                            {"SDL_DISKAUDIOFILE", "/dev/null"}};
    std::vector<std::vector<Row>> sweeps;
    for (const char* n : {"20", "21"}) {
        // Neither --tone nor --input is given, so the program listens to the capture device. No
        // --level is given either, and the checks below expect 128.
        Finished run = runScope(
            {"--trigger", "rising", "--sweeps", n, "--csv", std::string(n) + ".csv", "--measure"},
            folder, disk);
        ASSERT_EQ(run.code, 0) << run.err;
        std::optional<Printed> p = printedSweep(run.out);
        ASSERT_TRUE(p) << run.out;
        EXPECT_EQ(p->state, "locked");
        // One percent of 441 Hz.
        EXPECT_NEAR(p->hertz, 441, 4.41);
        sweeps.push_back(readCsv(folder + "/" + n + ".csv"));
        ASSERT_EQ(sweeps.back().size(), 800u);
        // Around the crossing the samples run 122, 128, 134, as the sine climbs 90 * 2 * pi / 100,
        // about 5.7 steps, from one to the next. A first column from 128 to 133 is thus the very
        // sample that reaches the level: one earlier or one later falls outside.
        EXPECT_GE(sweeps.back()[0].value, 128);
        EXPECT_LT(sweeps.back()[0].value, 128 + 6);
    }
    int sameTime = 0, sameValue = 0;
    for (int x = 0; x < 800; ++x) {
        // As in SweepsPhase, columns whose conversions came at different moments say nothing about
        // the phase and are passed over.
        if (sweeps[0][x].microseconds != sweeps[1][x].microseconds) continue;
        ++sameTime;
        sameValue += sweeps[0][x].value == sweeps[1][x].value;
    }
    EXPECT_GT(sameTime, 150);
    EXPECT_EQ(sameValue, sameTime);
}

// A source and the figures its sweep should have, run with no trigger.
struct FigureCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<WaveSpec> file;
    double hertz;
    int peakToPeak;
};

void PrintTo(const FigureCase& c, std::ostream* os) {
    *os << c.name;
}

class Figures : public ::testing::TestWithParam<FigureCase> {};

TEST_P(Figures, FrequencyWithinOnePercentAndPeakToPeak) {
    const FigureCase& c = GetParam();
    std::string folder = testFolder();
    if (c.file) writeBytes(folder + "/in.wav", sineWave(*c.file));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--snapshot", "s.png", "--sweeps", "2", "--measure"});
    Finished run = runScope(args, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    std::optional<Printed> p = printedSweep(run.out);
    ASSERT_TRUE(p) << run.out;
    // The room grows with the frequency: 4.4 Hz at 440 Hz, 10 Hz at 1 kHz.
    EXPECT_NEAR(p->hertz, c.hertz, c.hertz / 100);
    EXPECT_NEAR(p->peakToPeak, c.peakToPeak, 2);
    // A sweep is 800 columns of 44 us, 35.2 ms, which holds about 15.5 periods of 440 Hz. The odd
    // half period pulls a mean over the whole sweep a little off the centre, hence the room of 8
    // steps.
    EXPECT_NEAR(p->mean, 128, 8);
    // With no trigger asked for, the line must end after the mean.
    EXPECT_EQ(p->state, "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Figures,
    ::testing::Values(
        FigureCase{"Tone440", {"--tone", "440"}, {}, 440, 200},
        FigureCase{"File1kHz", {"--input", "in.wav"}, sine(44100, 1000, 0.5), 1000, 128},
        FigureCase{"FullScale", {"--input", "in.wav"}, sine(48000, 700, 1.0), 700, 255}),
    [](const auto& info) { return std::string(info.param.name); });

// At 20 Hz a period lasts 50 ms, longer than the 35.2 ms of a sweep, so there is no frequency to
// tell. The program prints "-", which printedSweep turns into 0.
TEST(Figures, ADashBelowTwoPeriods) {
    std::string folder = testFolder();
    Finished run = runScope({"--tone", "20", "--csv", "s.csv", "--measure"}, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    std::optional<Printed> p = printedSweep(run.out);
    ASSERT_TRUE(p) << run.out;
    EXPECT_EQ(p->hertz, 0);
}

TEST(SweepFiles, CsvPutsTheTraceOnTheSnapshotsRowsAndTheWavPlaysItBack) {
    std::string folder = testFolder();
    Finished run = runScope({"--tone", "1234", "--snapshot", "s.png", "--sweeps", "3", "--csv",
                             "s.csv", "--wav", "s.wav"},
                            folder);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<Row> rows = readCsv(folder + "/s.csv");
    ASSERT_EQ(rows.size(), 800u);
    std::optional<pc::Screenshot> shot = png::read(folder + "/s.png");
    ASSERT_TRUE(shot);
    // Each column's row holds the trace (or the axis over it), and the column's trace reaches
    // no further than the lines to its neighbours' rows.
    for (int x = 0; x < 800; ++x) {
        int row = rows[x].value + 172;
        uint8_t at = shot->at(uint16_t(x), uint16_t(row));
        EXPECT_TRUE(at == traceIndex || (row == axisRow && at == 15)) << "column " << x;
        int low = row, high = row;
        for (int n : {x - 1, x + 1}) {
            if (n < 0 || n >= 800) continue;
            low = std::min(low, rows[n].value + 172);
            high = std::max(high, rows[n].value + 172);
        }
        for (int y = 0; y < readoutTop; ++y) {
            if (shot->at(uint16_t(x), uint16_t(y)) != traceIndex) continue;
            EXPECT_GE(y, low) << "column " << x;
            EXPECT_LE(y, high) << "column " << x;
        }
    }

    // The WAV holds the same 800 values at the sweep's pace.
    std::string wav = readFile(folder + "/s.wav");
    ASSERT_EQ(wav.size(), 844u);
    uint32_t rate = uint32_t(uint8_t(wav[24]) | uint8_t(wav[25]) << 8 | uint8_t(wav[26]) << 16);
    EXPECT_EQ(rate, 22727u); // a sample every 44 us
    for (int x = 0; x < 800; ++x) ASSERT_EQ(uint8_t(wav[44 + x]), rows[x].value) << x;

    // Played back, the card hears those values again, one a conversion, each taken between two
    // frames where its moment falls, on the curve through the frames around (the start-up's
    // sample, and the retrace waits that make a few conversions late, decide where the sweep
    // begins in the loop and what it skips). The place of column x is start + phase + t(x) *
    // rate, for one start and one phase.
    Finished replay = runScope({"--input", "s.wav", "--sweeps", "2", "--csv", "r.csv"}, folder);
    ASSERT_EQ(replay.code, 0) << replay.err;
    std::vector<Row> heard = readCsv(folder + "/r.csv");
    ASSERT_EQ(heard.size(), 800u);
    auto steps = [&](int64_t frame) { return float(rows[size_t(frame % 800)].value - 128); };
    bool found = false;
    int consecutive = 0;
    for (int hundredths = 0; hundredths < 100 && !found; ++hundredths) {
        double phase = hundredths / 100.0;
        for (int start = 0; start < 800 && !found; ++start) {
            int x = 0;
            for (; x < 800; ++x) {
                double place = start + phase + heard[x].microseconds * rate / 1e6;
                auto frame = int64_t(std::floor(place));
                float around[6];
                for (int i = 0; i < 6; ++i) around[i] = steps(frame + 800 + i - 2);
                auto at = uint64_t(std::lround((place - double(frame)) * audio::placeOne));
                int between = audio::quantise8(audio::betweenFrames(around, at));
                // A hundredth of a frame is a third of a step where the tone is steepest.
                if (std::abs(between - heard[x].value) > 1) break;
            }
            found = x == 800;
            if (found) {
                for (int y = 1; y < 800; ++y) {
                    consecutive += std::floor(phase + heard[y].microseconds * rate / 1e6) -
                                       std::floor(phase + heard[y - 1].microseconds * rate / 1e6) ==
                                   1;
                }
            }
        }
    }
    EXPECT_TRUE(found) << "the replay heard values the sweep does not have in that order";
    EXPECT_GE(consecutive, 795) << "one value a conversion, but for a few";
}

struct RefusedCase {
    const char* name;
    std::function<void(const std::string&)> make; // puts something at "out"
    // The text expected right after "cannot write out: ".
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusesOutput : public ::testing::TestWithParam<RefusedCase> {};

// Nothing reads the FIFO, so a program that simply opened it for writing would wait there for a
// reader. The kind of file has to be found out before it is opened.
TEST_P(RefusesOutput, AtOnceAndLeavesItAlone) {
    const RefusedCase& c = GetParam();
    std::string folder = testFolder();
    c.make(folder + "/out");
    struct stat before {};
    // lstat looks at the link itself. stat would follow it, describe the target instead, and fail
    // for the dangling one.
    ASSERT_EQ(lstat((folder + "/out").c_str(), &before), 0);
    for (const char* option : {"--csv", "--wav"}) {
        Finished run = runScope({"--tone", "440", option, "out"}, folder);
        // The exit code is optional, so it has to be there before it is read below.
        ASSERT_TRUE(run.code);
        EXPECT_EQ(*run.code, 1) << run.err;
        EXPECT_NE(run.err.find(std::string("cannot write out: ") + c.reason), std::string::npos)
            << run.err;
        // One newline: the refusal is a single line, with no further errors after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        struct stat after {};
        ASSERT_EQ(lstat((folder + "/out").c_str(), &after), 0);
        // The mode also holds the kind of file. The inode number shows a replacement that a new
        // file of the same name, kind and size would hide.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
    }
    // Nothing else is left in the folder: no temporary.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        // rfind with position 0 can match at the very start alone, so this counts the names that
        // begin with ".part-". The ".target" file beside the link is not counted.
        entries += e.path().filename().string().rfind(".part-", 0) == 0;
    }
    EXPECT_EQ(entries, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusesOutput,
    ::testing::Values(
        RefusedCase{"Directory", [](const std::string& p) { std::filesystem::create_directory(p); },
                    "a directory, not a regular file; left as it is"},
        RefusedCase{"Fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
                    "a FIFO, not a regular file; left as it is"},
        RefusedCase{"Symlink",
                    [](const std::string& p) {
                        // A regular file behind the link: a check that followed links would find
                        // nothing to refuse.
                        writeBytes(p + ".target", {'k', 'e', 'e', 'p'});
                        std::filesystem::create_symlink(p + ".target", p);
                    },
                    "a symbolic link, not a regular file; left as it is"},
        RefusedCase{
            "DanglingSymlink",
            [](const std::string& p) { std::filesystem::create_symlink(p + ".nowhere", p); },
            "a symbolic link, not a regular file; left as it is"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SweepFiles, ReplacesARegularFile) {
    std::string folder = testFolder();
    writeBytes(folder + "/s.csv", {'o', 'l', 'd'});
    Finished run = runScope({"--tone", "440", "--csv", "s.csv"}, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    // Also shows that the old bytes are gone: "old" left in front would spoil the header line, and
    // readCsv would return nothing.
    EXPECT_EQ(readCsv(folder + "/s.csv").size(), 800u);
}

struct OptionCase {
    std::vector<std::string> args;
    const char* error; // empty: accepted
};

TEST(TriggerOptions, AreCheckedTogether) {
    for (const OptionCase& c : std::vector<OptionCase>{
             {{"--trigger", "rising"}, ""},
             {{"--trigger", "falling", "--level", "0"}, ""},
             {{"--trigger", "rising", "--level", "255", "--measure"}, ""},
             {{"--csv", "a.csv", "--sweeps", "5"}, ""},
             {{"--wav", "a.wav", "--snapshot", "a.png"}, ""},
             {{"--trigger", "up"}, "--trigger wants rising or falling, not \"up\""},
             {{"--trigger"}, "--trigger needs a value (see --help)"},
             {{"--trigger", "rising", "--level", "256"},
              "--level wants a sample value from 0 to 255, not \"256\""},
             {{"--level", "100"}, "--level goes with --trigger"},
             {{"--measure=1"}, "--measure takes no value"},
             {{"--csv", ""}, "--csv needs a file name"},
             {{"--csv", "a.csv", "--bench", "5"}, "--bench and --csv or --wav do not go together"},
             {{"--wav", "a.wav", "--steady"},
              "--steady is for the window, --csv and --wav are not"},
         }) {
        hosted::Options options;
        EXPECT_EQ(hosted::parseOptions(c.args, options), c.error) << c.args[0];
    }
    hosted::Options options;
    ASSERT_EQ(hosted::parseOptions({"--trigger=falling", "--level=40"}, options), "");
    EXPECT_EQ(options.trigger.slope, live::Slope::Falling);
    EXPECT_EQ(options.trigger.level, 40);
    hosted::Options plain;
    ASSERT_EQ(hosted::parseOptions({}, plain), "");
    EXPECT_FALSE(plain.trigger.on());
    EXPECT_FALSE(plain.measure);
}

} // namespace
} // namespace hostedtest
