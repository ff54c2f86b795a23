/*
 * Checks that a path can be written before keeping it, then encodes a screenshot in memory and
 * hands its bytes on; prepare() comes before write(), which takes its path from there.
 */
#include "hosted/picture.h"

#include "output/whole_file.h"

namespace hosted {

bool PictureFile::prepare(const std::string& path, std::string& error) {
    if (std::string reason; !output::checkWritable(path, reason)) {
        error = output::cannotWrite(path, reason);
        return false;
    }
    path_ = path;
    return true;
}

bool PictureFile::write(const pc::Screenshot& shot, std::string& error) {
    std::vector<uint8_t> png = pc::encodePng(shot);
    std::string reason = "the picture could not be encoded";
    // An empty encoding skips the write, so the reason set above stands.
    if (!png.empty() &&
        output::writeWhole(path_,
                           std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
                           reason)) {
        return true;
    }
    error = output::cannotWrite(path_, reason);
    return false;
}

} // namespace hosted
