// The Mixed-Mode writer against the virtual recorder's journal: its
// results, how a failure ends the recording, and its session log.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "disclibs/brindle/brindle.h"
#include "disclibs/quillanex/data_writer.h"
#include "disclibs/quillanex/tests/writer_fixture.h"
#include "sonwick/sonwick.h"

namespace quillanex::testing {
namespace {

using ferrow::DriveTestControl;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

// Each block holds 2352 bytes of samples and 75 blocks play in a second, so 320 blocks last about
// 4.27 seconds. The block sums in the tests below are built on this number.
constexpr uint32_t kSongSectors = 320;  // raw samples, a little over four seconds

// Shared ground for the Mixed-Mode, CD Extra and custom suites: one source tree for the data track
// and one raw song, which is added as often as a test needs it.
class MixedModeWriterBase : public WriterFixture {
  protected:
    void SetUp() override {
        WriterFixture::SetUp();
        WriteSources(dir_ / "src");
        // The song is 100 bytes short of 320 full blocks: 320 * 2352 - 100 = 752,540 bytes. It
        // still takes up 320 blocks on the disc, so the last one is partly filled and the block
        // sums must round up.
        std::string samples(size_t(kSongSectors) * 2352 - 100, '\0');
        // 13 and 256 share no factor, so the pattern runs through all 256 byte values before it
        // repeats.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = char(i * 13 % 256);
        WriteFile(dir_ / "song.raw", samples);
    }
    // Empties the list first, so it holds exactly n songs however often a test or a loop calls
    // this. The songs are n nodes for the same file.
    void addSongs(int n) {
        audio_.RemoveFreeAll();
        for (int i = 0; i < n; ++i) addSong(dir_ / "song.raw", audiotype::Raw);
    }
};

class MixedModeWriter : public MixedModeWriterBase {};

// The order of the calls is the test: no Init, the wrong Init, the right one, then Deinit. 412 is
// the answer whenever the last Init does not belong to the burn entry called.
TEST_F(MixedModeWriter, EveryEntryNeedsItsOwnInit) {
    Layout layout(dir_ / "src");
    addSongs(1);
    EXPECT_EQ(burnMixed(virtualIndex_, layout, {}), 412u);
    ASSERT_EQ(init(), 0u);  // the data writer's Init is not the Mixed-Mode one
    EXPECT_EQ(burnMixed(virtualIndex_, layout, {}), 412u);
    ASSERT_EQ(initMixed(), 0u);
    // The reverse case: the data writer's Init succeeded above, but the Mixed-Mode Init has since
    // taken its place, so the data writer's burn is refused as well.
    EXPECT_EQ(burn(virtualIndex_, layout, {}), 412u);
    ASSERT_EQ(CDWriter_MixedModeCDDeinit(), 0u);
    EXPECT_EQ(burnMixed(virtualIndex_, layout, {}), 412u);
}

TEST_F(MixedModeWriter, Results) {
    ASSERT_EQ(initMixed(), 0u);
    // Measured by a burn into an image file instead of being written down as a number, so the
    // limits below follow the source tree if it changes.
    uint32_t dataBlocks = 0;  // the data track of this layout
    {
        Layout layout(dir_ / "src");
        addSongs(2);
        Burn b;
        b.method = 3;
        b.imageFile = (dir_ / "probe.qzd").string();
        ASSERT_EQ(burnMixed(imageIndex_, layout, b), 0u);
        // Status 4 reports the data track's length in value2 with 150 blocks on top, which are
        // taken off here. If the status comes more than once, the last call counts.
        for (const StatusCall& c : StatusLog::instance().calls)
            if (c.code == 4) dataBlocks = c.value2 - 150;
        // Without a status 4 the count would stay 0, and the limits derived from it would be
        // meaningless, so the test stops here.
        ASSERT_GE(dataBlocks, 300u);
    }
    // Under disc-at-once: the data track, a 150-block pause and two songs.
    const uint32_t all = dataBlocks + 150 + 2 * kSongSectors;
    struct Case {
        const char* what;
        // Alters the burn's settings or arms one of the shared test controls. It must run after
        // the loop's resets, which would otherwise wipe out what it armed.
        std::function<void(Burn&)> change;
        uint32_t result;
        bool writes;  // CreateCD is reached
    };
    // The first and third cases pin the limit from both sides: a disc with exactly enough blocks
    // is written, one block fewer gives 1018 before CreateCD. The recorder index is not part of
    // Burn, so that case changes nothing here and the loop picks the index by the case's name.
    const Case cases[] = {
        {"exactly the free blocks", [&](Burn& b) { b.freeBlocks = all; }, 0, true},
        {"recorder index beyond the list", [](Burn&) {}, 17, false},
        {"one block too many", [&](Burn& b) { b.freeBlocks = all - 1; }, 1018, false},
        {"data mode 3", [](Burn& b) { b.mode = 3; }, 402, false},
        {"data mode 10", [](Burn& b) { b.mode = 10; }, 402, false},
        {"201 to status 4",
         [](Burn&) {
             // The status callback answers the first status 4 with 201, and the burn must hand
             // that same number back as its result. CreateCD has been called by then.
             StatusLog::instance().stopAtCode = 4;
             StatusLog::instance().stopAtCall = 1;
         },
         201, true},
        {"201 to status 3",
         [](Burn&) {
             // Status 3 comes once before each song, so stopping at its second call ends the burn
             // when the data track and the first song are already through.
             StatusLog::instance().stopAtCode = 3;
             StatusLog::instance().stopAtCall = 2;
         },
         201, true},
        {"201 to the audio library's status 22",
         [](Burn&) {
             // This status comes from the audio library and not from the writer itself, so the
             // case shows that a stop is passed on through that layer too.
             StatusLog::instance().stopAtCode = 22;
             StatusLog::instance().stopAtCall = 1;
         },
         201, true},
        {"a write error inside the second song",
         [&](Burn&) {
             // Unlike the free-block sum, this position counts the 150 blocks before the data
             // track. With 300 data blocks it is 150 + 300 + 150 + 320 + 10 = 930: the second song
             // starts at 920, so the error falls ten blocks into it.
             ferrowex::RecorderTestControl::instance().failAtBlock("", 150 + dataBlocks + 150 + kSongSectors + 10,
                                                                  1014);
         },
         1014, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful case uses up the disc, and the state check at the end of the loop needs one
        // that was blank before the burn.
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        Layout layout(dir_ / "src");
        addSongs(2);
        // The status log and both test controls are single shared objects. Without these resets, a
        // stop or a write error armed by one case would still act in the next, and old journal
        // entries would spoil the counts.
        StatusLog::instance() = StatusLog{};
        DriveTestControl::instance().reset();
        ferrowex::RecorderTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        Burn b;
        b.method = 3;
        c.change(b);
        // A name that starts with "recorder" selects index 5, which lies beyond the list. A new
        // case must not start with that word unless it wants this index.
        const int index = std::string(c.what).starts_with("recorder") ? 5 : virtualIndex_;
        EXPECT_EQ(burnMixed(index, layout, b), c.result);
        const auto calls = writingCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateCD"), c.writes ? 1 : 0);
        // This also covers the failures found before CreateCD, such as 402 and 1018: the recorder
        // is already in use by then and must be let go. A bad index is left out because no
        // recorder was reached, so its journal must be empty.
        if (c.result && index == virtualIndex_) {
            // Every failure ends the recording: StopCD, then CloseCD.
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[calls.size() - 2], "StopCD");
            EXPECT_EQ(calls.back(), "CloseCD");
        }
        if (index != virtualIndex_) {
            EXPECT_TRUE(calls.empty());
        }
        if (c.result == 0) {
            // One session: the data track, then two audio tracks.
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateSession"), 1);
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateTrack"), 3);
        }
        // State 1 is a blank disc, and a finished burn leaves 2. Cases stopped midway must also
        // end at 1, so the virtual recorder keeps nothing of an incomplete recording.
        uint16_t state = 0;
        int rewritable = 0;
        ASSERT_EQ(recorder()->GetDiscStatus(&state, &rewritable), 0u);
        EXPECT_EQ(state, c.result ? 1 : 2) << "the disc is blank after a failure";
        // Temporary files must be gone after a failure just as after a success.
        EXPECT_TRUE(tmpEmpty(dir_ / "tmp"));
    }
}

TEST_F(MixedModeWriter, TrackAtOnceKeepsTheNodesPauses) {
    ASSERT_EQ(initMixed(), 0u);
    Layout layout(dir_ / "src");
    addSongs(2);
    // Disc-at-once overwrites the pauses with 150 and 0. 75 is neither, so an overwrite would show
    // here.
    for (CAudioNode* n : audio_.Nodes()) n->SetPauseLength(75);
    ASSERT_EQ(burnMixed(virtualIndex_, layout, {}), 0u);
    for (CAudioNode* n : audio_.Nodes()) EXPECT_EQ(n->GetPauseLength(), 75);
}

TEST_F(MixedModeWriter, SessionLog) {
    // A fixed time keeps the log independent of when the test runs. The library is given a pointer
    // to this local object, so the clock is taken back before the function ends.
    platform::ports::FakeClock logClock(std::chrono::system_clock::from_time_t(1700000000));
    brindle::SetClock(&logClock);
    const fs::path log = dir_ / "session.log";
    ASSERT_EQ(initMixed(log.c_str()), 0u);
    Layout layout(dir_ / "src");
    addSongs(2);
    Burn disc;
    disc.method = 3;
    disc.closeDisc = 1;
    disc.mode = 2;
    ASSERT_EQ(burnMixed(virtualIndex_, layout, disc), 0u);
    CDWriter_MixedModeCDDeinit();
    brindle::SetClock(nullptr);
    std::string text = ReadFile(log);
    // Cuts off the log's first line of text, which is not compared. The search starts at offset 2
    // to step over a line break at the very start, and the break that ends the first line stays as
    // the start of the expected text. If none is found, everything is erased and the comparison
    // fails.
    text.erase(0, text.find("\r\n", 2));
    // 1090 is 300 data blocks, a 150-block pause and two songs of 320. Mode 2 and closeDisc show
    // up as the XA format line and "Close Disc: Yes".
    EXPECT_EQ(text,
              "\r\n"
              "\r\nCD Layout: Mixed-Mode CD\r\n"
              "Disc Format: CD-ROM XA (Mode 2)\r\n"
              "File Name Format: Joliet\r\n"
              "Audio Tracks: 2\r\n"
              "Total Blocks: 1090\r\n"
              "\r\nCD-Recorder: Virtual Writer (R:)\r\n"
              "Firmware Version: 1.0\r\n"
              "Disc Media: CD-R\r\n"
              "Free Disc Blocks: 359849\r\n"
              "Test: No\r\n"
              "Write Speed: 8x\r\n"
              "Write Method: Disc-At-Once\r\n"
              "Close Disc: Yes\r\n");
}

}  // namespace
}  // namespace quillanex::testing

namespace quillanex::testing {
namespace {

// Runs the same sources and songs through the CD Extra entries, where the songs form the first
// session and the data track the second.
class CDExtraWriter : public MixedModeWriterBase {
  protected:
    uint32_t initExtra(const char* log = nullptr) {
        _CDVolumeInfo v;
        EXPECT_EQ(v.Set(_CDVolumeInfo::kVolumeId, "EXTRA_DISC"), 0u);
        // Init receives bare pointers, and the burn comes after this function has returned, so the
        // two buffers belong to the fixture and not to this function.
        buffers_.assign(2, std::vector<char>(27 * 2352));
        return CDWriter_CDExtraInit(&v, 0, 0, log, log ? "Writer Test 1.0" : nullptr, buffers_[0].data(),
                                    buffers_[1].data(), 27 * 2352);
    }
    // Several arguments are fixed here, among them the speed of 8. Burn's mode is not passed on,
    // so setting it has no effect on these tests.
    uint32_t burnExtra(int index, Layout& layout, const Burn& b) {
        const std::string temp = (dir_ / "tmp").string();
        return CDWriter_CDExtraBurnProcess(b.test, index, b.method, 8, 0, b.format, 2, b.closeDisc, 1, 9, "Album",
                                           "Band", "", "", "", &audio_, layout.root.get(), &layout.order,
                                           temp.c_str(), &StatusLog::Proc, nullptr, 1, b.discByte, b.discValue,
                                           b.freeBlocks, b.imageFile.c_str());
    }
};

TEST_F(CDExtraWriter, Results) {
    Layout probe(dir_ / "src");
    addSongs(2);
    // Refused with 412 twice: first with no Init at all, then after the Mixed-Mode one. The probe
    // layout serves these two calls, and the cases build their own.
    EXPECT_EQ(burnExtra(virtualIndex_, probe, {}), 412u);
    ASSERT_EQ(initMixed(), 0u);
    EXPECT_EQ(burnExtra(virtualIndex_, probe, {}), 412u);
    ASSERT_EQ(initExtra(), 0u);
    // The data session of this layout: 300 blocks behind its pre-gap; the
    // audio session: a 150-block pause and two songs; 11,400 between.
    const uint32_t all = 150 + 2 * kSongSectors + 11400 + 150 + 300;
    struct Case {
        const char* what;
        std::function<void(Burn&)> change;
        uint32_t result;
        bool writes;  // CreateCD is reached
    };
    // The write error is placed by blocks recorded, without the 11,400 between the sessions: the
    // audio session ends at 150 + 640 = 790, and 200 further is 990, past the data session's
    // 150-block pre-gap and 50 blocks into its track.
    const Case cases[] = {
        {"exactly the free blocks", [&](Burn& b) { b.freeBlocks = all; }, 0, true},
        {"recorder index beyond the list", [](Burn&) {}, 17, false},
        {"one block too many", [&](Burn& b) { b.freeBlocks = all - 1; }, 1018, false},
        {"201 to status 22",
         [](Burn&) {
             // The audio session is written first, so this stop comes before the data session has
             // begun.
             StatusLog::instance().stopAtCode = 22;
             StatusLog::instance().stopAtCall = 1;
         },
         201, true},
        {"201 to status 4",
         [](Burn&) {
             // Here the stop comes in the second session, with the songs already written, and the
             // recording must still end with StopCD and CloseCD.
             StatusLog::instance().stopAtCode = 4;
             StatusLog::instance().stopAtCall = 1;
         },
         201, true},
        {"a write error in the data session",
         [&](Burn&) { ferrowex::RecorderTestControl::instance().failAtBlock("", 150 + 2 * kSongSectors + 200, 1014); },
         1014, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        Layout layout(dir_ / "src");
        addSongs(2);
        StatusLog::instance() = StatusLog{};
        DriveTestControl::instance().reset();
        ferrowex::RecorderTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        Burn b;
        // Method 4 is session-at-once, as the session log below names it.
        b.method = 4;
        c.change(b);
        const int index = std::string(c.what).starts_with("recorder") ? 5 : virtualIndex_;
        EXPECT_EQ(burnExtra(index, layout, b), c.result);
        const auto calls = writingCalls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateCD"), c.writes ? 1 : 0);
        if (c.result && index == virtualIndex_) {
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[calls.size() - 2], "StopCD");
            EXPECT_EQ(calls.back(), "CloseCD");
        }
        if (index != virtualIndex_) {
            EXPECT_TRUE(calls.empty());
        }
        // Both sessions are made within a single CreateCD, which the count above has checked.
        if (c.result == 0) {
            EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateSession"), 2);
        }
        EXPECT_TRUE(tmpEmpty(dir_ / "tmp"));
    }
}

TEST_F(CDExtraWriter, SessionLog) {
    platform::ports::FakeClock logClock(std::chrono::system_clock::from_time_t(1700000000));
    brindle::SetClock(&logClock);
    const fs::path log = dir_ / "session.log";
    ASSERT_EQ(initExtra(log.c_str()), 0u);
    Layout layout(dir_ / "src");
    addSongs(2);
    Burn disc;
    disc.method = 4;
    ASSERT_EQ(burnExtra(virtualIndex_, layout, disc), 0u);
    CDWriter_CDExtraDeinit();
    brindle::SetClock(nullptr);
    std::string text = ReadFile(log);
    text.erase(0, text.find("\r\n", 2));
    // The total is 150 + 640 + 150 + 300 = 1240. Unlike the free-block limit in Results, it leaves
    // out the 11,400 blocks between the sessions.
    EXPECT_EQ(text,
              "\r\n"
              "\r\nCD Layout: CD Extra\r\n"
              "Disc Format: CD-ROM XA (Mode 2)\r\n"
              "File Name Format: Joliet\r\n"
              "Audio Tracks: 2\r\n"
              "Total Blocks: 1240\r\n"
              "\r\nCD-Recorder: Virtual Writer (R:)\r\n"
              "Firmware Version: 1.0\r\n"
              "Disc Media: CD-R\r\n"
              "Free Disc Blocks: 359849\r\n"
              "Test: No\r\n"
              "Write Speed: 8x\r\n"
              "Write Method: Session-At-Once\r\n"
              "Close Disc: No\r\n");
}


class CustomWriter : public MixedModeWriterBase {
  protected:
    // The nodes in tracks_ are made with new and freed here, so they are released even when an
    // ASSERT leaves the test early.
    void TearDown() override {
        tracks_.RemoveFreeAll();
        MixedModeWriterBase::TearDown();
    }
    CFileNodeList tracks_;
};

TEST_F(CustomWriter, SessionLog) {
    platform::ports::FakeClock logClock(std::chrono::system_clock::from_time_t(1700000000));
    brindle::SetClock(&logClock);
    const fs::path log = dir_ / "session.log";
    buffers_.assign(2, std::vector<char>(27 * 2352));
    ASSERT_EQ(CDWriter_CustomCDInit(0, log.c_str(), "Writer Test 1.0", buffers_[0].data(), buffers_[1].data(),
                                    27 * 2352),
              0u);
    // 400 blocks of 2048 bytes, the user data of a Mode 1 sector. The content is plain filler and
    // no file system.
    WriteFile(dir_ / "data.iso", std::string(400 * 2048, 'd'));
    for (const char* name : {"data.iso", "song.raw"}) {
        WIN32_FIND_DATAA e;
        ASSERT_TRUE(platform::findfile::FillFindData((dir_ / name).c_str(), &e));
        // The list takes over the node, and RemoveFreeAll in TearDown frees it. The order of
        // adding puts the data track before the song.
        tracks_.AddTail(new CTrackNode(&e, 0, (dir_ / name).c_str()));
    }
    // 3 and 8 appear in the log as Disc-At-Once and 8x, and 359849 as the free disc blocks.
    ASSERT_EQ(CDWriter_CustomCDBurnProcess(0, virtualIndex_, 3, 8, 0, 1, 1, &tracks_, (dir_ / "tmp").c_str(),
                                           &StatusLog::Proc, nullptr, 1, 1, 0, 359849, ""),
              0u);
    CDWriter_CustomCDDeinit();
    brindle::SetClock(nullptr);
    std::string text = ReadFile(log);
    text.erase(0, text.find("\r\n", 2));
    // An ISO track (400 blocks) and a song (320), each behind 150 blocks;
    // no file name format: the tracks come as they are.
    EXPECT_EQ(text,
              "\r\n"
              "\r\nCD Layout: Custom CD\r\n"
              "Disc Format: CD-ROM (Mode 1)\r\n"
              "Total Blocks: 1020\r\n"
              "\r\nCD-Recorder: Virtual Writer (R:)\r\n"
              "Firmware Version: 1.0\r\n"
              "Disc Media: CD-R\r\n"
              "Free Disc Blocks: 359849\r\n"
              "Test: No\r\n"
              "Write Speed: 8x\r\n"
              "Write Method: Disc-At-Once\r\n"
              "Close Disc: Yes\r\n");
}

}  // namespace
}  // namespace quillanex::testing
