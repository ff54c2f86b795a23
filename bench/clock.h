// What both benchmarks share: the PIT as a clock of emulated time, and figures on standard output.
// The programs print raw counts, one "name value" line each; tools/bench turns them into rates.
#pragma once

#include "platform/platform.h"

// The PIT's input clock, in Hz: one count of clockNow() is 1 / 1,193,182 s.
constexpr uint32_t pitHz = 1193182;

// Channel 0 as a rate generator over the BIOS's own period of 65,536 counts, so that the count
// falls by one per PIT clock and the BIOS tick at 0040:006Ch keeps its rate.
void clockStart();
// Channel 0 back to the square wave that the BIOS programmed.
void clockStop();
// PIT clocks since an arbitrary start: the BIOS tick as the high word, the count as the low one.
// Needs interrupts enabled, so that the tick follows each wrap of the count.
uint32_t clockNow();
// The BIOS tick count at 0040:006Ch (low word), a coarse clock to check the fine one against.
uint16_t biosTicks();

void putText(const char* text);
void putDecimal(uint32_t value);
// One line "name value" of the report.
void putFigure(const char* name, uint32_t value);

// The decimal number at `position` (0 for the first) on the command line, or `fallback` if there
// is none.
uint32_t commandLineNumber(uint16_t position, uint32_t fallback);
