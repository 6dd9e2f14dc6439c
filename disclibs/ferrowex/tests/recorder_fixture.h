/*
 * Wraps the recorder's long calls in short helpers that hand back its result code, so a test reads
 * as nameImage, createCD, createSession, createTrack, write and the closing calls. The recorder
 * reports back through two static functions, which reach the test through the single Callbacks
 * instance. A mutex guards the recorded lists because the writing may run on a thread other than
 * the test's. SetUp and TearDown both clear that instance and the two test controls, so one test's
 * answers and recordings do not reach the next.
 */
#pragma once
// The image-file recorder in a fresh drive list, with its configuration in
// a temporary folder, and a status procedure that records what it is sent.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "disclibs/ferrowex/recorder_test_control.h"
#include "platform/testing/testing.h"

namespace ferrowex::testing {

struct StatusCall {
    uint16_t code;
    uint32_t value1;
    uint32_t value2;
    bool operator==(const StatusCall&) const = default;
};

// What the callbacks saw and how they answer; one recording at a time.
struct Callbacks {
    std::mutex mutex;
    std::vector<StatusCall> calls;
    std::vector<void*> notified;
    // Answer for a code, or run this first (may call into the drive).
    std::function<uint32_t(uint16_t code)> answer;

    static Callbacks& instance() {
        static Callbacks c;
        return c;
    }
    void reset() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        notified.clear();
        answer = nullptr;
    }
    // Copies the codes in order of arrival under the lock, so the result stays valid while later
    // callbacks extend the list.
    std::vector<uint16_t> codes() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint16_t> out;
        for (const StatusCall& c : calls) out.push_back(c.code);
        return out;
    }
    // Records the call first, then runs a copy of the answer with the mutex released. An answer
    // may call into the drive and so lead to another Status call on the same thread, which would
    // lock the mutex a second time if it were still held. With no answer set the result is 0.
    static uint32_t Status(uint16_t code, void*, uint32_t value1, uint32_t value2) {
        Callbacks& c = instance();
        std::function<uint32_t(uint16_t)> answer;
        {
            std::lock_guard<std::mutex> lock(c.mutex);
            c.calls.push_back({code, value1, value2});
            answer = c.answer;
        }
        return answer ? answer(code) : 0;
    }
    static uint32_t Notify(void* context) {
        Callbacks& c = instance();
        std::lock_guard<std::mutex> lock(c.mutex);
        c.notified.push_back(context);
        return 0;
    }
};

class RecorderFixture : public ::testing::Test {
  protected:
    // The configuration path and the recorder are registered before Acquire, and Writer(0) is
    // taken only once the count is known to be 1. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        list.SetConfigurationPath(dir_.path() / "drives.ini");
        RegisterImageFileRecorder(list);
        list.Acquire();
        ASSERT_EQ(list.WriterCount(), 1);
        recorder_ = list.Writer(0);
        ferrow::DriveTestControl::instance().reset();
        RecorderTestControl::instance().reset();
        Callbacks::instance().reset();
        image_ = dir_.path() / "disc.qzd";
    }
    // Runs before dir_ is destroyed, so the list is reset while its folder still exists.
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        RecorderTestControl::instance().reset();
        Callbacks::instance().reset();
        ferrow::DriveList::instance().ResetForTesting();
    }

    void setCapacity(const std::string& value) {
        platform::testing::WriteFile(dir_.path() / "drives.ini",
                                     "[ImageRecorder]\nCapacity=" + value + "\n");
    }

    uint32_t createCD(int method, uint32_t total, int test = 0, const void* cue = nullptr,
                      uint32_t cueBytes = 0, int sessions = 1) {
        return recorder_->CreateCD(test, 255, method, sessions, total, 1, 0, &Callbacks::Status,
                                   &Callbacks::Notify, this, cue, cueBytes, 1);
    }
    uint32_t createSession(int format = 0, const void* cue = nullptr, uint32_t cueBytes = 0,
                           const void* cdText = nullptr, uint32_t cdTextBytes = 0) {
        return recorder_->CreateSession(format, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                        0, cue, cueBytes, cdText, cdTextBytes, 1);
    }
    uint32_t createTrack(int mode, uint32_t blockSize, uint32_t pregap,
                         const char* isrc = nullptr) {
        return recorder_->CreateTrack(0, mode, blockSize, 0, 0, 0, 0, pregap, nullptr, isrc,
                                      nullptr);
    }
    // `blocks` blocks of `blockSize` bytes, each filled with a byte of its own.
    uint32_t write(uint32_t blocks, uint32_t blockSize = 2352, uint8_t seed = 1) {
        // The fill byte is seed + b cut to eight bits, so it repeats after 256 blocks: with seed
        // 1, block 0 holds 1, block 254 holds 255, block 255 holds 0 and block 256 holds 1 again.
        // Each call starts over at seed, so two writes differ only if the test passes different
        // seeds.
        std::vector<uint8_t> data(size_t{blocks} * blockSize);
        for (uint32_t b = 0; b < blocks; ++b)
            std::fill_n(data.begin() + long(size_t{b} * blockSize), blockSize,
                        static_cast<uint8_t>(seed + b));
        return recorder_->WriteCD(data.data(), blocks, blockSize);
    }
    // One whole audio track: pre-gap counted, `blocks` of data, closed.
    void audioTrack(uint32_t pregap, uint32_t blocks) {
        ASSERT_EQ(createTrack(0, 2352, pregap), 0u);
        // No data is passed for the pre-gap; its blocks are only added to the count, ahead of the
        // track's first write.
        if (pregap) {
            ASSERT_EQ(recorder_->AddCurWrittenBlks(pregap), 0u);
        }
        ASSERT_EQ(write(blocks), 0u);
        ASSERT_EQ(recorder_->CloseTrack(), 0u);
    }
    uint32_t nameImage() { return recorder_->SetCDImageFileName(image_.string().c_str()); }

    platform::testing::TempDir dir_{"recorder"};
    CDriveEx* recorder_ = nullptr;
    // SetUp only builds this path; the recorder is given it when a test calls nameImage.
    std::filesystem::path image_;
};

}  // namespace ferrowex::testing
