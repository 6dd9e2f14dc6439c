// Custom layouts (tracks from image files with their own modes) written
// onto the virtual recorder and read back: cd-info reads the session's CUE
// for the modes, bchunk cuts the ISO track out again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/quillanex/data_writer.h"
#include "disclibs/quillanex/tests/writer_fixture.h"

namespace quillanex::testing {
namespace {

using ferrow::DriveTestControl;
using platform::testing::FindProgram;
using platform::testing::ReadFile;
using platform::testing::RunProgram;
using platform::testing::WriteFile;


// Prepares three track sources, an ISO file, a raw Mode 2 Form 1 image and a bare audio file, and
// wraps the custom-disc calls for the tests. A test runs initCustom, queues files with addTrack in
// the order they are to have on the disc, then calls burnCustom, which hands the whole tracks_
// list to the writer. The list outlives a burn, so a test can burn the same layout several times.
class CustomTools : public WriterFixture {
  protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp at once, before the base set-up and the sources. TearDown still
        // runs then and meets an empty tracks_.
        for (const char* tool : {"cd-info", "bchunk", "genisoimage", "cmp"})
            if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        WriterFixture::SetUp();
        WriteSources(dir_ / "src");
        run({"genisoimage", "-quiet", "-J", "-V", "CUSTOM_ISO", "-o", (dir_ / "data.iso").string(),
             (dir_ / "src").string()});
        // 320 raw Mode 2 Form 1 sectors, and a raw audio track of 320 sectors.
        std::string raw(320 * 2352, '\0');
        std::vector<uint8_t> user(2048);
        for (uint32_t i = 0; i < 320; ++i) {
            // Byte k of sector i is (i + 3k) mod 256: sector 1 begins 1, 4, 7. Neighbouring
            // sectors therefore differ in each byte.
            for (size_t k = 0; k < user.size(); ++k) user[k] = uint8_t(i + k * 3);
            ferrow::EncodeSector(ferrow::SectorKind::Mode2Form1, i, user.data(),
                                 reinterpret_cast<uint8_t*>(raw.data()) + size_t(i) * 2352);
        }
        WriteFile(dir_ / "form1.bin", raw);
        // 1,000 bytes short of 320 sectors: 751,640 bytes fill 319 sectors and 1,352 bytes of the
        // next, so the track length has to be rounded up to 320 blocks.
        std::string samples(320 * 2352 - 1000, '\0');
        // The | 1 is applied last and makes each byte odd: i = 2 gives 14, then 15. No byte of the
        // file is 0.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = char(i * 7 % 256 | 1);
        WriteFile(dir_ / "song.pcm", samples);
    }
    void TearDown() override {
        tracks_.RemoveFreeAll();
        WriterFixture::TearDown();
    }
    std::string run(const std::vector<std::string>& argv) {
        std::string out;
        // EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
        // tool the test goes on with whatever was printed.
        EXPECT_EQ(RunProgram(argv, &out), 0) << argv[0] << ": " << out;
        return out;
    }
    void addTrack(const char* name) {
        WIN32_FIND_DATAA e;
        // A failed ASSERT leaves only this helper; the calling test would go on with the list one
        // track short.
        ASSERT_TRUE(platform::findfile::FillFindData((dir_ / name).c_str(), &e));
        tracks_.AddTail(new CTrackNode(&e, 0, (dir_ / name).c_str()));
    }
    uint32_t initCustom() {
        // Two buffers of 27 raw sectors, 63,504 bytes each. burnCustom passes no buffers, so these
        // are held by the fixture and must not be released between the two calls.
        buffers_.assign(2, std::vector<char>(27 * 2352));
        return CDWriter_CustomCDInit(0, nullptr, nullptr, buffers_[0].data(), buffers_[1].data(), 27 * 2352);
    }
    uint32_t burnCustom(int index, int method, int dataMode = 1, uint32_t freeBlocks = 359849) {
        return CDWriter_CustomCDBurnProcess(0, index, method, 8, 0, dataMode, 1, &tracks_,
                                            (dir_ / "tmp").c_str(), &StatusLog::Proc, nullptr, 1, 1, 0, freeBlocks,
                                            (dir_ / "MyCustomCD.qzd").c_str());
    }

    CFileNodeList tracks_;
};

TEST_F(CustomTools, AnIsoAModeTwoAndAnAudioTrackReadBack) {
    ASSERT_EQ(initCustom(), 0u);
    addTrack("data.iso");
    addTrack("form1.bin");
    addTrack("song.pcm");
    const auto* iso = static_cast<CTrackNode*>(tracks_.GetHead());
    // addTrack passes neither mode nor block size; the node has to have them from the file before
    // any burn.
    EXPECT_EQ(iso->GetTrackMode(), 1);
    EXPECT_EQ(iso->GetBlockSize(), 2048);
    ASSERT_EQ(burnCustom(virtualIndex_, 0), 0u);
    const fs::path cue = dir_ / "disc" / "session-1.cue";
    const std::string info = run({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()});
    EXPECT_TRUE(TextHas(info, "CD-ROM Track List (1 - 3)")) << info;
    // Disc time runs 150 frames ahead of block addresses: block 0 is 00:02:00, two seconds of 75
    // frames.
    EXPECT_TRUE(TextHas(info, "  1: 00:02:00  000000 data ")) << info;
    EXPECT_TRUE(TextHas(info, "  2: ") && TextHas(info, " XA ")) << info;
    EXPECT_TRUE(TextHas(info, "  3: ") && TextHas(info, " audio ")) << info;
    // The sheet has a track's number and mode on one line, so these checks tie each mode to its
    // track.
    const std::string sheet = ReadFile(cue);
    EXPECT_TRUE(TextHas(sheet, "TRACK 01 MODE")) << sheet;
    EXPECT_TRUE(TextHas(sheet, "TRACK 02 MODE2")) << sheet;
    EXPECT_TRUE(TextHas(sheet, "TRACK 03 AUDIO")) << sheet;

    const std::string base = (dir_ / "cut-").string();
    run({"bchunk", (dir_ / "disc" / "session-1.bin").string(), cue.string(), base});
    // The ISO track, cut at the ISO's own length (the track ends with
    // run-out and padding up to 300 blocks).
    const std::string back = ReadFile(base + "01.iso");
    const std::string original = ReadFile(dir_ / "data.iso");
    ASSERT_GE(back.size(), original.size());
    WriteFile(dir_ / "back.iso", back.substr(0, original.size()));
    // cmp exits with a non-zero code at the first difference, which run turns into a test failure.
    run({"cmp", (dir_ / "back.iso").string(), (dir_ / "data.iso").string()});
}

TEST_F(CustomTools, Results) {
    // Burning before initCustom, with the list still empty, has to be refused with 412.
    ASSERT_EQ(burnCustom(virtualIndex_, 0), 412u);
    ASSERT_EQ(initCustom(), 0u);
    addTrack("data.iso");
    EXPECT_EQ(burnCustom(5, 0), 17u);
    EXPECT_EQ(burnCustom(virtualIndex_, 0, 4), 402u);
    addTrack("song.pcm");
    // The exact need of the two tracks in blocks: 150 added to each, the ISO's own length, and 320
    // for the song's rounded-up length. An ISO of 400 blocks would give 1,020. The first two cases
    // test both sides of this limit.
    const uint32_t all = 150 + static_cast<CTrackNode*>(tracks_.GetHead())->GetLength() + 150 + 320;
    struct Case {
        const char* what;
        uint32_t freeBlocks;
        std::function<void()> arm;
        uint32_t result;
    };
    const Case cases[] = {
        {"exactly the free blocks", all, [] {}, 0},
        {"one block too many", all - 1, [] {}, 1018},
        {"201 to status 4",
         all,
         [] {
             StatusLog::instance().stopAtCode = 4;
             StatusLog::instance().stopAtCall = 2;
         },
         201},
        {"a write error", all, [] { ferrowex::RecorderTestControl::instance().failAtBlock("", 200, 1014); }, 1014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(virtual_->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        StatusLog::instance() = StatusLog{};
        DriveTestControl::instance().reset();
        ferrowex::RecorderTestControl::instance().reset();
        DriveTestControl::instance().setJournal(true);
        // Armed after the resets, which would otherwise wipe the planned stop or write error. Each
        // case also needs its own blank, as the burn before may have used the last one.
        c.arm();
        EXPECT_EQ(burnCustom(virtualIndex_, 0, 1, c.freeBlocks), c.result);
        const auto calls = writingCalls();
        // A layout that does not fit is refused before CreateCD; the stop and the write error come
        // after it.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateCD"), c.result == 1018 ? 0 : 1);
        if (c.result) {
            // Every failing case, even the one refused before CreateCD, must end with StopCD and
            // then CloseCD. The size check keeps the index below from wrapping around.
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[calls.size() - 2], "StopCD");
            EXPECT_EQ(calls.back(), "CloseCD");
        }
    }
    tracks_.RemoveFreeAll();
    addTrack("data.iso");
    // A raw disc-at-once recorder writes 2,352-byte Mode 1 blocks: a
    // 2,048-byte track cannot be made one.
    startDrives("", "RawDiscAtOnce=1\n");
    DriveTestControl::instance().setJournal(true);
    EXPECT_EQ(burnCustom(virtualIndex_, 3), 411u);
    const auto calls = writingCalls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "StopCD");
    EXPECT_EQ(calls.back(), "CloseCD");
}

TEST_F(CustomTools, ImageFileRecorderWritesATocCdrdaoReads) {
    for (const char* tool : {"cdrdao", "isoinfo", "python3"})
        if (FindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    ASSERT_EQ(initCustom(), 0u);
    addTrack("data.iso");
    addTrack("form1.bin");
    addTrack("song.pcm");
    ASSERT_EQ(burnCustom(imageIndex_, 3), 0u);
    const fs::path image = dir_ / "MyCustomCD.qzd";
    const fs::path toc = dir_ / "custom.toc";
    run({"python3", IMAGE_TOC_SCRIPT, "toc", image.string(), toc.string()});
    const std::string shown = run({"cdrdao", "show-toc", toc.string()});
    EXPECT_TRUE(TextHas(shown, "TRACK  3")) << shown;
    // With the check above this pins the count: track 3 is there and no fourth one follows.
    EXPECT_FALSE(TextHas(shown, "TRACK  4")) << shown;
    EXPECT_TRUE(TextHas(shown, "MODE1")) << shown;
    EXPECT_TRUE(TextHas(shown, "MODE2")) << shown;
    EXPECT_TRUE(TextHas(shown, "AUDIO")) << shown;
    // The ISO track is stored in its own 2,048-byte blocks.
    const fs::path track = dir_ / "track1.iso";
    run({"python3", IMAGE_TOC_SCRIPT, "cut", image.string(), "1", track.string()});
    const std::string d = run({"isoinfo", "-d", "-i", track.string()});
    EXPECT_TRUE(TextHas(d, "Volume id: CUSTOM_ISO")) << d;
    const std::string original = ReadFile(dir_ / "data.iso");
    // Compared up to the ISO's own length only, as the stored track may carry blocks after it.
    EXPECT_EQ(ReadFile(track).substr(0, original.size()), original);
}

}  // namespace
}  // namespace quillanex::testing
