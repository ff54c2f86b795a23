// Fuzzes the font compiler's parser: any bytes as the glyph source. Beyond what the sanitizers
// catch, every font it accepts must be one the loader's format allows, and every refusal must
// name a line of the source in a message fit for a terminal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "compiler.h"

namespace {

constexpr size_t bitmapOffset = 8 + 255; // signature, count, first, height, widths
constexpr size_t glyphStoreSize = 32768;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fontc fuzzer: %s\n", what);
        std::abort();
    }
}

void checkFont(const std::vector<uint8_t>& font) {
    check(font.size() >= bitmapOffset, "the font is shorter than its header");
    check(std::string_view(reinterpret_cast<const char*>(font.data()), 4) == "FONT",
          "no signature");
    const size_t count = font[4] | size_t(font[5]) << 8;
    const size_t first = font[6], height = font[7];
    check(count >= 1 && count <= 255, "glyph count outside 1..255");
    check(first + count - 1 <= 255, "codes past 255");
    check(height >= 1, "height 0");
    size_t bitmaps = 0;
    for (size_t i = 0; i < 255; ++i) {
        const uint8_t width = font[8 + i];
        check((width != 0) == (i < count), "a width entry does not match the glyph count");
        bitmaps += width * height;
    }
    check(bitmaps <= glyphStoreSize, "bitmaps past the glyph store");
    check(font.size() == bitmapOffset + bitmaps, "the file size does not match the bitmaps");
    for (size_t i = bitmapOffset; i < font.size(); ++i) check(font[i] <= 1, "a pixel not 0 or 1");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> font;
    const auto error = fontc::compile(source, font);
    if (!error) {
        checkFont(font);
        return 0;
    }
    check(font.empty(), "a refused source left a font");
    size_t lines = 0;
    for (char c : source) lines += c == '\n';
    if (source.empty() || source.back() != '\n') ++lines;
    check(error->line >= 1 && error->line <= (lines == 0 ? 1 : lines), "no such line");
    check(!error->reason.empty(), "an empty reason");
    for (char c : error->reason) check(c >= 0x20 && c < 0x7F, "a control byte in the message");
    return 0;
}
