// Screenshots as 8-bit palette PNGs: the form DOSBox's own captures take. The one part of the
// virtual PC that needs libpng, a library of its own (pc_png), so that the rest goes without.
#include "pc/screenshot.h"

#include <png.h>

namespace pc {

namespace {

// libpng's own handler prints; a file that is not a picture is an answer here, not news.
void quietError(png_structp png, png_const_charp) {
    // libpng expects its error handler not to return. The jump lands at the setjmp in encode or
    // readPng, which frees the libpng structs and reports failure by its return value.
    png_longjmp(png, 1);
}
// A warning is dropped and the work goes on; only errors end it.
void quietWarning(png_structp, png_const_charp) {}

// libpng hands over its output in pieces, so each one goes after those already in the vector set
// by png_set_write_fn.
void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}

// Encodes through `init`, which tells libpng where the bytes go.
template <typename Init> bool encode(const Screenshot& shot, Init init) {
    // The row pointers below are worked out from width and height alone, so an index of another
    // size would be read out of bounds.
    if (shot.width == 0 || shot.height == 0 ||
        shot.index.size() != size_t(shot.width) * shot.height)
        return false;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp gives 0 at first and nonzero after an error in a later libpng call, so this branch
    // cleans up for both a missing info struct and a failed write.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    init(png);
    png_set_IHDR(png, info, shot.width, shot.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
        palette[i] = {shot.palette[i][0], shot.palette[i][1], shot.palette[i][2]};
    }
    png_set_PLTE(png, info, palette, 256);
    png_write_info(png, info);
    for (uint16_t y = 0; y < shot.height; ++y) {
        png_write_row(png, shot.index.data() + size_t(y) * shot.width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

// A failure partway can leave the start of a PNG in the vector; it is cleared so that empty means
// failure.
std::vector<uint8_t> encodePng(const Screenshot& shot) {
    std::vector<uint8_t> bytes;
    if (!encode(shot, [&](png_structp png) {
            png_set_write_fn(png, &bytes, appendToVector, flushNothing);
        }))
        bytes.clear();
    return bytes;
}

} // namespace pc
