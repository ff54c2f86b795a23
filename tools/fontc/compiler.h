// The glyph source compiler behind fontc, kept apart from the file handling so that the fuzzer
// can drive it with any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fontc {

struct SourceError {
    size_t line; // 1-based
    std::string reason;
};

// Fills `font` with the font file, or returns the first fault of the source (and leaves `font`
// as it was).
std::optional<SourceError> compile(std::string_view source, std::vector<uint8_t>& font);

} // namespace fontc
