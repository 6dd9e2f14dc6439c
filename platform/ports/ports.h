#pragma once
// Ports through which the cores reach the user, the clock and chance. The
// programs inject the real ones; tests inject fakes.
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace platform::ports {

// --- Message boxes ---------------------------------------------------------
// Button sets, icons and answers keep the numbering of the old message box
// flags so that call sites read as the behaviour they reproduce.
enum class MsgButtons : uint32_t {
    Ok = 0,
    OkCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
};
enum class MsgIcon : uint32_t {
    None = 0,
    Error = 0x10,
    Question = 0x20,
    Warning = 0x30,
    Information = 0x40,
};
enum class MsgResult : int {
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
};

// The window a box is shown over.
enum class MsgOwner : uint32_t {
    None = 0,  // no owner
    MainWindow = 1,
};

struct MessageBoxRequest {
    std::string text;     // UTF-8
    std::string caption;  // UTF-8
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    int defaultButton = 0;  // 0 = first button, 1 = second, 2 = third
    MsgOwner owner = MsgOwner::None;
};

class MessageBoxPort {
  public:
    virtual ~MessageBoxPort() = default;
    // Shows the box modally (on the UI thread) and returns the answer.
    virtual MsgResult show(const MessageBoxRequest& request) = 0;
};

// Records every box and answers from a queue (or Ok / the first button).
class RecordingMessageBoxes : public MessageBoxPort {
  public:
    MsgResult show(const MessageBoxRequest& request) override;
    void queueAnswer(MsgResult answer);
    std::vector<MessageBoxRequest> shown() const;
    void clear();

  private:
    mutable std::mutex mutex_;
    std::vector<MessageBoxRequest> shown_;
    std::deque<MsgResult> answers_;
};

// --- Clock -----------------------------------------------------------------
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;
    // Offset of local time from UTC, in minutes (east positive), at `when`.
    virtual int utcOffsetMinutes(std::chrono::system_clock::time_point when) const = 0;
};

class SystemClock : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    int utcOffsetMinutes(std::chrono::system_clock::time_point when) const override;
    static SystemClock& instance();
};

// A clock that moves only when told; thread-safe.
class FakeClock : public Clock {
  public:
    explicit FakeClock(std::chrono::system_clock::time_point start = {}, int utcOffsetMinutes = 0);
    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point monotonic() const override;
    int utcOffsetMinutes(std::chrono::system_clock::time_point when) const override;
    void advance(std::chrono::milliseconds by);
    void set(std::chrono::system_clock::time_point to);
    void setUtcOffset(int minutes);

  private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
    std::chrono::steady_clock::time_point mono_;
    int offset_;
};

// --- Waiting ---------------------------------------------------------------
// Waits, so that tests can run timed behaviour without waiting.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// Sleeps for real.
class SystemSleeper : public Sleeper {
  public:
    void sleepFor(std::chrono::milliseconds duration) override;
    static SystemSleeper& instance();
};

// Moves a fake clock instead of sleeping.
class FakeSleeper : public Sleeper {
  public:
    explicit FakeSleeper(FakeClock& clock) : clock_(clock) {}
    void sleepFor(std::chrono::milliseconds duration) override { clock_.advance(duration); }

  private:
    FakeClock& clock_;
};

// --- Random source ---------------------------------------------------------
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    // Uniform in [0, bound); bound 0 gives 0.
    virtual uint32_t below(uint32_t bound) = 0;
    virtual void fill(void* buffer, size_t size) = 0;
};

// Unpredictable bytes from the system's cryptographic generator.
class SystemRandom : public RandomSource {
  public:
    uint32_t below(uint32_t bound) override;
    void fill(void* buffer, size_t size) override;
    static SystemRandom& instance();
};

// A small fast generator (xorshift) for values nobody has to guess, such as
// the noise of a painted face. Not for keys or tokens. One object serves one
// thread at a time.
class FastRandom : public RandomSource {
  public:
    explicit FastRandom(uint64_t seed) : state_(seed ? seed : 1) {}
    uint32_t below(uint32_t bound) override;
    void fill(void* buffer, size_t size) override;
    // A seed from the system's generator.
    static uint64_t SystemSeed();
    // The process's generator, seeded once from the system's; for the
    // user-interface thread.
    static FastRandom& process();

  private:
    uint64_t next();
    uint64_t state_;
};

// Deterministic sequence for tests.
class FakeRandom : public FastRandom {
  public:
    explicit FakeRandom(uint64_t seed = 1) : FastRandom(seed) {}
};

}  // namespace platform::ports
