#pragma once
// A reader holding a disc of a Mode 1 data track and an audio track with a
// pre-gap (a BIN/CUE image of patterned blocks), a virtual recorder with a
// blank disc as the target, and block-by-block read-back of both.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "brislex/recording/tests/progress_fixture.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {

inline constexpr uint32_t kDataBlocks = 600;
inline constexpr uint32_t kAudioBlocks = 500;

// Block `i` of a track filled with a pattern of its own.
inline std::string patternBlocks(uint32_t count, uint32_t size, uint8_t salt) {
    std::string out(size_t(count) * size, '\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((i * 7 + i / size + salt) & 0xFF);
    return out;
}

class CopyFixture : public ProgressFixture {
  protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        std::ofstream(dir_ / "data.bin", std::ios::binary) << patternBlocks(kDataBlocks, 2048, 1);
        std::ofstream(dir_ / "audio.bin", std::ios::binary) << patternBlocks(kAudioBlocks, 2352, 2);
        mixedCue = dir_ / "mixed.cue";
        std::ofstream(mixedCue) << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n"
                                   "    INDEX 01 00:00:00\nFILE \"audio.bin\" BINARY\n"
                                   "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
        app().m_currentReader = reader();
        target = recorderNamed("Keeps");
        app().m_currentWriter = target;
    }

    ferrowex::VirtualRecorderBackend& targetBackend() {
        return dynamic_cast<ferrowex::VirtualRecorderBackend&>(target->Backend());
    }
    DISC_SESSION_TRACK_INFO discOf(CDrive& drive) {
        DISC_SESSION_TRACK_INFO info;
        int changed = 0;
        EXPECT_EQ(drive.GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
        return info;
    }
    // The source in the reader and a blank disc in the target.
    DISC_SESSION_TRACK_INFO prepare(const std::filesystem::path& image,
                                    uint32_t capacity = 359849) {
        EXPECT_EQ(readerBackend().Insert(image), 0u);
        EXPECT_EQ(targetBackend().InsertBlank(ferrowex::Medium::CdR, capacity), 0u);
        app().m_recorderDiscInfo = discOf(*target);
        return discOf(*reader());
    }
    // `count` blocks of `size` bytes from the track's start.
    std::vector<uint8_t> readBlocks(CDrive& drive, const DISC_SESSION_TRACK_INFO& info,
                                    size_t entry, uint32_t count, uint32_t size) {
        std::vector<uint8_t> out(size_t(count) * size);
        const bool audio = (info.TrackControl(entry) & 0x04) == 0;
        (void)drive.SetBlockSize(size, audio ? 0 : 1);
        const uint32_t r =
            audio ? drive.ReadCDDA(info.TrackStart(entry), out.data(), count, size, 0, nullptr,
                                   kNoLog)
                  : drive.Read(info.TrackStart(entry), out.data(), count, size, nullptr, kNoLog);
        EXPECT_EQ(r, 0u);
        return out;
    }
    // Track by track: the copy's modes and lengths (plus the run-out blocks
    // a track-at-once data track ends with), and its blocks equal the
    // source's.
    void expectCopyOf(const DISC_SESSION_TRACK_INFO& source, uint32_t dataRunOut) {
        const DISC_SESSION_TRACK_INFO copy = discOf(*target);
        ASSERT_EQ(copy.LastTrack(), source.LastTrack());
        for (size_t e = 0; e < source.LastTrack(); ++e) {
            SCOPED_TRACE("track " + std::to_string(e + 1));
            const bool data = source.TrackControl(e) & 0x04;
            EXPECT_EQ(copy.TrackControl(e) & 0x04, source.TrackControl(e) & 0x04);
            EXPECT_EQ(copy.TrackMode(e), source.TrackMode(e));
            EXPECT_EQ(copy.TrackLength(e), source.TrackLength(e) + (data ? dataRunOut : 0));
            const uint32_t size = source.TrackBlockSize(e);
            EXPECT_EQ(readBlocks(*target, copy, e, source.TrackLength(e), size),
                      readBlocks(*reader(), source, e, source.TrackLength(e), size));
        }
    }

    CDriveEx* target = nullptr;
    std::filesystem::path mixedCue;
};

}  // namespace brislex::testing
