#include "hosted/audio/audio_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sndfile.h>

#include "terminal/printable.h"

namespace audio {

namespace {

// A block is decoded at a time, whatever the file's size: memory stays the same. A pipe's are
// small (3 ms at 44.1 kHz), so that what its producer has sent is heard, not kept back for the
// rest of a block: a live producer's sound is then as soon on the screen as a capture's.
constexpr size_t blockSamples = 4096;
constexpr size_t pipeBlockSamples = 128;

SNDFILE* handle(void* file) {
    return static_cast<SNDFILE*>(file);
}

ByteStream& stream(void* user) {
    return *static_cast<ByteStream*>(user);
}

sf_count_t streamLength(void* user) {
    return stream(user).length();
}
sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
    return stream(user).seek(offset, whence);
}
sf_count_t streamRead(void* to, sf_count_t count, void* user) {
    return stream(user).read(to, count);
}
sf_count_t streamTell(void* user) {
    return stream(user).tell();
}

std::string formatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "";
    return info.name;
}

uint32_t little(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
    return v;
}
uint32_t big(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
    return v;
}

// The chunked forms whose headers are looked at here: WAV (RIFF, RIFX, RF64) and AIFF.
struct Form {
    std::string id; // "RIFF", "FORM", ...
    bool wave = false, aiff = false, bigEndian = false;
    uint32_t number(const std::vector<uint8_t>& b, size_t at, int n) const {
        return bigEndian ? big(b, at, n) : little(b, at, n);
    }
};

Form formOf(const std::vector<uint8_t>& head) {
    Form f;
    if (head.size() < 12) return f;
    f.id.assign(head.begin(), head.begin() + 4);
    std::string kind(head.begin() + 8, head.begin() + 12);
    f.wave = (f.id == "RIFF" || f.id == "RIFX" || f.id == "RF64") && kind == "WAVE";
    f.aiff = f.id == "FORM" && (kind == "AIFF" || kind == "AIFC");
    f.bigEndian = f.id == "RIFX" || f.aiff;
    return f;
}

// What in a file's chunks would send libsndfile astray before it could refuse it; empty when
// there is none. A chunk ahead of the sound that claims 2 GiB or more can make it jump back
// (a fact chunk of FFFFFFF8h goes back 16 bytes); from a pipe, whose length it cannot check
// the size against, it then reads the same chunks over and over, keeping a record of each,
// until memory runs out. No real file has such a chunk.
std::string hazard(ByteStream& bytes) {
    Form form = formOf(bytes.peekAhead(0, 12));
    if (!form.wave && !form.aiff) return "";
    std::string sound = form.wave ? "data" : "SSND";
    int64_t at = 12;
    for (int chunks = 0; chunks < 1000; ++chunks) {
        std::vector<uint8_t> header = bytes.peekAhead(at, 8);
        if (header.size() < 8) break;
        std::string id(header.begin(), header.begin() + 4);
        uint32_t size = form.number(header, 4, 4);
        // A sound that runs to the stream's end (a recorder writing to a pipe leaves its size
        // at 2 GiB or more) is the last chunk; past one of a known size the decoder reads the
        // chunks that follow too, a pipe's as far as its head goes.
        if (id == sound) {
            if (size >= uint32_t(1) << 31) break;
        } else if (size >= uint32_t(1) << 31) {
            return "its \"" + terminal::printable(id) + "\" chunk claims to hold " +
                   std::to_string(size) + " bytes, far more than such a chunk ever does";
        }
        at += 8 + int64_t(size) + (size & 1);
    }
    return "";
}

// What is wrong with a WAV or AIFF file's chunks, in words the user can act on; empty when the
// faults this looks for are not there. libsndfile refuses these with its internal wording.
std::string damage(const ByteStream& bytes) {
    Form f = formOf(bytes.peek(0, 12));
    if (!f.wave && !f.aiff) return "";
    const std::string& form = f.id;
    bool wave = f.wave;
    auto number = [&](const std::vector<uint8_t>& b, size_t at, int n) {
        return f.number(b, at, n);
    };
    std::string sound = wave ? "data" : "SSND", format = wave ? "fmt " : "COMM";
    std::string formatName = wave ? "format chunk" : "COMM chunk";
    int sounds = 0;
    bool described = false;
    int64_t at = 12;
    // A bounded walk: a file of a million empty chunks is not worth the time.
    for (int chunks = 0; chunks < 1000; ++chunks) {
        std::vector<uint8_t> header = bytes.peek(at, 8);
        if (header.size() < 8) break;
        std::string id(header.begin(), header.begin() + 4);
        uint32_t size = number(header, 4, 4);
        if (chunks == 0 && form == "RF64" && id != "ds64") {
            return "it is an RF64 file without the ds64 chunk that gives its sizes";
        }
        if (id == format) {
            if (described) return "it holds a second " + formatName + ", where a file has one";
            if (sounds) return "its sound comes before the " + formatName + " that describes it";
            std::vector<uint8_t> body = bytes.peek(at + 8, 18);
            if (body.size() < (wave ? 8u : 18u)) break;
            if (wave && size < 16) {
                return "its format chunk is " + std::to_string(size) +
                       " bytes long, too short to describe sound";
            }
            uint32_t channels = number(body, wave ? 2 : 0, 2);
            // AIFF gives its rate as an 80-bit float: zero is a zero exponent and mantissa.
            bool noRate = wave ? little(body, 4, 4) == 0
                               : std::all_of(body.begin() + 8, body.end(),
                                             [](uint8_t b) { return (b & 0x7F) == 0; });
            if (channels == 0) return "its format names no channels";
            if (noRate) return "its format names a rate of 0 samples a second";
            if (wave && body.size() >= 16 && little(body, 0, 2) == 1) {
                uint32_t bits = little(body, 14, 2);
                if (bits == 0 || bits > 32) {
                    return "its format names PCM of " + std::to_string(bits) +
                           " bits a sample, where PCM has 8 to 32";
                }
            }
            described = true;
        } else if (id == sound) {
            if (++sounds == 2) {
                return "it holds a second " + (wave ? std::string("data") : "SSND") +
                       " chunk, where a file has one";
            }
            // The sound of an RF64 file is as long as its ds64 chunk says; nothing after it
            // is worth looking for.
            if (form == "RF64") break;
        }
        at += 8 + int64_t(size) + (size & 1);
    }
    if (!described) return "it has no " + formatName + " that describes its sound";
    if (!sounds && bytes.peek(at, 1).empty()) {
        return "it ends before its sound (no " + sound + " chunk)";
    }
    return "";
}

// libsndfile's reasons are for programmers; ours say what the user can do.
std::string refusal(const std::string& name, const ByteStream& bytes) {
    if (bytes.isPipe() && bytes.wantedToSeek()) {
        return name + " cannot be read from a pipe: reading it needs seeking; give it as a file";
    }
    if (std::string fault = damage(bytes); !fault.empty()) return name + " is damaged: " + fault;
    switch (sf_error(nullptr)) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return name + " is not a sound file this program reads (WAV, AIFF, FLAC, Ogg Vorbis)";
    case SF_ERR_UNSUPPORTED_ENCODING:
        return name + " holds sound in an encoding this program cannot decode";
    case SF_ERR_SYSTEM:
        if (bytes.lastError())
            return "cannot read " + name + ": " + std::strerror(bytes.lastError());
        break;
    default:
        break;
    }
    // What is left are faults in the file's headers. The library's words for them are for
    // programmers ("No 'data' chunk marker", or a pipe blamed for a damaged MP3): never shown.
    std::vector<uint8_t> head = bytes.peek(0, 3);
    bool mpeg = (head.size() == 3 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') ||
                (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
    if (mpeg) return name + " is damaged: its MPEG audio frames cannot be decoded";
    return name + " is damaged: its headers do not describe sound this program can read";
}

} // namespace

float toSteps(const float* frame, int channels) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += frame[c];
    double mean = sum / channels;
    if (std::isnan(mean)) return 0; // also what +inf and -inf together give
    return float(std::clamp(mean * 128, -128.0, 128.0));
}

uint8_t quantise8(double steps) {
    if (std::isnan(steps)) return 0x80;
    return uint8_t(std::clamp(std::floor(steps) + 128, 0.0, 255.0));
}

std::unique_ptr<AudioFile> AudioFile::open(const std::string& path, std::string& error) {
    std::unique_ptr<ByteStream> bytes = ByteStream::open(path, error);
    if (!bytes) return nullptr;
    return open(std::move(bytes), path == "-" ? "standard input" : terminal::printable(path),
                error);
}

std::unique_ptr<AudioFile> AudioFile::open(std::unique_ptr<ByteStream> bytes,
                                           const std::string& name, std::string& error) {
    std::unique_ptr<AudioFile> a(new AudioFile);
    a->bytes_ = std::move(bytes);
    SF_VIRTUAL_IO io{streamLength, streamSeek, streamRead, nullptr, streamTell};
    SF_INFO info{};
    if (std::string fault = hazard(*a->bytes_); !fault.empty()) {
        error = name + " is damaged: " + fault;
        return nullptr;
    }
    a->bytes_->setOpening(true);
    a->file_ = sf_open_virtual(&io, SFM_READ, &info, a->bytes_.get());
    a->bytes_->setOpening(false);
    if (a->bytes_->wentRound()) {
        error = name + " is damaged: the sizes of its chunks lead back over the same chunks "
                       "without end";
        return nullptr;
    }
    if (!a->file_) {
        error = refusal(name, *a->bytes_);
        return nullptr;
    }
    if (info.channels <= 0 || info.samplerate <= 0) {
        error = name + " is damaged: it names no channels or no sample rate";
        return nullptr;
    }
    // Decoding must keep up with the rate in real time.
    if (info.samplerate > maxRate) {
        error = name + " is not supported: it plays " + std::to_string(info.samplerate) +
                " samples a second, more than the " + std::to_string(maxRate) +
                " this program takes";
        return nullptr;
    }
    a->rate_ = info.samplerate;
    a->channels_ = info.channels;
    a->kind_ = formatName(info.format & SF_FORMAT_TYPEMASK) + ", " +
               formatName(info.format & SF_FORMAT_SUBMASK);
    if (a->loops() && info.frames > 0 && info.frames < SF_COUNT_MAX) a->length_ = info.frames;
    size_t samples = a->loops() ? blockSamples : pipeBlockSamples;
    a->decoded_.resize(std::max<size_t>(1, samples / size_t(a->channels_)) * size_t(a->channels_));
    if (!a->readBlock()) {
        error = name + " holds no sound";
        return nullptr;
    }
    return a;
}

AudioFile::~AudioFile() {
    if (file_) sf_close(handle(file_));
}

bool AudioFile::readBlock() {
    blockStart_ += block_.size();
    block_.clear();
    sf_count_t frames = sf_count_t(decoded_.size() / size_t(channels_));
    sf_count_t got = sf_readf_float(handle(file_), decoded_.data(), frames);
    if (got <= 0) return false;
    block_.resize(size_t(got));
    for (size_t f = 0; f < block_.size(); ++f) {
        block_[f] = toSteps(decoded_.data() + f * size_t(channels_), channels_);
    }
    return true;
}

bool AudioFile::seekTo(uint64_t frame) {
    block_.clear();
    if (sf_seek(handle(file_), sf_count_t(frame), SEEK_SET) == sf_count_t(frame)) {
        blockStart_ = frame;
        return true;
    }
    // Some encodings seek badly; from the start, reading on, always works.
    if (sf_seek(handle(file_), 0, SEEK_SET) == 0) {
        blockStart_ = 0;
        return true;
    }
    return false;
}

float AudioFile::stepsAtFrame(uint64_t frame) {
    // A file whose header promised more than it holds learns its true length at its end; a
    // few tries bound the search, and what cannot be found is silence.
    for (int tries = 0; tries < 4; ++tries) {
        if (length_) frame %= length_;
        if (frame >= blockStart_ && frame - blockStart_ < block_.size()) {
            return block_[frame - blockStart_];
        }
        if (ended_) return 0;
        if (!loops() && frame < blockStart_) return 0; // a pipe cannot go back
        uint64_t next = blockStart_ + block_.size();
        bool farAhead = frame > next && frame - next > uint64_t(rate_) * 2;
        if (loops() && (frame < blockStart_ || farAhead) && !seekTo(frame)) break;
        while (frame - blockStart_ >= block_.size() && readBlock()) {
        }
        if (frame >= blockStart_ && frame - blockStart_ < block_.size()) {
            return block_[frame - blockStart_];
        }
        if (!loops()) break;
        // At the end of the file: it holds this many frames, whatever its header said.
        if (blockStart_ && (!length_ || blockStart_ < length_)) length_ = blockStart_;
        if (!length_) break;
        if (frame < length_) frame = 0; // the end came before a frame it should hold
    }
    ended_ = true;
    block_.clear();
    return 0;
}

bool AudioFile::decoded(uint64_t frame) const {
    if (length_) frame %= length_;
    return ended_ || (frame >= blockStart_ && frame - blockStart_ < block_.size());
}

} // namespace audio
