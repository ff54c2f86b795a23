// The four signals that both benchmarks draw: DOSBox's flat answer and three that a real card
// could hear. Each gives two sweeps in a row, so that a sweep end erases one and draws another.
#pragma once

#include "scope/scope.h"

struct Signal {
    const char* name;
    uint8_t (*sample)(uint32_t index);
};

extern const Signal signals[4];
constexpr uint16_t signalCount = sizeof signals / sizeof signals[0];

// Samples 0..799 of the signal into `first` and 800..1599 into `second`, as screen rows.
void fillSweeps(const Signal& signal, SweepBuffer& first, SweepBuffer& second);
