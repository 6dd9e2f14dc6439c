/*
 * Compares a data track with a file and two discs with each other, on drives made from image
 * files. Both fixtures write their images and a drives.ini before start(), then fetch the drives
 * by letter. A test judges a comparison by its return code, by the counts left in the window, and
 * by the pauses or message boxes that fakes record. DriveTestControl is one object shared by the
 * whole process and holds the planned failures and the call journal, so both fixtures reset it
 * before and after a test.
 */
#include "brislex/recording/compare_tools.h"

#include <gtest/gtest.h>

#include "brislex/document/tests/app_fixture.h"
#include "brislex/document/status_texts.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

// Records the pauses asked for.
class PauseRecorder : public platform::ports::Sleeper {
  public:
    // Returns at once, so the waits of a comparison cost no time and their lengths can be checked
    // afterwards.
    void sleepFor(std::chrono::milliseconds d) override { pauses.push_back(d.count()); }
    std::vector<long> pauses;
};

// Fixture with one data disc in drive X and the file it was made from, so the track and the file
// start out identical.
class CompareTrack : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // Skipping returns from SetUp and the test body does not run, but TearDown still does. It
        // must therefore work when drive and window were never set.
        if (platform::testing::FindProgram("genisoimage").empty()) GTEST_SKIP() << "genisoimage is missing";
        // A data disc of a few hundred blocks from genisoimage.
        const auto tree = dir_ / "tree";
        std::string bytes(600 * 1024, '\0');
        // 2048 * 7 is a multiple of 256, so the first term alone would make all blocks equal.
        // Adding the block number makes neighbouring blocks differ, and a block read from the
        // wrong place is noticed.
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
        // The track is exactly as long as the file, so a comparison of the whole track covers
        // every byte of the image.
        ASSERT_EQ(uint64_t(trackLength) * 2048, std::filesystem::file_size(iso));
        window = std::make_unique<CDlgCompareTrack>(app(), &pauses);
        window->attach(&view);
        window->onInitDialog(view);
    }
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }
    // A length of 0 stands for the whole track. Blocks are 2048 bytes, the user data of a data
    // sector.
    uint32_t compare(const std::filesystem::path& file, uint32_t length = 0) {
        return CompareTrackWithFile(window.get(), drive, trackStart, length ? length : trackLength, 2048,
                                    file.string());
    }

    std::filesystem::path iso;
    CDrive* drive = nullptr;
    uint32_t trackStart = 0, trackLength = 0;
    PauseRecorder pauses;
    FakeDialogView view;
    // Declared after pauses and view, whose addresses it is given, so that it is destroyed before
    // them.
    std::unique_ptr<CDlgCompareTrack> window;
};

TEST_F(CompareTrack, TheImageItCameFromIsTheSameAndOneChangedByteIsNot) {
    EXPECT_EQ(compare(iso), 0u);
    EXPECT_EQ(view.text(kCompareDone), std::to_string(trackLength));
    EXPECT_EQ(view.text(kComparePercent), "100%");
    EXPECT_EQ(pauses.pauses, std::vector<long>{500});

    std::string changed = platform::testing::ReadFile(iso);
    // Flips one bit in block 40. Reads take 27 blocks, so the first covers 0 to 26 and the second
    // 27 to 53. The second one differs and the count stays at 27.
    changed[2048 * 40 + 17] ^= 1;
    platform::testing::WriteFile(dir_ / "changed.iso", changed);
    EXPECT_EQ(compare(dir_ / "changed.iso"), kCompareDifferent);
    EXPECT_EQ(view.text(kCompareDone), "27") << "the first read compared, the second differed";
}

TEST_F(CompareTrack, AShorterFileComparesOnlyItsWholeBlocks) {
    // 30 whole blocks and 100 bytes more. The count is cut to 30 and the odd bytes are not
    // compared.
    platform::testing::WriteFile(dir_ / "short.iso", platform::testing::ReadFile(iso).substr(0, 2048 * 30 + 100));
    EXPECT_EQ(compare(dir_ / "short.iso"), 0u);
    EXPECT_EQ(view.text(kCompareCount), "30");
    EXPECT_EQ(view.text(kCompareDone), "30");
    platform::testing::WriteFile(dir_ / "tiny.iso", "less than a block");
    // A file without a single whole block leaves nothing to compare, and that is reported as a
    // difference, not as success.
    EXPECT_EQ(compare(dir_ / "tiny.iso"), kCompareDifferent);
}

TEST_F(CompareTrack, UnreadableLastBlocksAreLeftOutAfterAWait) {
    // 60 blocks: reads of 27, 27 and 6; the third fails once.
    ferrow::DriveTestControl::instance().failCalls("", "Read", kMediumError, 3, 1);
    EXPECT_EQ(compare(iso, 60), 0u);
    // The failed read covered the last 6 blocks. After the 5000 ms wait only 4 of them are
    // compared, so 27 + 27 + 4 = 58, and the result is still 0.
    EXPECT_EQ(view.text(kCompareDone), "58");
    EXPECT_EQ(pauses.pauses, (std::vector<long>{500, 5000}));
}

TEST_F(CompareTrack, ErrorsAndCancel) {
    desktop.boxes.expect(platform::ports::MsgIcon::None, "File IO error!");
    EXPECT_EQ(compare(dir_ / "missing.iso"), kCompareFileError);
    desktop.boxes.verifyAllShown();
    ferrow::DriveTestControl::instance().failCalls("", "Read", kMediumError, 1, 1);
    // The failing read is the first, far from the end of the track, so no blocks are left out and
    // the drive's own error code is returned.
    EXPECT_EQ(compare(iso), kMediumError);
    // Cancel is pressed before the comparison starts and is not forgotten at its start. It takes
    // effect after the first read, which is why 27 blocks are counted.
    window->onCancel();
    EXPECT_EQ(compare(iso), kCompareCancelled);
    EXPECT_EQ(view.text(kCompareDone), "27");
}

// Two audio discs as BIN/CUE images in virtual readers (the second a copy,
// or a copy with one changed block) and a virtual recorder.
class CompareDiscs : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        std::string bytes(size_t(kBlocks) * 2352, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 13 + i / 2352) & 0xFF);
        writeDisc("first", bytes);
        writeDisc("copy", bytes);
        // Changes one bit in block 50 after the first two discs have been written, so only the
        // third one differs.
        bytes[2352 * 50 + 99] ^= 0x40;
        writeDisc("changed", bytes);
        platform::testing::WriteFile(
            dir_ / "drives.ini",
            "[First]\nKind=ImageReader\nLetter=X\nName=First\nAudioReadSpeed=8\nHolds=" + (dir_ / "first.cue").string() +
                "\n[Copy]\nKind=ImageReader\nLetter=Y\nName=Copy\nAudioReadSpeed=8\nHolds=" +
                (dir_ / "copy.cue").string() + "\n[Changed]\nKind=ImageReader\nLetter=Z\nName=Changed\nHolds=" +
                (dir_ / "changed.cue").string() +
                "\n[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nDriveClass=1\nHolds=burner\n");
        ASSERT_TRUE(start());
        ferrow::DriveTestControl::instance().reset();
        // Switched on after the reset and after start(), so the journal holds the calls made from
        // here on.
        ferrow::DriveTestControl::instance().setJournal(true);
        window = std::make_unique<CDlgCompareCDs>(app());
    }
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }
    void writeDisc(const std::string& name, const std::string& bytes) {
        platform::testing::WriteFile(dir_ / (name + ".bin"), bytes);
        // The sheet names the BIN without a folder, so both files have to lie side by side.
        platform::testing::WriteFile(dir_ / (name + ".cue"), "FILE \"" + name +
                                                                 ".bin\" BINARY\n  TRACK 01 AUDIO\n"
                                                                 "    INDEX 01 00:00:00\n");
    }
    CDrive* drive(char letter) { return CDReader_GetDriveFromDriveLetter(letter); }
    // The last read speed each drive was set to, by drive id.
    std::map<std::string, std::string> lastReadSpeeds() {
        std::map<std::string, std::string> last;
        // Later entries overwrite earlier ones of the same drive, which leaves the speed a
        // comparison ended with.
        for (const auto& entry : ferrow::DriveTestControl::instance().journal("SetReadSpeed"))
            last[entry.drive] = entry.arguments;
        return last;
    }

    static constexpr uint32_t kBlocks = 100;
    std::unique_ptr<CDlgCompareCDs> window;
};

TEST_F(CompareDiscs, TheSameAudioDiscPassesAndTheReadSpeedsAreSetBack) {
    desktop.boxes.expect(platform::ports::MsgIcon::None, "CD comparison passed.");
    EXPECT_EQ(CompareCDs(drive('X'), drive('Y'), *window), 0u);
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(window->m_compared, std::to_string(kBlocks));
    // 100 blocks are 1 second and 25 frames. The total shows the frames, while the size on the
    // next line drops them and reads 00:01.
    EXPECT_EQ(window->m_total, "00:01:25 (100)");
    EXPECT_EQ(window->m_size, "00:01 (100)");
    EXPECT_EQ(desktop.dialogs.shown, std::vector<int>{269});
    const auto speeds = lastReadSpeeds();
    // Both drives must appear in the journal. Otherwise the loop below could pass without having
    // checked one of them.
    ASSERT_EQ(speeds.size(), 2u);
    for (const auto& [id, speed] : speeds) EXPECT_EQ(speed, "255") << id;
}

TEST_F(CompareDiscs, OneChangedBlockIsCountedAndEndsTheComparison) {
    // The text says at least 1 because the comparison ends in the chunk with the first difference.
    // Blocks after it are not looked at.
    desktop.boxes.expect(platform::ports::MsgIcon::None, "CD comparison error: at least 1 different block(s) found.");
    desktop.boxes.expect(platform::ports::MsgIcon::None, "Two tracks are not compared.");
    EXPECT_EQ(CompareCDs(drive('X'), drive('Z'), *window), kCompareDifferent);
    desktop.boxes.verifyAllShown();
    // Block 50 lies in the second chunk, 27 to 53, so only the first 27 blocks count as compared.
    EXPECT_EQ(window->m_compared, "27") << "the chunk before the changed one";
}

TEST_F(CompareDiscs, AnEmptyTrackTableIsSkipped) {
    CDrive* recorder = nullptr;
    for (CDriveEx* w : app().m_writers)
        if (w->DriveLetter() == 'R') recorder = w;
    ASSERT_NE(recorder, nullptr);
    // The cast to a reference throws if the drive has another backend, so a wrong setup fails here
    // and not later.
    ASSERT_EQ(dynamic_cast<ferrowex::VirtualRecorderBackend&>(recorder->Backend())
                  .InsertBlank(ferrowex::Medium::CdR, 333000),
              0u);
    desktop.boxes.expect(platform::ports::MsgIcon::None, "No data track found. CD comparison was skipped.");
    // The blank disc serves as both sides. The comparison is skipped with a message, and a skip
    // returns 0 like a pass.
    EXPECT_EQ(CompareCDs(recorder, recorder, *window), 0u);
    desktop.boxes.verifyAllShown();
}

// The CD Copy form's command: the comparison runs with disc polling off,
// and the polling state it found is kept.
class PollingAtBox : public platform::ports::MessageBoxPort {
  public:
    explicit PollingAtBox(const CBrislexApp& app) : app_(app) {}
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& request) override {
        texts.push_back(request.text);
        // Reads the polling state at the moment the box is shown, while the command is still
        // running. After its return the state has already been set back.
        polling.push_back(app_.m_discPolling);
        return platform::ports::MsgResult::Ok;
    }
    std::vector<std::string> texts;
    std::vector<uint32_t> polling;

  private:
    const CBrislexApp& app_;
};

TEST_F(CompareDiscs, TheCopyFormsCommandComparesWithPollingOffAndKeepsTheState) {
    // Runs with polling on and with polling off. The second case would catch a command that simply
    // switches polling on at its end.
    for (const uint32_t before : {1u, 0u}) {
        PollingAtBox boxes(app());
        Ports ports = CurrentPorts();
        ports.messageBoxes = &boxes;
        // Declared after boxes and so destroyed before it, which keeps the box port alive for as
        // long as the guard exists.
        PortsGuard guard(ports);
        app().m_discPolling = before;
        EXPECT_EQ(RunCompareCDs(app(), drive('X'), drive('Y')), 0u);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{"CD comparison passed."});
        EXPECT_EQ(boxes.polling, std::vector<uint32_t>{0u});
        EXPECT_EQ(app().m_discPolling, before);
    }
}

// 2,200,000 * 2048 is 4,505,600,000 bytes, more than the 4,294,967,296 that 32 bits can hold.
// Divided by 1,048,576 it is 4296.875, and the text shows the whole megabytes only, hence the .00.
TEST(CompareDiscSizes, MegabytesOfATrackPast4GiBDoNotWrap) {
    // Shown through the size text of a data track: 2,200,000 blocks are
    // 4,296 whole megabytes; a 32-bit product would give 200.
    EXPECT_EQ(CompareDiscSizeText(1, 2200000), "4296.00 MB (2200000)");
}

}  // namespace
}  // namespace brislex::testing
