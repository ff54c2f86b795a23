// Shared fixture of the sound tests: a fresh virtual PC and the records as at load.
#pragma once

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "machine_test.h"
#include "sound/sound.h"

class SoundTest : public MachineTest {
  protected:
    const std::vector<pc::Event>& events() { return machine.log().events(); }

    static bool isPortIn(const pc::Event& e, uint16_t port) {
        return e.kind == pc::EventKind::PortIn && e.a == port;
    }
    static bool isPortOut(const pc::Event& e, uint16_t port, uint8_t value) {
        return e.kind == pc::EventKind::PortOut && e.a == port && e.b == value;
    }

    // Index of the first event at or after `from` that matches, or events().size().
    size_t find(const std::function<bool(const pc::Event&)>& match, size_t from = 0) {
        for (size_t i = from; i < events().size(); ++i) {
            if (match(events()[i])) return i;
        }
        return events().size();
    }
};

// A far address as the event log packs it (segment << 16 | offset), so addresses compare as
// one number and print readably.
inline uint32_t packed(FarAddress a) {
    return uint32_t(a.segment) << 16 | a.offset;
}
