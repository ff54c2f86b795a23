// The bytes of an audio input as the decoder reads them. A file seeks where it likes; a pipe
// only reads on, so going back is served from the head of the stream kept in memory (where the
// headers are) and going forward reads and drops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class ByteStream {
  public:
    // Reads up to `count` bytes at the source's place: how many, 0 at its end, -1 on an error
    // with errno set. A pipe reads on from where it is; a file is told where.
    using PipeReader = std::function<int64_t(void* to, size_t count)>;
    using FileReader = std::function<int64_t(void* to, size_t count, int64_t at)>;

    // What a pipe keeps of its beginning for the decoder to go back to.
    static constexpr size_t headLimit = 256 * 1024;

    static std::unique_ptr<ByteStream> file(FileReader read, int64_t size);
    static std::unique_ptr<ByteStream> pipe(PipeReader read);

    // Opens `path` once ("-" is standard input): a regular file as a file, anything else that
    // is not a directory as a pipe. Null with the reason, which names the path.
    static std::unique_ptr<ByteStream> open(const std::string& path, std::string& error);

    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // As libsndfile's virtual I/O wants them: read fills `count` unless the end or an error
    // comes first; seek gives the new place or -1.
    int64_t read(void* to, int64_t count);
    int64_t seek(int64_t offset, int whence);
    // While the decoder opens, it asks where it stands a few times a chunk. Asked far more
    // often, it is walking the same chunks round and round (a chunk's size sent it back): from
    // then on it stands at the end, which ends its walk.
    int64_t tell() {
        if (opening_ && ++openingTells_ > openingTellLimit) {
            wentRound_ = true;
            return length();
        }
        return place_;
    }
    static constexpr uint64_t openingTellLimit = 100000;
    int64_t length() const; // a pipe's is unknown: the largest count
    bool isPipe() const { return !readAt_; }
    // While the decoder opens, a pipe ends where reading on would lose what it must come
    // back to: past its head.
    void setOpening(bool opening) { opening_ = opening; }
    // A pipe was asked for what it cannot give: to go back past its head, to its end, or
    // past its head while opening.
    bool wantedToSeek() const { return wantedToSeek_; }
    // The decoder's walk went round in a circle while it opened.
    bool wentRound() const { return wentRound_; }
    int lastError() const { return error_; } // errno of the last failed read; 0 if none
    // Ends a read that waits on a pipe opened from a path, and every later one, with ECANCELED:
    // from any thread, so that a reader blocked on a stalled producer can be stopped.
    void cancel();
    // Up to `count` bytes from `at`, where they can be had without reading on in a pipe (its
    // head only); the place the decoder reads from stays where it is.
    std::vector<uint8_t> peek(int64_t at, size_t count) const;
    // As peek, but a pipe reads on for them first, as far as its head goes and no further.
    std::vector<uint8_t> peekAhead(int64_t at, size_t count);

  private:
    ByteStream() = default;
    int64_t readPipe(uint8_t* to, int64_t count);
    int64_t pull(uint8_t* to, int64_t count); // from the pipe, keeping what the head holds

    FileReader readAt_;
    PipeReader readOn_;
    int64_t size_ = 0;
    int64_t place_ = 0;
    int64_t pulled_ = 0; // bytes taken from the pipe so far
    std::vector<uint8_t> head_;
    bool opening_ = false;
    bool wantedToSeek_ = false;
    uint64_t openingTells_ = 0;
    bool wentRound_ = false;
    int error_ = 0;
    int fd_ = -1;   // owned, when opened from a path other than "-"
    int wake_ = -1; // an eventfd that cancel() signals, for a pipe opened from a path
};

} // namespace audio
