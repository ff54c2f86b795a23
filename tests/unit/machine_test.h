// The fixture base of every unit test: a fresh virtual PC per test, the system's records as at
// load, and a few helpers that let a test read as the behaviour it checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "pc/machine.h"
#include "system_records.h"

// One port access as the log holds it.
struct PortAccess {
    bool out;
    uint16_t port;
    uint8_t value;
    static PortAccess read(uint16_t port, uint8_t value) { return {false, port, value}; }
    static PortAccess write(uint16_t port, uint8_t value) { return {true, port, value}; }
    bool operator==(const PortAccess& o) const {
        return out == o.out && port == o.port && value == o.value;
    }
};

inline std::string toString(const PortAccess& p) {
    char text[24];
    std::snprintf(text, sizeof text, "%s %X %02X", p.out ? "out" : "in", unsigned(p.port),
                  unsigned(p.value));
    return text;
}
inline void PrintTo(const PortAccess& p, std::ostream* os) {
    *os << toString(p);
}

class MachineTest : public ::testing::Test {
  protected:
    pc::Machine machine;

    void SetUp() override { resetSystemRecords(); }

    // Runs `program` and expects it to come back by itself.
    pc::RunResult runProgram(const std::function<void()>& program) {
        pc::RunResult result = machine.run(program);
        EXPECT_EQ(result.end, pc::RunResult::End::Returned) << result.message;
        return result;
    }

    // The port accesses in order; with `only`, just those to the ports listed.
    std::vector<PortAccess> portAccesses(std::initializer_list<uint16_t> only = {}) const {
        std::vector<PortAccess> result;
        for (const pc::Event& e : machine.log().events()) {
            if (e.kind != pc::EventKind::PortIn && e.kind != pc::EventKind::PortOut) continue;
            bool wanted = only.size() == 0;
            for (uint16_t p : only) wanted = wanted || p == e.a;
            if (wanted) {
                result.push_back({e.kind == pc::EventKind::PortOut, uint16_t(e.a), uint8_t(e.b)});
            }
        }
        return result;
    }

    // The same as one line, "out 226 01, in 22E FF, ...": a sequence compares and prints as one
    // value. A run of identical reads is written once with its count, "in 3DA 00 x5".
    std::string portTrace(std::initializer_list<uint16_t> only = {}) const {
        std::vector<PortAccess> accesses = portAccesses(only);
        std::string text;
        for (size_t i = 0; i < accesses.size();) {
            size_t n = 1;
            while (!accesses[i].out && i + n < accesses.size() && accesses[i + n] == accesses[i])
                ++n;
            if (!text.empty()) text += ", ";
            text += toString(accesses[i]);
            if (n > 1) text += " x" + std::to_string(n);
            i += n;
        }
        return text;
    }

    // The palette index at (x, y) of the active 8-bit mode's screen.
    uint8_t pixelAt(uint16_t x, uint16_t y) const { return machine.vbe().pixel8(x, y); }

    // Keys pressed at virtual time `time`: characters go through Keyboard::key, numbers are key
    // codes (scan << 8 | ASCII), strings are typed character by character.
    template <typename... Keys> void pressKeys(pc::Nanoseconds time, Keys... keys) {
        (pressOne(time, keys), ...);
    }

    // What the DSP hears: sample n of the run is samples[n % size].
    void feedSamples(std::vector<uint8_t> samples) {
        machine.dsp().setSequence(std::move(samples));
    }

  private:
    template <typename Key> void pressOne(pc::Nanoseconds time, Key key) {
        if constexpr (std::is_same_v<Key, char>) {
            machine.keyboard().pressAt(time, pc::Keyboard::key(key));
        } else if constexpr (std::is_convertible_v<Key, std::string>) {
            machine.keyboard().type(time, std::string(key));
        } else {
            static_assert(std::is_integral_v<Key>, "a key is a char, a key code or a string");
            machine.keyboard().pressAt(time, uint16_t(key));
        }
    }
};
