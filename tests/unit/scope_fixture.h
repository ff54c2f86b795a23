// Shared fixture of the oscilloscope tests: a fresh virtual PC, every system record as at load,
// and small functions that speak in the loop's own terms (passes, not DSP answers).
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "font/font.h"
#include "machine_test.h"
#include "scope/scope.h"
#include "sound/sound.h"
#include "video/video.h"

// The records keep their values between tests of one executable.
inline void resetSystemRecords() {
    scopeState = ScopeState{};
    currentSweep = SweepBuffer{};
    previousSweep = SweepBuffer{};
    readoutState = ReadoutState{};
    videoMode = VideoMode{};
    lineRequest = LineRequest{};
    lineState = LineState{};
    textState = TextState{};
    putChar = dosPutChar;
    dosLineOpen = false;
    glyphPlotter = plotGlyphPixelNone;
    currentGlyph = 0;
    dspPorts = DspPorts{};
    savedIrq5Vector = FarAddress{0, 0};
    transferDone = 0;
    irq5Hooked = false;
}

inline const std::string& fontFolder() {
    static const std::string folder = std::string(SCOPE_BINARY_DIR) + "/dos";
    return folder;
}

// A current directory without a font in it.
inline const std::string& emptyFolder() {
    static const std::string folder = [] {
        std::string path = std::string(SCOPE_BINARY_DIR) + "/scope-test-empty";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

constexpr uint16_t escKey = pc::Keyboard::esc;

// A table case's name as gtest accepts it: letters and digits only.
inline std::string testName(const std::string& name) {
    std::string out;
    bool upper = true;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return out;
}

class ScopeTest : public MachineTest {
  protected:
    void SetUp() override {
        MachineTest::SetUp();
        resetSystemRecords();
        machine.dos().setFolder(emptyFolder());
        originalIrq5Vector = machine.vector(0x0D);
    }

    void useFont() {
        ASSERT_TRUE(std::filesystem::exists(fontFolder() + "/DIGIT.FNT"))
            << "the build has not compiled DIGIT.FNT into " << fontFolder();
        machine.dos().setFolder(fontFolder());
    }

    pc::RunResult runScope() {
        return machine.run([] { scopeMain(); });
    }

    // Pass k of the sampling loop (from 1) reads the DSP's answer k + 1: the start-up takes the
    // first. A key pressed after that answer is handled in the same pass.
    void pressInPass(uint64_t pass, uint16_t key) {
        machine.keyboard().pressAfterSample(pass + 1, key);
    }

    // The signal that the DSP hears, by sample number (0 is the start-up's), and screenshots
    // taken as the sample of pass k + 1 converts: they show the screen that pass k left.
    void feed(std::function<uint8_t(uint64_t)> signal, std::set<uint64_t> shotAfterPasses = {}) {
        machine.dsp().setInput(
            [this, signal, passes = std::move(shotAfterPasses)](uint64_t n, pc::Nanoseconds) {
                if (n > 0 && passes.count(n - 1)) shots[n - 1] = machine.screenshot();
                return signal(n);
            });
    }
    void feedConstant(uint8_t value, std::set<uint64_t> shotAfterPasses = {}) {
        feed([value](uint64_t) { return value; }, std::move(shotAfterPasses));
    }

    const std::vector<pc::Event>& events() { return machine.log().events(); }

    static bool isSampleCommand(const pc::Event& e) {
        return e.kind == pc::EventKind::PortOut && e.a == 0x22C && e.b == 0x20;
    }
    // Positions in the log of every 20h sent to the DSP; entry 0 is the start-up's.
    std::vector<size_t> sampleCommands() {
        std::vector<size_t> at;
        for (size_t i = 0; i < events().size(); ++i) {
            if (isSampleCommand(events()[i])) at.push_back(i);
        }
        return at;
    }

    // Retrace waits between two log positions: each ends on one status read outside retrace,
    // and reads inside one only prolong it.
    size_t retraceWaitsBetween(size_t from, size_t to) {
        size_t waits = 0;
        for (size_t i = from; i < to; ++i) {
            const pc::Event& e = events()[i];
            if (e.kind == pc::EventKind::PortIn && e.a == 0x3DA && !(e.b & 0x08)) ++waits;
        }
        return waits;
    }

    std::map<uint64_t, pc::Screenshot> shots;
    FarAddress originalIrq5Vector{};
};

// Text drawn with the font on an empty 103h screen, as the readouts should leave it.
struct ReadoutText {
    int16_t column;
    std::string text;
};

inline pc::Screenshot referenceReadouts(const std::vector<ReadoutText>& texts) {
    resetSystemRecords();
    pc::Machine reference;
    reference.dos().setFolder(fontFolder());
    pc::RunResult result = reference.run([&] {
        setVesaMode(0x103);
        loadFont("digit.fnt");
        for (const ReadoutText& t : texts) {
            textState.cursorX = t.column;
            textState.cursorY = readoutRow;
            for (char c : t.text) fontPutChar(uint8_t(c));
        }
    });
    EXPECT_EQ(result.end, pc::RunResult::End::Returned) << result.message;
    return reference.screenshot();
}

// Rows firstRow..endRow - 1 hold the same palette indexes in both pictures.
inline ::testing::AssertionResult sameRows(const pc::Screenshot& actual,
                                           const pc::Screenshot& expected, uint16_t firstRow,
                                           uint16_t endRow) {
    if (actual.width != expected.width || actual.height != expected.height) {
        return ::testing::AssertionFailure() << "screenshots differ in size";
    }
    size_t differing = 0;
    std::string first;
    for (uint16_t y = firstRow; y < endRow && y < actual.height; ++y) {
        for (uint16_t x = 0; x < actual.width; ++x) {
            if (actual.at(x, y) == expected.at(x, y)) continue;
            if (differing++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                        std::to_string(actual.at(x, y)) + ", expected " +
                        std::to_string(expected.at(x, y));
            }
        }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first " << first;
}
