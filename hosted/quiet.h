// Libraries that print to standard error behind the program's back (ALSA's configuration
// errors when there is no sound card, say): while one of their calls runs, standard error goes
// nowhere, so that what reaches the terminal is the program's own.
#pragma once

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace hosted {

// The program's own lines go to the standard error it was started with, through this stream;
// descriptor 2 then goes nowhere, so that what libraries print there behind the program's
// back, from any thread and at any time (the MP3 decoder's warnings on a damaged file), never
// reaches the terminal. Made on the first call, which comes before any library is started.
inline std::FILE* ownStandardError() {
    static std::FILE* own = [] {
        std::fflush(stderr);
        int kept = fcntl(2, F_DUPFD_CLOEXEC, 3);
        std::FILE* stream = kept >= 0 ? fdopen(kept, "w") : nullptr;
        if (!stream) {
            if (kept >= 0) close(kept);
            return stderr;
        }
        std::setvbuf(stream, nullptr, _IONBF, 0);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
        return stream;
    }();
    return own;
}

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
