// Screenshots kept as 8-bit palette PNGs: the form DOSBox's own captures take. The one part of
// the virtual PC that needs libpng, so that a build without it leaves this file out.
#include "pc/screenshot.h"

#include <png.h>

#include <cstdio>
#include <memory>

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

// Closes the file on early returns too. The result of fclose is lost here, which is why writePng
// closes its file by hand.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

namespace {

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

bool writePng(const Screenshot& shot, const std::string& path) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    if (!encode(shot, [&](png_structp png) { png_init_io(png, file.get()); })) return false;
    // Buffered bytes may reach the disk only at the close, so its result counts. release() keeps
    // the deleter from closing the file a second time.
    return std::fclose(file.release()) == 0;
}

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

std::optional<Screenshot> readPng(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    // Everything that must survive a longjmp out of libpng is allocated before setjmp.
    auto shot = std::make_unique<Screenshot>();
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // The loop below reads each row once, which suits only pictures that are not interlaced.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // Screenshot keeps its sizes in 16 bits, so 65535 is the largest side that survives the casts
    // below.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    // Pixels of 1, 2 or 4 bits are spread to a byte each, so that a row fills exactly width bytes.
    // This must be asked for before png_read_update_info.
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_read_update_info(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    // A PNG may hold fewer than 256 colours; the entries past its last stay black.
    for (int i = 0; i < entries && i < 256; ++i) {
        shot->palette[i] = {palette[i].red, palette[i].green, palette[i].blue};
    }
    shot->width = uint16_t(width);
    shot->height = uint16_t(height);
    shot->index.resize(size_t(width) * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, shot->index.data() + size_t(y) * width, nullptr);
    }
    // Reads on to the end of the file, so damage after the last row can still make the read fail.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(*shot);
}

} // namespace pc
