// The window on a virtual X server: keys reach the program, the window shows its screen through
// the palette, F12 stays with the window, Esc and the desktop end it with return code 0.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>

#include "hosted_test.h"
#include "png_file.h"

namespace hostedtest {
namespace {

using namespace std::chrono_literals;

// The X server's screen as Xvfb keeps it in its frame-buffer file (an XWD image).
struct Frame {
    int width = 0, height = 0;
    std::vector<std::array<uint8_t, 3>> rgb;
    std::array<uint8_t, 3> at(int x, int y) const { return rgb[size_t(y) * width + x]; }
};

std::optional<Frame> readXwd(const std::string& path) {
    std::string bytes = readFile(path);
    if (bytes.size() < 100) return std::nullopt;
    // The header is 25 words; the server writes them big-endian or in its own order.
    auto word = [&](int i, bool big) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + 4 * i, 4);
        return big ? ntohl(v) : v;
    };
    bool big = word(0, true) < 4096;
    enum {
        headerSize = 0,
        width = 4,
        height = 5,
        byteOrder = 7,
        bitsPerPixel = 11,
        bytesPerLine = 12,
        redMask = 14,
        greenMask = 15,
        blueMask = 16,
        colours = 19
    };
    if (word(bitsPerPixel, big) != 32) return std::nullopt;
    size_t start = word(headerSize, big) + size_t(word(colours, big)) * 12;
    Frame f;
    f.width = int(word(width, big));
    f.height = int(word(height, big));
    size_t line = word(bytesPerLine, big);
    if (bytes.size() < start + line * f.height) return std::nullopt;
    bool lsbFirst = word(byteOrder, big) == 0;
    auto channel = [](uint32_t pixel, uint32_t mask) {
        int shift = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        return uint8_t((pixel >> shift) & mask);
    };
    f.rgb.resize(size_t(f.width) * f.height);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const auto* p =
                reinterpret_cast<const uint8_t*>(bytes.data() + start + y * line) + 4 * x;
            uint32_t pixel = lsbFirst ? uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24)
                                      : uint32_t(p[3] | p[2] << 8 | p[1] << 16 | p[0] << 24);
            f.rgb[size_t(y) * f.width + x] = {channel(pixel, word(redMask, big)),
                                              channel(pixel, word(greenMask, big)),
                                              channel(pixel, word(blueMask, big))};
        }
    }
    return f;
}

// Xvfb on a display of its own choosing, ended by its pid.
class VirtualDisplay {
  public:
    bool start(const std::string& folder, std::string& error) {
        folder_ = folder;
        int fds[2];
        if (pipe(fds) != 0) {
            error = "no pipe";
            return false;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        Launch launch;
        launch.args = {"Xvfb",    "-displayfd", std::to_string(fds[1]),
                       "-screen", "0",          "1024x768x24",
                       "-fbdir",  folder,       "-nolisten",
                       "tcp"};
        launch.stderrPath = folder + "/xvfb.err";
        bool started = server_.start(launch, error);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + 20s;
        while (started && number.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < until && poll(&p, 1, 100) >= 0) {
            char c[16];
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[0], c, sizeof c);
            if (n <= 0) break;
            number.append(c, size_t(n));
        }
        close(fds[0]);
        if (!started) return false;
        if (number.find('\n') == std::string::npos) {
            error = "Xvfb gave no display number: " + readFile(folder + "/xvfb.err");
            return false;
        }
        name_ = ":" + number.substr(0, number.find('\n'));
        return true;
    }

    const std::string& name() const { return name_; }
    std::optional<Frame> screen() const { return readXwd(folder_ + "/Xvfb_screen0"); }

    std::string xdotool(const std::vector<std::string>& args) const {
        Launch launch;
        launch.args = {"xdotool"};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        launch.env = {{"DISPLAY", name_}};
        return runToEnd(launch, folder_, 20s, "xdotool").out;
    }

  private:
    Process server_;
    std::string folder_, name_;
};

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class Window : public ::testing::Test {
  protected:
    // 1234 Hz does not divide into a sweep, so every sweep looks different.
    virtual std::vector<std::string> options() const { return {"--tone", "1234"}; }

    // What the input needs in the test's folder before the program starts.
    virtual void prepare() {}
    virtual std::map<std::string, std::string> audio() const {
        return {{"SDL_AUDIODRIVER", "dummy"}};
    }

    void SetUp() override {
        folder = testFolder();
        std::string error;
        ASSERT_TRUE(display.start(folder, error)) << error;
        prepare();
        Launch launch;
        launch.args = {program};
        for (const std::string& o : options()) launch.args.push_back(o);
        launch.env = audio();
        launch.env["DISPLAY"] = display.name();
        launch.folder = folder;
        launch.stdoutPath = folder + "/scope.out";
        launch.stderrPath = folder + "/scope.err";
        ASSERT_TRUE(scope.start(launch, error)) << error;
        std::string found = display.xdotool({"search", "--sync", "--name", "^scope: "});
        window = found.substr(0, found.find('\n'));
        ASSERT_FALSE(window.empty()) << "no window came up: " << readFile(folder + "/scope.err");
        display.xdotool({"windowfocus", "--sync", window});
    }

    void key(const std::string& name) { display.xdotool({"key", name}); }
    std::string title() { return display.xdotool({"getwindowname", window}); }

    // Where the window's picture lies on the screen.
    std::pair<int, int> position() {
        std::smatch at;
        std::string geometry = display.xdotool({"getwindowgeometry", window});
        if (!std::regex_search(geometry, at, std::regex("Position: ([0-9]+),([0-9]+)"))) {
            ADD_FAILURE() << geometry;
            return {0, 0};
        }
        return {std::stoi(at[1]), std::stoi(at[2])};
    }

    std::string folder;
    VirtualDisplay display;
    Process scope;
    std::string window;
};

TEST_F(Window, ShowsTheScreenTakesKeysKeepsF12AndEndsOnEsc) {
    // The title: the input, the sweeps drawn each second (some, and no more than the retraces)
    // and the time a sweep spans, 800 samples of 44 us at delay 1.
    std::string shown;
    std::smatch m;
    ASSERT_TRUE(waitFor(
        [&] {
            shown = title();
            return std::regex_search(
                shown, m,
                std::regex("^scope: tone 1234 Hz, ([0-9.]+) sweeps/s, ([0-9.]+) ms a sweep\n"));
        },
        15s))
        << shown;
    EXPECT_GT(std::stod(m[1]), 0) << shown;
    EXPECT_LE(std::stod(m[1]), 61) << "sweeps are paced by the 60 Hz retrace";
    EXPECT_NEAR(std::stod(m[2]), 35.2, 0.5) << shown;

    key("r"); // red steps from 63 round to 0
    key("p"); // and the screen holds still: the title says so and counts no sweeps
    ASSERT_TRUE(waitFor([&] { return (shown = title()).find(", held") != std::string::npos; }, 10s))
        << shown;
    EXPECT_EQ(shown.find("sweeps/s"), std::string::npos) << shown;
    // F12 makes a new file: a name taken, even by a link to nothing, is passed over.
    std::filesystem::create_symlink("elsewhere.png", folder + "/scope-001.png");
    key("F12");
    ASSERT_TRUE(waitFor(
        [&] {
            return readFile(folder + "/scope.out").find("wrote scope-002.png\n") !=
                   std::string::npos;
        },
        10s))
        << readFile(folder + "/scope.err");
    EXPECT_EQ(std::filesystem::read_symlink(folder + "/scope-001.png"), "elsewhere.png");
    EXPECT_FALSE(std::filesystem::exists(folder + "/elsewhere.png"));
    std::optional<pc::Screenshot> shot = png::read(folder + "/scope-002.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->palette[traceIndex], (std::array<uint8_t, 3>{0, 255, 255}));

    // The window shows display memory through the palette, pixel for pixel; and as F12 did not
    // reach the program to end the pause, the picture is still the one in the file.
    auto [left, top] = position();
    std::optional<Frame> screen = display.screen();
    ASSERT_TRUE(screen);
    ASSERT_LE(left + shot->width, screen->width);
    ASSERT_LE(top + shot->height, screen->height);
    size_t differing = 0, tracePixels = 0;
    for (int y = 0; y < shot->height; ++y) {
        for (int x = 0; x < shot->width; ++x) {
            uint8_t index = shot->at(uint16_t(x), uint16_t(y));
            tracePixels += index == traceIndex;
            differing += screen->at(left + x, top + y) != shot->palette[index];
        }
    }
    EXPECT_GT(tracePixels, 800u);
    EXPECT_EQ(differing, 0u);

    key("Escape"); // ends the pause, and is used up by it
    key("Escape");
    std::optional<int> code = scope.wait(10s);
    ASSERT_TRUE(code) << "still running after Esc";
    EXPECT_EQ(*code, 0);
}

TEST_F(Window, EndsWithZeroWhenTheDesktopClosesIt) {
    // What a window manager's close and a logout come to: SDL's quit event.
    scope.signal(SIGTERM);
    std::optional<int> code = scope.wait(10s);
    ASSERT_TRUE(code) << "still running after the quit request";
    EXPECT_EQ(*code, 0);
}

// Columns of the trace's band in which the window shows no trace: a sweep caught half erased
// or half drawn leaves some.
int emptyColumns(const Frame& screen, int left, int top) {
    int empty = 0;
    for (int x = 0; x < 800; ++x) {
        bool seen = false;
        for (int y = 172; y <= 427 && !seen; ++y) {
            seen = y != axisRow &&
                   screen.at(left + x, top + y) == std::array<uint8_t, 3>{255, 255, 255};
        }
        empty += !seen;
    }
    return empty;
}

class PipeWindow : public Window {
  protected:
    std::vector<std::string> options() const override { return {"--input", "fifo"}; }
    void prepare() override {
        WaveSpec tenth;
        tenth.seconds = 0.1;
        writeBytes(folder + "/sine.wav", sineWave(tenth));
        ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
        Launch launch;
        launch.args = {"sh", "-c", "cat sine.wav > fifo"};
        launch.folder = folder;
        std::string error;
        ASSERT_TRUE(writer.start(launch, error)) << error;
    }
    Process writer;
};

TEST_F(PipeWindow, SaysWhenThePipeHasEnded) {
    std::string shown;
    EXPECT_TRUE(waitFor([&] { return (shown = title()).find("scope: fifo (ended), ") == 0; }, 15s))
        << shown;
}

// A producer that sends the start of a long sine and then stalls for good, holding the pipe
// open: the window must go on answering all the same.
class StalledPipeWindow : public Window {
  protected:
    std::vector<std::string> options() const override { return {"--input", "fifo"}; }
    void prepare() override {
        WaveSpec longSine;
        longSine.seconds = 10;
        writeBytes(folder + "/sine.wav", sineWave(longSine));
        ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);
        Launch launch;
        // The header and 0.3 s of sound; then sleep keeps the pipe open, under the shell's pid.
        launch.args = {"sh", "-c", "exec > fifo; head -c 26504 sine.wav; exec sleep 3600"};
        launch.folder = folder;
        std::string error;
        ASSERT_TRUE(producer.start(launch, error)) << error;
    }

    // Waits until the sound has run out, does `end`, and gives how long the program took to
    // end after it, or nothing when it went on running.
    std::optional<std::chrono::milliseconds> timeToEnd(const std::function<void()>& end,
                                                       std::optional<int>& code) {
        std::string shown;
        EXPECT_TRUE(
            waitFor([&] { return (shown = title()).find("scope: fifo (waiting), ") == 0; }, 15s))
            << shown;
        auto sent = std::chrono::steady_clock::now();
        end();
        code = scope.wait(1s);
        if (!code) return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - sent);
    }

    Process producer;
};

TEST_F(StalledPipeWindow, EndsOnEscAtOnce) {
    std::optional<int> code;
    // From the start of xdotool, which takes a part of it itself.
    std::optional<std::chrono::milliseconds> took = timeToEnd([&] { key("Escape"); }, code);
    ASSERT_TRUE(took) << "still running 1 s after Esc";
    std::printf("Esc ended the window %lld ms after it was sent\n", (long long)took->count());
    EXPECT_LT(*took, 1s);
    EXPECT_EQ(code, 0);
}

TEST_F(StalledPipeWindow, EndsOnSigtermAtOnce) {
    std::optional<int> code;
    std::optional<std::chrono::milliseconds> took = timeToEnd([&] { scope.signal(SIGTERM); }, code);
    ASSERT_TRUE(took) << "still running 1 s after SIGTERM";
    std::printf("SIGTERM ended the window %lld ms after it was sent\n", (long long)took->count());
    EXPECT_LT(*took, 1s);
    EXPECT_EQ(code, 0);
}

class CaptureWindow : public Window {
  protected:
    std::vector<std::string> options() const override { return {}; }
    // SDL's disk driver plays a file of raw samples as its capture device.
    std::map<std::string, std::string> audio() const override {
        return {{"SDL_AUDIODRIVER", "disk"},
                {"SDL_DISKAUDIOFILEIN", folder + "/heard.raw"},
                {"SDL_DISKAUDIOFILE", "/dev/null"}};
    }
    void prepare() override {
        writeBytes(folder + "/heard.raw", std::vector<uint8_t>(441000, 0x80));
    }
};

TEST_F(CaptureWindow, NamesTheCaptureDeviceAsTheDriverDoes) {
    Launch list;
    list.args = {program, "--list-devices"};
    list.env = audio();
    std::string listed = runToEnd(list, folder, 20s, "list").out;
    std::string device = listed.substr(0, listed.find('\n'));
    ASSERT_FALSE(device.empty()) << "the disk driver lists no capture device";
    std::string shown;
    EXPECT_TRUE(waitFor(
        [&] { return (shown = title()).find("scope: " + device + " at 44100 Hz, ") == 0; }, 15s))
        << shown;
}

class SteadyWindow : public Window {
  protected:
    std::vector<std::string> options() const override { return {"--tone", "1000", "--steady"}; }
};

TEST_F(SteadyWindow, ShowsOnlyFinishedSweeps) {
    ASSERT_TRUE(waitFor([&] { return title().find("sweeps/s") != std::string::npos; }, 15s));
    auto [left, top] = position();
    // A quick look a dozen times across half a second, as a capture of the live view would
    // catch some sweeps half erased.
    for (int look = 0; look < 12; ++look) {
        std::optional<Frame> screen = display.screen();
        ASSERT_TRUE(screen);
        ASSERT_LE(left + 800, screen->width);
        ASSERT_LE(top + 600, screen->height);
        EXPECT_EQ(emptyColumns(*screen, left, top), 0) << "look " << look;
        std::this_thread::sleep_for(37ms);
    }
}

class TriggeredWindow : public Window {
  protected:
    std::vector<std::string> options() const override {
        return {"--input", "k.wav", "--trigger", "rising", "--measure"};
    }
    void prepare() override {
        WaveSpec kilohertz;
        kilohertz.hertz = 1000;
        kilohertz.seconds = 2;
        writeBytes(folder + "/k.wav", sineWave(kilohertz));
    }
};

TEST_F(TriggeredWindow, ShowsTheFiguresAndF10WritesTheSweep) {
    std::string shown;
    std::smatch m;
    ASSERT_TRUE(waitFor(
        [&] {
            shown = title();
            return std::regex_search(
                shown, m, std::regex(", ([0-9.]+) Hz, ([0-9]+) p-p, mean ([0-9.]+), locked\n$"));
        },
        15s))
        << shown;
    EXPECT_NEAR(std::stod(m[1]), 1000, 10) << shown;
    EXPECT_NEAR(std::stoi(m[2]), 128, 2) << shown;
    EXPECT_NEAR(std::stod(m[3]), 128, 3) << shown;

    for (const char* stem : {"scope-001", "scope-002"}) {
        key("F10");
        std::string wrote = std::string("wrote ") + stem + ".csv and " + stem + ".wav\n";
        ASSERT_TRUE(waitFor(
            [&] { return readFile(folder + "/scope.out").find(wrote) != std::string::npos; }, 10s))
            << readFile(folder + "/scope.err");
        std::string csv = readFile(folder + "/" + stem + ".csv");
        EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 801);
        EXPECT_EQ(readFile(folder + "/" + stem + ".wav").size(), 844u);
    }
    key("Escape"); // reaches the program: F10 held no key back
    std::optional<int> code = scope.wait(10s);
    ASSERT_TRUE(code) << "still running after Esc";
    EXPECT_EQ(*code, 0);
}

// Held by `p` in either view: F10's CSV and F12's picture, taken one after the other, are of
// the sweep the window shows. In the steady view that is the copy of the sweep before the one
// the program converted last.
class HeldWindow : public Window, public ::testing::WithParamInterface<bool> {
  protected:
    std::vector<std::string> options() const override {
        if (GetParam()) return {"--tone", "1234", "--steady"};
        return {"--tone", "1234"};
    }
};

TEST_P(HeldWindow, F10WritesTheSweepThatF12Shows) {
    ASSERT_TRUE(waitFor([&] { return title().find(" sweeps/s") != std::string::npos; }, 15s));
    key("p");
    ASSERT_TRUE(waitFor([&] { return title().find(", held") != std::string::npos; }, 10s));
    key("F10");
    key("F12");
    ASSERT_TRUE(waitFor(
        [&] {
            std::string out = readFile(folder + "/scope.out");
            return out.find("wrote scope-001.png\n") != std::string::npos &&
                   out.find("wrote scope-001.csv and scope-001.wav\n") != std::string::npos;
        },
        10s))
        << readFile(folder + "/scope.err");
    std::optional<pc::Screenshot> shot = png::read(folder + "/scope-001.png");
    ASSERT_TRUE(shot);
    std::istringstream csv(readFile(folder + "/scope-001.csv"));
    std::string line;
    std::getline(csv, line); // the header
    int columns = 0, off = 0;
    while (std::getline(csv, line)) {
        int x = 0, value = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%d,", &x, &value), 2) << line;
        int row = value + 172;
        uint8_t at = shot->at(uint16_t(x), uint16_t(row));
        off += !(at == traceIndex || (row == axisRow && at == 15));
        ++columns;
    }
    EXPECT_EQ(columns, 800);
    EXPECT_EQ(off, 0) << "columns whose CSV value is off the picture's trace";
    key("space"); // resumes, and is used up by it
    key("Escape");
    std::optional<int> code = scope.wait(10s);
    ASSERT_TRUE(code) << "still running after Esc";
    EXPECT_EQ(*code, 0);
}

INSTANTIATE_TEST_SUITE_P(Views, HeldWindow, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Steady" : "Live"; });

} // namespace
} // namespace hostedtest
