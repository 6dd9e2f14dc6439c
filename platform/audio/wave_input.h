#pragma once
// Sound input in queued buffers: the caller queues buffers, the input fills
// them on a capture thread of its own and hands each back through the
// callback with the bytes it recorded. A buffer handed back is the
// caller's again until it queues it once more. On ALSA, and a fake for
// tests that delivers scripted bytes.
//
// Callback rules: Opened comes from open() on the caller's thread; Data
// comes from the capture thread, never with a lock of the input held, so
// the callback may queue its buffer again. reset() stops the
// capture and returns, once the capture thread has ended, every buffer
// still queued through the callback (with the bytes recorded so far,
// usually none). close() resets first. A machine without a sound device
// fails open() with "no device", never crashes.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/riff.h"

namespace platform::audio {

class WaveInput {
  public:
    enum class Message { Opened, Data };
    using Callback = std::function<void(Message, uint8_t* buffer, size_t bytesRecorded)>;

    virtual ~WaveInput() = default;
    // False with the reason when the device cannot capture in `format`.
    [[nodiscard]] virtual bool open(const PcmWaveFormat& format, Callback callback,
                                    std::string& why) = 0;
    // False when the input is not open.
    [[nodiscard]] virtual bool queue(uint8_t* buffer, size_t size) = 0;
    [[nodiscard]] virtual bool start() = 0;
    virtual void reset() = 0;
    virtual void close() = 0;
};

// The buffer queue and capture thread that every input shares; a device
// supplies the bytes.
class ThreadedWaveInput : public WaveInput {
  public:
    ~ThreadedWaveInput() override;
    bool open(const PcmWaveFormat& format, Callback callback, std::string& why) override;
    bool queue(uint8_t* buffer, size_t size) override;
    bool start() override;
    void reset() override;
    void close() override;

  protected:
    virtual bool openDevice(const PcmWaveFormat& format, std::string& why) = 0;
    virtual bool startDevice() { return true; }
    // Fills up to `size` bytes on the capture thread; returns early once
    // stopping() is true. A device failure ends the capture through
    // `failed`.
    virtual size_t capture(uint8_t* buffer, size_t size, bool& failed) = 0;
    virtual void closeDevice() = 0;
    bool stopping() const { return stop_.load(); }
    // Waits up to `time`; true when a stop came meanwhile.
    bool waitForStop(std::chrono::microseconds time);
    // Devices call this from closeDevice() in their own destructors.
    void shutDown();

  private:
    struct Queued {
        uint8_t* buffer;
        size_t size;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queued_;
    Callback callback_;
    bool open_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Captures from an ALSA PCM ("default" unless named) in interleaved 16-bit
// little-endian samples.
class AlsaWaveInput : public ThreadedWaveInput {
  public:
    explicit AlsaWaveInput(std::string device = "default");
    ~AlsaWaveInput() override;

  protected:
    bool openDevice(const PcmWaveFormat& format, std::string& why) override;
    size_t capture(uint8_t* buffer, size_t size, bool& failed) override;
    void closeDevice() override;

  private:
    std::string device_;
    void* pcm_ = nullptr;  // snd_pcm_t
    size_t frameBytes_ = 4;
    size_t frameStep_ = 2205;  // frames read at a time: a twentieth of a second
};

// Delivers scripted pieces, one per queued buffer (a piece longer than the
// buffer is cut), each after `pace`; once the script is spent it delivers
// nothing more, or, with `repeat`, starts again. Settings are made before
// open(); the counters may be read at any time.
class FakeWaveInput : public ThreadedWaveInput {
  public:
    ~FakeWaveInput() override;

    std::vector<std::vector<uint8_t>> pieces;
    bool repeat = false;
    std::chrono::microseconds pace{0};
    bool failOpen = false;
    bool failStart = false;
    // The queue call with this number (1 the first after open) and every
    // later one fail; 0: none fails.
    uint32_t failQueueFrom = 0;

    bool queue(uint8_t* buffer, size_t size) override;
    // The bytes delivered, in order (without `repeat` only), and the count
    // of pieces delivered.
    std::vector<uint8_t> delivered() const;
    uint32_t deliveries() const { return deliveries_.load(); }
    PcmWaveFormat format() const;

  protected:
    bool openDevice(const PcmWaveFormat& format, std::string& why) override;
    bool startDevice() override { return !failStart; }
    size_t capture(uint8_t* buffer, size_t size, bool& failed) override;
    void closeDevice() override {}

  private:
    mutable std::mutex mutex_;
    std::vector<uint8_t> delivered_;
    PcmWaveFormat format_;
    size_t next_ = 0;
    std::atomic<uint32_t> queueCalls_{0};
    std::atomic<uint32_t> deliveries_{0};
};

}  // namespace platform::audio
