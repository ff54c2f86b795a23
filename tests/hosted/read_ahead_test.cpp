// The decoder's own thread: a stalled pipe costs the card silence, never a wait; the sound goes
// on where it stood; a run without a window waits and misses nothing; the queue is bounded; and
// a decoder stuck on a producer that never sends again can still be stopped; a live producer is
// followed close behind, and one faster than real time played from its start; the frames just
// behind the card stay.
#include <future>

#include <sys/ioctl.h>

#include "hosted/audio/read_ahead.h"
#include "hosted_test.h"

namespace hostedtest {
namespace {

using namespace std::chrono_literals;

constexpr int rate = 8000;

// Frame f of the test's sound, as the card hears it: never 80h, so silence stands out.
uint8_t pattern(uint64_t f) {
    return uint8_t(1 + f % 127);
}

pc::Nanoseconds timeOf(uint64_t frame) {
    return frame * 1000000000u / rate;
}

// A pipe this test writes to, read by the decoder as a path, as the program reads a FIFO: an
// 8-bit WAV whose header promises far more than is sent.
class TestPipe {
  public:
    explicit TestPipe(int frameRate = rate) {
        int fds[2];
        if (pipe(fds) != 0) return;
        read_ = fds[0];
        write_ = fds[1];
        std::vector<uint8_t> header = sineWave(WaveSpec{frameRate, 8, 1, 440, 0, 0});
        uint32_t promised = 100u * uint32_t(frameRate);
        for (int i = 0; i < 4; ++i) {
            header[4 + i] = uint8_t((36 + promised) >> (8 * i));
            header[40 + i] = uint8_t(promised >> (8 * i));
        }
        send(header);
    }
    ~TestPipe() {
        close();
        if (read_ >= 0) ::close(read_);
    }

    std::string path() const { return "/dev/fd/" + std::to_string(read_); }
    void send(const std::vector<uint8_t>& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = write(write_, bytes.data() + at, bytes.size() - at);
            if (n <= 0) return;
            at += size_t(n);
        }
    }
    void sendFrames(uint64_t from, uint64_t to) {
        std::vector<uint8_t> bytes;
        for (uint64_t f = from; f < to; ++f) bytes.push_back(pattern(f));
        send(bytes);
    }
    // Bytes sent and not read yet.
    int waiting() const {
        int n = 0;
        ioctl(read_, FIONREAD, &n);
        return n;
    }
    int writeEnd() const { return write_; }
    void close() {
        if (write_ >= 0) ::close(write_);
        write_ = -1;
    }

  private:
    int read_ = -1, write_ = -1;
};

std::shared_ptr<audio::AudioFile> openPipe(const TestPipe& pipe) {
    std::string error;
    std::shared_ptr<audio::AudioFile> file = audio::AudioFile::open(pipe.path(), error);
    EXPECT_TRUE(file) << error;
    return file;
}

TEST(ReadAhead, AStalledPipeIsSilenceAtOnceAndTheSoundGoesOnWhereItStood) {
    // Whole blocks of the decoder's: what is left of one waits for the rest, or the end.
    TestPipe pipe;
    pipe.sendFrames(0, 2048);
    std::shared_ptr<audio::AudioFile> file = openPipe(pipe);
    ASSERT_TRUE(file);
    audio::ReadAhead sound(file, false);
    std::this_thread::sleep_for(200ms); // for the decoder to get through what was sent

    // Heard from the first frame on, whenever the first sample is asked for.
    pc::Nanoseconds start = pc::seconds(3);
    for (uint64_t f = 0; f < 2048; ++f) {
        ASSERT_EQ(sound.sampleAt(start + timeOf(f)), pattern(f)) << "frame " << f;
    }
    EXPECT_FALSE(sound.starved());

    // Then nothing comes: silence, with no wait for the producer.
    auto before = std::chrono::steady_clock::now();
    for (uint64_t f = 2048; f < 2448; ++f) {
        ASSERT_EQ(sound.sampleAt(start + timeOf(f)), 0x80) << "frame " << f;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, 100ms);
    EXPECT_TRUE(sound.starved());
    EXPECT_FALSE(sound.ended());

    // The producer goes on, and so does the sound: from the frame not heard yet.
    pipe.sendFrames(2048, 3072);
    std::this_thread::sleep_for(200ms);
    for (uint64_t f = 2048; f < 3072; ++f) {
        ASSERT_EQ(sound.sampleAt(start + timeOf(f + 400)), pattern(f)) << "frame " << f;
    }
    EXPECT_FALSE(sound.starved());

    pipe.close();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sound.sampleAt(start + timeOf(3472)), 0x80);
    EXPECT_TRUE(sound.ended());
    EXPECT_FALSE(sound.starved());
}

TEST(ReadAhead, WithoutAWindowTheCardWaitsAndMissesNothing) {
    TestPipe pipe;
    pipe.sendFrames(0, 600);
    std::shared_ptr<audio::AudioFile> file = openPipe(pipe);
    ASSERT_TRUE(file);
    audio::ReadAhead sound(file, true);
    // A producer slower than the card: 200 frames every 10 ms, then the end.
    std::thread producer([&] {
        for (uint64_t f = 600; f < 4000; f += 200) {
            std::this_thread::sleep_for(10ms);
            pipe.sendFrames(f, f + 200);
        }
        pipe.close();
    });
    std::vector<uint8_t> heard;
    for (uint64_t f = 0; f <= 4000; ++f) heard.push_back(sound.sampleAt(timeOf(f)));
    producer.join();
    for (uint64_t f = 0; f < 4000; ++f) ASSERT_EQ(heard[f], pattern(f)) << "frame " << f;
    EXPECT_EQ(heard[4000], 0x80);
    EXPECT_TRUE(sound.ended());
}

TEST(ReadAhead, DecodesABoundedStretchAhead) {
    TestPipe pipe;
    pipe.sendFrames(0, 1000);
    std::shared_ptr<audio::AudioFile> file = openPipe(pipe);
    ASSERT_TRUE(file);
    audio::ReadAhead sound(file, false);
    // A producer with ten seconds to give, as fast as the decoder takes them; the card asks
    // for nothing.
    fcntl(pipe.writeEnd(), F_SETFL, O_NONBLOCK);
    uint64_t sent = 1000;
    auto until = std::chrono::steady_clock::now() + 500ms;
    while (sent < 10u * rate && std::chrono::steady_clock::now() < until) {
        uint8_t b = pattern(sent);
        if (write(pipe.writeEnd(), &b, 1) == 1) {
            ++sent;
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    uint64_t taken = sent - uint64_t(pipe.waiting());
    std::printf("the decoder took %llu frames with %zu decoded ahead at most\n",
                (unsigned long long)taken, sound.capacity());
    // The ring, a block being decoded, and what libsndfile and the pipe's head hold.
    EXPECT_LE(taken, sound.capacity() + 2048);
    EXPECT_LT(taken, sent) << "the pipe was emptied";
}

// A live producer, 10 ms blocks at real-time pace, that had queued up a second's worth before
// the card started: the card closes up to its newest block, where a sweep (35 ms) begins, and
// hears it a few blocks late at most. Each block's frames carry its number.
TEST(ReadAhead, FollowsALiveProducerWhateverItQueuedBeforeTheStart) {
    constexpr int liveRate = 48000;
    constexpr uint64_t block = liveRate / 100;
    TestPipe pipe(liveRate);
    auto sendBlock = [&](uint64_t b) {
        pipe.send(std::vector<uint8_t>(block, uint8_t(1 + b % 250)));
    };
    for (uint64_t b = 0; b < 100; ++b) sendBlock(b);
    std::shared_ptr<audio::AudioFile> file = openPipe(pipe);
    ASSERT_TRUE(file);
    audio::ReadAhead sound(file, false);
    std::atomic<uint64_t> sent{100};
    std::atomic<bool> stop{false};
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([&] {
        for (auto due = start; !stop; due += 10ms) {
            std::this_thread::sleep_until(due);
            sendBlock(sent);
            ++sent;
        }
    });
    uint64_t worst = 0, silent = 0, torn = 0;
    bool live = false;
    auto sweepStart = start, last = start;
    uint8_t heard = 0x80;
    for (auto now = start; now - start < 1500ms; now = std::chrono::steady_clock::now()) {
        bool begins = now - sweepStart >= 35ms;
        if (begins) {
            sound.sweepBegins();
            sweepStart = now;
        }
        uint8_t value = sound.sampleAt(pc::Nanoseconds((now - start).count()));
        // Inside a sweep the blocks come one after another, as fast as the clock goes; a card
        // that caught up with a late producer steps back a block or two, and that is no skip.
        uint64_t blocks = uint64_t((value + 250 - heard) % 250);
        bool skipped = blocks < 125 && blocks > uint64_t((now - last) / 10ms) + 2;
        if (now - start > 100ms && !begins && skipped) ++torn;
        heard = value;
        last = now;
        uint64_t newest = sent - 1;
        if (now - start > 1200ms) {
            live = sound.live();
            silent += value == 0x80;
            worst = std::max<uint64_t>(worst, (newest + 1 + 250 - value) % 250);
        }
        std::this_thread::sleep_for(200us);
    }
    stop = true;
    producer.join();
    EXPECT_TRUE(live);
    EXPECT_EQ(silent, 0u);
    EXPECT_EQ(torn, 0u);
    std::printf("heard at most %llu blocks of 10 ms behind the newest\n",
                (unsigned long long)worst);
    EXPECT_LE(worst, 8u) << "the second queued up before the start is still heard";
}

// A file piped as fast as the pipe takes it, a little longer than the ring: played from its
// first frame, frame after frame, at real time.
TEST(ReadAhead, PlaysAPipeFasterThanRealTimeFromItsFirstFrame) {
    constexpr int fastRate = 48000;
    TestPipe pipe(fastRate);
    std::thread producer([&] {
        for (uint64_t f = 0; f < 6u * fastRate; f += 4800) pipe.sendFrames(f, f + 4800);
    });
    std::shared_ptr<audio::AudioFile> file = openPipe(pipe);
    ASSERT_TRUE(file);
    audio::ReadAhead sound(file, false);
    std::this_thread::sleep_for(300ms); // as the program starts
    const auto start = std::chrono::steady_clock::now();
    uint64_t checked = 0;
    for (auto now = start; now - start < 1000ms; now = std::chrono::steady_clock::now()) {
        pc::Nanoseconds t = pc::Nanoseconds((now - start).count());
        uint64_t f = uint64_t((unsigned __int128)t * fastRate / 1000000000u);
        ASSERT_EQ(sound.sampleAt(t), pattern(f)) << "frame " << f;
        ++checked;
        std::this_thread::sleep_for(200us);
    }
    EXPECT_FALSE(sound.live());
    EXPECT_GT(checked, 100u);
    pipe.close();
    producer.join();
}

// An interpolator reads the two frames before the one heard: the decoder, a whole ring ahead
// each time the card lets it, never writes over them.
TEST(ReadAhead, KeepsTheFramesJustBehindTheCard) {
    std::string path = testFolder() + "/pattern.wav";
    std::vector<uint8_t> wav = sineWave(WaveSpec{rate, 8, 1, 440, 0, 4});
    for (size_t f = 0; f + 44 < wav.size(); ++f) wav[44 + f] = pattern(f);
    writeBytes(path, wav);
    std::string error;
    std::shared_ptr<audio::AudioFile> file = audio::AudioFile::open(path, error);
    ASSERT_TRUE(file) << error;
    audio::ReadAhead sound(file, true);
    auto steps = [](uint64_t f) { return float(pattern(f)) - 128; };
    for (uint64_t f = 0; f < 3 * sound.capacity(); ++f) {
        // Time for the decoder to fill what the card has freed.
        if (f % (sound.capacity() / 8) == 0) std::this_thread::sleep_for(2ms);
        ASSERT_EQ(sound.stepsAt(timeOf(f)), steps(f)) << "frame " << f;
        ASSERT_EQ(sound.peek(timeOf(f), -1), steps(f ? f - 1 : 0)) << "frame " << f;
        ASSERT_EQ(sound.peek(timeOf(f), -2), steps(f > 1 ? f - 2 : 0)) << "frame " << f;
        ASSERT_EQ(sound.ahead(timeOf(f), 2), 2u);
        ASSERT_EQ(sound.peek(timeOf(f), 1), steps(f + 1)) << "frame " << f;
    }
}

TEST(ReadAhead, StopsADecoderThatWaitsOnAStalledPipe) {
    TestPipe pipe;
    pipe.sendFrames(0, 1000);
    std::shared_ptr<audio::AudioFile> file = openPipe(pipe);
    ASSERT_TRUE(file);
    auto sound = std::make_unique<audio::ReadAhead>(file, false);
    std::this_thread::sleep_for(100ms);
    auto before = std::chrono::steady_clock::now();
    std::future<void> stopped = std::async(std::launch::async, [&] { sound.reset(); });
    bool inTime = stopped.wait_for(1s) == std::future_status::ready;
    auto took = std::chrono::steady_clock::now() - before;
    if (!inTime) pipe.close(); // the end of the pipe frees it, so that the test can end
    stopped.wait();
    EXPECT_TRUE(inTime) << "the decoder went on waiting for the producer";
    EXPECT_LT(took, 100ms);
}

} // namespace
} // namespace hostedtest
