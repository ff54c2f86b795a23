#include "hosted/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

namespace hosted {

namespace {

bool parseWhole(const std::string& text, uint64_t low, uint64_t high, uint64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno || *end || v < low || v > high) return false;
    value = v;
    return true;
}

bool parseReal(const std::string& text, double low, double high, double& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (errno || *end || !std::isfinite(v) || v < low || v > high) return false;
    value = v;
    return true;
}

} // namespace

std::string parseOptions(const std::vector<std::string>& args, Options& options) {
    int sources = 0;
    bool sweepsGiven = false, rateGiven = false;
    std::set<std::string> given;
    bool levelGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool inlineValue = false;
        if (size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        // One rule for all: a second one is refused, rather than the last or the first winning.
        if (name.rfind("-", 0) == 0 && !given.insert(name == "-h" ? "--help" : name).second) {
            return name + " is given twice: each option goes once (see --help)";
        }
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        auto missing = [&] { return name + " needs a value (see --help)"; };
        auto flagOnly = [&]() -> std::string {
            return inlineValue ? name + " takes no value" : std::string();
        };

        if (name == "--help" || name == "-h") {
            if (auto e = flagOnly(); !e.empty()) return e;
            options.help = true;
        } else if (name == "--version") {
            if (auto e = flagOnly(); !e.empty()) return e;
            options.version = true;
        } else if (name == "--list-devices") {
            if (auto e = flagOnly(); !e.empty()) return e;
            options.listDevices = true;
        } else if (name == "--fast") {
            if (auto e = flagOnly(); !e.empty()) return e;
            options.fast = true;
        } else if (name == "--steady") {
            if (auto e = flagOnly(); !e.empty()) return e;
            options.steady = true;
        } else if (name == "--device") {
            if (!takeValue()) return missing();
            options.source = Source::Device;
            options.device = value;
            ++sources;
        } else if (name == "--input") {
            if (!takeValue()) return missing();
            options.source = Source::File;
            options.inputPath = value;
            ++sources;
        } else if (name == "--tone") {
            if (!takeValue()) return missing();
            if (!parseReal(value, 0.01, 20000, options.toneHertz)) {
                return "--tone wants a frequency from 0.01 to 20000 Hz, not \"" + value + "\"";
            }
            options.source = Source::Tone;
            ++sources;
        } else if (name == "--rate") {
            if (!takeValue()) return missing();
            uint64_t rate = 0;
            if (!parseWhole(value, 4000, 192000, rate)) {
                return "--rate wants a whole number of hertz from 4000 to 192000, not \"" + value +
                       "\"";
            }
            options.rate = int(rate);
            rateGiven = true;
        } else if (name == "--snapshot") {
            if (!takeValue()) return missing();
            if (value.empty()) return "--snapshot needs a file name";
            options.snapshotPath = value;
        } else if (name == "--sweeps") {
            if (!takeValue()) return missing();
            if (!parseWhole(value, 1, 1000000, options.sweeps)) {
                return "--sweeps wants a count from 1 to 1000000, not \"" + value + "\"";
            }
            sweepsGiven = true;
        } else if (name == "--bench") {
            if (!takeValue()) return missing();
            if (!parseWhole(value, 1, 1000000, options.benchSweeps)) {
                return "--bench wants a count of sweeps from 1 to 1000000, not \"" + value + "\"";
            }
        } else if (name == "--trigger") {
            if (!takeValue()) return missing();
            if (value == "rising") {
                options.trigger.slope = shell::Slope::Rising;
            } else if (value == "falling") {
                options.trigger.slope = shell::Slope::Falling;
            } else {
                return "--trigger wants rising or falling, not \"" + value + "\"";
            }
        } else if (name == "--level") {
            if (!takeValue()) return missing();
            uint64_t level = 0;
            if (!parseWhole(value, 0, 255, level)) {
                return "--level wants a sample value from 0 to 255, not \"" + value + "\"";
            }
            options.trigger.level = uint8_t(level);
            levelGiven = true;
        } else if (name == "--measure") {
            if (auto e = flagOnly(); !e.empty()) return e;
            options.measure = true;
        } else if (name == "--csv" || name == "--wav") {
            if (!takeValue()) return missing();
            if (value.empty()) return name + " needs a file name";
            (name == "--csv" ? options.csvPath : options.wavPath) = value;
        } else {
            return "unknown option \"" + args[i] + "\" (see --help)";
        }
    }
    bool exports = !options.csvPath.empty() || !options.wavPath.empty();
    if (levelGiven && !options.trigger.on()) return "--level goes with --trigger";
    if (exports && options.benchSweeps) return "--bench and --csv or --wav do not go together";
    if (exports && options.steady) return "--steady is for the window, --csv and --wav are not";
    if (sources > 1) return "--device, --input and --tone choose the input: give one of them";
    if (sweepsGiven && options.snapshotPath.empty() && !exports) {
        return "--sweeps goes with --snapshot, --csv or --wav";
    }
    if (options.benchSweeps && !options.snapshotPath.empty()) {
        return "--bench and --snapshot do not go together";
    }
    if (options.fast && !options.benchSweeps) return "--fast goes with --bench";
    if (options.steady && (options.benchSweeps || !options.snapshotPath.empty())) {
        return "--steady is for the window (--snapshot pictures show a finished sweep anyway)";
    }
    if (rateGiven && options.source == Source::File) {
        options.ignored.push_back("--rate is ignored with --input: a file plays at its own rate");
    }
    return "";
}

std::string usage(const std::string& program) {
    return "Usage: " + program +
           " [options]\n"
           "\n"
           "The oscilloscope on a virtual PC, in a window, fed by live audio.\n"
           "\n"
           "Input (one of them; without any, the default capture device, or a 440 Hz tone\n"
           "when there is none):\n"
           "  --device NAME       capture from the audio device NAME\n"
           "  --list-devices      print the names of the capture devices and end\n"
           "  --rate HZ           capture and tone sample rate (default 44100)\n"
           "  --input FILE        play a sound file at its own rate, looping: WAV (8- to\n"
           "                      32-bit PCM, float, mu-law, A-law, IMA or MS ADPCM), AIFF,\n"
           "                      FLAC or Ogg Vorbis; - is standard input, which like any\n"
           "                      pipe plays once and then the scope hears silence\n"
           "  --tone HZ           a sine wave of HZ hertz\n"
           "\n"
           "The window:\n"
           "  --steady            show only finished sweeps, the screen as it stands when a\n"
           "                      sweep ends (default: display memory as a monitor shows it)\n"
           "\n"
           "Without a window:\n"
           "  --snapshot FILE.png run until N sweeps are drawn, write the screen as PNG, end\n"
           "  --sweeps N          the sweeps for --snapshot (default 1)\n"
           "  --bench N           draw N sweeps in real time, print sweeps per second and the\n"
           "                      CPU time per sweep\n"
           "  --fast              with --bench: run the virtual clock as fast as the host can\n"
           "  --csv FILE          write the sweep of --snapshot (or of --sweeps N without it)\n"
           "                      as CSV: column, value (the row less 172), microseconds\n"
           "  --wav FILE          the same sweep as an 8-bit mono WAV file at the rate the\n"
           "                      samples came\n"
           "\n"
           "A picture that stands still, and figures:\n"
           "  --trigger rising|falling\n"
           "                      start each sweep where the input crosses the level going\n"
           "                      that way; without a crossing in a sweep's time, it starts\n"
           "                      anyway (\"auto\" in the title, \"locked\" otherwise)\n"
           "  --level N           the trigger's level, a sample value 0..255 (default 128)\n"
           "  --measure           the title shows the last sweep's frequency (from the\n"
           "                      crossings of its mean; - below two periods), peak-to-peak\n"
           "                      and mean in converter steps\n"
           "\n"
           "  --help              this text\n"
           "  --version           the version\n"
           "\n"
           "Each option goes once (a second --sweeps, say, is refused); a value follows its\n"
           "option as --rate 8000 or --rate=8000.\n"
           "\n"
           "Keys in the window are the oscilloscope's own: Esc ends it; r, g and b step the\n"
           "trace colour; + and - choose the step; d steps the delay between samples; p holds\n"
           "the display until the next key; any other key switches the trace style. F12 stays\n"
           "with this window: it writes the screen as scope-NNN.png into the current folder.\n"
           "So does F10, which writes the sweep on the screen as scope-NNN.csv and\n"
           "scope-NNN.wav there.\n"
           "\n"
           "The title shows the input, the sweeps drawn per second (or \"held\" during p) and\n"
           "the time one sweep spans at the current delay.\n";
}

std::string versionLine() {
    return std::string("scope ") + SCOPE_VERSION +
           "\n"
           "Copyright (c) the SCOPE authors, under the MIT licence: anyone may use, copy,\n"
           "change and pass it on; it comes with no warranty.\n";
}

} // namespace hosted
