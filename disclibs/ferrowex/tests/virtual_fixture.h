/*
 * Builds a virtual recorder from a written configuration and gives tests helpers to insert a
 * blank, record tracks and read the disc's contents back. start does the setup and may be called
 * again for other drive settings; recorder_ and backend_ are two views of the same drive, one for
 * the recording calls and one for handling the disc. A recording goes through createCD,
 * createSession and track, after which the test closes the session and the CD itself.
 */
#pragma once
// A virtual recorder in a fresh drive list, its configuration and disc
// folder in a temporary folder, a fake clock behind its waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/recorder_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/testing/testing.h"

namespace ferrowex::testing {

inline uint32_t IgnoreStatus(uint16_t, void*, uint32_t, uint32_t) {
    return 0;
}

class VirtualFixture : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        RecorderTestControl::instance().reset();
        ferrow::DriveList::instance().ResetForTesting();
    }

    // The drive list built again from the configuration.
    void start(int chipset = 0, bool sessionAtOnce = true) {
        // A second call drops the earlier list, so pointers to its recorder or backend must not be
        // kept across it. Path, environment and recorder kind are all set before Acquire.
        auto& list = ferrow::DriveList::instance();
        list.ResetForTesting();
        platform::testing::WriteFile(dir_.path() / "drives.ini",
                                     "[Burner]\nKind=VirtualRecorder\nHolds=disc\nName=Virtual "
                                     "Writer\nDriveClass=1\nDiscAtOnce=1\n"
                                     "WritesCdRw=1\nCdText=1\nCdrSpeeds=0x3F\nChipset=" +
                                         std::to_string(chipset) +
                                         "\nSessionAtOnce=" + (sessionAtOnce ? "1" : "0") + "\n");
        list.SetConfigurationPath(dir_.path() / "drives.ini");
        // The list receives addresses of fixture members, so TearDown resets it before they are
        // destroyed.
        list.SetEnvironment({&clock_, &sleeper_});
        RegisterVirtualRecorderKind(list);
        list.Acquire();
        ASSERT_EQ(list.WriterCount(), 1);
        recorder_ = list.Writer(0);
        backend_ = VirtualRecorderOf(recorder_);
        ASSERT_NE(backend_, nullptr);
    }
    void insertBlank(Medium medium = Medium::CdR, uint32_t capacity = 359849) {
        ASSERT_EQ(backend_->InsertBlank(medium, capacity), 0u);
    }

    uint32_t createCD(int method, uint32_t total = 0, int closeDisc = 0) {
        return recorder_->CreateCD(0, 8, method, 1, total, closeDisc, 0, &IgnoreStatus, nullptr,
                                   nullptr, nullptr, 0, 1);
    }
    uint32_t createSession(int format, uint32_t start = 0, int close = 1, const void* cue = nullptr,
                           uint32_t cueBytes = 0, const void* cdText = nullptr,
                           uint32_t cdTextBytes = 0) {
        return recorder_->CreateSession(format, 0, 2352, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                        start, cue, cueBytes, cdText, cdTextBytes, close);
    }
    // A track of `blocks` blocks whose block b is filled with seed + b.
    static std::vector<uint8_t> pattern(uint32_t blocks, uint32_t blockSize, uint8_t seed) {
        std::vector<uint8_t> data(size_t{blocks} * blockSize);
        // Each byte is seed plus its block number plus its offset modulo 7, cut to eight bits.
        // With seed 3 and 2352-byte blocks, byte 0 is 3, byte 6 is 9, byte 7 is 3 again and byte
        // 2352, the first of block 1, is 4. The ramp exposes shifted bytes as well as swapped
        // blocks.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(seed + i / blockSize + i % 7);
        return data;
    }
    void track(int mode, uint32_t blockSize, uint32_t pregap, const std::vector<uint8_t>& data,
               bool silentPregap = false) {
        ASSERT_EQ(recorder_->CreateTrack(0, mode, blockSize, 0, 0, 0, 0, pregap, nullptr, nullptr,
                                         nullptr),
                  0u);
        // A silent pre-gap is written out as empty sectors through a ten-block scratch buffer;
        // otherwise its blocks are only counted. A zero pre-gap does neither.
        if (pregap && silentPregap) {
            std::vector<uint8_t> scratch(blockSize * 10);
            ASSERT_EQ(recorder_->WriteCDEmptySectors(
                          scratch.data(), static_cast<uint32_t>(scratch.size()), pregap, blockSize),
                      0u);
        } else if (pregap) {
            ASSERT_EQ(recorder_->AddCurWrittenBlks(pregap), 0u);
        }
        // The block count is rounded down, so data should be a whole number of blocks: 705600
        // bytes at 2352 give 300.
        ASSERT_EQ(recorder_->WriteCD(data.data(), static_cast<uint32_t>(data.size() / blockSize),
                                     blockSize),
                  0u);
        ASSERT_EQ(recorder_->CloseTrack(), 0u);
    }
    DISC_SESSION_TRACK_INFO info() {
        DISC_SESSION_TRACK_INFO i;
        int changed = 0;
        // EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_EQ(recorder_->GetDiscSessionTrackInfo(&i, nullptr, nullptr, changed, 1), 0u);
        return i;
    }
    // Matches the Holds entry that start writes.
    std::filesystem::path disc() const { return dir_.path() / "disc"; }

    platform::testing::TempDir dir_{"virtual-recorder"};
    platform::ports::FakeClock clock_;
    // Declared after clock_, which it needs when it is constructed.
    ferrow::FakeSleeper sleeper_{clock_};
    CDriveEx* recorder_ = nullptr;
    VirtualRecorderBackend* backend_ = nullptr;
};

}  // namespace ferrowex::testing
