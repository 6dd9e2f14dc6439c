/*
 * Records sound into buffers supplied by the caller, with one queue and one capture thread shared
 * by the ALSA device and a scripted fake. queue() appends a buffer, run() takes the oldest, has
 * the device's capture() fill it, and passes it to the callback. The calls go open(), queue() and
 * start() in that order, though buffers may also be queued while the capture runs. reset() ends
 * the thread and returns what is queued but leaves the device open, while close() also releases
 * the device. The queue and the open state are guarded by mutex_, which is not held during
 * callbacks.
 */
#include "platform/audio/wave_input.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::audio {

namespace {
constexpr unsigned kInputLatencyMicroseconds = 100000;
// At 8000 frames per second this makes reads of 400 frames, so a stop is noticed between short
// reads and not only after a whole buffer.
constexpr unsigned kStepsPerSecond = 20;
constexpr int kWaitMilliseconds = 100;
}  // namespace

// --- the shared queue and thread ------------------------------------------------

ThreadedWaveInput::~ThreadedWaveInput() {
    // A device has closed itself (shutDown) before its part was destroyed.
    reset();
}

bool ThreadedWaveInput::open(const PcmWaveFormat& format, Callback callback, std::string& why) {
    // Reopening first returns the buffers still queued through the old callback.
    close();
    if (!openDevice(format, why)) return false;
    {
        std::lock_guard lock(mutex_);
        callback_ = std::move(callback);
        open_ = true;
    }
    // Called without the lock, and after open_ is set, so the callback may already queue buffers.
    if (callback_) callback_(Message::Opened, nullptr, 0);
    return true;
}

bool ThreadedWaveInput::queue(uint8_t* buffer, size_t size) {
    std::lock_guard lock(mutex_);
    if (!open_ || !buffer) return false;
    queued_.push_back({buffer, size});
    wake_.notify_all();
    return true;
}

bool ThreadedWaveInput::start() {
    {
        std::lock_guard lock(mutex_);
        // A thread that ended after a device failure is still joinable, so reset() is needed
        // before the next start.
        if (!open_ || thread_.joinable()) return false;
    }
    if (!startDevice()) return false;
    // Must precede the thread, which would otherwise see an old stop and leave at once.
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

// queue() signals the same condition, so the predicate keeps a newly queued buffer from ending the
// wait early.
bool ThreadedWaveInput::waitForStop(std::chrono::microseconds time) {
    std::unique_lock lock(mutex_);
    return wake_.wait_for(lock, time, [this] { return stop_.load(); });
}

void ThreadedWaveInput::run() {
    bool failed = false;
    for (;;) {
        Queued q;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_.load() || !queued_.empty(); });
            if (stop_ || failed) break;
            q = queued_.front();
            queued_.pop_front();
        }
        const size_t n = capture(q.buffer, q.size, failed);
        // close() clears callback_ only after joining this thread, so it does not change while it
        // is read here without the lock.
        callback_(Message::Data, q.buffer, n);
        if (failed) {
            std::lock_guard lock(mutex_);
            // Makes the next pass leave the loop even when nothing is queued. The bytes captured
            // before the failure have already been handed over.
            stop_ = true;
        }
    }
    // Whatever is still queued goes back empty.
    for (;;) {
        Queued q;
        {
            std::lock_guard lock(mutex_);
            if (queued_.empty()) break;
            q = queued_.front();
            queued_.pop_front();
        }
        // The callback must not queue a buffer that comes back empty, or this loop would keep
        // finding work.
        callback_(Message::Data, q.buffer, 0);
    }
}

// Must not be called from the Data callback, because the capture thread cannot join itself.
void ThreadedWaveInput::reset() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a waiting thread cannot miss the signal between testing the
        // flag and going to sleep.
        stop_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    } else {
        // Never started: queued buffers come back all the same.
        std::deque<Queued> left;
        {
            std::lock_guard lock(mutex_);
            left.swap(queued_);
        }
        for (const auto& q : left)
            if (callback_) callback_(Message::Data, q.buffer, 0);
    }
    // The input stays open, so it can take buffers and be started again.
    stop_ = false;
}

void ThreadedWaveInput::close() {
    // Comes before callback_ is cleared, since the queued buffers are returned through it.
    reset();
    bool wasOpen;
    {
        std::lock_guard lock(mutex_);
        wasOpen = open_;
        open_ = false;
        callback_ = nullptr;
    }
    if (wasOpen) closeDevice();
}

// Each device's destructor calls this while its own part still exists, because the capture thread
// and close() use its virtual capture() and closeDevice().
void ThreadedWaveInput::shutDown() {
    close();
}

// --- ALSA ---------------------------------------------------------------------

AlsaWaveInput::AlsaWaveInput(std::string device) : device_(std::move(device)) {}

AlsaWaveInput::~AlsaWaveInput() {
    shutDown();
}

bool AlsaWaveInput::openDevice(const PcmWaveFormat& format, std::string& why) {
    if (format.formatTag != 1 || format.bitsPerSample != 16 || format.channels == 0 ||
        format.samplesPerSec == 0) {
        why = "the input takes 16-bit PCM only";
        return false;
    }
    snd_pcm_t* pcm = nullptr;
    // Non-blocking, so that a device that stalls cannot hold up a stop.
    if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) {
        why = "no device";
        return false;
    }
    const int err =
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                           format.channels, format.samplesPerSec, 1, kInputLatencyMicroseconds);
    if (err < 0) {
        why = std::string("the device refuses the format: ") + snd_strerror(err);
        snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    frameBytes_ = size_t{format.channels} * 2;
    // The lower bound of 1 covers rates below 20, where the division gives 0 and capture() would
    // ask for no frames and never advance.
    frameStep_ = std::max<size_t>(1, format.samplesPerSec / kStepsPerSecond);
    return true;
}

size_t AlsaWaveInput::capture(uint8_t* buffer, size_t size, bool& failed) {
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    // Only whole frames are recorded. A buffer smaller than one frame comes back with 0 bytes.
    const size_t frames = size / frameBytes_;
    size_t done = 0;
    while (done < frames && !stopping()) {
        const size_t want = std::min(frameStep_, frames - done);
        snd_pcm_sframes_t n = snd_pcm_readi(pcm, buffer + done * frameBytes_, want);
        if (n == -EAGAIN) {
            // Waits at most 100 ms for data and then lets the loop check for a stop again.
            snd_pcm_wait(pcm, kWaitMilliseconds);
            continue;
        }
        // A recovered overrun yields 0, so nothing is added and the read is tried again. An error
        // that cannot be recovered stays negative and ends the capture.
        if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
        if (n < 0) {
            failed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done * frameBytes_;
}

void AlsaWaveInput::closeDevice() {
    if (pcm_) snd_pcm_close(static_cast<snd_pcm_t*>(pcm_));
    pcm_ = nullptr;
}

// --- fake ---------------------------------------------------------------------

FakeWaveInput::~FakeWaveInput() {
    shutDown();
}

bool FakeWaveInput::openDevice(const PcmWaveFormat& format, std::string& why) {
    if (failOpen) {
        why = "no device";
        return false;
    }
    // This is the fake's own mutex, separate from the one guarding the queue. Resetting the
    // counters here makes failQueueFrom count from the latest open.
    std::lock_guard lock(mutex_);
    format_ = format;
    next_ = 0;
    delivered_.clear();
    queueCalls_ = 0;
    deliveries_ = 0;
    return true;
}

bool FakeWaveInput::queue(uint8_t* buffer, size_t size) {
    const uint32_t call = ++queueCalls_;
    if (failQueueFrom != 0 && call >= failQueueFrom) return false;
    return ThreadedWaveInput::queue(buffer, size);
}

size_t FakeWaveInput::capture(uint8_t* buffer, size_t size, bool&) {
    // A stop during the pause returns before next_ moves, so no piece is used up.
    if (pace.count() > 0 && waitForStop(pace)) return 0;
    size_t piece;
    {
        std::lock_guard lock(mutex_);
        if (next_ >= pieces.size() && repeat) next_ = 0;
        // An index equal to pieces.size() means there is nothing to deliver, which also covers an
        // empty script with repeat set.
        piece = next_ < pieces.size() ? next_++ : pieces.size();
    }
    if (piece == pieces.size()) {
        // The script is spent: silence until the input stops.
        while (!waitForStop(std::chrono::milliseconds(50))) {
        }
        return 0;
    }
    // next_ has already moved on, so the rest of a long piece is lost: 150 bytes into a buffer of
    // 100 drop the last 50.
    const size_t n = std::min(size, pieces[piece].size());
    std::memcpy(buffer, pieces[piece].data(), n);
    {
        std::lock_guard lock(mutex_);
        if (!repeat) delivered_.insert(delivered_.end(), buffer, buffer + n);
    }
    ++deliveries_;
    return n;
}

std::vector<uint8_t> FakeWaveInput::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

PcmWaveFormat FakeWaveInput::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

}  // namespace platform::audio
