// Libraries that print to standard error behind the program's back (ALSA's configuration
// errors when there is no sound card, say): while one of their calls runs, standard error goes
// nowhere, so that what reaches the terminal is the program's own.
#pragma once

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace hosted {

class QuietStandardError {
  public:
    QuietStandardError() {
        std::fflush(stderr);
        saved_ = dup(2);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, 2);
        if (null >= 0) close(null);
    }
    ~QuietStandardError() {
        if (saved_ < 0) return;
        dup2(saved_, 2);
        close(saved_);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

  private:
    int saved_ = -1;
};

} // namespace hosted
