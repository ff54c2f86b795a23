// The hosted edition: scopeMain on the virtual PC in real time, shown in an SDL window and fed
// by a capture device, a WAV file or a tone; or headless, for a snapshot or a benchmark.
//
// One thread runs the machine and the window both: the machine's time observer keeps the clock
// in step with the wall clock, takes SDL's events and shows the screen, so the Machine is only
// ever touched on its own thread. SDL's audio thread does nothing but fill the capture's ring,
// and a sound file or pipe is decoded on a thread of its own, so that a stalled producer never
// holds up the window.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "hosted/audio/audio_file.h"
#include "hosted/audio/read_ahead.h"
#include "hosted/inputs.h"
#include "hosted/options.h"
#include "hosted/picture.h"
#include "hosted/quiet.h"
#include "hosted/sweep_files.h"
#include "hosted/window.h"
#include "live/instrument.h"
#include "live/tone.h"
#include "output/whole_file.h"
#include "pc/machine.h"
#include "terminal/printable.h"

namespace hosted {

namespace {

using live::Instrument;
using live::observerPeriod;
using live::Pacer;
using live::SweepWatch;
using live::WallClock;

constexpr std::chrono::microseconds windowPeriod{16667};
constexpr double fallbackToneHertz = 440;

// Thrown from the time observer when the window is closed: it unwinds the program from
// wherever it is, as switching off the PC would.
struct WindowClosed {};

int fail(const std::string& message, int code = 1) {
    std::fprintf(ownStandardError(), "scope: %s\n", message.c_str());
    return code;
}

// Where the reports of a run without a window go: standard output, unless an output is written
// there.
std::FILE* reports = stdout;

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

std::string formatHertz(double hertz) {
    char text[32];
    std::snprintf(text, sizeof text, "%g Hz", hertz);
    return text;
}

// What the card hears, and what keeps it going: the text names it for the title and the reports.
struct Input {
    std::shared_ptr<live::Signal> signal;
    std::string name;
    std::unique_ptr<Capture> capture;        // a capture device's, kept open
    std::shared_ptr<audio::ReadAhead> sound; // a file's or a pipe's decoder
};

Input toneInput(double hertz, int rate) {
    return {std::make_shared<live::Tone>(hertz, rate), "tone " + formatHertz(hertz), {}, {}};
}

// The input the options ask for; none when it cannot be had, reported already. `headless`:
// nothing but the picture has to answer, so the card may wait for a sound that is late.
std::optional<Input> chooseInput(const Options& options, bool headless) {
    std::string error;
    switch (options.source) {
    case Source::File: {
        std::shared_ptr<audio::AudioFile> file = audio::AudioFile::open(options.inputPath, error);
        if (!file) {
            fail(error);
            return std::nullopt;
        }
        Input input;
        input.sound = std::make_shared<audio::ReadAhead>(std::move(file), headless);
        input.signal = std::make_shared<FileSignal>(input.sound);
        input.name =
            options.inputPath == "-"
                ? "standard input"
                : terminal::printable(std::filesystem::path(options.inputPath).filename().string());
        return input;
    }
    case Source::Tone:
        return toneInput(options.toneHertz, options.rate);
    case Source::Device:
    case Source::Default:
        break;
    }
    auto capture = std::make_unique<Capture>();
    if (capture->open(options.device, options.rate, error)) {
        Input input;
        input.signal = capture->signal();
        input.name = capture->name() + " at " + formatHertz(capture->rate());
        input.capture = std::move(capture);
        return input;
    }
    if (options.source == Source::Device) {
        fail(error + " (--list-devices shows the names)");
        return std::nullopt;
    }
    fail(error + "; showing a " + formatHertz(fallbackToneHertz) + " tone instead");
    return toneInput(fallbackToneHertz, options.rate);
}

// What the trigger and the figures add to a status: ", 440.0 Hz, 200 p-p, mean 128.0, locked".
std::string sweepStatus(const Options& options, const Instrument& instrument) {
    std::string text;
    if (std::string figures = instrument.figures(); options.measure && !figures.empty()) {
        text += ", " + figures;
    }
    if (const char* state = instrument.triggerState(); *state) {
        text += std::string(", ") + state;
    }
    return text;
}

// Writes --csv and --wav; false when one failed, reported already.
bool writeSweepFiles(const Options& options, const live::Sweep& sweep) {
    bool ok = true;
    auto write = [&](const std::string& path, const std::string& bytes) {
        if (std::string reason; output::writeWhole(path, bytes, reason)) {
            if (path != "-") std::fprintf(reports, "wrote %s\n", terminal::printable(path).c_str());
        } else {
            fail(output::cannotWrite(path, reason));
            ok = false;
        }
    };
    if (!options.csvPath.empty()) write(options.csvPath, live::sweepCsv(sweep));
    if (!options.wavPath.empty()) write(options.wavPath, live::sweepWav(sweep));
    return ok;
}

std::string describeEnd(const pc::RunResult& result) {
    switch (result.end) {
    case pc::RunResult::End::Terminated:
        return "the program ended with return code " + std::to_string(result.returnCode);
    case pc::RunResult::End::BudgetExceeded:
        return "the virtual PC stopped: " + result.message;
    case pc::RunResult::End::Returned:
        break;
    }
    return "the program returned";
}

void printInterval(const SweepWatch& watch) {
    double us = double(watch.sampleInterval()) / 1000;
    std::fprintf(reports, "a sample every %.3f us at delay 1 (%.0f samples/s)\n", us, 1e6 / us);
}

int runSnapshot(const Options& options, Instrument& instrument, bool paced, PictureFile& picture) {
    pc::Machine& machine = instrument.machine();
    SweepWatch& watch = instrument.watch();
    std::optional<pc::Screenshot> shot;
    live::Sweep sweep;
    std::string figures;
    watch.onSweepDrawn = [&](uint64_t sweeps) {
        if (sweeps != options.sweeps || shot) return;
        shot = machine.screenshot();
        sweep = instrument.lastSweep();
        figures = sweepStatus(options, instrument);
        // Esc ends the program in this very pass, by its own exit.
        machine.keyboard().push(pc::Keyboard::esc);
    };
    Pacer pacer;
    if (paced)
        machine.setTimeObserver(
            [&](pc::Nanoseconds now) {
                if (instrument.paced(now)) pacer.keepUp(now);
            },
            observerPeriod);
    pc::RunResult result = instrument.run();
    if (!shot || !result.terminated(0)) {
        return fail(describeEnd(result) + " before " + std::to_string(options.sweeps) +
                    " sweeps were drawn; nothing written");
    }
    if (!options.snapshotPath.empty()) {
        if (std::string error; !picture.write(*shot, error)) return fail(error);
        std::string where = options.snapshotPath == "-" ? "the picture to standard output"
                                                        : terminal::printable(options.snapshotPath);
        std::fprintf(reports, "wrote %s after %" PRIu64 " sweeps; ", where.c_str(), options.sweeps);
        printInterval(watch);
    }
    if (!writeSweepFiles(options, sweep)) return 1;
    if (options.snapshotPath.empty()) {
        std::fprintf(reports, "after %" PRIu64 " sweeps, ", options.sweeps);
        printInterval(watch);
    }
    if (!figures.empty()) std::fprintf(reports, "the sweep: %s\n", figures.c_str() + 2);
    return 0;
}

int runBench(const Options& options, Instrument& instrument, const std::string& input,
             bool captured) {
    pc::Machine& machine = instrument.machine();
    SweepWatch& watch = instrument.watch();
    // Timed from the first sweep on, so that the start-up's DSP resets do not count.
    WallClock::time_point wallStart, wallEnd;
    double cpuStart = 0, cpuEnd = 0;
    bool done = false;
    watch.onSweepDrawn = [&](uint64_t sweeps) {
        if (sweeps == 1) {
            wallStart = WallClock::now();
            cpuStart = cpuSeconds();
        } else if (sweeps == 1 + options.benchSweeps && !done) {
            wallEnd = WallClock::now();
            cpuEnd = cpuSeconds();
            done = true;
            machine.keyboard().push(pc::Keyboard::esc);
        }
    };
    // A capture's ring holds a frame's lead of sound, no more.
    Pacer pacer(captured ? Pacer::lead : Pacer::unwatchedLead);
    if (!options.fast) {
        machine.setTimeObserver(
            [&](pc::Nanoseconds now) {
                if (instrument.paced(now)) pacer.keepUp(now);
            },
            observerPeriod);
    }
    pc::RunResult result = instrument.run();
    if (!done) return fail(describeEnd(result) + " before the benchmark was over");
    double wall = std::chrono::duration<double>(wallEnd - wallStart).count();
    double cpu = cpuEnd - cpuStart;
    std::printf("bench: %s, %s, %" PRIu64 " sweeps in %.3f s\n", input.c_str(),
                options.fast ? "unpaced" : "real time", options.benchSweeps, wall);
    std::printf("bench: %.2f sweeps/s, %.3f ms CPU per sweep, %.1f %% of one core\n",
                double(options.benchSweeps) / wall, 1000 * cpu / double(options.benchSweeps),
                100 * cpu / wall);
    std::printf("bench: ");
    printInterval(watch);
    return 0;
}

void writeWindowSnapshot(pc::Screenshot shot, const std::vector<uint8_t>* held,
                         const pc::VbeMode* mode) {
    if (shot.width == 0) {
        fail("the screen is in text mode: no picture written");
        return;
    }
    if (held && mode) {
        for (size_t y = 0; y < shot.height; ++y) {
            std::memcpy(shot.index.data() + y * shot.width,
                        held->data() + y * mode->bytesPerScanLine, shot.width);
        }
    }
    std::vector<uint8_t> png = pc::encodePng(shot);
    if (png.empty()) {
        fail("the picture could not be encoded: no picture written");
        return;
    }
    std::string message;
    if (!output::writeNumbered({{"png", std::string(png.begin(), png.end())}}, message)) {
        fail(message);
        return;
    }
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
}

// The window's title: the input, then the figures once there are any.
class StatusLine {
  public:
    explicit StatusLine(std::string input) : input_(std::move(input)) {}

    // Called on every look at the window, at virtual time `now` and wall time `wall`.
    std::string describe(const SweepWatch& watch, pc::Nanoseconds now, WallClock::time_point wall,
                         const char* inputState) {
        rate_.observe(watch, now, wall);
        std::string title = "scope: " + input_ + inputState;
        char figure[64];
        if (watch.held(now)) {
            title += ", held";
        } else if (double perSecond = rate_.perSecond()) {
            std::snprintf(figure, sizeof figure, ", %.1f sweeps/s", perSecond);
            title += figure;
        }
        if (pc::Nanoseconds span = watch.sweepSpan()) {
            double ms = double(span) / 1e6;
            if (ms < 1000) {
                std::snprintf(figure, sizeof figure, ", %.1f ms a sweep", ms);
            } else {
                std::snprintf(figure, sizeof figure, ", %.1f s a sweep", ms / 1000);
            }
            title += figure;
        }
        return title;
    }

  private:
    std::string input_;
    live::SweepRate rate_;
};

// " (ended)" once a pipe has played out, " (waiting)" while its producer is behind.
const char* describeSound(const audio::ReadAhead* sound) {
    if (!sound) return "";
    if (sound->ended()) return " (ended)";
    return sound->starved() ? " (waiting)" : "";
}

int runWindow(const Options& options, Instrument& instrument, const std::string& input,
              const audio::ReadAhead* sound, bool live) {
    pc::Machine& machine = instrument.machine();
    Window window;
    std::string error;
    if (!window.open("scope: " + input, error)) {
        return fail(error + "; --snapshot FILE.png and --bench N run without one");
    }
    instrument.setSteady(options.steady);
    Pacer pacer(live ? Pacer::liveLead : Pacer::lead);
    StatusLine status(input);
    std::string title;
    WallClock::time_point nextFrame = WallClock::now();
    uint64_t shownSweeps = 0;
    auto present = [&](pc::Nanoseconds now, WallClock::time_point wall) {
        shownSweeps = instrument.watch().sweepsDrawn();
        nextFrame = std::max(nextFrame + windowPeriod, wall);
        window.show(machine, instrument.shown());
        std::string current = status.describe(instrument.watch(), now, wall, describeSound(sound)) +
                              sweepStatus(options, instrument);
        if (current != title) {
            title = current;
            window.setTitle(title);
        }
    };
    // A sweep is shown as soon as it is drawn, before the wall clock catches up with the redraw:
    // the program's sweeps keep in step with its retrace, which would otherwise meet the
    // window's frames at one phase, as likely as not just after one.
    instrument.setRedrawUnpaced([&](pc::Nanoseconds now) {
        present(now, WallClock::now());
        pacer.catchUp(now);
    });
    machine.setTimeObserver(
        [&](pc::Nanoseconds now) {
            if (instrument.paced(now)) pacer.keepUp(now);
            WallClock::time_point wall = WallClock::now();
            if (wall < nextFrame && instrument.watch().sweepsDrawn() == shownSweeps) return;
            const std::vector<uint8_t>& shown = instrument.shown();
            for (const WindowAction& a : window.poll()) {
                switch (a.kind) {
                case WindowAction::Kind::Key:
                    machine.keyboard().push(a.key); // a full buffer loses it, as on a PC
                    break;
                case WindowAction::Kind::Snapshot:
                    writeWindowSnapshot(machine.screenshot(),
                                        instrument.showsCopy() ? &shown : nullptr,
                                        machine.vbe().activeVbeMode());
                    break;
                case WindowAction::Kind::Close:
                    throw WindowClosed{};
                case WindowAction::Kind::Export: {
                    std::string message;
                    if (writeNumberedSweep(instrument.lastSweep(), message)) {
                        std::printf("%s\n", message.c_str());
                        std::fflush(stdout);
                    } else {
                        fail(message);
                    }
                    break;
                }
                }
            }
            present(now, wall);
        },
        observerPeriod);

    pc::RunResult result;
    try {
        result = instrument.run();
    } catch (const WindowClosed&) {
        return 0;
    }
    if (result.end != pc::RunResult::End::Terminated) return fail(describeEnd(result));
    return result.returnCode;
}

int run(int argc, char** argv) {
    Options options;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::string error = parseOptions(args, options); !error.empty()) return fail(error, 2);
    for (const std::string& note : options.ignored) fail(note);
    if (options.help) {
        std::fputs(usage("scope").c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(versionLine().c_str(), stdout);
        return 0;
    }
    if (options.listDevices) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        std::string why;
        std::vector<std::string> names = captureDeviceNames(why);
        if (names.empty()) return fail(why);
        // Which driver lists them, on standard error: standard output holds the names alone,
        // one a line, as --device takes them.
        fail(std::string("capture devices of the ") + SDL_GetCurrentAudioDriver() +
             " audio driver:");
        for (const std::string& name : names) std::printf("%s\n", name.c_str());
        return 0;
    }

    // Without a window nothing would look at SDL's quit event, so Ctrl+C and SIGTERM must keep
    // their usual effect there; with one they come as the window's close.
    bool exports = !options.csvPath.empty() || !options.wavPath.empty();
    bool headless = !options.snapshotPath.empty() || options.benchSweeps || exports;
    if (headless) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    // Nothing the user made is written over by what this run makes of it, nor one output by
    // another.
    std::vector<output::Named> inputs, outputs;
    if (options.source == Source::File) inputs.push_back({"--input", options.inputPath});
    for (const output::Named& o :
         {output::Named{"--snapshot", options.snapshotPath},
          output::Named{"--csv", options.csvPath}, output::Named{"--wav", options.wavPath}}) {
        if (o.path.empty()) continue;
        outputs.push_back(o);
        if (o.path == "-") reports = ownStandardError();
    }
    if (std::string clash = output::clash(inputs, outputs); !clash.empty()) return fail(clash, 2);

    // Checked before anything runs, so that a snapshot that cannot be written is known at once.
    PictureFile picture;
    if (std::string error;
        !options.snapshotPath.empty() && !picture.prepare(options.snapshotPath, error)) {
        return fail(error);
    }
    for (const std::string& path : {options.csvPath, options.wavPath}) {
        if (std::string reason; !path.empty() && !output::checkWritable(path, reason)) {
            return fail(output::cannotWrite(path, reason));
        }
    }

    std::optional<Input> input = chooseInput(options, headless);
    if (!input) return 1;
    Instrument instrument;
    instrument.setSignal(input->signal);
    instrument.setTrigger(options.trigger);

    // Captured sound arrives in real time, so the virtual clock must keep to it; the other
    // inputs are functions of virtual time and give the same picture at any speed.
    bool captured = input->capture != nullptr;
    if (!options.snapshotPath.empty() || exports) {
        return runSnapshot(options, instrument, captured, picture);
    }
    if (options.benchSweeps) return runBench(options, instrument, input->name, captured);
    bool pipe = input->sound && !input->sound->loops();
    return runWindow(options, instrument, input->name, input->sound.get(), captured || pipe);
}

} // namespace

} // namespace hosted

int main(int argc, char** argv) {
    hosted::ownStandardError();
    int code = 1;
    try {
        code = hosted::run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(hosted::ownStandardError(), "scope: %s\n", e.what());
    }
    hosted::QuietStandardError quiet;
    SDL_Quit();
    return code;
}
