// The decoder of sound files: every common encoding, from a file and from a pipe, as the 8-bit
// samples the DSP hears and the finer values between them; looping, the end of a pipe, and
// samples that are not numbers; and what the card hears between frames.
#include <sndfile.h>

#include <cmath>
#include <limits>
#include <ostream>

#include "hosted/audio/audio_file.h"
#include "hosted/audio/between_frames.h"
#include "hosted/audio/read_ahead.h"
#include "hosted_test.h"

namespace hostedtest {
namespace {

// Each test writes a short sound through libsndfile into its own folder, opens it by path, and
// checks the bytes that sampleAtFrame returns; two of them also feed the same bytes through pipeOf
// to compare both ways in. The signal function serves twice, as what writeSound encodes and as the
// source of the expected value, so the two sides can't drift apart. The last tests use hand-picked
// samples instead, to pin down timing and the conversion to 8 bits.
constexpr int rate = 8000;

// A 250 Hz sine at half scale, on every channel.
float signal(int frame) {
    // The double factor comes first, so nothing here is an integer division. One period is 8000 /
    // 250 = 32 frames: frame 8 gives the peak 0.5, frame 24 gives -0.5.
    return float(0.5 * std::sin(2 * M_PI * 250 * frame / rate));
}

// Written by libsndfile itself, so that each encoding is the real thing.
void writeSound(const std::string& path, int format, int channels, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal assertion returns from this helper only, so the calling test carries on to its own
    // checks. With a null handle, sf_strerror describes the open that just failed.
    ASSERT_TRUE(file) << path << ": " << sf_strerror(nullptr);
    std::vector<float> samples;
    // Samples are interleaved: each frame adds its value once per channel. That is why the write
    // below counts frames, not single samples.
    for (int f = 0; f < frames; ++f) samples.insert(samples.end(), size_t(channels), signal(f));
    sf_writef_float(file, samples.data(), frames);
    // Closing completes the file on disk, so it has to happen before anything opens the path for
    // reading.
    sf_close(file);
}

// A pipe over `bytes` that hands them out in pieces of `piece`, as a pipe does.
std::unique_ptr<audio::ByteStream> pipeOf(std::string bytes, size_t piece = 1000) {
    auto data = std::make_shared<std::string>(std::move(bytes));
    // The position sits behind a pointer because the lambda's call operator is const, and so that
    // copies of the lambda would share one position.
    auto at = std::make_shared<size_t>(0);
    return audio::ByteStream::pipe([data, at, piece](void* to, size_t count) -> int64_t {
        // The smallest of the three limits wins. With 10 bytes left, a piece of 7 and a large
        // request, the calls give 7, then 3, then 0 from there on, which is the end of the pipe.
        size_t n = std::min({count, piece, data->size() - *at});
        std::memcpy(to, data->data() + *at, n);
        *at += n;
        return int64_t(n);
    });
}

struct Encoding {
    const char* name;
    int format;
    int channels;
    int tolerance; // in 8-bit steps: what the encoding loses
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Encoding; without it a failure would show the parameter as raw bytes.
void PrintTo(const Encoding& e, std::ostream* os) {
    *os << e.name;
}

class EveryEncoding : public ::testing::TestWithParam<Encoding> {};

TEST_P(EveryEncoding, DecodesTheSameSineFromAFileAndFromAPipe) {
    const Encoding& e = GetParam();
    // The name has no extension, so the format has to be recognised from the content.
    std::string path = testFolder() + "/sound";
    constexpr int frames = rate; // a second: more than a block, more than a pipe's head
    writeSound(path, e.format, e.channels, frames);

    std::string error;
    std::unique_ptr<audio::AudioFile> file = audio::AudioFile::open(path, error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->rate(), rate);
    EXPECT_EQ(file->channels(), e.channels);
    EXPECT_TRUE(file->loops());
    std::unique_ptr<audio::AudioFile> piped =
        audio::AudioFile::open(pipeOf(readFile(path)), "pipe", error);
    ASSERT_TRUE(piped) << error;
    EXPECT_FALSE(piped->loops());

    int worst = 0;
    for (int f = 0; f < frames; ++f) {
        float frame[2] = {signal(f), signal(f)};
        // One channel is enough for the expected value, since all channels carry the same signal
        // and their mix must equal it. At frame 8, 0.5 becomes 0xC0.
        int expected = audio::toUnsigned8(frame, 1);
        uint8_t got = file->sampleAtFrame(uint64_t(f));
        // File and pipe must agree exactly from frame 0, whatever the encoding loses; the
        // tolerance applies only against the ideal sine.
        ASSERT_EQ(piped->sampleAtFrame(uint64_t(f)), got) << "frame " << f;
        // ADPCM encoders start with the smallest step and take a few frames to catch up.
        if (f >= 16) worst = std::max(worst, std::abs(int(got) - expected));
    }
    EXPECT_LE(worst, e.tolerance) << file->kind();
}

// Float and double store the written samples exactly, hence their tolerance of 0. The names become
// part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryEncoding,
    ::testing::Values(Encoding{"Wav8Bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 1},
                      Encoding{"Wav16BitStereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 1},
                      Encoding{"Wav24Bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 1},
                      Encoding{"Wav32Bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 1},
                      Encoding{"WavFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 0},
                      Encoding{"WavDouble", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 0},
                      Encoding{"WavMuLaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 2},
                      Encoding{"WavALaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 2},
                      Encoding{"WavImaAdpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 3},
                      Encoding{"WavMsAdpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 3},
                      Encoding{"Aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 1},
                      Encoding{"Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 1},
                      Encoding{"OggVorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioFile, AFileLoopsAndAPipeEndsInSilence) {
    std::string path = testFolder() + "/short.wav";
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100);
    std::string error;
    std::unique_ptr<audio::AudioFile> file = audio::AudioFile::open(path, error);
    // Pieces of 7 bytes split even the 12-byte RIFF header across reads.
    std::unique_ptr<audio::AudioFile> piped =
        audio::AudioFile::open(pipeOf(readFile(path), 7), "pipe", error);
    ASSERT_TRUE(file && piped) << error;

    std::vector<uint8_t> first;
    for (uint64_t f = 0; f < 100; ++f) first.push_back(file->sampleAtFrame(f));
    // Guards the comparisons below: a decoder that returned one constant value would otherwise
    // pass them.
    EXPECT_NE(first[10], first[0]);
    // Forward past the end, then a jump far ahead, then back: the file repeats itself.
    for (uint64_t f = 100; f < 300; ++f) EXPECT_EQ(file->sampleAtFrame(f), first[f % 100]) << f;
    // 100000037 % 100 is 37.
    EXPECT_EQ(file->sampleAtFrame(100 * 1000000 + 37), first[37]);
    EXPECT_EQ(file->sampleAtFrame(5), first[5]);
    EXPECT_FALSE(file->ended());

    for (uint64_t f = 0; f < 100; ++f) ASSERT_EQ(piped->sampleAtFrame(f), first[f]) << f;
    // Reading the last frame, 99, does not yet count as the end; asking for frame 100 does.
    EXPECT_FALSE(piped->ended());
    EXPECT_EQ(piped->sampleAtFrame(100), 0x80);
    EXPECT_TRUE(piped->ended());
    EXPECT_EQ(piped->sampleAtFrame(150), 0x80);
}

TEST(AudioFile, PlaysAtItsOwnRateFromTimeZero) {
    std::string path = testFolder() + "/ramp.wav";
    SF_INFO info{};
    info.samplerate = 1000; // frame k lasts [k ms, k + 1 ms)
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(out);
    std::vector<short> ramp;
    for (int i = 0; i < 4; ++i) ramp.push_back(short((i - 2) * 256 * 32)); // 40h, 60h, 80h, A0h
    sf_write_short(out, ramp.data(), sf_count_t(ramp.size()));
    sf_close(out);

    std::string error;
    std::shared_ptr<audio::AudioFile> file = audio::AudioFile::open(path, error);
    ASSERT_TRUE(file) << error;
    // As the program hears it: decoded ahead, the card waiting for what is late.
    audio::ReadAhead sound(std::move(file), true);
    std::vector<uint8_t> got;
    for (pc::Nanoseconds at : {0, 999, 1000, 2500, 3999, 4000, 5000}) {
        got.push_back(sound.sampleAt(pc::microseconds(at)));
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{0x40, 0x40, 0x60, 0x80, 0xA0, 0x40, 0x60}));
}

TEST(AudioFile, SamplesThatAreNotNumbersAreSilenceOrTheEndOfTheRange) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> frame;
        uint8_t heard;
    };
    // Values scale by 128 around 0x80: 0.5 gives 128 + 64 = 0xC0, while 1 would give 256 and is
    // held at 0xFF. Infinities of opposite sign sum to NaN, and one NaN channel spoils the whole
    // mix, so both end at mid-scale.
    for (const Case& c : std::vector<Case>{{{0}, 0x80},
                                           {{0.5f}, 0xC0},
                                           {{-0.5f}, 0x40},
                                           {{1}, 0xFF},
                                           {{-1}, 0x00},
                                           {{7.5f}, 0xFF},
                                           {{-1e30f}, 0x00},
                                           {{nan}, 0x80},
                                           {{inf}, 0xFF},
                                           {{-inf}, 0x00},
                                           {{inf, -inf}, 0x80},
                                           {{nan, 0.5f}, 0x80},
                                           {{0.5f, -0.5f}, 0x80}}) {
        EXPECT_EQ(audio::toUnsigned8(c.frame.data(), int(c.frame.size())), c.heard)
            << c.frame[0] << " in " << c.frame.size() << " channels";
    }

    // And so they are in a float WAV file.
    std::string path = testFolder() + "/odd.wav";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(out);
    std::vector<float> odd = {nan, inf, -inf, 1e38f, -0.25f};
    sf_write_float(out, odd.data(), sf_count_t(odd.size()));
    sf_close(out);
    std::string error;
    std::unique_ptr<audio::AudioFile> file = audio::AudioFile::open(path, error);
    ASSERT_TRUE(file) << error;
    std::vector<uint8_t> got;
    for (uint64_t f = 0; f < odd.size(); ++f) got.push_back(file->sampleAtFrame(f));
    // 1e38 is finite but far beyond full scale, so it ends at 0xFF as infinity does; -0.25 gives
    // 128 - 32 = 0x60.
    EXPECT_EQ(got, (std::vector<uint8_t>{0x80, 0xFF, 0x00, 0xFF, 0x60}));
}

TEST(AudioFile, KeepsA16BitFramesPrecision) {
    std::string path = testFolder() + "/fine.wav";
    writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate);
    std::string error;
    std::unique_ptr<audio::AudioFile> file = audio::AudioFile::open(path, error);
    ASSERT_TRUE(file) << error;
    double worst = 0;
    for (int f = 0; f < rate; ++f) {
        worst = std::max(worst, std::fabs(file->stepsAtFrame(uint64_t(f)) - signal(f) * 128.0));
    }
    EXPECT_LT(worst, 1.0 / 256); // a 16-bit frame's rounding, a 256th of a step at most
}

TEST(Quantise8, IsTheStepBelowFromTheMiddleClamped) {
    struct Case {
        double steps;
        uint8_t step;
    };
    for (const Case& c : std::vector<Case>{{0, 0x80},
                                           {0.999, 0x80},
                                           {-0.001, 0x7F},
                                           {127.999, 0xFF},
                                           {128, 0xFF},
                                           {300, 0xFF},
                                           {-128, 0x00},
                                           {-300, 0x00},
                                           {std::nan(""), 0x80}}) {
        EXPECT_EQ(audio::quantise8(c.steps), c.step) << c.steps;
    }
}

TEST(BetweenFrames, PassesThroughEachFrameAndFollowsASineClosely) {
    const float frames[6] = {-40.25f, 3.5f, 100.125f, -127.0f, 0.0f, 64.75f};
    EXPECT_EQ(audio::betweenFrames(frames, 0), frames[2]);
    EXPECT_EQ(audio::betweenFrames(frames, audio::placeOne), frames[3]);
    // A polynomial of the fifth degree is its own curve.
    auto poly = [](double x) { return 0.5 * std::pow(x, 5) - 2 * std::pow(x, 3) + x - 7; };
    const float fifth[6] = {float(poly(-2)), float(poly(-1)), float(poly(0)),
                            float(poly(1)),  float(poly(2)),  float(poly(3))};
    for (uint64_t at = 0; at <= audio::placeOne; at += audio::placeOne / 16) {
        double x = double(at) / double(audio::placeOne);
        EXPECT_NEAR(audio::betweenFrames(fifth, at), poly(x), 1e-9) << x;
    }
    // A full-scale 1 kHz sine at 44.1 kHz, at every phase and place: far closer than a 16-bit
    // frame's own rounding (a 256th of a step), where a cubic is off by a thousandth.
    double worst = 0;
    for (int phase = 0; phase < 100; ++phase) {
        auto sine = [&](double x) {
            return 128 * std::sin(2 * M_PI * (1000 * x / 44100 + phase / 100.0));
        };
        float around[6];
        for (int i = 0; i < 6; ++i) around[i] = float(sine(i - 2));
        for (uint64_t at = 0; at <= audio::placeOne; at += audio::placeOne / 64) {
            double x = double(at) / double(audio::placeOne);
            worst = std::max(worst, std::fabs(audio::betweenFrames(around, at) - sine(x)));
        }
    }
    EXPECT_LT(worst, 2e-5);
}

} // namespace
} // namespace hostedtest
