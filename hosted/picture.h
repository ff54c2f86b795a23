// A PNG written whole or not at all, and only as a regular file: the path is tried before
// anything runs, so that one that cannot be written is known at once, and the picture goes
// through a temporary file beside its place (output/whole_file.h).
#pragma once

#include <string>

#include "pc/machine.h"

namespace hosted {

class PictureFile {
  public:
    // False with the reason, which names the path.
    bool prepare(const std::string& path, std::string& error);
    // Replaces a regular file that stands at the path.
    bool write(const pc::Screenshot& shot, std::string& error);

  private:
    std::string path_;
};

} // namespace hosted
