#include "brislex/recording/copy_writers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "brislex/recording/tests/copy_fixture.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

using CopyWritersTest = CopyFixture;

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
