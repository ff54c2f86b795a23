// Nothing a user made is lost: an output that names an input or another output is refused
// before anything is written, "-" is standard output, a signal that ends a write takes its
// temporary with it, and numbered files are written all or none.
#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <sndfile.h>

#include "hosted_test.h"
#include "output/whole_file.h"

namespace hostedtest {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name != "run.out" && name != "run.err") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ClashCase {
    const char* name;
    std::string command; // in voice.wav's folder, which holds voice.wav and nothing else
    std::string message; // after "scope: "
};

void PrintTo(const ClashCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusesClash : public ::testing::TestWithParam<ClashCase> {};

TEST_P(RefusesClash, InOneLineWithStatusTwoAndNothingWritten) {
    const ClashCase& c = GetParam();
    std::string folder = testFolder();
    WaveSpec voice;
    voice.seconds = 0.2;
    std::vector<uint8_t> recording = sineWave(voice);
    writeBytes(folder + "/voice.wav", recording);
    std::filesystem::create_directory(folder + "/sub");
    std::filesystem::create_symlink("voice.wav", folder + "/link.wav");
    std::filesystem::create_hard_link(folder + "/voice.wav", folder + "/sub/hard.wav");
    std::vector<std::string> before = namesIn(folder);

    Finished run = runInShell(c.command, folder);
    ASSERT_TRUE(run.code);
    EXPECT_EQ(*run.code, 2) << run.err;
    EXPECT_EQ(run.err, "scope: " + c.message + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(folder + "/voice.wav"), std::string(recording.begin(), recording.end()));
    EXPECT_EQ(namesIn(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusesClash,
    ::testing::Values(
        ClashCase{"WavOntoTheInput", "\"$SCOPE\" --input voice.wav --wav voice.wav",
                  "--wav voice.wav is the file that --input voice.wav reads: nothing written"},
        ClashCase{"SnapshotOntoTheInput", "\"$SCOPE\" --input voice.wav --snapshot voice.wav",
                  "--snapshot voice.wav is the file that --input voice.wav reads: nothing "
                  "written"},
        ClashCase{"CsvThroughAnotherPath", "\"$SCOPE\" --input voice.wav --csv sub/../voice.wav",
                  "--csv sub/../voice.wav is the file that --input voice.wav reads: nothing "
                  "written"},
        ClashCase{"InputThroughALink", "\"$SCOPE\" --input link.wav --wav voice.wav",
                  "--wav voice.wav is the file that --input link.wav reads: nothing written"},
        ClashCase{"OutputOntoAHardLink", "\"$SCOPE\" --input voice.wav --wav sub/hard.wav",
                  "--wav sub/hard.wav is the file that --input voice.wav reads: nothing written"},
        ClashCase{"StandardInputIsTheOutput", "\"$SCOPE\" --input - --wav voice.wav < voice.wav",
                  "--wav voice.wav is the file that --input - (standard input) reads: nothing "
                  "written"},
        ClashCase{"StandardOutputIsTheInput", "\"$SCOPE\" --input voice.wav --csv - >> voice.wav",
                  "--csv - (standard output) is the file that --input voice.wav reads: nothing "
                  "written"},
        ClashCase{"TwoOutputsOneName", "\"$SCOPE\" --tone 440 --csv same.out --wav ./same.out",
                  "--csv same.out and --wav ./same.out name one file: give each its own; "
                  "nothing written"},
        ClashCase{"SnapshotAndCsvOneFile", "\"$SCOPE\" --tone 440 --snapshot sub/x --csv sub//x",
                  "--snapshot sub/x and --csv sub//x name one file: give each its own; nothing "
                  "written"},
        ClashCase{"TwoOutputsOnStandardOutput", "\"$SCOPE\" --tone 440 --csv - --wav -",
                  "--csv - (standard output) and --wav - (standard output) name one file: give "
                  "each its own; nothing written"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StandardOutput, CarriesTheOutputNamedDashAndNothingElse) {
    std::string folder = testFolder();
    Finished csv = runScope({"--tone", "440", "--csv", "-", "--wav", "sweep.wav"}, folder);
    ASSERT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out.rfind("column,value,microseconds\n0,", 0), 0u) << csv.out.substr(0, 80);
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 801);
    // The reports go to standard error, where they cannot mix with the data.
    EXPECT_NE(csv.err.find("wrote sweep.wav"), std::string::npos) << csv.err;
    EXPECT_EQ(readFile(folder + "/sweep.wav").substr(0, 4), "RIFF");

    Finished wav = runScope({"--tone", "440", "--wav", "-"}, folder);
    ASSERT_EQ(wav.code, 0) << wav.err;
    EXPECT_EQ(wav.out.size(), 44u + 800u);
    EXPECT_EQ(wav.out.substr(0, 4), "RIFF");

    Finished png = runScope({"--tone", "440", "--snapshot", "-"}, folder);
    ASSERT_EQ(png.code, 0) << png.err;
    EXPECT_EQ(png.out.substr(0, 8), "\x89PNG\r\n\x1A\n");
    EXPECT_NE(png.err.find("wrote the picture to standard output after 1 sweeps"),
              std::string::npos)
        << png.err;
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"sweep.wav"});
}

// In a child of its own: `write` runs while a thread of the child, once `seen` (a name in the
// folder) is there, sends the child `number`, which the writing thread takes (the other blocks
// it, so that the write cannot go on while the signal is handled). The child's end, as wait
// reports it.
int endOfWriteUnderSignal(const std::string& folder, int number, const std::string& seen,
                          const std::function<void()>& write) {
    pid_t child = fork();
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(90);
        std::thread([&] {
            sigset_t all;
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            for (int i = 0; i < 10000; ++i) {
                for (const auto& entry : std::filesystem::directory_iterator(".")) {
                    if (entry.path().filename().string().rfind(seen, 0) == 0) {
                        kill(getpid(), number);
                        return;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }).detach();
        write();
        _exit(91); // the write ended before the signal came
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

class SignalDuringAWrite : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringAWrite, RemovesTheTemporary) {
    std::string folder = testFolder();
    // Long enough to write that the signal comes while it is written.
    std::string big(size_t(256) << 20, 'x');
    int end = endOfWriteUnderSignal(folder, GetParam(), ".part-", [&] {
        std::string reason;
        output::writeWhole("out.csv", big, reason);
    });
    EXPECT_EQ(end, GetParam());
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
}

TEST_P(SignalDuringAWrite, TakesTheNumberedFilesPlacedBeforeIt) {
    std::string folder = testFolder();
    std::string big(size_t(256) << 20, 'x');
    int end = endOfWriteUnderSignal(folder, GetParam(), "scope-001.csv", [&] {
        std::string message;
        output::writeNumbered({{"csv", "a,b\n"}, {"wav", big}}, message);
    });
    EXPECT_EQ(end, GetParam());
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringAWrite, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(Writer, LooksAgainBeforeItPlacesTheFile) {
    // A link put at the path while the data is written: the file is not placed through it.
    std::string folder = testFolder();
    writeBytes(folder + "/target.csv", {'o', 'l', 'd'});
    std::string path = folder + "/out.csv";
    std::thread planter([&] {
        for (int i = 0; i < 100000; ++i) {
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.path().filename().string().rfind(".part-", 0) == 0) {
                    std::filesystem::create_symlink("target.csv", path);
                    return;
                }
            }
        }
    });
    std::string reason;
    bool wrote = output::writeWhole(path, std::string(size_t(256) << 20, 'x'), reason);
    planter.join();
    EXPECT_FALSE(wrote);
    EXPECT_EQ(reason, "a symbolic link, not a regular file; left as it is");
    EXPECT_EQ(std::filesystem::read_symlink(path), "target.csv");
    EXPECT_EQ(readFile(folder + "/target.csv"), "old");
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"out.csv", "target.csv"}));
}

TEST(NumberedFiles, AreWrittenAllOrNone) {
    std::string folder = testFolder();
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::string message;
    // The second cannot be written (its folder is not there): the first goes too.
    bool wrote = output::writeNumbered({{"csv", "a,b\n"}, {"d/wav", "RIFF"}}, message);
    std::filesystem::current_path(here);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(message, "cannot write scope-001.d/wav: No such file or directory");
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});
}

// An MP3 file of a sine, as libsndfile writes one; empty where it cannot.
std::vector<uint8_t> mp3Sine(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return {};
    std::vector<float> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = float(0.5 * std::sin(2 * M_PI * 440 * double(i) / 44100));
    }
    sf_write_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
    std::string bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

TEST(Messages, ADamagedMp3GetsOurWordsOnly) {
    std::string folder = testFolder();
    std::vector<uint8_t> mp3 = mp3Sine(folder + "/good.mp3");
    if (mp3.empty()) GTEST_SKIP() << "this libsndfile writes no MP3";
    // Frames damaged all through: the decoder warns on its own thread as it plays.
    for (size_t i = 400; i < mp3.size(); i += 37) mp3[i] ^= 0xA5;
    writeBytes(folder + "/damaged.mp3", mp3);
    Finished plays =
        runScope({"--input", "damaged.mp3", "--sweeps", "3", "--csv", "a.csv"}, folder);
    EXPECT_EQ(plays.code, 0) << plays.err;
    EXPECT_EQ(plays.err, "");

    // A frame header and nothing but noise after it: no sound to be had.
    std::vector<uint8_t> noise{0xFF, 0xFB};
    for (uint32_t x = 1; noise.size() < 3000;) {
        x = x * 1103515245 + 12345;
        noise.push_back(uint8_t(x >> 16));
    }
    writeBytes(folder + "/noise.mp3", noise);
    Finished refused = runScope({"--input", "noise.mp3", "--csv", "b.csv"}, folder);
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err,
              "scope: noise.mp3 is damaged: its MPEG audio frames cannot be decoded\n");
}

} // namespace
} // namespace hostedtest
