/*
 * Gives a decoder one seekable view of two sources, chosen by which reader is set: positioned
 * reads for a file, sequential ones for a pipe. seek() only moves place_, and the cost falls on
 * the next read(). For a pipe, place_ is compared with pulled_, the count already taken: below it
 * bytes come from head_, above it they are pulled and dropped. pull() is the one place that takes
 * bytes from the pipe, so head_ and pulled_ stay in step.
 */
#include "hosted/audio/byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "terminal/printable.h"

namespace audio {

std::unique_ptr<ByteStream> ByteStream::file(FileReader read, int64_t size) {
    std::unique_ptr<ByteStream> s(new ByteStream);
    s->readAt_ = std::move(read);
    s->size_ = size;
    return s;
}

std::unique_ptr<ByteStream> ByteStream::pipe(PipeReader read) {
    std::unique_ptr<ByteStream> s(new ByteStream);
    s->readOn_ = std::move(read);
    return s;
}

std::unique_ptr<ByteStream> ByteStream::open(const std::string& path, std::string& error) {
    bool standardInput = path == "-";
    const std::string name =
        standardInput ? std::string("standard input") : terminal::printable(path);
    int fd = standardInput ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    // Zeroed so that after a failed fstat the mode does not pass for a directory, and the message
    // gives errno instead.
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? name + " is a directory, not a sound file"
                                    : "cannot read " + name + ": " + std::strerror(errno);
        if (!standardInput) close(fd);
        return nullptr;
    }
    std::unique_ptr<ByteStream> s;
    if (S_ISREG(st.st_mode)) {
        // pread takes its own offset and leaves the descriptor's alone, so a regular file given as
        // standard input is read from byte 0.
        s = file([fd](void* to, size_t count,
                      int64_t at) -> int64_t { return pread(fd, to, count, off_t(at)); },
                 int64_t(st.st_size));
    } else {
        int wake = eventfd(0, EFD_CLOEXEC);
        if (wake < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            if (!standardInput) close(fd);
            return nullptr;
        }
        // Waits for the producer or for cancel(), whichever comes first.
        s = pipe([fd, wake](void* to, size_t count) -> int64_t {
            pollfd wait[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            while (poll(wait, 2, -1) < 0) {
                if (errno != EINTR) return -1;
            }
            // Tested before the data, so a cancel wins even when bytes are ready. The eventfd is
            // never read back, so it stays signalled and later reads fail too.
            if (wait[1].revents) {
                errno = ECANCELED;
                return -1;
            }
            return ::read(fd, to, count);
        });
        s->wake_ = wake;
    }
    if (!standardInput) s->fd_ = fd;
    return s;
}

ByteStream::~ByteStream() {
    if (fd_ >= 0) close(fd_);
    if (wake_ >= 0) close(wake_);
}

// Without an eventfd, as for a file or a stream made straight from a reader, this does nothing.
void ByteStream::cancel() {
    if (wake_ < 0) return;
    uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

int64_t ByteStream::length() const {
    return isPipe() ? INT64_MAX : size_;
}

int64_t ByteStream::read(void* to, int64_t count) {
    if (count <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(to);
    if (isPipe()) return readPipe(out, count);
    int64_t got = 0;
    while (got < count) {
        int64_t n = readAt_(out + got, size_t(count - got), place_);
        if (n < 0 && errno == EINTR) continue;
        // Bytes read before the error are still returned; the error itself shows only in error_.
        if (n < 0) error_ = errno;
        if (n <= 0) break;
        got += n;
        place_ += n;
    }
    return got;
}

int64_t ByteStream::readPipe(uint8_t* to, int64_t count) {
    int64_t got = 0;
    // Opening, the decoder looks past the sound for chunks after it and would come back: the
    // sound between cannot be kept, so the stream ends there for it.
    if (opening_ && place_ > pulled_ && place_ > int64_t(headLimit)) {
        wantedToSeek_ = true;
        return 0;
    }
    // A seek forward is made good here, by reading what lies between and dropping it.
    uint8_t dropped[4096];
    while (pulled_ < place_) {
        // If the pipe ends inside the gap, place_ stays beyond pulled_ and the read gives 0.
        if (pull(dropped, std::min<int64_t>(sizeof dropped, place_ - pulled_)) <= 0) return 0;
    }
    if (place_ < pulled_) {
        // Only ever back inside the head: seek() sees to that.
        int64_t n = std::min(count, pulled_ - place_);
        // A read may straddle the head: with pulled_ 1000, place_ 900 and count 300, 100 bytes
        // come from here and 200 from the pipe, leaving both at 1200.
        std::memcpy(to, head_.data() + place_, size_t(n));
        got = n;
        place_ += n;
    }
    if (got < count) {
        int64_t n = pull(to + got, count - got);
        got += std::max<int64_t>(n, 0);
        place_ = pulled_;
    }
    return got;
}

int64_t ByteStream::pull(uint8_t* to, int64_t count) {
    int64_t got = 0;
    while (got < count) {
        int64_t n = readOn_(to + got, size_t(count - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error_ = errno;
        if (n <= 0) break;
        got += n;
    }
    // The head is kept from byte 0 on without a gap, so it stops growing once it is full.
    if (head_.size() == size_t(pulled_) && head_.size() < headLimit) {
        // With 260000 bytes held and 4096 more read, 2144 are kept. pulled_ is then 264096 against
        // a head of 262144, so the equality above fails from then on.
        size_t keep = std::min(size_t(got), headLimit - head_.size());
        head_.insert(head_.end(), to, to + keep);
    }
    // Advanced only after the head test, which needs the count from before this read.
    pulled_ += got;
    return got;
}

std::vector<uint8_t> ByteStream::peek(int64_t at, size_t count) const {
    std::vector<uint8_t> bytes;
    if (at < 0) return bytes;
    if (isPipe()) {
        if (at < int64_t(head_.size())) {
            bytes.assign(head_.begin() + at,
                         head_.begin() + at + int64_t(std::min(count, head_.size() - size_t(at))));
        }
        return bytes;
    }
    bytes.resize(count);
    size_t got = 0;
    while (got < count) {
        // Neither place_ nor error_ is touched, so a failed peek just comes back short.
        int64_t n = readAt_(bytes.data() + got, count - got, at + int64_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<uint8_t> ByteStream::peekAhead(int64_t at, size_t count) {
    if (isPipe() && at >= 0 && at < int64_t(headLimit)) {
        // count is clipped first, so that a huge one cannot overflow the sum.
        int64_t until = std::min(at + int64_t(std::min(count, headLimit)), int64_t(headLimit));
        uint8_t piece[4096];
        // Only while the head holds all that was pulled: reading goes back there.
        while (pulled_ < until && pulled_ == int64_t(head_.size())) {
            // place_ stays behind while pulled_ moves on, so the decoder later gets these bytes
            // from head_.
            if (pull(piece, std::min<int64_t>(sizeof piece, until - pulled_)) <= 0) break;
        }
    }
    return peek(at, count);
}

int64_t ByteStream::seek(int64_t offset, int whence) {
    int64_t target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        if (__builtin_add_overflow(place_, offset, &target)) return -1;
        break;
    case SEEK_END:
        if (isPipe()) {
            wantedToSeek_ = true;
            return -1;
        }
        if (__builtin_add_overflow(size_, offset, &target)) return -1;
        break;
    default:
        return -1;
    }
    if (target < 0) return -1;
    // Once the pipe has run past the head, even a target inside it is refused: with 300000 pulled,
    // a read from there would jump from byte 262144 to 300000. A refused seek leaves place_ as it
    // was.
    if (isPipe() && target < pulled_ && pulled_ > int64_t(head_.size())) {
        wantedToSeek_ = true;
        return -1;
    }
    place_ = target;
    return place_;
}

} // namespace audio
