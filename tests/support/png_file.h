// Screenshots in PNG files, for the tests: written where a picture differs from its golden one,
// read back to compare.
#pragma once

#include <optional>
#include <string>

#include "pc/screenshot.h"

namespace png {

bool write(const pc::Screenshot& shot, const std::string& path);
std::optional<pc::Screenshot> read(const std::string& path); // 8-bit palette PNGs

} // namespace png
