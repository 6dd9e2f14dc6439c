// Stopping a recording from inside a callback and from another thread while
// the recorder writes; runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "disclibs/ferrowex/tests/recorder_fixture.h"

namespace {

namespace fs = std::filesystem;
using ferrowex::testing::Callbacks;
using ferrowex::testing::RecorderFixture;

TEST_F(RecorderFixture, StopFromInsideTheStatusCallbackEndsTheWriteWith201) {
    ASSERT_EQ(nameImage(), 0u);
    std::thread worker([&] {
        ASSERT_EQ(createCD(0, 900), 0u);
        ASSERT_EQ(createSession(), 0u);
        ASSERT_EQ(createTrack(0, 2352, 0), 0u);
        // The host answers the second progress report with StopCD(201), as it
        // does for a cancel, and lets the library see the stop.
        int reports = 0;
        Callbacks::instance().answer = [&](uint16_t code) -> uint32_t {
            if (code == 6 && ++reports == 2) {
                EXPECT_EQ(recorder_->StopCD(201), 0u);
            }
            return 0;
        };
        EXPECT_EQ(write(300), 0u);
        EXPECT_EQ(write(300), 201u);
        EXPECT_EQ(write(300), 412u);
        EXPECT_EQ(recorder_->StopCD(201), 0u);
        EXPECT_EQ(recorder_->CloseCD(), 0u);
    });
    worker.join();
    EXPECT_EQ(recorder_->WriteState(), 0u);
    EXPECT_FALSE(fs::exists(image_));
}

TEST_F(RecorderFixture, CallbacksRunWithTheDriveFree) {
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 300), 0u);
    ASSERT_EQ(createSession(), 0u);
    ASSERT_EQ(createTrack(0, 2352, 0), 0u);
    // Inside each callback another thread asks the drive something; it
    // would wait forever if the drive's lock were held.
    std::vector<uint16_t> answered;
    Callbacks::instance().answer = [&](uint16_t code) -> uint32_t {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread asker([done, recorder = recorder_] {
            uint32_t free = 0;
            recorder->GetWritableCapacity(&free);
            *done = true;
        });
        for (int i = 0; i < 20000 && !*done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!*done) {
            asker.detach();  // the test fails; the process ends with it
            ADD_FAILURE() << "the drive stayed locked during callback " << code;
            return 0;
        }
        asker.join();
        answered.push_back(code);
        return 0;
    };
    ASSERT_EQ(write(300), 0u);
    ASSERT_EQ(recorder_->CloseTrack(), 0u);
    ASSERT_EQ(recorder_->CloseSession(), 0u);
    ASSERT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_EQ(answered, (std::vector<uint16_t>{6, 9, 10, 8}));
}

TEST_F(RecorderFixture, StopFromAnotherThreadWhileWritesAreSlow) {
    ferrowex::RecorderTestControl::instance().slowWrites("", std::chrono::microseconds(200));
    ASSERT_EQ(nameImage(), 0u);
    ASSERT_EQ(createCD(0, 100000), 0u);
    ASSERT_EQ(createSession(), 0u);
    ASSERT_EQ(createTrack(0, 2352, 0), 0u);

    std::atomic<bool> firstWritten{false};
    Callbacks::instance().answer = [&](uint16_t) -> uint32_t {
        firstWritten = true;
        return 0;
    };
    std::atomic<uint32_t> last{0};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        // Bounded: at most 1,000 writes of 10 blocks.
        for (int i = 0; i < 1000; ++i) {
            ++writes;
            const uint32_t r = write(10);
            last = r;
            if (r != 0) return;
        }
    });
    while (!firstWritten && writes < 1000) std::this_thread::yield();
    // The drive is stopped while the writer keeps calling.
    std::thread stopper([&] { EXPECT_EQ(recorder_->StopCD(), 0u); });
    stopper.join();
    writer.join();
    EXPECT_TRUE(last == 201u || last == 412u) << last;
    EXPECT_LT(writes.load(), 1000);
    EXPECT_EQ(recorder_->CloseCD(), 0u);
    EXPECT_FALSE(fs::exists(image_));
}

}  // namespace
