// The command line of the hosted edition.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "live/trigger.h"

namespace hosted {

enum class Source {
    Default, // the default capture device, or the generator when there is none
    Device,  // a capture device named by --device
    File,    // --input FILE: a sound file or a pipe
    Tone,    // --tone HZ
};

struct Options {
    Source source = Source::Default;
    std::string device;
    std::string inputPath; // "-" is standard input
    double toneHertz = 440;
    int rate = 44100; // capture and generator
    std::string snapshotPath;
    uint64_t sweeps = 1;
    uint64_t benchSweeps = 0; // 0: no benchmark
    bool fast = false;        // no real-time pacing
    bool steady = false;      // the window shows finished sweeps only
    bool listDevices = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> ignored; // what the line asks for that has no effect, and why

    // A still picture, the sweep's figures and its files: all off unless asked.
    live::TriggerSettings trigger;
    bool measure = false;
    std::string csvPath, wavPath; // without a window, beside or instead of --snapshot
};

// Fills `options` from argv; the message says what is wrong, empty when all is well. Each
// option may be given once.
std::string parseOptions(const std::vector<std::string>& args, Options& options);

std::string usage(const std::string& program);

// The man page's OPTIONS section, as roff, from the same table as the parser and usage(),
// between these two comment lines (release/scope.1.in holds a copy that a test keeps current).
std::string manOptions();
inline constexpr const char* manOptionsBegin =
    ".\\\" The OPTIONS section is made from the option table in hosted/options.cpp: change it\n"
    ".\\\" there, then SCOPE_UPDATE_MAN=1 ctest --test-dir build -R ManPage writes it here.";
inline constexpr const char* manOptionsEnd = ".\\\" The end of the OPTIONS made from the table.";

// "scope VERSION", the build's version.
std::string versionLine();

} // namespace hosted
