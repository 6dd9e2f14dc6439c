#include "brislex/recording/copy_writers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "brislex/recording/tests/progress_fixture.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

constexpr uint32_t kDataBlocks = 600;
constexpr uint32_t kAudioBlocks = 500;

// Block `i` of a track filled with a pattern of its own.
std::string patternBlocks(uint32_t count, uint32_t size, uint8_t salt) {
    std::string out(size_t(count) * size, '\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char>((i * 7 + i / size + salt) & 0xFF);
    return out;
}

class CopyWritersTest : public ProgressFixture {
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

TEST_F(CopyWritersTest, OnTheFlyCopiesADataAndAudioDiscUnderEveryMethod) {
    struct Row {
        uint8_t method;
        uint32_t runOut;
    };
    for (const Row r : {Row{0, 2}, Row{3, 0}, Row{4, 0}}) {
        SCOPED_TRACE("method " + std::to_string(r.method));
        DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
        app().m_writeMethod = r.method;
        open();
        EXPECT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), 0u);
        EXPECT_EQ(doc.m_sizeToWrite,
                  kDataBlocks + kAudioBlocks + source.TrackPregap(0) + source.TrackPregap(1));
        expectCopyOf(source, r.runOut);
        dialog.reset();
    }
}

TEST_F(CopyWritersTest, ATrackAtOnceDataTrackWhoseLastBlocksFailIsCopiedWithThoseBlocksAsZeros) {
    DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
    const uint32_t end = source.TrackStart(0) + source.TrackLength(0);
    readerBackend().FailReadAt(end - 1);
    readerBackend().FailReadAt(end - 2);
    app().m_writeMethod = 0;
    open();
    ASSERT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), 0u);
    readerBackend().ClearFaults();
    const DISC_SESSION_TRACK_INFO copy = discOf(*target);
    std::vector<uint8_t> want = readBlocks(*reader(), source, 0, kDataBlocks, 2048);
    std::fill(want.end() - 2 * 2048, want.end(), 0);
    EXPECT_EQ(readBlocks(*target, copy, 0, kDataBlocks, 2048), want);
}

TEST_F(CopyWritersTest, RefusalsAndLimitsEndTheCopyWithTheirStatus) {
    struct Row {
        const char* name;
        uint8_t method;
        std::function<void(DISC_SESSION_TRACK_INFO&)> arrange;
        uint32_t result;
        bool discWritten;
    };
    auto freeBlocks = [this](uint32_t blocks) {
        app().m_recorderDiscInfo.setU32(DISC_SESSION_TRACK_INFO::kFreeBlocks, blocks);
    };
    const Row rows[] = {
        {"2,048-byte blocks to a recorder asking 2,352", 3,
         [this](DISC_SESSION_TRACK_INFO&) {
             target->m_DriveInfo.setU8(DRIVE_INFO::kRawDiscAtOnce, 1);
         },
         kStatusUnsupportedConversion, false},
        {"a DVD source on a CD", 0,
         [](DISC_SESSION_TRACK_INFO& s) { s.setU8(DISC_SESSION_TRACK_INFO::kDiscType, 10); },
         kStatusIncompatibleMedia, false},
        {"a target too small", 0, [&](DISC_SESSION_TRACK_INFO&) { freeBlocks(500); },
         kStatusDiscFull, false},
        {"overburn under track-at-once", 0,
         [&](DISC_SESSION_TRACK_INFO&) {
             app().m_settings.OverburnEnable = 1;
             freeBlocks(500);
         },
         kStatusDiscFull, false},
        {"overburn under disc-at-once", 3,
         [&](DISC_SESSION_TRACK_INFO&) {
             app().m_settings.OverburnEnable = 1;
             freeBlocks(500);
         },
         0, true},
        {"Cancel", 0, [this](DISC_SESSION_TRACK_INFO&) { dialog->m_cancel = true; },
         kStatusCopyCancelled, false},
    };
    auto& control = ferrow::DriveTestControl::instance();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
        app().m_writeMethod = r.method;
        app().m_settings.OverburnEnable = 0;
        target->m_DriveInfo.setU8(DRIVE_INFO::kRawDiscAtOnce, 0);
        open();
        r.arrange(source);
        control.reset();
        control.setJournal(true);
        EXPECT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), r.result);
        EXPECT_EQ(discOf(*target).LastTrack(), r.discWritten ? 2 : 0);
        std::vector<std::string> writes;
        bool stopped = false, closed = false;
        for (const auto& e : control.journal()) {
            if (e.drive != target->Id()) continue;
            if (e.operation == "WriteCD") writes.push_back(e.arguments);
            stopped |= e.operation == "StopCD";
            closed |= e.operation == "CloseCD";
        }
        EXPECT_TRUE(closed);
        EXPECT_EQ(stopped, r.result != 0);
        if (r.result == kStatusIncompatibleMedia) EXPECT_TRUE(writes.empty());
        if (r.result == kStatusDiscFull) {
            // Whole chunks, then one cut at the capacity: 500 blocks in all.
            uint32_t blocks = 0;
            for (const std::string& w : writes) blocks += std::stoul(w.substr(w.find(", ") + 2));
            EXPECT_EQ(blocks + source.TrackPregap(0), 500u);
            EXPECT_LT(std::stoul(writes.back().substr(writes.back().find(", ") + 2)),
                      std::stoul(writes.front().substr(writes.front().find(", ") + 2)));
        }
        control.reset();
        dialog.reset();
    }
}

}  // namespace
}  // namespace brislex::testing
