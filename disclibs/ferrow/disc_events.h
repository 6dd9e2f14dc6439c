#pragma once
// The drive list's subscription to disc arrivals: "the disc of drive X
// arrived or left". Backends report every change they see (a disc put in
// or taken out through a test interface, a scripted swap, the end of a
// recording, a kernel media event, a mount appearing or vanishing); the
// reports of one drive that follow one another within the settle time are
// coalesced into one event carrying the last state. Events are delivered on
// the notifier's own thread, never under a drive lock, so a subscriber may
// call the drive.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace ferrow {

struct DiscChange {
    std::string drive;   // the drive's id
    char letter = 0;     // 0 for a drive without a letter
    bool discPresent = false;
    bool operator==(const DiscChange&) const = default;
};

class DiscChangeNotifier {
  public:
    using Subscriber = std::function<void(const DiscChange&)>;
    static constexpr std::chrono::milliseconds kDefaultSettleTime{750};

    DiscChangeNotifier() = default;
    ~DiscChangeNotifier();
    DiscChangeNotifier(const DiscChangeNotifier&) = delete;
    DiscChangeNotifier& operator=(const DiscChangeNotifier&) = delete;

    // The id unsubscribes. Unsubscribe waits for a delivery under way (unless
    // called from a subscriber), so that nothing reaches the subscriber after it.
    int Subscribe(Subscriber subscriber);
    void Unsubscribe(int id);

    // How long a drive's reports are gathered before its event goes out.
    void SetSettleTime(std::chrono::milliseconds settle);
    std::chrono::milliseconds SettleTime() const;

    // From any thread, with or without a drive lock: never waits for a
    // subscriber.
    void Report(const std::string& drive, char letter, bool discPresent);

    // Waits until every report so far has been delivered (not from a
    // subscriber).
    void WaitUntilIdle();

    // Drops subscribers and pending reports; the settle time back to its default.
    void Reset();

  private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    struct Pending {
        char letter = 0;
        bool discPresent = false;
        std::chrono::steady_clock::time_point due;
    };
    std::map<std::string, Pending> pending_;
    std::map<int, Subscriber> subscribers_;
    int next_ = 1;
    std::chrono::milliseconds settle_ = kDefaultSettleTime;
    bool delivering_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace ferrow
