// A PNG written whole or not at all: the path is tried before anything runs, so that one that
// cannot be written is known at once, and the picture is written beside its place and renamed
// into it when complete, so that a failed write leaves nothing behind.
#pragma once

#include <string>

#include "pc/machine.h"

namespace hosted {

class PictureFile {
  public:
    // False with the reason, which names the path.
    bool prepare(const std::string& path, std::string& error);
    bool write(const pc::Screenshot& shot, std::string& error);

  private:
    std::string path_;
};

} // namespace hosted
