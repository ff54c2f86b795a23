// SCOPE run on the virtual PC with the samples and the keys of a DOSBox run, so that the two
// screens can be laid side by side; and the pixel comparison of two screenshots.
//
//   e2e_vpc run --dir FOLDER --keys FILE --shots FOLDER --result FILE [--samples FILE]
//               [--no-vbe] [--no-dsp] [--dsp-base HEX] [--bios NAME] [--answer HEX]
//   e2e_vpc compare EXPECTED.png ACTUAL.png DIFFERENCE.png
//
// The keys FILE holds what FEED logged on DOSBox, one key a line:
//   after N CODE     the INT 16h word CODE (hex) waits once the DSP has given its N-th answer
//   pause NAME CODE  at the next pause, NAME.png of the held screen, then CODE ends the pause
// The DSP answers 7Fh to every sample, as DOSBox's does, or the --answer of another emulator's
// card; with --samples, the start-up's sample is still that answer and the loop's samples are the
// file's bytes, looped. --bios gives mode 103h the window of that emulator's video BIOS (see
// pc::biosMode103); DOSBox's S3 by default. FOLDER stands in for the current
// directory (DIGIT.FNT or not). The result file is JSON: how the run ended, the return code, the
// standard output, the video mode, vector 0Dh before and after, the PIC mask at the end and the
// window granularity of mode 103h.
//
// compare exits with 0 when every pixel has the same palette index and the same palette entry
// in both pictures, 1 when some differ (then DIFFERENCE.png is written, red where they differ),
// and 2 when a picture cannot be read.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "png_file.h"
#include "scope/scope.h"

namespace {

struct Pause {
    std::string shot;
    std::vector<uint16_t> keys; // the first ends the pause
};

struct Plan {
    std::vector<std::pair<uint64_t, uint16_t>> keysAfterSample;
    std::vector<Pause> pauses;
};

bool fail(const std::string& message) {
    std::fprintf(stderr, "e2e_vpc: %s\n", message.c_str());
    return false;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string farText(FarAddress a) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", a.segment, a.offset);
    return text;
}

bool replayPlan(const std::string& path, Plan& out) {
    std::ifstream file(path);
    if (!file) return fail("cannot read " + path);
    for (std::string line; std::getline(file, line);) {
        std::stringstream words(line);
        std::string verb, name, code;
        words >> verb;
        if (verb == "after" && words >> name >> code) {
            out.keysAfterSample.push_back(
                {std::stoull(name), uint16_t(std::stoul(code, nullptr, 16))});
        } else if (verb == "pause" && words >> name >> code) {
            out.pauses.push_back({name, {uint16_t(std::stoul(code, nullptr, 16))}});
        } else if (!verb.empty()) {
            return fail("cannot read key line '" + line + "'");
        }
    }
    return true;
}

// The card gives the start-up's sample; the loop's are the file's.
bool readSamples(const std::string& path, uint8_t answer, pc::Dsp& dsp) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> samples((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    if (!file.eof() && !file) return fail("cannot read " + path);
    if (samples.empty()) return fail(path + " holds no samples");
    samples.insert(samples.begin(), answer);
    dsp.setInput([samples](uint64_t n, pc::Nanoseconds) {
        return n == 0 ? samples[0] : samples[1 + (n - 1) % (samples.size() - 1)];
    });
    return true;
}

int runScript(const std::map<std::string, std::string>& options, bool noVbe, bool noDsp) {
    for (const char* needed : {"--dir", "--keys", "--shots", "--result"}) {
        if (!options.count(needed)) {
            fail(std::string("run needs ") + needed);
            return 2;
        }
    }
    Plan steps;
    if (!replayPlan(options.at("--keys"), steps)) return 2;
    std::filesystem::create_directories(options.at("--shots"));

    pc::Machine machine;
    machine.dos().setFolder(options.at("--dir"));
    uint8_t answer = 0x7F;
    if (options.count("--answer"))
        answer = uint8_t(std::stoul(options.at("--answer"), nullptr, 16));
    machine.dsp().setConstant(answer);
    if (options.count("--samples") &&
        !readSamples(options.at("--samples"), answer, machine.dsp())) {
        return 2;
    }
    std::optional<pc::VbeMode> mode =
        pc::biosMode103(options.count("--bios") ? options.at("--bios") : "s3");
    if (!mode) {
        fail("no video BIOS named " + options.at("--bios"));
        return 2;
    }
    machine.vbe().setModes({*mode});
    machine.vbe().setPresent(!noVbe);
    machine.dsp().setPresent(!noDsp);
    if (options.count("--dsp-base")) {
        machine.dsp().setBase(uint16_t(std::stoul(options.at("--dsp-base"), nullptr, 16)));
    }
    machine.log().setEnabled(false);
    for (const auto& [sample, key] : steps.keysAfterSample) {
        machine.keyboard().pressAfterSample(sample, key);
    }

    // Only a key wait lets time pass without a platform call, and the loop waits for a key
    // only in a pause: an observation with no event since the one before finds the pause.
    size_t nextPause = 0;
    uint64_t eventsSeen = ~uint64_t(0);
    std::vector<std::string> shots;
    bool shotFailed = false;
    machine.setTimeObserver(
        [&](pc::Nanoseconds) {
            uint64_t events = machine.eventCount();
            if (events == eventsSeen && nextPause < steps.pauses.size() &&
                machine.keyboard().waiting() == 0) {
                const Pause& pause = steps.pauses[nextPause++];
                std::string path = options.at("--shots") + "/" + pause.shot + ".png";
                if (png::write(machine.screenshot(), path)) {
                    shots.push_back(path);
                } else {
                    shotFailed = true;
                }
                for (uint16_t key : pause.keys) machine.keyboard().push(key);
            }
            eventsSeen = events;
        },
        pc::milliseconds(1));

    FarAddress vectorBefore = machine.vector(0x0D);
    pc::RunResult result = machine.run([] { scopeMain(); });

    const char* end = result.end == pc::RunResult::End::Terminated ? "terminated"
                      : result.end == pc::RunResult::End::Returned ? "returned"
                                                                   : "budget";
    std::ofstream json(options.at("--result"));
    json << "{\n \"end\": \"" << end << "\",\n";
    json << " \"return_code\": " << result.returnCode << ",\n";
    json << " \"message\": " << jsonString(result.message) << ",\n";
    json << " \"output\": " << jsonString(machine.dos().standardOutput()) << ",\n";
    json << " \"video_mode\": " << machine.vbe().currentMode() << ",\n";
    json << " \"vector_before\": \"" << farText(vectorBefore) << "\",\n";
    json << " \"vector_after\": \"" << farText(machine.vector(0x0D)) << "\",\n";
    json << " \"pic_mask\": " << unsigned(machine.pic().mask()) << ",\n";
    json << " \"pauses_reached\": " << nextPause << ",\n";
    json << " \"granularity\": " << mode->winGranularityKiB << ",\n";
    json << " \"shots\": [";
    for (size_t i = 0; i < shots.size(); ++i) json << (i ? ", " : "") << jsonString(shots[i]);
    json << "]\n}\n";
    json.close();
    if (!json || shotFailed) {
        fail("cannot write the result or a screenshot");
        return 2;
    }
    return 0;
}

int compare(const std::string& expectedPath, const std::string& actualPath,
            const std::string& diffPath) {
    std::optional<pc::Screenshot> expected = png::read(expectedPath);
    std::optional<pc::Screenshot> actual = png::read(actualPath);
    if (!expected || !actual) {
        fail("cannot read " + (expected ? actualPath : expectedPath) + " as a palette PNG");
        return 2;
    }
    if (expected->width != actual->width || expected->height != actual->height) {
        std::printf("sizes differ: %ux%u and %ux%u\n", expected->width, expected->height,
                    actual->width, actual->height);
        return 1;
    }
    pc::Screenshot diff;
    diff.width = actual->width;
    diff.height = actual->height;
    diff.index.assign(actual->index.size(), 0);
    diff.palette[1] = {0xFF, 0x00, 0x00};
    size_t differing = 0;
    std::string first;
    for (uint16_t y = 0; y < actual->height; ++y) {
        for (uint16_t x = 0; x < actual->width; ++x) {
            uint8_t e = expected->at(x, y), a = actual->at(x, y);
            if (e == a && expected->palette[e] == actual->palette[a]) continue;
            diff.index[size_t(y) * diff.width + x] = 1;
            if (differing++ == 0) {
                char text[160];
                const auto& ec = expected->palette[e];
                const auto& ac = actual->palette[a];
                std::snprintf(text, sizeof text,
                              "(%u, %u): index %u #%02X%02X%02X, against index %u #%02X%02X%02X", x,
                              y, e, ec[0], ec[1], ec[2], a, ac[0], ac[1], ac[2]);
                first = text;
            }
        }
    }
    if (differing == 0) return 0;
    png::write(diff, diffPath);
    std::printf("%zu pixels differ, first at %s\n", differing, first.c_str());
    return 1;
}

int usage() {
    std::fprintf(stderr, "usage: e2e_vpc run --dir FOLDER --keys FILE --shots FOLDER "
                         "--result FILE [--samples FILE] [--no-vbe] [--no-dsp] [--dsp-base HEX]\n"
                         "               [--bios NAME] [--answer HEX]\n"
                         "       e2e_vpc compare EXPECTED.png ACTUAL.png DIFFERENCE.png\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    if (command == "compare") {
        if (argc != 5) return usage();
        return compare(argv[2], argv[3], argv[4]);
    }
    if (command != "run") return usage();
    std::map<std::string, std::string> options;
    bool noVbe = false, noDsp = false;
    for (int i = 2; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--no-vbe") {
            noVbe = true;
        } else if (option == "--no-dsp") {
            noDsp = true;
        } else if (i + 1 < argc && option.rfind("--", 0) == 0) {
            options[option] = argv[++i];
        } else {
            return usage();
        }
    }
    return runScript(options, noVbe, noDsp);
}
