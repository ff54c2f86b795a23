/*
 * Stores screenshots as PNG files and loads them again. Writing takes the finished bytes from
 * pc::encodePng and only puts them on disk. Reading steps through libpng, whose errors jump back
 * into the reader and come out as an empty optional, like a file that cannot be opened.
 */
#include "png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace png {

namespace {

// libpng's own handler prints; a file that is not a picture is an answer here, not news.
void quietError(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return; this lands at the setjmp in read with
    // the value 1.
    png_longjmp(png, 1);
}
void quietWarning(png_structp, png_const_charp) {}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

bool write(const pc::Screenshot& shot, const std::string& path) {
    std::vector<uint8_t> bytes = pc::encodePng(shot);
    if (bytes.empty()) return false;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;
    // Buffered bytes may reach the disk only at the close, so its result counts; release keeps
    // FileCloser from closing a second time.
    return std::fclose(file.release()) == 0;
}

std::optional<pc::Screenshot> read(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    // Everything that must survive a longjmp out of libpng is allocated before setjmp.
    auto shot = std::make_unique<pc::Screenshot>();
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // The loop below reads each row once, while an interlaced picture would need several passes.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // The sizes are kept in 16 bits: a width of 65536 would turn into 0.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    // Gives each pixel its own byte: a 4-bit row 800 wide takes 400 bytes packed but fills 800
    // here, as the row stride expects.
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_read_update_info(png, info);
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(png, info, &palette, &entries);
    for (int i = 0; i < entries && i < 256; ++i) {
        shot->palette[i] = {palette[i].red, palette[i].green, palette[i].blue};
    }
    shot->width = uint16_t(width);
    shot->height = uint16_t(height);
    shot->index.resize(size_t(width) * height);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, shot->index.data() + size_t(y) * width, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(*shot);
}

} // namespace png
