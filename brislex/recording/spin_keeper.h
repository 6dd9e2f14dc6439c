#pragma once
// The spin keeper: the one worker thread of a recording (and of an erase).
// Twice a second it ticks its window's clocks and, once the window asks for
// it, the recorder's buffer gauge; every 40th cycle (20 seconds) it seeks
// the source drives so that they keep spinning during a copy.
//
// The window is reached only on the user-interface thread: each tick is a
// UiInvoker::invoke, and the window value is read again there, so a window
// that has cleared it (on the user-interface thread, before it goes) gets
// no further tick. Seeks run on the worker against the reader drives; the
// drive objects' own locks make that safe.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"

class CDrive;

namespace brislex {

// The window messages of the keeper: WM_USER+5 the clocks, WM_USER+6 the
// buffer gauge, both sent with wParam and lParam 128.
inline constexpr uint32_t WM_SPIN_TICK = 0x0400 + 5;
inline constexpr uint32_t WM_SPIN_BUFFER_TICK = 0x0400 + 6;
inline constexpr uint32_t kSpinTickParam = 128;

// The half-second of one cycle; seeks every 40th cycle; the buffer gauge
// from the 4th on.
inline constexpr std::chrono::milliseconds kSpinCycle{500};
inline constexpr uint32_t kSpinSeekEvery = 40;
inline constexpr uint32_t kSpinBufferFromCycle = 4;

// What the keeper ticks (the recording progress window, the erase window).
// Both run on the user-interface thread.
class SpinKeeperWindow {
  public:
    virtual ~SpinKeeperWindow() = default;
    virtual void OnTick(uint32_t wParam, uint32_t lParam) = 0;
    virtual void OnBufferTick(uint32_t wParam, uint32_t lParam) = 0;
};

// SpinThreadParams: what the window and the thread share. Each window
// fills its own block before it starts the thread; the thread keeps the
// block alive until it ends.
struct SpinThreadParams {
    // The window; null ends the thread at its next check.
    std::atomic<SpinKeeperWindow*> window{nullptr};
    // Nonzero: every 40th cycle seek the other drives.
    std::atomic<uint32_t> spinSources{0};
    // The block given to CDrive::Seek.
    std::atomic<uint32_t> seekBlock{0};
    // Nonzero: the buffer gauge is ticked (from the 4th cycle).
    std::atomic<uint32_t> bufferGauge{0};
    // Set: the thread ends at its next check (the stop event).
    std::atomic<bool> stop{false};
    // Set by the thread as its last step (the done event).
    std::atomic<bool> done{false};
};

// The drives the seeks go to and the one they never touch, fixed when the
// thread starts: every reader that is not the image-file recorder (drive
// type 10), not the recorder object and not on the recorder's letter.
struct SpinDrives {
    std::vector<CDrive*> readers;
    CDrive* recorder = nullptr;
};

// One run of the thread. Start it, ask it to stop, wait for its end with a
// bound; a thread that does not end within the bound is left to end on
// its own (it holds its parameters), with a log line.
class SpinKeeper {
  public:
    SpinKeeper() = default;
    ~SpinKeeper();
    SpinKeeper(const SpinKeeper&) = delete;
    SpinKeeper& operator=(const SpinKeeper&) = delete;

    // SpinKeeperThread started over `params` (which the window has filled):
    // ticks go through `invoker`, cycles wait on `sleeper` (null: the
    // system's). False when a thread of this keeper still runs.
    [[nodiscard]] bool Start(std::shared_ptr<SpinThreadParams> params, SpinDrives drives,
                             platform::threads::UiInvoker& invoker,
                             platform::ports::Sleeper* sleeper);
    bool Started() const { return thread_.joinable(); }
    // StopSpinKeeperThread: sets the stop flag of a thread that still runs;
    // does not wait.
    void RequestStop();
    // On the user-interface thread: runs queued ticks until the thread has
    // ended or `bound` has passed; true when it ended (and was joined).
    [[nodiscard]] bool WaitForEnd(std::chrono::milliseconds bound);

  private:
    std::shared_ptr<SpinThreadParams> params_;
    platform::threads::UiInvoker* invoker_ = nullptr;
    std::jthread thread_;
};

// The thread's body (SpinKeeperThread); runs until stopped or until the
// window value is null, then sets `done`.
void SpinKeeperThread(std::shared_ptr<SpinThreadParams> params, SpinDrives drives,
                      platform::threads::UiInvoker& invoker, platform::ports::Sleeper& sleeper);

}  // namespace brislex
