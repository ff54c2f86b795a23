// The program without a window: snapshots of known signals, the start without a capture
// device, and the inputs it refuses.
#include <filesystem>
#include <functional>
#include <ostream>

#include "hosted_test.h"

namespace hostedtest {
namespace {

// Where the trace of a sine of this amplitude (a fraction of full scale) turns: the 8-bit
// sample is the top byte of the signal, 80h its zero.
int expectedTop(double amplitude) {
    return 172 + 128 - int(std::lround(amplitude * 128));
}
int expectedBottom(double amplitude) {
    return 172 + 128 + int(std::lround(amplitude * 128)) - 1;
}

// What every snapshot of a sine must show: its period in columns, as the virtual time per
// sample says, and its swing, all inside the trace's band.
void expectSine(const std::string& png, const std::string& out, double hertz, double amplitude) {
    std::optional<pc::Screenshot> shot = pc::readPng(png);
    ASSERT_TRUE(shot) << png << " is missing or not a palette PNG";
    double interval = sampleIntervalMicroseconds(out);
    // A direct-mode conversion takes a card tens of microseconds; the loop cannot go faster.
    EXPECT_GE(interval, 20) << out;
    EXPECT_LE(interval, 100) << out;

    Trace trace = readTrace(*shot);
    EXPECT_FALSE(trace.outsideBand);
    EXPECT_NEAR(trace.top, expectedTop(amplitude), 2);
    EXPECT_NEAR(trace.bottom, expectedBottom(amplitude), 2);
    std::optional<double> period = periodInColumns(trace);
    ASSERT_TRUE(period) << "the trace never crosses the axis";
    EXPECT_NEAR(*period, 1e6 / (hertz * interval), 1.0);
}

struct WaveCase {
    const char* name;
    WaveSpec wave;
};

void PrintTo(const WaveCase& c, std::ostream* os) {
    *os << c.name;
}

class SnapshotOfWaveFile : public ::testing::TestWithParam<WaveCase> {};

TEST_P(SnapshotOfWaveFile, ShowsTheSineAtItsFrequencyAndSwing) {
    const WaveSpec& w = GetParam().wave;
    std::string folder = testFolder();
    writeBytes(folder + "/sine.wav", sineWave(w));

    Finished run =
        runScope({"--input", "sine.wav", "--snapshot", "shot.png", "--sweeps", "2"}, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    expectSine(folder + "/shot.png", run.out, w.hertz, w.amplitude);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SnapshotOfWaveFile,
    ::testing::Values(WaveCase{"Mono16Bit44k440Hz", {44100, 16, 1, 440, 0.5, 1}},
                      WaveCase{"Stereo8Bit22k1kHz", {22050, 8, 2, 1000, 0.9, 0.5}},
                      WaveCase{"Mono24Bit48k150Hz", {48000, 24, 1, 150, 0.98, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

struct StartCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    double hertz;
    bool saysSo; // one line on standard error names the tone put in the device's place
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class StartsWithATone : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartsWithATone, WhenNoCaptureDeviceCanBeHad) {
    const StartCase& c = GetParam();
    std::string folder = testFolder();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--snapshot", "shot.png"});

    Finished run = runScope(args, folder, c.env);
    ASSERT_EQ(run.code, 0) << run.err;
    if (c.saysSo) {
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("440 Hz tone"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
    expectSine(folder + "/shot.png", run.out, c.hertz, 100.0 / 128);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, StartsWithATone,
    ::testing::Values(StartCase{"DummyAudioDriver", {}, {}, 440, true},
                      StartCase{
                          "NoAudioAtAll", {}, {{"SDL_AUDIODRIVER", "no-such-driver"}}, 440, true},
                      StartCase{"ToneAsked", {"--tone", "1000"}, {}, 1000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Capture, ShowsWhatTheDefaultDeviceHearsAtItsFrequency) {
    // SDL's disk driver plays a file of raw samples as its capture device, in real time.
    std::string folder = testFolder();
    std::vector<uint8_t> raw(44100 * 5);
    for (size_t i = 0; i < raw.size(); ++i) {
        raw[i] = uint8_t(std::lround(128 + 90 * std::sin(2 * M_PI * 700 * double(i) / 44100)));
    }
    writeBytes(folder + "/heard.raw", raw);

    Finished run = runScope({"--snapshot", "shot.png", "--sweeps", "10"}, folder,
                            {{"SDL_AUDIODRIVER", "disk"},
                             {"SDL_DISKAUDIOFILEIN", folder + "/heard.raw"},
                             {"SDL_DISKAUDIOFILE", "/dev/null"}});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err.find("tone"), std::string::npos) << run.err;
    expectSine(folder + "/shot.png", run.out, 700, 90.0 / 128);
}

TEST(Headless, EndsOnSigterm) {
    // Nothing looks at SDL's quit event without a window, so the signal must keep its effect.
    std::string folder = testFolder();
    Launch launch;
    launch.args = {program, "--bench", "1000000", "--fast"};
    launch.env = {{"SDL_AUDIODRIVER", "dummy"}};
    launch.folder = folder;
    Process scope;
    std::string error;
    ASSERT_TRUE(scope.start(launch, error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    scope.signal(SIGTERM);
    EXPECT_EQ(scope.wait(std::chrono::seconds(10)), -SIGTERM);
}

struct RefusalCase {
    const char* name;
    std::function<void(const std::string& folder)> prepare;
    std::vector<std::string> args;
    const char* reason; // found in the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusesInput : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesInput, WithAMessageAndNothingWritten) {
    const RefusalCase& c = GetParam();
    std::string folder = testFolder();
    c.prepare(folder);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--snapshot", "shot.png"});

    Finished run = runScope(args, folder);
    ASSERT_TRUE(run.code) << "it had to be killed";
    EXPECT_GT(*run.code, 0);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/shot.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesInput,
    ::testing::Values(RefusalCase{"NotPcm",
                                  [](const std::string& f) {
                                      WaveSpec adpcm;
                                      adpcm.bits = 4;
                                      writeBytes(f + "/in.wav", sineWave(adpcm, 2));
                                  },
                                  {"--input", "in.wav"},
                                  "not PCM"},
                      RefusalCase{"Truncated",
                                  [](const std::string& f) {
                                      std::vector<uint8_t> whole = sineWave(WaveSpec{});
                                      whole.resize(whole.size() / 2);
                                      writeBytes(f + "/in.wav", whole);
                                  },
                                  {"--input", "in.wav"},
                                  "in.wav is truncated"},
                      RefusalCase{"Missing",
                                  [](const std::string&) {},
                                  {"--input", "in.wav"},
                                  "cannot open in.wav"},
                      RefusalCase{"NotAWaveFile",
                                  [](const std::string& f) {
                                      writeBytes(f + "/in.wav", {'h', 'i', '\n'});
                                  },
                                  {"--input", "in.wav"},
                                  "not a WAV file"},
                      RefusalCase{"UnknownCaptureDevice",
                                  [](const std::string&) {},
                                  {"--device", "no such microphone"},
                                  "no capture device"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hostedtest
