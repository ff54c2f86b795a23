// What the tests of the hosted edition share: a folder per test, the program, WAV files of
// known signals, and a reading of the trace that a snapshot shows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "process.h"

namespace hostedtest {

inline const std::string program = SCOPE_PROGRAM;

// An empty folder of the build's own for the running test.
inline std::string testFolder() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    std::filesystem::path folder = std::filesystem::path(SCOPE_BINARY_DIR) / "hosted-test" / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// The scope without a window and without a real audio device, so that it starts alike on
// every machine.
inline Finished runScope(const std::vector<std::string>& args, const std::string& folder,
                         std::map<std::string, std::string> env = {}) {
    Launch launch;
    launch.args = {program};
    launch.args.insert(launch.args.end(), args.begin(), args.end());
    launch.env = {{"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "dummy"}};
    for (const auto& [k, v] : env) launch.env[k] = v;
    return runToEnd(launch, folder);
}

// A bash command line that starts the scope as "$SCOPE", as runScope does; for pipes and limits.
inline Finished runInShell(const std::string& command, const std::string& folder) {
    Launch launch;
    launch.args = {"bash", "-c", command};
    launch.env = {{"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "dummy"}, {"SCOPE", program}};
    return runToEnd(launch, folder);
}

// What the program may take of the address space in the tests that feed it large or endless
// inputs: a limit, so that reading a whole file into memory fails there and then.
constexpr int addressSpaceKiB = 100 * 1024;
inline std::string limited(const std::string& command) {
    return "ulimit -v " + std::to_string(addressSpaceKiB) + " && " + command;
}

// A WAV file of a sine: `amplitude` is a fraction of full scale; every channel the same.
struct WaveSpec {
    int rate = 44100;
    int bits = 16;
    int channels = 1;
    double hertz = 440;
    double amplitude = 0.5;
    double seconds = 1;
    bool floats = false; // 32-bit IEEE floats, with `bits` 32
};

inline void put(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

inline std::vector<uint8_t> sineWave(const WaveSpec& w, uint16_t formatTag = 1) {
    std::vector<uint8_t> samples;
    int frames = int(w.rate * w.seconds);
    for (int f = 0; f < frames; ++f) {
        double x = w.amplitude * std::sin(2 * M_PI * w.hertz * f / w.rate);
        for (int c = 0; c < w.channels; ++c) {
            if (w.floats) {
                float f = float(x);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                put(samples, bits, 4);
            } else if (w.bits == 8) {
                put(samples, uint32_t(std::lround(128 + 127 * x)), 1);
            } else {
                double full = std::ldexp(1.0, w.bits - 1) - 1;
                put(samples, uint32_t(int32_t(std::lround(full * x))), w.bits / 8);
            }
        }
    }
    std::vector<uint8_t> file;
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(t[i]));
    };
    text("RIFF");
    put(file, uint32_t(36 + samples.size()), 4);
    text("WAVE");
    text("fmt ");
    put(file, 16, 4);
    put(file, w.floats ? uint16_t(3) : formatTag, 2);
    put(file, uint32_t(w.channels), 2);
    put(file, uint32_t(w.rate), 4);
    put(file, uint32_t(w.rate * w.channels * w.bits / 8), 4);
    put(file, uint32_t(w.channels * w.bits / 8), 2);
    put(file, uint32_t(w.bits), 2);
    text("data");
    put(file, uint32_t(samples.size()), 4);
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

inline void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// "a sample every 44.000 us" in what the program printed; 0 when it is not there.
inline double sampleIntervalMicroseconds(const std::string& out) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("a sample every ([0-9.]+) us"))) return 0;
    return std::stod(m[1]);
}

constexpr uint8_t traceIndex = 2;
constexpr int axisRow = 300;
constexpr int readoutTop = 460;

// The trace as the snapshot shows it, column by column, above the readouts.
struct Trace {
    std::vector<double> centre; // mean row of the trace's pixels; NaN where it has none
    int top = 10000, bottom = -1;
    bool outsideBand = false; // a trace pixel above row 172 or below row 427
};

inline Trace readTrace(const pc::Screenshot& shot) {
    Trace t;
    for (int x = 0; x < shot.width; ++x) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < readoutTop; ++y) {
            if (shot.at(uint16_t(x), uint16_t(y)) != traceIndex) continue;
            sum += y;
            ++n;
            t.top = std::min(t.top, y);
            t.bottom = std::max(t.bottom, y);
            if (y < 172 || y > 427) t.outsideBand = true;
        }
        t.centre.push_back(n ? sum / n : NAN);
    }
    return t;
}

// Columns per period, from the places where the trace crosses the axis going up the screen
// (the signal falling): the median distance between two, so that one jump of phase (a capture
// device catching up) does not count. Nothing with fewer than three such crossings.
inline std::optional<double> periodInColumns(const Trace& t) {
    std::vector<double> crossings;
    double last = NAN;
    int lastX = -1;
    for (int x = 0; x < int(t.centre.size()); ++x) {
        double c = t.centre[x];
        if (std::isnan(c)) continue;
        double below = c - axisRow; // positive below the axis
        if (lastX >= 0 && last > 0 && below <= 0) {
            crossings.push_back(lastX + (x - lastX) * last / (last - below));
        }
        last = below;
        lastX = x;
    }
    if (crossings.size() < 3) return std::nullopt;
    std::vector<double> spans;
    for (size_t i = 1; i < crossings.size(); ++i) spans.push_back(crossings[i] - crossings[i - 1]);
    std::sort(spans.begin(), spans.end());
    size_t n = spans.size();
    return n % 2 ? spans[n / 2] : (spans[n / 2 - 1] + spans[n / 2]) / 2;
}

} // namespace hostedtest
