/*
 * Compares a track on a virtual disc drive with files on disk and checks the returned code, the
 * progress texts and the pauses asked for. SetUp() builds an ISO image with genisoimage, serves it
 * as drive X and keeps the start and length of its track; compare() then runs the dialog over that
 * range against a chosen file. The fake view holds the latest texts, while the recorded pauses add
 * up over the calls of one test. Drive faults are set in a shared control object, which is reset
 * in SetUp() and again in TearDown().
 */
#include "brislex/recording/compare_track.h"

#include <gtest/gtest.h>

#include "brislex/document/tests/app_fixture.h"
#include "disclibs/ferrow/drive_test_control.h"

namespace brislex::testing {
namespace {

// Records the pauses asked for.
class PauseRecorder : public platform::ports::Sleeper {
  public:
    void sleepFor(std::chrono::milliseconds d) override { pauses.push_back(d.count()); }
    std::vector<long> pauses;
};

class CompareTrack : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (platform::testing::FindProgram("genisoimage").empty()) GTEST_SKIP() << "genisoimage is missing";
        // A data disc of a few hundred blocks from genisoimage.
        const auto tree = dir_ / "tree";
        std::string bytes(600 * 1024, '\0');
        // 2048 is a multiple of 256, so i * 7 alone would make all blocks identical. Adding the
        // block number shifts them: block 0 starts with 0, block 1 with 1.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 7 + i / 2048) & 0xFF);
        platform::testing::WriteFile(tree / "data.bin", bytes);
        platform::testing::WriteFile(tree / "read.me", "a data track");
        iso = dir_ / "disc.iso";
        std::string output;
        ASSERT_EQ(platform::testing::RunProgram({"genisoimage", "-quiet", "-o", iso.string(), tree.string()}, &output),
                  0)
            << output;
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     "[Iso]\nKind=ImageReader\nLetter=X\nName=Iso\nHolds=" + iso.string() + "\n");
        ASSERT_TRUE(start());
        ferrow::DriveTestControl::instance().reset();
        drive = CDReader_GetDriveFromDriveLetter('X');
        ASSERT_NE(drive, nullptr);
        DISC_SESSION_TRACK_INFO info;
        int changed = 0;
        ASSERT_EQ(drive->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
        trackStart = info.TrackStart(0);
        trackLength = info.TrackLength(0);
        // The track must fill the file exactly, or comparing it with iso would leave part of one
        // of them out.
        ASSERT_EQ(uint64_t(trackLength) * 2048, std::filesystem::file_size(iso));
        window = std::make_unique<CDlgCompareTrack>(app(), &pauses);
        window->attach(&view);
        window->onInitDialog(view);
    }
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }
    // A length of 0 stands for the whole track.
    uint32_t compare(const std::filesystem::path& file, uint32_t length = 0) {
        return CompareTrackWithFile(window.get(), drive, trackStart, length ? length : trackLength, 2048,
                                    file.string());
    }

    std::filesystem::path iso;
    CDrive* drive = nullptr;
    uint32_t trackStart = 0, trackLength = 0;
    PauseRecorder pauses;
    FakeDialogView view;
    // Declared after pauses and view, whose addresses it is given, so it is destroyed before them.
    std::unique_ptr<CDlgCompareTrack> window;
};

TEST_F(CompareTrack, TheImageItCameFromIsTheSameAndOneChangedByteIsNot) {
    EXPECT_EQ(compare(iso), 0u);
    EXPECT_EQ(view.text(kCompareDone), std::to_string(trackLength));
    EXPECT_EQ(view.text(kComparePercent), "100%");
    EXPECT_EQ(pauses.pauses, std::vector<long>{500});

    std::string changed = platform::testing::ReadFile(iso);
    // Block 40 lies in the second read, blocks 27 to 53, so 27 blocks count as done.
    changed[2048 * 40 + 17] ^= 1;
    platform::testing::WriteFile(dir_ / "changed.iso", changed);
    EXPECT_EQ(compare(dir_ / "changed.iso"), kCompareDifferent);
    EXPECT_EQ(view.text(kCompareDone), "27") << "the first read compared, the second differed";
}

TEST_F(CompareTrack, AShorterFileComparesOnlyItsWholeBlocks) {
    platform::testing::WriteFile(dir_ / "short.iso", platform::testing::ReadFile(iso).substr(0, 2048 * 30 + 100));
    EXPECT_EQ(compare(dir_ / "short.iso"), 0u);
    EXPECT_EQ(view.text(kCompareCount), "30");
    EXPECT_EQ(view.text(kCompareDone), "30");
    platform::testing::WriteFile(dir_ / "tiny.iso", "less than a block");
    EXPECT_EQ(compare(dir_ / "tiny.iso"), kCompareDifferent);
}

TEST_F(CompareTrack, UnreadableLastBlocksAreLeftOutAfterAWait) {
    // 60 blocks: reads of 27, 27 and 6; the third fails once.
    ferrow::DriveTestControl::instance().failCalls("", "Read", kMediumError, 3, 1);
    // The retry reads 4 blocks instead of 6, so 27 + 27 + 4 = 58 are compared and the result is
    // still "the same".
    EXPECT_EQ(compare(iso, 60), 0u);
    EXPECT_EQ(view.text(kCompareDone), "58");
    EXPECT_EQ(pauses.pauses, (std::vector<long>{500, 5000}));
}

TEST_F(CompareTrack, ErrorsAndCancel) {
    desktop.boxes.expect(platform::ports::MsgIcon::None, "File IO error!");
    EXPECT_EQ(compare(dir_ / "missing.iso"), kCompareFileError);
    desktop.boxes.verifyAllShown();
    // The first read is not at the end of the track, so its error is returned without a second
    // try.
    ferrow::DriveTestControl::instance().failCalls("", "Read", kMediumError, 1, 1);
    EXPECT_EQ(compare(iso), kMediumError);
    // The cancel is set before the run starts, yet one read of 27 blocks is still compared before
    // it takes effect.
    window->onCancel();
    EXPECT_EQ(compare(iso), kCompareCancelled);
    EXPECT_EQ(view.text(kCompareDone), "27");
}

}  // namespace
}  // namespace brislex::testing
