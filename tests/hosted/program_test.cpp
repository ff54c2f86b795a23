// The program without a window: snapshots of known signals, the start without a capture
// device, and the inputs it refuses.
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "hosted_test.h"
#include "png_file.h"

namespace hostedtest {
namespace {

// Where the trace of a sine of this amplitude (a fraction of full scale) turns: the 8-bit
// sample is the top byte of the signal, 80h its zero.
int expectedTop(double amplitude) {
    // Rows grow downwards, so the positive peak is taken off the middle at 300: an amplitude of
    // 0.5 gives 300 - 64 = 236.
    return 172 + 128 - int(std::lround(amplitude * 128));
}
int expectedBottom(double amplitude) {
    // The 1 taken off is there because a byte reaches 128 steps below 80h but only 127 above: at
    // full scale the trace runs from row 172 to row 427, which is 256 rows, one for each sample
    // value. An amplitude of 0.5 ends at 300 + 64 - 1 = 363.
    return 172 + 128 + int(std::lround(amplitude * 128)) - 1;
}

// What every snapshot of a sine must show: its period in columns, as the virtual time per
// sample says, and its swing, all inside the trace's band.
void expectSine(const std::string& png, const std::string& out, double hertz, double amplitude) {
    // A fatal assertion in this helper ends the helper only. The calling test goes on, so callers
    // make it their last step or accept that later checks still run.
    std::optional<pc::Screenshot> shot = png::read(png);
    ASSERT_TRUE(shot) << png << " is missing or not a palette PNG";
    // The interval comes from what this run printed on standard output, not from a constant, so
    // the expected period below follows the speed the program itself reported.
    double interval = sampleIntervalMicroseconds(out);
    // A direct-mode conversion takes a card tens of microseconds; the loop cannot go faster.
    EXPECT_GE(interval, 20) << out;
    // At the upper limit a 1000 Hz sine still has 1e6 / (1000 * 100) = 10 columns to a period,
    // enough to find its crossings.
    EXPECT_LE(interval, 100) << out;

    Trace trace = readTrace(*shot);
    EXPECT_FALSE(trace.outsideBand);
    // Two rows of play on either side: the samples fall where the conversion loop puts them, and
    // the highest one need not land on the very peak of the sine.
    EXPECT_NEAR(trace.top, expectedTop(amplitude), 2);
    EXPECT_NEAR(trace.bottom, expectedBottom(amplitude), 2);
    // A trace that stays on one side of the axis has no period, hence the optional. It has to be
    // checked before it is dereferenced below.
    std::optional<double> period = periodInColumns(trace);
    ASSERT_TRUE(period) << "the trace never crosses the axis";
    // One sample fills one column, so the period in columns is the period in microseconds over the
    // interval. At 440 Hz and 25 microseconds a sample that is 1e6 / (440 * 25), about 90.9
    // columns, and the trace may be one column off.
    EXPECT_NEAR(*period, 1e6 / (hertz * interval), 1.0);
}

// What a snapshot shows when the card heard mid-scale all the while: the trace on the axis.
void expectOnTheAxis(const std::string& png, const char* why) {
    std::optional<pc::Screenshot> shot = png::read(png);
    ASSERT_TRUE(shot) << png << " is missing or not a palette PNG";
    Trace trace = readTrace(*shot);
    // The two bounds together hold the whole trace within three rows round the axis, so a single
    // stray sample further out fails the check.
    EXPECT_GE(trace.top, axisRow - 1) << why;
    EXPECT_LE(trace.bottom, axisRow + 1) << why;
}

// The name serves twice: as the last part of the test's name, which GoogleTest allows to hold only
// letters, digits and underscores and which must be unique in its suite, and as the text printed
// when the case fails.
struct WaveCase {
    const char* name;
    WaveSpec wave;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as the type. Without it a failing case would be shown as a dump of the struct's
// bytes.
void PrintTo(const WaveCase& c, std::ostream* os) {
    *os << c.name;
}

class SnapshotOfWaveFile : public ::testing::TestWithParam<WaveCase> {};

TEST_P(SnapshotOfWaveFile, ShowsTheSineAtItsFrequencyAndSwing) {
    const WaveSpec& w = GetParam().wave;
    std::string folder = testFolder();
    // The file is named without its folder on the command line below, as the program is started
    // with this folder as its working folder.
    writeBytes(folder + "/sine.wav", sineWave(w));

    Finished run =
        runScope({"--input", "sine.wav", "--snapshot", "shot.png", "--sweeps", "2"}, folder);
    // Fatal, because without a successful run there is no picture to read, and the program's own
    // message says more than a missing file would.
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

// Here `args` and `env` are what the case adds to the run, and `hertz` is the pitch the picture
// must show whatever the input turned out to be.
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
    // The snapshot is asked for in every case, since its picture is what tells which tone was
    // really heard.
    args.insert(args.end(), {"--snapshot", "shot.png"});

    Finished run = runScope(args, folder, c.env);
    ASSERT_EQ(run.code, 0) << run.err;
    if (c.saysSo) {
        // Counting line ends makes sure the notice is one line and that no library added another
        // to it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find("440 Hz tone"), std::string::npos) << run.err;
    } else {
        // A tone that was asked for is no substitute for anything, so nothing may be said about
        // it.
        EXPECT_EQ(run.err, "");
    }
    // The built-in tone swings 100 steps of 128, so its trace should run from row 300 - 100 = 200
    // to row 300 + 100 - 1 = 399.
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
    // Five seconds of sound at 44100 bytes a second, one unsigned byte to a sample.
    std::vector<uint8_t> raw(44100 * 5);
    for (size_t i = 0; i < raw.size(); ++i) {
        // A swing of 90 round 128 keeps the values between 38 and 218, so the conversion to a byte
        // cannot wrap round.
        raw[i] = uint8_t(std::lround(128 + 90 * std::sin(2 * M_PI * 700 * double(i) / 44100)));
    }
    writeBytes(folder + "/heard.raw", raw);

    // The disk driver would write played sound to a file as well. That side is sent to /dev/null,
    // so that the run leaves no such file behind.
    Finished run = runScope({"--snapshot", "shot.png", "--sweeps", "10"}, folder,
                            {{"SDL_AUDIODRIVER", "disk"},
                             {"SDL_DISKAUDIOFILEIN", folder + "/heard.raw"},
                             {"SDL_DISKAUDIOFILE", "/dev/null"}});
    ASSERT_EQ(run.code, 0) << run.err;
    // A device that could not be opened would bring the 440 Hz tone and a line that names it. The
    // missing word shows that the capture itself was used, and the 700 Hz checked next confirms
    // it.
    EXPECT_EQ(run.err.find("tone"), std::string::npos) << run.err;
    expectSine(folder + "/shot.png", run.out, 700, 90.0 / 128);
}

TEST(Headless, EndsOnSigterm) {
    // Nothing looks at SDL's quit event without a window, so the signal must keep its effect.
    std::string folder = testFolder();
    Launch launch;
    // So many sweeps that the program cannot be done before the signal comes: an end by itself
    // would say nothing about the signal.
    launch.args = {program, "--bench", "1000000", "--fast"};
    launch.env = {{"SDL_AUDIODRIVER", "dummy"}};
    launch.folder = folder;
    // Its destructor kills and reaps the child, so an assertion that leaves the test early leaves
    // no program running.
    Process scope;
    std::string error;
    ASSERT_TRUE(scope.start(launch, error)) << error;
    // Time for the program to get through its start. A signal sent at once could end it before it
    // had set up anything that might change the signal's effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    scope.signal(SIGTERM);
    // Process::wait gives the negated signal number for a program that died by a signal, here -15.
    // A program that caught the signal and returned normally would give 0 or more, and one that
    // ignored it would give nothing after ten seconds.
    EXPECT_EQ(scope.wait(std::chrono::seconds(10)), -SIGTERM);
}

// The threads of process `pid` other than its main one, each with whether it blocks SIGTERM,
// SIGINT and SIGHUP, from /proc.
std::map<int, bool> otherThreadsDeaf(pid_t pid) {
    std::map<int, bool> threads;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    // With an error code the iterator does not throw when the folder cannot be opened: if the
    // process is already gone, the loop has nothing to visit and the map stays empty.
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        int tid = std::stoi(task.path().filename().string());
        // On Linux the main thread's id equals the process id. It is left out because it is the
        // one thread that must not block these signals.
        if (tid == pid) continue;
        std::istringstream status(readFile(task.path().string() + "/status"));
        std::optional<uint64_t> blocked;
        for (std::string line; std::getline(status, line);) {
            // The line reads "SigBlk:", a tab and a mask in hexadecimal. Seven characters are cut
            // off, and stoull skips the tab itself.
            if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
        }
        if (!blocked) continue; // it ended meanwhile
        // Signal n stands at bit n - 1 of the mask. SIGTERM (15), SIGINT (2) and SIGHUP (1) give
        // 4000h, 2h and 1h, together 4003h.
        uint64_t ending = 1ull << (SIGTERM - 1) | 1ull << (SIGINT - 1) | 1ull << (SIGHUP - 1);
        // A thread counts as deaf only when it blocks all three: with a mask of 4001h it could
        // still take SIGINT, and 4001h & 4003h is not 4003h.
        threads[tid] = (*blocked & ending) == ending;
    }
    return threads;
}

// A signal sent to the process goes to a thread that does not block it: only the main one may
// take those that end the program, so that their handler runs there and nothing else runs on.
// The decoder's thread is the program's own; SDL's audio thread of a capture is SDL's.
TEST(Headless, OnlyTheMainThreadTakesTheEndingSignals) {
    std::string folder = testFolder();
    writeBytes(folder + "/in.wav", sineWave(WaveSpec{}));
    // Eight seconds of 80h, the middle of an unsigned byte: a silent capture, long enough to
    // outlast the test's waiting.
    writeBytes(folder + "/heard.raw", std::vector<uint8_t>(44100 * 8, 0x80));
    // The first round plays a file, which brings the decoder's thread. The second names no input,
    // so the program captures from the disk driver, which brings SDL's thread.
    for (const auto& input : std::vector<std::vector<std::string>>{{"--input", "in.wav"}, {}}) {
        Launch launch;
        launch.args = {program, "--bench", "1000000", "--fast"};
        launch.args.insert(launch.args.end(), input.begin(), input.end());
        launch.env = {{"SDL_AUDIODRIVER", "disk"},
                      {"SDL_DISKAUDIOFILEIN", folder + "/heard.raw"},
                      {"SDL_DISKAUDIOFILE", "/dev/null"}};
        launch.folder = folder;
        Process scope;
        std::string error;
        ASSERT_TRUE(scope.start(launch, error)) << error;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::map<int, bool> threads;
        // Asks up to 200 times, 10 ms apart, and stops at the first look that finds a thread. This
        // gives a slow machine about two seconds more without making a fast one wait.
        for (int i = 0; i < 200 && threads.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            threads = otherThreadsDeaf(scope.pid());
        }
        // Needed because the loop after it would pass on an empty map, having checked nothing.
        EXPECT_FALSE(threads.empty()) << "no thread but the main one";
        for (const auto& [tid, deaf] : threads) EXPECT_TRUE(deaf) << "thread " << tid;
        // The signal goes to the process as a whole, so this also shows that the main thread, the
        // only one left to take it, does end the program by it.
        scope.signal(SIGTERM);
        EXPECT_EQ(scope.wait(std::chrono::seconds(10)), -SIGTERM);
    }
}

// A WAV file whose chunks are given as they stand, after the RIFF header.
std::vector<uint8_t>
waveOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunks) {
    // The size in the RIFF header counts from this word on, which is why the word belongs to the
    // body. With a single 16-byte chunk the size is 4 + 8 + 16 = 28, and the file has 36 bytes.
    std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& [id, bytes] : chunks) {
        // Each id has to be exactly four characters long. The length is not checked here, and a
        // shorter one would shift everything that follows.
        body.insert(body.end(), id.begin(), id.end());
        // The size is the number of bytes given, without the padding below. A test that wants a
        // false size has to overwrite it in the finished file.
        put(body, uint32_t(bytes.size()), 4);
        body.insert(body.end(), bytes.begin(), bytes.end());
        // RIFF chunks start at even offsets. A chunk of odd length gets one byte more, which its
        // size does not count; chunkOf steps over it in the same way.
        if (bytes.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
    put(file, uint32_t(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The chunks of a sine as sineWave writes them: "fmt " and "data".
std::vector<uint8_t> chunkOf(const std::vector<uint8_t>& wave, const char* id) {
    // Starts after "RIFF", the file's size and "WAVE", 12 bytes in all, and goes on only while a
    // whole 8-byte chunk header is left to read.
    for (size_t at = 12; at + 8 <= wave.size();) {
        // The size is stored lowest byte first. The top byte is made unsigned before its shift, as
        // a value of 80h or more would otherwise reach the sign bit of an int.
        uint32_t size = uint32_t(wave[at + 4] | wave[at + 5] << 8 | wave[at + 6] << 16 |
                                 uint32_t(wave[at + 7]) << 24);
        if (std::equal(id, id + 4, wave.begin() + long(at))) {
            // Gives the contents without the header. The stated size is believed, so the wave
            // passed in must hold the whole chunk: take chunks out before a file is cut or its
            // sizes are altered.
            return {wave.begin() + long(at) + 8, wave.begin() + long(at + 8 + size)};
        }
        // The next header lies after this one's 8 bytes, the contents and, for an odd size, the
        // padding byte: 16 bytes of contents lead from offset 12 to offset 36.
        at += 8 + size + (size & 1);
    }
    // A missing chunk gives an empty vector, the same as a chunk without contents.
    return {};
}

// A file of `format` and `data` with a fact chunk between that claims FFFFFFF8h bytes: read as
// a signed jump past its frame count, 16 bytes back.
std::vector<uint8_t> factGoingBack(const std::vector<uint8_t>& format,
                                   const std::vector<uint8_t>& data) {
    // The fact chunk is first built properly, with four bytes that hold the count 1F40h = 8000,
    // lowest byte first. Only its size is spoilt afterwards, so the chunks before and after it
    // stay as they should be.
    std::vector<uint8_t> wave =
        waveOf({{"fmt ", format}, {"fact", {0x40, 0x1F, 0, 0}}, {"data", data}});
    auto fact = std::search(wave.begin(), wave.end(), std::begin("fact"), std::end("fact") - 1);
    // The four bytes after the id are the chunk's size. Lowest byte first they now read FFFFFFF8h,
    // which is 4294967288, the number that the refusals below look for in the message.
    std::copy_n("\xF8\xFF\xFF\xFF", 4, fact + 4);
    return wave;
}

// A case is a folder made ready, a command run in it and the words the refusal must hold. The
// command is shell text, so that pipes and redirections can be part of it.
struct RefusalCase {
    const char* name;
    std::function<void(const std::string& folder)> prepare;
    std::string command; // "$SCOPE" is the program; --snapshot shot.png follows
    const char* reason;  // found in the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusesInput : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusesInput, InOneLineWithReturnCodeOneAndNothingWritten) {
    const RefusalCase& c = GetParam();
    std::string folder = testFolder();
    // An assertion that fails inside `prepare` ends only that function. The command still runs,
    // and the test then fails on its message as well.
    c.prepare(folder);

    // The option is added at the end of the text, so each command has to end with the call of the
    // program, also where a pipe comes first.
    Finished run = runInShell(limited(c.command + " --snapshot shot.png"), folder);
    ASSERT_TRUE(run.code) << "it had to be killed";
    // A pipeline's status is that of its last command, so this is the program's own and not that
    // of cat. A shell reports a command killed by a signal as more than 128, so a crash cannot
    // pass for a refusal.
    EXPECT_EQ(*run.code, 1) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // The refusal must come before the picture is created, not only before it is complete.
    EXPECT_FALSE(std::filesystem::exists(folder + "/shot.png"));
}

// For cases that need no file. An empty std::function would throw when called, so there has to be
// something to call.
void nothing(const std::string&) {}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusesInput,
    ::testing::Values(
        RefusalCase{"Missing", nothing, "\"$SCOPE\" --input in.wav",
                    "cannot open in.wav: No such file or directory"},
        RefusalCase{"Directory",
                    [](const std::string& f) { std::filesystem::create_directory(f + "/sounds"); },
                    "\"$SCOPE\" --input sounds", "sounds is a directory"},
        RefusalCase{"EndlessZeros", nothing, "\"$SCOPE\" --input /dev/zero",
                    "/dev/zero is not a sound file"},
        RefusalCase{"Text",
                    [](const std::string& f) {
                        writeBytes(f + "/in.wav", {'h', 'i', '\n'});
                    },
                    "\"$SCOPE\" --input in.wav", "in.wav is not a sound file"},
        RefusalCase{"ShortFormatChunk",
                    [](const std::string& f) {
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        std::vector<uint8_t> format = chunkOf(wave, "fmt ");
                        format.resize(14); // the bits per sample cut off
                        // waveOf takes the size from the shortened vector, so the chunk truly says
                        // 14 bytes. The file's structure holds together, and only the format
                        // inside is too short.
                        writeBytes(f + "/in.wav",
                                   waveOf({{"fmt ", format}, {"data", chunkOf(wave, "data")}}));
                    },
                    "\"$SCOPE\" --input in.wav", "in.wav is damaged"},
        RefusalCase{"AdpcmWithoutItsParameters",
                    [](const std::string& f) {
                        WaveSpec adpcm;
                        adpcm.bits = 4;
                        // The second argument sets the format's tag, here 2 for an ADPCM sound.
                        // The format chunk is otherwise written as for plain samples, without the
                        // further fields such a decoder needs.
                        writeBytes(f + "/in.wav", sineWave(adpcm, 2));
                    },
                    "\"$SCOPE\" --input in.wav", "in.wav is damaged"},
        // Faults that libsndfile reports in its internal words.
        RefusalCase{"RateZero",
                    [](const std::string& f) {
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        // The rate lies at offset 24: 12 bytes of RIFF header, 8 of chunk header,
                        // then 2 for the tag and 2 for the channels.
                        std::fill_n(wave.begin() + 24, 4, 0);
                        writeBytes(f + "/in.wav", wave);
                    },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is damaged: its format names a rate of 0 samples a second"},
        RefusalCase{"SecondDataChunk",
                    [](const std::string& f) {
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        std::vector<uint8_t> data = chunkOf(wave, "data");
                        writeBytes(f + "/in.wav", waveOf({{"fmt ", chunkOf(wave, "fmt ")},
                                                          {"data", data},
                                                          {"data", data}}));
                    },
                    "\"$SCOPE\" --input in.wav", "in.wav is damaged: it holds a second data chunk"},
        RefusalCase{"Rf64WithoutItsSizes",
                    [](const std::string& f) {
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        std::copy_n("RF64\xFF\xFF\xFF\xFF", 8, wave.begin());
                        // The data chunk's size, at 12 + 8 + 16 + 4 = 40. In an RF64 file a size
                        // of all ones means that the real one is in the ds64 chunk, which this
                        // file does not have.
                        std::fill_n(wave.begin() + 40, 4, 0xFF);
                        writeBytes(f + "/in.wav", wave);
                    },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is damaged: it is an RF64 file without the ds64 chunk"},
        // A chunk that sends libsndfile back over what it has read: from a pipe round and
        // round, taking memory without end; a file in our words, as a pipe.
        RefusalCase{"FactChunkGoingBackThroughAPipe",
                    [](const std::string& f) {
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        writeBytes(f + "/in.wav",
                                   factGoingBack(chunkOf(wave, "fmt "), chunkOf(wave, "data")));
                    },
                    "cat in.wav | \"$SCOPE\" --input -",
                    "standard input is damaged: its \"fact\" chunk claims to hold 4294967288 "
                    "bytes"},
        // The same after a sound of known size, whose following chunks the decoder reads too.
        RefusalCase{"FactChunkAfterTheSoundThroughAPipe",
                    [](const std::string& f) {
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        std::vector<uint8_t> data = chunkOf(wave, "data");
                        // The data chunk is now 200 bytes long and says so. The decoder can
                        // therefore tell where the sound ends and go on to the chunks behind it,
                        // where the spoilt one begins at 12 + 24 + 208 = 244.
                        data.resize(200);
                        std::vector<uint8_t> tail = waveOf({{"fmt ", chunkOf(wave, "fmt ")},
                                                            {"data", data},
                                                            {"fact", {0x40, 0x1F, 0, 0}},
                                                            {"data", data}});
                        auto fact = std::search(tail.begin(), tail.end(), std::begin("fact"),
                                                std::end("fact") - 1);
                        // Only the fact chunk's size is changed. Both data chunks keep true sizes,
                        // so the claim of the fact chunk is the first thing wrong that a reader
                        // meets.
                        std::copy_n("\xF8\xFF\xFF\xFF", 4, fact + 4);
                        writeBytes(f + "/in.wav", tail);
                    },
                    "cat in.wav | \"$SCOPE\" --input -",
                    "standard input is damaged: its \"fact\" chunk claims to hold 4294967288 "
                    "bytes"},
        // Such a chunk where only the decoder's own walk finds it, as it steps through bytes it
        // cannot read as a chunk: a seed of the sound-file fuzzer, less the fuzzer's own four
        // bytes in front.
        RefusalCase{"ChunksLeadingRoundThroughAPipe",
                    [](const std::string& f) {
                        std::string seed = readFile(std::string(SCOPE_SOURCE_DIR) +
                                                    "/tests/fuzz/audio/corpus/"
                                                    "wav-resync-fact-going-back-pipe");
                        // readFile gives an empty string for a file it cannot open. This check
                        // comes first because skipping four bytes of a shorter string would run
                        // past its end.
                        ASSERT_GT(seed.size(), 4u);
                        writeBytes(f + "/in.wav",
                                   std::vector<uint8_t>(seed.begin() + 4, seed.end()));
                    },
                    "cat in.wav | \"$SCOPE\" --input -",
                    "standard input is damaged: the sizes of its chunks lead back over the same "
                    "chunks without end"},
        RefusalCase{"ImaAdpcmFactChunkGoingBack",
                    [](const std::string& f) {
                        // One channel at 8000 Hz, blocks of 256 bytes and 505 samples.
                        std::vector<uint8_t> format;
                        // The fields in file order, each with its width in bytes, 20 in all. They
                        // agree with each other: a block of 256 bytes has a 4-byte header that
                        // holds one sample and 252 bytes with two each, so 1 + 504 = 505. 8000
                        // samples a second then take 8000 * 256 / 505, about 4055 bytes.
                        for (auto [value, bytes] : {std::pair{0x11u, 2},
                                                    {1u, 2},
                                                    {8000u, 4},
                                                    {4055u, 4},
                                                    {256u, 2},
                                                    {4u, 2},
                                                    {2u, 2},
                                                    {505u, 2}}) {
                            put(format, value, bytes);
                        }
                        // The data is one whole block of the size the format names, so the fact
                        // chunk is the only thing wrong with the file.
                        writeBytes(f + "/in.wav",
                                   factGoingBack(format, std::vector<uint8_t>(256, 0x11)));
                    },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is damaged: its \"fact\" chunk claims to hold 4294967288 bytes"},
        RefusalCase{"AiffWithoutSound",
                    [](const std::string& f) {
                        // COMM: one channel, no frames, 16 bits, 8000 Hz as an 80-bit float.
                        std::vector<uint8_t> aiff{'F', 'O', 'R', 'M', 0,    0,    0,   30,
                                                  'A', 'I', 'F', 'F', 'C',  'O',  'M', 'M',
                                                  0,   0,   0,   18,  0,    1,    0,   0,
                                                  0,   0,   0,   16,  0x40, 0x0B, 0xFA};
                        // Adds the last seven bytes of the ten-byte rate, all zero. 400Bh is an
                        // exponent of 12 and FAh a mantissa of 1.953125, and 1.953125 * 4096 =
                        // 8000. The file then has 38 bytes, the 8 of its header and the 30 it
                        // claims.
                        aiff.resize(aiff.size() + 7);
                        writeBytes(f + "/in.aiff", aiff);
                    },
                    "\"$SCOPE\" --input in.aiff",
                    "in.aiff is damaged: it ends before its sound (no SSND chunk)"},
        // The damaged shapes that libsndfile words for programmers, each in a sentence of ours.
        RefusalCase{"SecondFormatChunk",
                    [](const std::string& f) {
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        std::vector<uint8_t> format = chunkOf(wave, "fmt ");
                        writeBytes(f + "/in.wav", waveOf({{"fmt ", format},
                                                          {"fmt ", format},
                                                          {"data", chunkOf(wave, "data")}}));
                    },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is damaged: it holds a second format chunk, where a file has one"},
        RefusalCase{"NoDataChunk",
                    [](const std::string& f) {
                        writeBytes(f + "/in.wav",
                                   waveOf({{"fmt ", chunkOf(sineWave(WaveSpec{}), "fmt ")}}));
                    },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is damaged: it ends before its sound (no data chunk)"},
        RefusalCase{"SoundBeforeItsFormat",
                    [](const std::string& f) {
                        // Both chunks are whole and true to their sizes. Only their order is
                        // wrong: a reader meets the samples before it knows how to read them.
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        writeBytes(f + "/in.wav", waveOf({{"data", chunkOf(wave, "data")},
                                                          {"fmt ", chunkOf(wave, "fmt ")}}));
                    },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is damaged: its sound comes before the format chunk"},
        RefusalCase{"PcmOfNoBits",
                    [](const std::string& f) {
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        // The bits per sample, at 12 + 8 + 14 = 34, the last two bytes of a
                        // 16-byte format chunk.
                        std::fill_n(wave.begin() + 34, 2, 0);
                        writeBytes(f + "/in.wav", wave);
                    },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is damaged: its format names PCM of 0 bits a sample"},
        RefusalCase{"UnknownFormatTag",
                    [](const std::string& f) { writeBytes(f + "/in.wav", sineWave({}, 0x1234)); },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is damaged: its headers do not describe sound this program can read"},
        RefusalCase{"RateAboveTheMost",
                    [](const std::string& f) {
                        WaveSpec fast;
                        // One more than the most the program takes, so the case also pins down
                        // where the limit lies. The short length keeps the file at about 10000
                        // frames.
                        fast.rate = 1000001;
                        fast.seconds = 0.01;
                        writeBytes(f + "/in.wav", sineWave(fast));
                    },
                    "\"$SCOPE\" --input in.wav",
                    "in.wav is not supported: it plays 1000001 samples a second, more than the "
                    "1000000 this program takes"},
        RefusalCase{"ControlCharactersInTheName", nothing, "\"$SCOPE\" --input $'in\\n\\e[2J.wav'",
                    "cannot open in\\n\\x1B[2J.wav: No such file or directory"},
        RefusalCase{"NoSound",
                    [](const std::string& f) {
                        WaveSpec none;
                        // No time means no frames: the headers are in order, and the data chunk is
                        // there but empty. This must be told apart from a damaged file.
                        none.seconds = 0;
                        writeBytes(f + "/in.wav", sineWave(none));
                    },
                    "\"$SCOPE\" --input in.wav", "in.wav holds no sound"},
        RefusalCase{"PipeThatWouldHaveToSeek",
                    [](const std::string& f) {
                        // More before the sound than a pipe keeps of its beginning.
                        std::vector<uint8_t> wave = sineWave(WaveSpec{});
                        writeBytes(f + "/in.wav", waveOf({{"JUNK", std::vector<uint8_t>(300000)},
                                                          {"fmt ", chunkOf(wave, "fmt ")},
                                                          {"data", chunkOf(wave, "data")}}));
                    },
                    "cat in.wav | \"$SCOPE\" --input -",
                    "standard input cannot be read from a pipe"},
        RefusalCase{"UnknownCaptureDevice", nothing, "\"$SCOPE\" --device 'no such microphone'",
                    "no capture device"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Input, AGibibyteFileStartsInBoundedMemory) {
    std::string folder = testFolder();
    WaveSpec silence;
    silence.seconds = 0;
    // A sine of no length is just the 44 bytes of headers, to which the sizes and the silence are
    // added below.
    std::vector<uint8_t> header = sineWave(silence);
    constexpr uint32_t size = uint32_t(1) << 30;
    put(header, 0, 0);
    // Writes the size in the RIFF header byte by byte, lowest first. It leaves out the 8 bytes up
    // to and including itself: 1073741824 - 8 = 1073741816.
    for (int i = 0; i < 4; ++i) header[4 + i] = uint8_t((size - 8) >> (8 * i));
    // The data chunk's size leaves out all 44 bytes of headers: 1073741824 - 44 = 1073741780. Both
    // sizes have to agree with the file's length, or this would be a test of a damaged file.
    for (int i = 0; i < 4; ++i) header[40 + i] = uint8_t((size - 44) >> (8 * i));
    writeBytes(folder + "/big.wav", header);
    // The bytes added read as zero, which is the middle only for signed samples. In an 8-bit WAV
    // file, whose middle is 80h, they would be full negative swing and the check of the axis would
    // fail.
    std::filesystem::resize_file(folder + "/big.wav", size); // sparse: silence

    Finished run =
        runInShell(limited("\"$SCOPE\" --input big.wav --snapshot shot.png --sweeps 2"), folder);
    ASSERT_EQ(run.code, 0) << run.err;
    expectOnTheAxis(folder + "/shot.png", "silence lies on the axis");
}

TEST(Input, ATruncatedFilePlaysWhatItHolds) {
    std::string folder = testFolder();
    std::vector<uint8_t> whole = sineWave(WaveSpec{});
    // Only the bytes are cut. The headers stay as they were and promise about twice the sound that
    // is left, which must still be played and not refused.
    whole.resize(whole.size() / 2);
    writeBytes(folder + "/in.wav", whole);
    Finished run =
        runScope({"--input", "in.wav", "--snapshot", "shot.png", "--sweeps", "2"}, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    expectSine(folder + "/shot.png", run.out, 440, 0.5);
}

struct PipeCase {
    const char* name;
    // The options for the snapshot are added to the end of this text, so the program's call has to
    // come last in it.
    std::string command; // with sine.wav in the folder
};

void PrintTo(const PipeCase& c, std::ostream* os) {
    *os << c.name;
}

class PlaysFromAPipe : public ::testing::TestWithParam<PipeCase> {};

TEST_P(PlaysFromAPipe, ReadingItOnce) {
    std::string folder = testFolder();
    writeBytes(folder + "/sine.wav", sineWave(WaveSpec{}));
    Finished run =
        runInShell(limited(GetParam().command + " --snapshot shot.png --sweeps 2"), folder);
    ASSERT_EQ(run.code, 0) << run.err;
    // A pipe must play as quietly as a file: no notice that it cannot be rewound, and none from a
    // library.
    EXPECT_EQ(run.err, "");
    expectSine(folder + "/shot.png", run.out, 440, 0.5);
}

// The FIFO's writer runs in the background because opening a FIFO for writing waits until someone
// opens it for reading; in the foreground the program would never be started. The last case uses
// process substitution, which needs bash and not just any shell.
INSTANTIATE_TEST_SUITE_P(
    Pipes, PlaysFromAPipe,
    ::testing::Values(
        PipeCase{"StandardInput", "cat sine.wav | \"$SCOPE\" --input -"},
        PipeCase{"Fifo", "mkfifo fifo && { cat sine.wav > fifo & } && \"$SCOPE\" --input fifo"},
        PipeCase{"ProcessSubstitution", "\"$SCOPE\" --input <(cat sine.wav)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shorter than the program's start-up: the sound starts with the card's first sample, not with
// the machine, so a pipe cannot have been read past it before anything was heard.
class ShortSoundThroughAPipe : public ::testing::TestWithParam<WaveCase> {};

TEST_P(ShortSoundThroughAPipe, IsDrawn) {
    const WaveSpec& w = GetParam().wave;
    std::string folder = testFolder();
    writeBytes(folder + "/sine.wav", sineWave(w));
    // One pass through the pipe is all there is, so sound dropped while the program starts could
    // not be had again and the picture would miss the sine.
    Finished run =
        runInShell("cat sine.wav | \"$SCOPE\" --input - --snapshot shot.png --sweeps 2", folder);
    ASSERT_EQ(run.code, 0) << run.err;
    expectSine(folder + "/shot.png", run.out, w.hertz, w.amplitude);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortSoundThroughAPipe,
                         ::testing::Values(WaveCase{"Tenth16Bit44k", {44100, 16, 1, 440, 0.5, 0.1}},
                                           WaveCase{"Tenth8BitStereo22k",
                                                    {22050, 8, 2, 1000, 0.9, 0.1}},
                                           WaveCase{"Half24Bit48k", {48000, 24, 1, 440, 0.5, 0.5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Input, AFileLoopsAndAPipeEndsInSilence) {
    // 50 ms of a sine: the third sweep begins long after it is over. 22 whole periods, so that
    // the loop has no edge for the curve between frames to ring at.
    std::string folder = testFolder();
    WaveSpec shortSine;
    shortSine.seconds = 0.05;
    writeBytes(folder + "/sine.wav", sineWave(shortSine));

    // The file is opened by name, so it can be played again from its start: the third sweep must
    // still show the full sine.
    Finished file =
        runInShell("\"$SCOPE\" --input sine.wav --snapshot file.png --sweeps 3", folder);
    ASSERT_EQ(file.code, 0) << file.err;
    expectSine(folder + "/file.png", file.out, 440, 0.5);

    // The same bytes through a pipe, which cannot be rewound. This run differs from the one above
    // only in its input, so a difference in the picture comes from that.
    Finished pipe =
        runInShell("cat sine.wav | \"$SCOPE\" --input - --snapshot pipe.png --sweeps 3", folder);
    ASSERT_EQ(pipe.code, 0) << pipe.err;
    expectOnTheAxis(folder + "/pipe.png", "mid-scale lies on the axis");
}

struct SnapshotRefusal {
    const char* name;
    std::string command; // "$SCOPE --tone 440 --snapshot" and the sweeps follow
    const char* reason;
    std::string sweeps; // so many that a check after the run would never come
};

void PrintTo(const SnapshotRefusal& c, std::ostream* os) {
    *os << c.name;
}

class RefusesSnapshot : public ::testing::TestWithParam<SnapshotRefusal> {};

TEST_P(RefusesSnapshot, WithTheReasonAndLeavesNothing) {
    const SnapshotRefusal& c = GetParam();
    std::string folder = testFolder();
    // Stands in for the snapshot's file in one case and holds it in another.
    std::filesystem::create_directory(folder + "/pictures");
    // The run's own output file, run.out, is created before the command starts, so a case can name
    // it as a regular file that stands where a folder is needed.
    Finished run = runInShell(c.command + " --sweeps " + c.sweeps, folder);
    // No status means that the time ran out. With a million sweeps asked for, that is how a check
    // made only after the run would show itself.
    ASSERT_TRUE(run.code) << "it ran the sweeps before it looked at the path";
    EXPECT_EQ(*run.code, 1) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // A run that succeeds reports its sample interval here, so an empty output also shows that no
    // success was claimed.
    EXPECT_EQ(run.out, "");
    // Goes into the subfolder too, since a temporary file left by a failed write would lie beside
    // its target, inside `pictures`.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "run.out" || name == "run.err" || name == "pictures") << name;
    }
}

// The first three cases ask for a million sweeps because the path can be judged beforehand. A
// write that fails midway has to be reached first, so the last case asks for one sweep. With the
// signal ignored, the write gives EFBIG, whose text is the "File too large" expected here.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefusesSnapshot,
    ::testing::Values(
        SnapshotRefusal{"MissingFolder", "\"$SCOPE\" --tone 440 --snapshot nowhere/shot.png",
                        "cannot write nowhere/shot.png: there is no folder nowhere", "1000000"},
        SnapshotRefusal{"Directory", "\"$SCOPE\" --tone 440 --snapshot pictures",
                        "cannot write pictures: a directory, not a regular file; left as it is",
                        "1000000"},
        SnapshotRefusal{"FileInsteadOfFolder", "\"$SCOPE\" --tone 440 --snapshot run.out/shot.png",
                        "run.out is not a folder", "1000000"},
        // A disk that fills up while the picture is written: a file-size limit of 1 KiB, the
        // signal that would end the program ignored, so that the write fails as on a full disk.
        SnapshotRefusal{"DiskFull",
                        "ulimit -f 1 && trap '' XFSZ && \"$SCOPE\" --tone 440 --snapshot "
                        "pictures/shot.png",
                        "cannot write pictures/shot.png: File too large", "1"}),
    [](const auto& info) { return std::string(info.param.name); });

// What may stand at the snapshot's path besides a regular file: each is refused before the
// run, and it (and what a link points at) is left as it was.
struct Occupant {
    const char* name;
    // A plain function pointer is enough because the cases below capture nothing. False makes the
    // test skip and not fail.
    bool (*make)(const std::string& path); // false: this machine does not allow it
    // Goes word for word into the message the test expects, article included.
    const char* kind;
};

void PrintTo(const Occupant& c, std::ostream* os) {
    *os << c.name;
}

class RefusesOccupiedPath : public ::testing::TestWithParam<Occupant> {};

TEST_P(RefusesOccupiedPath, AndLeavesItAsItWas) {
    const Occupant& c = GetParam();
    std::string folder = testFolder();
    // The file that one of the links points at. Its contents show later whether anything was
    // written through the link.
    writeBytes(folder + "/target.png", {'o', 'l', 'd'});
    std::string path = folder + "/shot.png";
    if (!c.make(path)) GTEST_SKIP() << "cannot make " << c.kind << " here";
    struct stat before {};
    // lstat looks at the entry itself. stat would follow a link, so it would describe the target
    // and fail for a link that leads nowhere.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    std::error_code ec;
    // For anything but a link this fails without throwing and gives an empty path. The comparison
    // after the run then sets empty against empty, and it matters only for the links.
    std::filesystem::path link = std::filesystem::read_symlink(path, ec);

    Finished run =
        runScope({"--tone", "440", "--snapshot", "shot.png", "--sweeps", "1000000"}, folder);
    ASSERT_TRUE(run.code) << "it ran the sweeps before it looked at the path";
    EXPECT_EQ(*run.code, 1);
    EXPECT_EQ(run.err, std::string("scope: cannot write shot.png: ") + c.kind +
                           ", not a regular file; left as it is\n");
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    // A file renamed over the path would have an inode of its own, so the same number shows that
    // the entry was not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    // The mode holds the kind of file as well as its permissions.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(std::filesystem::read_symlink(path, ec), link);
    EXPECT_EQ(readFile(folder + "/target.png"), "old");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // The full list rules out a temporary file left behind and also a new nowhere.png, which
    // writing through the dangling link would have created.
    EXPECT_EQ(names, (std::vector<std::string>{"run.err", "run.out", "shot.png", "target.png"}));
}

INSTANTIATE_TEST_SUITE_P(
    Occupants, RefusesOccupiedPath,
    ::testing::Values(
        Occupant{"Fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
                 "a FIFO"},
        // A node of its own with the null device's numbers, so that no real device is at
        // stake; made only where the test may (as root, outside a nodev mount).
        Occupant{"CharacterDevice",
                 [](const std::string& p) {
                     return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
                 },
                 "a character device"},
        Occupant{"LinkToAFile",
                 [](const std::string& p) { return symlink("target.png", p.c_str()) == 0; },
                 "a symbolic link"},
        Occupant{"DanglingLink",
                 [](const std::string& p) { return symlink("nowhere.png", p.c_str()) == 0; },
                 "a symbolic link"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Snapshot, ReplacesARegularFileAndTakesTheLongestName) {
    // A name at the system's limit: the temporary file beside it must not be longer.
    std::string folder = testFolder();
    // 251 letters and the 4 characters of ".png" make 255, the most that common Linux file systems
    // allow in one name. A temporary name formed by adding to this one would be refused.
    std::string name = std::string(251, 'n') + ".png";
    writeBytes(folder + "/" + name, {'o', 'l', 'd'});
    Finished run = runScope({"--tone", "440", "--snapshot", name}, folder);
    ASSERT_EQ(run.code, 0) << run.err;
    // The three bytes written before are no PNG, so a picture that can be read here proves that
    // the old file was replaced.
    EXPECT_TRUE(png::read(folder + "/" + name));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The three are the picture, run.out and run.err.
    EXPECT_EQ(names.size(), 3u) << "something besides the picture and the output was left";
}

struct DriverCase {
    const char* name;
    std::string driver;
    const char* reason; // found in the one line; empty: a device is listed
};

void PrintTo(const DriverCase& c, std::ostream* os) {
    *os << c.name;
}

class ListsDevices : public ::testing::TestWithParam<DriverCase> {};

TEST_P(ListsDevices, OrSaysWhyThereAreNone) {
    const DriverCase& c = GetParam();
    std::string folder = testFolder();
    // A file for the disk driver to capture from; the other drivers leave it alone.
    writeBytes(folder + "/heard.raw", std::vector<uint8_t>(4410, 0x80));
    Finished run = runScope({"--list-devices"}, folder,
                            {{"SDL_AUDIODRIVER", c.driver},
                             {"SDL_DISKAUDIOFILEIN", folder + "/heard.raw"},
                             {"SDL_DISKAUDIOFILE", "/dev/null"}});
    ASSERT_TRUE(run.code) << "it had to be killed";
    // Looks at the first character: an empty reason marks the case in which a device is expected.
    if (!*c.reason) {
        EXPECT_EQ(*run.code, 0) << run.err;
        // The device goes to standard output and the heading to standard error, so a script that
        // reads the list gets devices only.
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        EXPECT_EQ(run.err,
                  "scope: capture devices of the " + std::string(c.driver) + " audio driver:\n");
        return;
    }
    if (c.driver == "pipewire") {
        // The case expects the driver to fail for want of this library. Where the loader can find
        // it the outcome depends on the machine, so the test is skipped.
        void* library = dlopen("libpipewire-0.3.so.0", RTLD_LAZY);
        if (library) {
            dlclose(library);
            GTEST_SKIP() << "PipeWire's library is here";
        }
    }
    EXPECT_EQ(*run.code, 1);
    EXPECT_EQ(run.out, "");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with the program's prefix.
    EXPECT_EQ(run.err.rfind("scope: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, ListsDevices,
    ::testing::Values(DriverCase{"Disk", "disk", ""},
                      DriverCase{"Dummy", "dummy", "the dummy audio driver has no capture devices"},
                      DriverCase{"Unknown", "nosuch", "the nosuch audio driver does not start: "},
                      // Without its library: SDL's reason, which names it.
                      DriverCase{"PipeWire", "pipewire", "Failed loading libpipewire-0.3.so.0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Messages, NoLibraryChatterReachesTheTerminal) {
    // ALSA without a sound card prints its configuration errors, unasked.
    std::string folder = testFolder();
    // The variable set in front of the command holds for this one run and asks for ALSA whatever
    // the machine has.
    Finished run = runInShell("SDL_AUDIODRIVER=alsa \"$SCOPE\" --snapshot shot.png", folder);
    // Success is expected with or without a sound card, as a device that cannot be had is replaced
    // by the tone.
    ASSERT_EQ(run.code, 0) << run.err;
    std::istringstream lines(run.err);
    // The number of lines is left open because it depends on the machine: with a working card
    // there may be none. Whatever is printed must be the program's own.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("scope: ", 0), 0u) << line;
    }
}

struct NoDisplayCase {
    const char* name;
    std::string command;
};

void PrintTo(const NoDisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusesWindow : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(RefusesWindow, WithoutADisplayAndSaysWhatRunsWithoutOne) {
    std::string folder = testFolder();
    // No snapshot is asked for, so the program has to try for a window. The tone keeps the sound
    // input out of the matter.
    Finished run = runInShell(GetParam().command + " --tone 440", folder);
    // A window opened on a driver that shows nothing would stay open until the time ran out, which
    // leaves no status.
    ASSERT_TRUE(run.code) << "it ran on, with a window nobody can see";
    EXPECT_EQ(*run.code, 1);
    EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;
    // The one line must also name a way to run without a display, not only say that there is none.
    EXPECT_NE(run.err.find("--snapshot"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The first case removes both display variables, as SDL could use either X11 or Wayland, and the
// driver variable, which would settle the choice. In the second SDL's dummy driver starts without
// an error, so the program has to recognise by itself that nobody could see the window.
INSTANTIATE_TEST_SUITE_P(Drivers, RefusesWindow,
                         ::testing::Values(
                             NoDisplayCase{
                                 "NoDisplaySet",
                                 "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \"$SCOPE\""},
                             NoDisplayCase{"DummyDriver", "SDL_VIDEODRIVER=dummy \"$SCOPE\""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace hostedtest
