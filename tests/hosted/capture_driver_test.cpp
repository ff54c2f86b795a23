// SDL's alsa driver spins its capture thread through PulseAudio's ALSA plugin: there the edition
// captures through SDL's pulseaudio driver instead. A PulseAudio server of the test's own, with
// a pipe source, and ALSA's default device the plugin to it.
#include <atomic>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "hosted_test.h"

namespace hostedtest {
namespace {

using namespace std::chrono_literals;

TEST(CaptureDriver, LeavesPulseAudiosAlsaPluginForSdlsPulseAudioDriver) {
    std::string folder = testFolder();
    // A short path: the server's socket name has to fit a sockaddr_un.
    char place[] = "/tmp/scope-pa-XXXXXX";
    ASSERT_TRUE(mkdtemp(place));
    std::string server = place;
    std::string fifo = server + "/source.fifo", socket = server + "/native";
    std::ofstream(server + "/pulse.pa")
        << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
        << "load-module module-null-sink sink_name=quiet\n"
        << "load-module module-pipe-source source_name=bench file=" << fifo
        << " format=u8 rate=44100 channels=1\nset-default-source bench\n";
    std::ofstream(folder + "/.asoundrc") << "pcm.!default { type pulse }\n"
                                         << "ctl.!default { type pulse }\n";
    Launch launch;
    launch.args = {"pulseaudio",         "-n", "-F", server + "/pulse.pa", "--daemonize=no",
                   "--exit-idle-time=-1"};
    launch.env = {{"HOME", server},
                  {"PULSE_RUNTIME_PATH", server + "/run"},
                  {"PULSE_STATE_PATH", server + "/state"}};
    launch.stderrPath = server + "/pulse.log";
    Process pulse;
    std::string error;
    ASSERT_TRUE(pulse.start(launch, error)) << error << " (tools/setup all installs it)";
    // The socket comes with the first module, the source's FIFO with the last.
    auto ready = [&] { return std::filesystem::exists(socket) && std::filesystem::exists(fifo); };
    for (auto until = std::chrono::steady_clock::now() + 10s;
         !ready() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(ready()) << readFile(server + "/pulse.log");

    // Sound at real-time pace: a source that never delivers would hold SDL's capture thread,
    // and the device's close with it.
    int feed = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<uint8_t> silence(441, 0x80);
        for (auto due = std::chrono::steady_clock::now(); !done; due += 10ms) {
            std::this_thread::sleep_until(due);
            if (write(feed, silence.data(), silence.size()) < 0) break;
        }
    });
    Finished run = runScope(
        {"--bench", "10"}, folder,
        {{"SDL_AUDIODRIVER", "alsa"}, {"HOME", folder}, {"PULSE_SERVER", "unix:" + socket}});
    done = true;
    writer.join();
    close(feed);
    pulse.kill();
    std::filesystem::remove_all(server);
    EXPECT_EQ(run.code, 0) << run.err;
    // The server's source by the name its own driver gives, not the plugin's.
    EXPECT_NE(run.out.find("bench: Unix FIFO source"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("through SDL's pulseaudio driver"), std::string::npos) << run.err;
}

} // namespace
} // namespace hostedtest
