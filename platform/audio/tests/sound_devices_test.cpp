// Sound input in queued buffers and sample streams, on the fakes and on
// ALSA's "file" plugin under a configuration of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/audio/wave_input.h"
#include "platform/audio/wave_player.h"
#include "platform/testing/testing.h"

using namespace platform::audio;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;

namespace {

// What the callback saw: the buffer (by index) and the bytes recorded.
struct Returned {
    // Zero marks a buffer that came back unfilled, as happens when the input stops.
    int buffer;
    size_t bytes;
    bool operator==(const Returned&) const = default;
};

// Buffers handed to an input, requeued whenever one comes back with bytes,
// as a recorder does.
class Collector {
  public:
    // All buffers are slices of one block that is never resized, because the input keeps raw
    // pointers into it and callback() turns such a pointer back into an index.
    Collector(WaveInput& input, size_t buffers, size_t size)
        : input_(input), memory_(buffers * size), size_(size) {}
    // The returned function captures this, so the input must be reset or closed before the
    // collector goes. The lock is needed because Data arrives on the capture thread while the test
    // thread reads the results.
    WaveInput::Callback callback() {
        return [this](WaveInput::Message m, uint8_t* buffer, size_t bytes) {
            std::lock_guard lock(mutex_);
            // Opened carries a null buffer, so it has to leave before the pointer arithmetic
            // below.
            if (m == WaveInput::Message::Opened) {
                ++opened_;
                return;
            }
            // With buffers of 100 bytes, a pointer 200 bytes into memory_ gives index 2.
            const int index = int((buffer - memory_.data()) / size_);
            returned_.push_back({index, bytes});
            data_.insert(data_.end(), buffer, buffer + bytes);
            // An empty buffer means the input is stopping. Queueing it again would feed the loop
            // that hands back what is left, and that loop ends only on an empty queue.
            if (bytes > 0) requeueFailed_ += input_.queue(buffer, size_) ? 0 : 1;
        };
    }
    bool queueAll() {
        // Queues the buffers by rising index, which is the order the expected results below rely
        // on.
        for (size_t at = 0; at < memory_.size(); at += size_)
            if (!input_.queue(memory_.data() + at, size_)) return false;
        return true;
    }
    // Waits (bounded) until `count` buffers came back.
    bool waitFor(size_t count) {
        // 2000 rounds of 5 ms bound the wait to roughly ten seconds. The lock is dropped while
        // sleeping so that the callback can get in.
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(mutex_);
                if (returned_.size() >= count) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::vector<Returned> returned() {
        std::lock_guard lock(mutex_);
        return returned_;
    }
    std::vector<uint8_t> data() {
        std::lock_guard lock(mutex_);
        return data_;
    }
    int opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    int requeueFailed() {
        std::lock_guard lock(mutex_);
        return requeueFailed_;
    }

  private:
    WaveInput& input_;
    std::vector<uint8_t> memory_;
    size_t size_;
    std::mutex mutex_;
    std::vector<Returned> returned_;
    std::vector<uint8_t> data_;
    int opened_ = 0;
    int requeueFailed_ = 0;
};

// 8000 frames of 2 bytes make the 16000 bytes per second. The format tag and sample width stay at
// the struct's defaults, which must be 16-bit PCM for the ALSA classes to accept the format.
PcmWaveFormat mono8k() {
    PcmWaveFormat f;
    f.channels = 1;
    f.samplesPerSec = 8000;
    f.avgBytesPerSec = 16000;
    f.blockAlign = 2;
    return f;
}

// Bytes climb by 7 and wrap at 256, so seed 1 gives 1, 8, 15 and so on. Different seeds keep the
// pieces apart, which makes a swapped or shifted piece show up in a comparison.
std::vector<uint8_t> ramp(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

// Points ALSA at a configuration of the test's own: the PCM "recorded"
// captures from `in` and plays into `out`.
void configureAlsa(const TempDir& dir, const std::filesystem::path& in,
                   const std::filesystem::path& out) {
    // The null slave means no sound hardware is needed. This has to run before a PCM is opened,
    // since ALSA looks the name up at that point.
    WriteFile(dir / "asound.conf", "pcm.recorded {\n  type file\n  slave.pcm { type null }\n"
                                   "  file \"" + out.string() + "\"\n  infile \"" + in.string() +
                                       "\"\n  format raw\n}\n");
    ::setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
}

}  // namespace

TEST(WaveInputTest, FakeFillsQueuedBuffersInOrderAndHandsEveryOneBack) {
    FakeWaveInput input;
    Collector c(input, 3, 100);
    EXPECT_FALSE(input.queue(nullptr, 100));  // not open
    // Against buffers of 100 bytes, the first piece leaves room to spare and the second is 50
    // bytes too long.
    const auto first = ramp(40, 1), second = ramp(150, 9);
    input.pieces = {first, second};
    std::string why;
    ASSERT_TRUE(input.open(mono8k(), c.callback(), why)) << why;
    EXPECT_EQ(c.opened(), 1);
    ASSERT_TRUE(c.queueAll());
    ASSERT_TRUE(input.start());
    // Two pieces, then the third buffer waits for data that never comes.
    ASSERT_TRUE(c.waitFor(2));
    // The callback requeues under the same lock that waitFor() takes, so buffers 0 and 1 are both
    // queued again by now, behind buffer 2. Whether the capture thread has already taken buffer 2
    // or not, the order of return is 2, 0, 1.
    input.reset();
    // The long piece was cut to its buffer; the waiting buffer and both
    // requeued ones came back empty.
    EXPECT_EQ(c.returned(), (std::vector<Returned>{{0, 40}, {1, 100}, {2, 0}, {0, 0}, {1, 0}}));
    auto expected = first;
    expected.insert(expected.end(), second.begin(), second.begin() + 100);
    EXPECT_EQ(c.data(), expected);
    EXPECT_EQ(input.delivered(), expected);
    // Only scripted pieces count; the three empty returns do not.
    EXPECT_EQ(input.deliveries(), 2u);
    input.close();
    EXPECT_FALSE(input.queue(nullptr, 100));
}

TEST(WaveInputTest, FakeFailuresAsScripted) {
    std::string why;
    {
        FakeWaveInput input;
        // A failed open never stores the callback, so Opened must not arrive either.
        input.failOpen = true;
        Collector c(input, 1, 10);
        EXPECT_FALSE(input.open(mono8k(), c.callback(), why));
        EXPECT_EQ(why, "no device");
        EXPECT_EQ(c.opened(), 0);
    }
    {
        // The second queue call fails: the first buffer's requeue.
        FakeWaveInput input;
        input.pieces = {ramp(10, 0)};
        // Call 1 is the one made by queueAll() and call 2 the requeue inside the callback.
        input.failQueueFrom = 2;
        Collector c(input, 1, 10);
        ASSERT_TRUE(input.open(mono8k(), c.callback(), why));
        ASSERT_TRUE(c.queueAll());
        ASSERT_TRUE(input.start());
        ASSERT_TRUE(c.waitFor(1));
        input.close();
        EXPECT_EQ(c.requeueFailed(), 1);
    }
    {
        FakeWaveInput input;
        // With no capture thread running, close() has to return the buffers itself, on this thread
        // and in the order they were queued.
        input.failStart = true;
        Collector c(input, 2, 10);
        ASSERT_TRUE(input.open(mono8k(), c.callback(), why));
        ASSERT_TRUE(c.queueAll());
        EXPECT_FALSE(input.start());
        input.close();  // never started: the queued buffers still come back
        EXPECT_EQ(c.returned(), (std::vector<Returned>{{0, 0}, {1, 0}}));
    }
}

TEST(WaveInputTest, AlsaCapturesFromTheConfiguredDevice) {
    TempDir dir("alsa-capture");
    // 16000 bytes are one second of sound at this format, and each buffer of 4000 bytes holds a
    // quarter of it.
    const auto samples = ramp(16000, 3);
    WriteFile(dir / "in.raw", std::string(samples.begin(), samples.end()));
    configureAlsa(dir, dir / "in.raw", dir / "out.raw");

    std::string why;
    AlsaWaveInput input("recorded");
    Collector c(input, 2, 4000);
    ASSERT_TRUE(input.open(mono8k(), c.callback(), why)) << why;
    ASSERT_TRUE(c.queueAll());
    ASSERT_TRUE(input.start());
    // Three returns out of two buffers prove that at least one buffer was requeued and filled
    // again.
    ASSERT_TRUE(c.waitFor(3));
    input.close();
    const auto got = c.data();
    // Three full buffers make 12000 bytes. More may have arrived before close(), so only that
    // prefix is compared.
    ASSERT_GE(got.size(), 12000u);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 12000, samples.begin()));

    // The collector can be reused here because an open that fails does not touch the callback.
    AlsaWaveInput nowhere("no_such_device_here");
    EXPECT_FALSE(nowhere.open(mono8k(), c.callback(), why));
    EXPECT_EQ(why, "no device");
    ::unsetenv("ALSA_CONFIG_PATH");
}

TEST(SoundOutputTest, AlsaStreamPlaysPiecesAndTheFakeRecordsThem) {
    TempDir dir("alsa-stream");
    // The shared configuration names an input file even though this test only plays.
    WriteFile(dir / "in.raw", "");
    configureAlsa(dir, dir / "in.raw", dir / "out.raw");
    const auto samples = ramp(8000, 5);
    std::string why;
    // Both outputs run through the same steps behind the SoundOutput interface; only the place
    // where the samples end up differs.
    for (bool fake : {false, true}) {
        SCOPED_TRACE(fake);
        FakeSoundOutput fakeOutput;
        AlsaSoundOutput alsa("recorded");
        SoundOutput& output = fake ? static_cast<SoundOutput&>(fakeOutput) : alsa;
        auto stream = output.open(mono8k(), why);
        ASSERT_TRUE(stream) << why;
        // Eight writes of 1000 bytes, each 500 whole frames, must join up without a gap.
        for (size_t at = 0; at < samples.size(); at += 1000)
            ASSERT_TRUE(stream->write(samples.data() + at, 1000, why)) << why;
        // Draining and then destroying the stream finishes the playback and closes the PCM before
        // out.raw is read.
        stream->drain();
        stream.reset();
        if (fake) {
            // One open() makes one record, however many writes follow.
            ASSERT_EQ(fakeOutput.played().size(), 1u);
            EXPECT_EQ(fakeOutput.played()[0].bytes, samples);
            EXPECT_TRUE(fakeOutput.played()[0].ended);
            EXPECT_FALSE(fakeOutput.played()[0].dropped);
            EXPECT_EQ(fakeOutput.played()[0].format.samplesPerSec, 8000u);
        } else {
            EXPECT_EQ(ReadFile(dir / "out.raw"), std::string(samples.begin(), samples.end()));
        }
    }
    FakeSoundOutput none;
    none.setHasDevice(false);
    EXPECT_FALSE(none.open(mono8k(), why));
    EXPECT_FALSE(AlsaSoundOutput("no_such_device_here").open(mono8k(), why));
    // The text comes from the ALSA output, which was the last to set it.
    EXPECT_EQ(why, "no device");
    ::unsetenv("ALSA_CONFIG_PATH");
}
