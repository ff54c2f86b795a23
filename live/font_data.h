// DIGIT.FNT, compiled from the glyph source by the build and carried inside the program, so
// that the readouts are drawn wherever it is started from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace live {

extern const uint8_t digitFont[];
extern const size_t digitFontSize;

} // namespace live
