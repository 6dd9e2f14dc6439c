/*
 * Gives recorder tests a complete environment and a way to observe it from another thread. The
 * fixture builds the process-wide drive list from a configuration written to a temporary
 * directory, then plugs its own sound input and message boxes into the library's global ports.
 * RecordStatus collects codes into a global vector under a mutex, and the wait helpers poll that
 * vector until enough have arrived. TearDown detaches the ports and drains the drive list, since
 * both outlive a single test.
 */
#pragma once
// The wave recorder's tests: a drive list with the image-file recorder
// and a virtual recorder, a fake sound input behind
// the library's port, and the status codes the recorder sent.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/image_recorder.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/audio/wave_input.h"
#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"

namespace recordertest {

struct Status {
    uint16_t code;
    uint32_t value1, value2;
    // Compares all three fields, so a test can check a whole status, or a vector of them, at once.
    bool operator==(const Status&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Status& s) {
    return os << "{" << s.code << ", " << s.value1 << ", " << s.value2 << "}";
}

// The recorder calls the status procedure from the capture thread.
inline std::mutex gStatusMutex;
inline std::vector<Status> gStatus;
// Codes outside the range from StatusRecordStarted to StatusRecordEnded, both ends included, are
// dropped before the lock is taken.
inline uint32_t RecordStatus(uint16_t code, void*, uint32_t value1, uint32_t value2) {
    // The writing library's own codes (below 30) are left out.
    if (code < cdwr::StatusRecordStarted || code > cdwr::StatusRecordEnded) return 0;
    std::lock_guard lock(gStatusMutex);
    gStatus.push_back({code, value1, value2});
    return 0;
}
// Returns a copy made under the lock, so the caller can iterate while the capture thread keeps
// appending.
inline std::vector<Status> Statuses() {
    std::lock_guard lock(gStatusMutex);
    return gStatus;
}
// Takes gStatusMutex through Statuses(), so it must not be called with that mutex held.
inline size_t CountOf(uint16_t code) {
    size_t n = 0;
    for (const auto& s : Statuses()) n += s.code == code ? 1 : 0;
    return n;
}

// A buffer's worth of bytes, different in every piece.
inline std::vector<uint8_t> Piece(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    // The i / 2352 term shifts the pattern by one from sector to sector, and the final | 1 makes
    // each byte odd, so no byte is ever zero. With seed 1 the first two bytes are 131 and 139.
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t((seed * 131 + i * 7 + i / 2352) | 1);
    return v;
}

class RecorderFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        ferrow::SetLogHandler([](const std::string&) {});
        writeConfig(333000);
        list.SetConfigurationPath(dir_ / "drives.ini");
        ferrowex::RegisterImageFileRecorder(list);
        ferrowex::RegisterVirtualRecorderKind(list);
        list.Acquire();
        // Must stop here on failure, because the loop below indexes writers 0 and 1.
        ASSERT_EQ(list.WriterCount(), 2);
        // The order of the writers is not relied on: the one with a virtual backend becomes disc_,
        // the other image_.
        for (int i = 0; i < 2; ++i) {
            if (ferrowex::VirtualRecorderOf(list.Writer(i)))
                disc_ = list.Writer(i);
            else
                image_ = list.Writer(i);
        }
        virtual_ = ferrowex::VirtualRecorderOf(disc_);
        ASSERT_NE(virtual_, nullptr);
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        Sonwick_SetWaveInput(&input_);
        Sonwick_SetMessageBoxPort(&boxes_);
        // The vector is global and would otherwise still hold the statuses of the previous test.
        std::lock_guard lock(gStatusMutex);
        gStatus.clear();
    }
    // The ports point at members of this fixture, so they are cleared before those members are
    // destroyed. GoogleTest also runs this when an assertion in SetUp failed.
    void TearDown() override {
        Sonwick_SetWaveInput(nullptr);
        Sonwick_SetMessageBoxPort(nullptr);
        ferrow::DriveTestControl::instance().reset();
        while (ferrow::DriveList::instance().References() > 0) ReleaseCDDrives();
        // Comes after the loop has brought the reference count down to zero.
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::SetLogHandler(nullptr);
    }
    // The image-file recorder's capacity in blocks.
    void writeConfig(uint32_t imageCapacity) {
        platform::testing::WriteFile(
            dir_ / "drives.ini",
            "[ImageRecorder]\nCapacity=" + std::to_string(imageCapacity) +
                "\n[Burner]\nKind=VirtualRecorder\nHolds=disc\nName=Virtual Writer\n"
                "DriveClass=1\nCdrSpeeds=0x3F\nUnderrunProtection=1\n");
    }
    // Waits (bounded by steps, not time) until `code` was sent `count` times.
    static bool waitForStatus(uint16_t code, size_t count) {
        // 4000 steps of 2 ms give up after about 8 seconds at the earliest; a loaded machine
        // merely waits longer.
        for (int step = 0; step < 4000; ++step) {
            if (CountOf(code) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    static bool waitForDeliveries(const platform::audio::FakeWaveInput& input, uint32_t count) {
        for (int step = 0; step < 4000; ++step) {
            if (input.deliveries() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    platform::testing::TempDir dir_{"wave-recorder"};
    platform::audio::FakeWaveInput input_;
    platform::ports::RecordingMessageBoxes boxes_;
    CDriveEx* image_ = nullptr;
    CDriveEx* disc_ = nullptr;
    ferrowex::VirtualRecorderBackend* virtual_ = nullptr;
};

}  // namespace recordertest
