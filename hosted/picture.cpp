/*
 * Encodes a screenshot as PNG and puts it at the path that prepare() has tested and stored, so
 * prepare() has to succeed before write().
 */
#include "hosted/picture.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <unistd.h>

#include "files/output_file.h"
#include "hosted/sweep_files.h"

namespace hosted {

bool PictureFile::prepare(const std::string& path, std::string& error) {
    if (!checkOutput(path, error)) return false;
    path_ = path;
    return true;
}

bool PictureFile::write(const pc::Screenshot& shot, std::string& error) {
    std::vector<uint8_t> png = pc::encodePng(shot);
    // When the encoder gives no bytes, writeWhole() is not called at all, and a file already at
    // the path stays as it was.
    files::Failure failure = png.empty() ? files::Failure{"the picture could not be encoded"}
                                         : files::writeWhole(path_, png, true);
    if (!failure) return true;
    error = "cannot write " + files::printable(path_) + ": " + failure.reason;
    return false;
}

} // namespace hosted
