// The erase watch follows an erase the drive carries out on its own: polls
// on its own thread, one callback with the record at the end, the drive free
// again inside that callback.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "disclibs/ferrowex/erase_watch.h"

namespace ferrowex {
namespace {

using namespace std::chrono_literals;

// What the callback saw; one watch at a time.
struct Seen {
    static inline std::mutex mutex;
    static inline int calls = 0;
    static inline uint8_t status = 0xFF;
    static inline std::thread::id thread;
    static inline bool runningInside = true;
    static inline EraseWatch* watch = nullptr;

    static uint32_t Callback(void* record) {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        status = static_cast<uint8_t*>(record)[kBlankStatusByte];
        thread = std::this_thread::get_id();
        runningInside = watch->Running();
        return 0;
    }
    static void Reset(EraseWatch* w) {
        std::lock_guard<std::mutex> lock(mutex);
        calls = 0;
        status = 0xFF;
        thread = {};
        runningInside = true;
        watch = w;
    }
};

TEST(EraseWatch, EndsWithOneCallbackFromItsThreadOnceTheDriveIsIdle) {
    struct Case {
        const char* name;
        uint32_t result;
        uint8_t status;
    };
    for (const Case& c : {Case{"erased", 0, kBlankDone}, Case{"failed", 1014, kBlankFailed}}) {
        SCOPED_TRACE(c.name);
        platform::ports::FakeClock clock;
        ferrow::FakeSleeper sleeper(clock);
        EraseWatch watch;
        Seen::Reset(&watch);
        std::atomic<int> polls{0};
        EraseWatch::Drive drive;
        drive.busy = [&] { return ++polls <= 5; };
        drive.result = [&] { return c.result; };
        const auto before = clock.monotonic();
        ASSERT_TRUE(watch.Start(drive, &Seen::Callback, sleeper, 500ms));
        watch.Join();
        EXPECT_FALSE(watch.Running());
        EXPECT_EQ(watch.Polls(), 6u);
        EXPECT_EQ(watch.Result(), c.result);
        // Five busy answers, each followed by one interval.
        EXPECT_EQ(clock.monotonic() - before, 5 * 500ms);
        std::lock_guard<std::mutex> lock(Seen::mutex);
        EXPECT_EQ(Seen::calls, 1);
        EXPECT_EQ(Seen::status, c.status);
        EXPECT_NE(Seen::thread, std::this_thread::get_id());
        EXPECT_FALSE(Seen::runningInside);
    }
}

TEST(EraseWatch, ASecondEraseIsRefusedWhileTheFirstRuns) {
    platform::ports::FakeClock clock;
    ferrow::FakeSleeper sleeper(clock);
    EraseWatch watch;
    Seen::Reset(&watch);
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    std::atomic<bool> polled{false};
    EraseWatch::Drive drive;
    drive.busy = [&] {
        polled = true;
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return open; });
        return false;
    };
    drive.result = [] { return 0u; };
    ASSERT_TRUE(watch.Start(drive, &Seen::Callback, sleeper, 500ms));
    EXPECT_TRUE(watch.Running());
    EXPECT_FALSE(watch.Start(drive, &Seen::Callback, sleeper, 500ms));
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    watch.Join();
    EXPECT_TRUE(polled);
    // Once ended, the next erase may start; a null callback is allowed.
    drive.busy = [] { return false; };
    ASSERT_TRUE(watch.Start(drive, nullptr, sleeper, 500ms));
    watch.Join();
    std::lock_guard<std::mutex> lock(Seen::mutex);
    EXPECT_EQ(Seen::calls, 1);
}

}  // namespace
}  // namespace ferrowex
