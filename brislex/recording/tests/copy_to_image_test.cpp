/*
 * Copies a patterned disc into an image file, and onto and from the image-file recorder, then
 * compares the stored tracks with the patterns the disc was built from. The fixture puts its own
 * UI and dialog ports over those the base fixture installed, so a test can watch or cancel the
 * copy dialog while the copy pumps events. Tracks are cut out of the image by a Python script, and
 * cdrdao and isoinfo read some of the results, so the checks do not rest on the project's own
 * image reader alone.
 */
#include "brislex/recording/copy_to_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "brislex/recording/copy_writers.h"
#include "brislex/recording/tests/copy_fixture.h"
#include "disclibs/discimage/image_file.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;

// Remembers the modeless dialogs it creates (for the host below) and
// lets a test act on every pump of events.
class ActingUiHost : public UiHost {
  public:
    void runPendingEvents() override {
        // The count goes up before the callback runs, so the first pump a test sees is number 1.
        ++pumps;
        if (onPump) onPump(pumps);
    }
    void postToUi(std::function<void()>) override {}
    void beginWaitCursor() override {}
    void endWaitCursor() override {}
    std::function<void(int)> onPump;
    int pumps = 0;
};
// Forwards to the scripted host and keeps a pointer to the latest modeless dialog, which lets a
// test reach a dialog that is created and destroyed inside a single copy call.
class RememberingHost : public DialogHost {
  public:
    explicit RememberingHost(ScriptedDialogHost& inner) : inner_(inner) {}
    int runModal(DialogController& c) override { return inner_.runModal(c); }
    bool createModeless(DialogController& c) override {
        // Set before forwarding, so code that runs while the inner host creates the dialog already
        // finds it here.
        last = &c;
        return inner_.createModeless(c);
    }
    void destroy(DialogController& c) override {
        inner_.destroy(c);
        // Only addresses are compared, so the controller is not used after the inner host
        // destroyed it. Destroying some other dialog leaves the pointer alone.
        if (last == &c) last = nullptr;
    }
    DialogController* last = nullptr;

  private:
    ScriptedDialogHost& inner_;
};

class CopyToImageTest : public CopyFixture {
  protected:
    void SetUp() override {
        CopyFixture::SetUp();
        // Starts from the ports the base fixture installed and replaces two of them; the rest keep
        // working as the base set them up.
        Ports ports = CurrentPorts();
        ports.ui = &ui;
        ports.dialogs = &host;
        saved_ = CurrentPorts();
        InstallPorts(ports);
        imagePath = dir_ / "copy.qzd";
    }
    void TearDown() override {
        // The installed ports point at members of this fixture, so the saved ones must be back
        // before those members go away.
        InstallPorts(saved_);
        CopyFixture::TearDown();
    }
    std::string script(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"python3", IMAGE_TOC_SCRIPT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        // A failing script is recorded with its output but does not stop the test, so a comparison
        // after it may fail as well.
        EXPECT_EQ(platform::testing::RunProgram(argv, &out), 0) << out;
        return out;
    }
    // The stored bytes of one track, cut out by the format's own script.
    std::string cut(int track) {
        const fs::path out = dir_ / ("track" + std::to_string(track));
        script({"cut", imagePath.string(), std::to_string(track), out.string()});
        return platform::testing::ReadFile(out);
    }
    DialogView* copyView() {
        return host.last ? desktop.dialogs.modelessView(*host.last) : nullptr;
    }

    ActingUiHost ui;
    RememberingHost host{desktop.dialogs};
    fs::path imagePath;

  private:
    Ports saved_;
};

TEST_F(CopyToImageTest, ADiscCopiedIntoAnImageHoldsEveryTrackAndReadsBackWithOutsideTools) {
    const DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
    std::vector<std::string> statuses;
    ui.onPump = [&](int) {
        if (DialogView* v = copyView()) statuses.push_back(v->text(IDC_COPY_STATUS));
    };
    // With the cue's two-second pre-gap of 150 blocks, the size checked below is the header plus
    // 600 * 2048 = 1,228,800 and 650 * 2352 = 1,528,800 bytes.
    ASSERT_EQ(CopyCDToImageFile(app(), &source, reader(), imagePath), 0u);
    // The audio track's pre-gap is stored in front of it, as read.
    EXPECT_EQ(fs::file_size(imagePath), CD_IMAGE_HEADER::kSize + kDataBlocks * 2048ull +
                                            (source.TrackPregap(1) + kAudioBlocks) * 2352ull);
    EXPECT_EQ(cut(1), patternBlocks(kDataBlocks, 2048, 1));
    // Only the 500 blocks of the track itself are expected: the script leaves out the pre-gap
    // stored in front of them.
    EXPECT_EQ(cut(2), patternBlocks(kAudioBlocks, 2352, 2));
    // Must hold before front() and back() are used, which are undefined on an empty vector.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "Copying track 1...");
    EXPECT_EQ(statuses.back(), "Copying track 2...");
    // The records as the format reader sees them.
    CCDImageFile image;
    ASSERT_TRUE(image.Open(imagePath, CCDImageFile::modeRead, nullptr, nullptr));
    ASSERT_TRUE(image.IsValid());
    CD_IMAGE_HEADER header;
    (void)image.ReadHeader(&header);
    EXPECT_EQ(header.Track(0).Mode(), CD_IMAGE_TRACK_RECORD::kMode1);
    EXPECT_EQ(header.Track(1).Mode(), CD_IMAGE_TRACK_RECORD::kAudio);
    EXPECT_EQ(header.Track(1).Pregap(), source.TrackPregap(1));
    image.Close();
    // cdrdao reads every block of the image through a TOC of the script.
    const fs::path toc = dir_ / "copy.toc";
    script({"toc", imagePath.string(), toc.string(), "--session", "1"});
    std::string out;
    ASSERT_EQ(platform::testing::RunProgram({"cdrdao", "read-test", toc.string()}, &out), 0) << out;
}

TEST_F(CopyToImageTest, ReadErrorsAtATrackEndAndInTheMiddleFollowTheSetting) {
    struct Row {
        const char* name;
        uint32_t ignore;
        std::vector<uint32_t> failing;  // data-track blocks
        bool copied;
        uint32_t zeroFrom, zeroTo;  // data-track blocks stored as zeros
    };
    // At the track end, failing blocks 598 and 599 become zeros even with the setting off. In the
    // middle, ignoring the error at block 100 costs more than that block: 0 to 431 are expected as
    // zeros, and 432 to 599 keep their pattern.
    const Row rows[] = {
        {"track end", 0, {kDataBlocks - 1, kDataBlocks - 2}, true, kDataBlocks - 2, kDataBlocks},
        {"middle, ignored", 1, {100}, true, 0, 432},
        {"middle, not ignored", 0, {100}, false, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // An older image of the name stays when a copy fails.
        platform::testing::WriteFile(imagePath, "older");
        const DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
        app().m_settings.CDCopyIgnoreReadError = r.ignore;
        // Faults are placed by disc address, so the block number within the track is added to the
        // track's start.
        for (uint32_t b : r.failing) readerBackend().FailReadAt(source.TrackStart(0) + b);
        const uint32_t status = CopyCDToImageFile(app(), &source, reader(), imagePath);
        // Cleared before the branch below, so that a row which leaves early does not pass its
        // faults on to the next one.
        readerBackend().ClearFaults();
        if (!r.copied) {
            // Any non-zero status will do here; the point is that the file already under that name
            // keeps its content.
            EXPECT_NE(status, 0u);
            EXPECT_EQ(platform::testing::ReadFile(imagePath), "older");
            continue;
        }
        ASSERT_EQ(status, 0u);
        std::string want = patternBlocks(kDataBlocks, 2048, 1);
        // The upper bound is exclusive: 598 to 600 clears the last 4,096 bytes.
        std::fill(want.begin() + r.zeroFrom * 2048, want.begin() + r.zeroTo * 2048, '\0');
        EXPECT_EQ(cut(1), want);
    }
}

TEST_F(CopyToImageTest, RefusalsLeaveNoImage) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        uint32_t status;
    };
    const Row rows[] = {
        {"too little free space",
         [this] { app().m_checkPorts.freeSpace = [](const fs::path&) { return uint64_t{1000}; }; },
         kStatusNoDiskSpace},
        {"a failing block size",
         [this] {
             ferrow::DriveTestControl::instance().failNext(reader()->Id(), "SetBlockSize", 1005, 1);
         },
         kStatusInvalidBlockSize},
        {"Cancel",
         [this] {
             boxes.expect(platform::ports::MsgIcon::Question,
                          "Would you like to cancel this operation?",
                          platform::ports::MsgResult::Yes);
             ui.onPump = [this](int pump) {
                 // Limited to the first pump, so later pumps do not cancel again and ask a
                 // question that only one scripted answer covers.
                 if (pump == 1 && host.last) host.last->onCancel();
             };
         },
         201},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
        // Undoes what earlier rows arranged. This has to come before arrange(), or it would wipe
        // out the row's own condition.
        app().m_checkPorts.freeSpace = nullptr;
        ui.onPump = nullptr;
        ferrow::DriveTestControl::instance().reset();
        r.arrange();
        EXPECT_EQ(CopyCDToImageFile(app(), &source, reader(), imagePath), r.status);
        EXPECT_FALSE(fs::exists(imagePath));
        // A null pointer shows that a dialog created for the refused copy was also destroyed.
        EXPECT_EQ(host.last, nullptr);
    }
    boxes.verifyAllShown();
}

TEST_F(CopyToImageTest, ACopyOnTheFlyToTheImageFileRecorderReadsBackWithCdrdao) {
    DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
    CDriveEx* images = imageRecorder();
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->SetCDImageFileName(imagePath.string().c_str()), 0u);
    app().m_currentWriter = images;
    app().m_writeMethod = 0;
    open();
    ASSERT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), 0u);
    dialog.reset();
    // Both tracks as the reader delivered them.
    EXPECT_EQ(cut(1), patternBlocks(kDataBlocks, 2048, 1));
    EXPECT_EQ(cut(2), patternBlocks(kAudioBlocks, 2352, 2));
    const fs::path toc = dir_ / "fly.toc";
    script({"toc", imagePath.string(), toc.string(), "--session", "1"});
    std::string out;
    ASSERT_EQ(platform::testing::RunProgram({"cdrdao", "show-toc", toc.string()}, &out), 0) << out;
    // 600 blocks at 75 a second are 8 seconds, hence 00:08:00. The track ends there, without added
    // run-out blocks.
    for (const char* line :
         {"TRACK  1  Mode MODE1:", "END    00:08:00(   600)", "TRACK  2  Mode AUDIO:"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    ASSERT_EQ(platform::testing::RunProgram({"cdrdao", "read-test", toc.string()}, &out), 0) << out;
    // The stored pre-gap counts as well: 600 + 500 + 150 = 1,250 blocks.
    const uint32_t blocks = kDataBlocks + kAudioBlocks + source.TrackPregap(1);
    EXPECT_NE(out.find("Read " + std::to_string(blocks) + " blocks."), std::string::npos) << out;
}

TEST_F(CopyToImageTest, AnImageCopiedOntoTheImageFileRecorderKeepsEveryBlock) {
    const DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
    const fs::path first = dir_ / "first.qzd";
    // Two images take part: this one is the source, and imagePath becomes the medium of the
    // image-file recorder.
    ASSERT_EQ(CopyCDToImageFile(app(), &source, reader(), first), 0u);
    CDriveEx* images = imageRecorder();
    ASSERT_NE(images, nullptr);
    ASSERT_EQ(images->SetCDImageFileName(imagePath.string().c_str()), 0u);
    app().m_currentWriter = images;
    app().m_writeMethod = 3;
    open();
    ASSERT_EQ(CopyCDFromImage(*dialog, first.string(), false, kNoLog), 0u);
    dialog.reset();
    EXPECT_EQ(cut(1), patternBlocks(kDataBlocks, 2048, 1));
    EXPECT_EQ(cut(2), patternBlocks(kAudioBlocks, 2352, 2));
}

TEST_F(CopyToImageTest, TheDataTrackOfAnImageListsItsFilesWithIsoinfo) {
    const fs::path tree = dir_ / "tree";
    platform::testing::WriteFile(tree / "README.TXT", "copied into an image\n");
    // 5,000 bytes need three 2,048-byte blocks, so the tree holds a file that spans blocks.
    platform::testing::WriteFile(tree / "DOCS" / "NOTES.TXT", std::string(5000, 'n'));
    const fs::path iso = dir_ / "tree.iso";
    std::string out;
    ASSERT_EQ(platform::testing::RunProgram(
                  {"genisoimage", "-quiet", "-o", iso.string(), tree.string()}, &out),
              0)
        << out;
    const fs::path cue = dir_ / "iso.cue";
    std::ofstream(cue) << "FILE \"tree.iso\" BINARY\n  TRACK 01 MODE1/2048\n"
                          "    INDEX 01 00:00:00\n";
    const DISC_SESSION_TRACK_INFO source = prepare(cue);
    ASSERT_EQ(CopyCDToImageFile(app(), &source, reader(), imagePath), 0u);
    const fs::path track = dir_ / "track1.iso";
    script({"cut", imagePath.string(), "1", track.string()});
    // Whole files are compared, so a missing block or added padding at the end would fail too.
    EXPECT_EQ(platform::testing::ReadFile(track), platform::testing::ReadFile(iso));
    ASSERT_EQ(platform::testing::RunProgram({"isoinfo", "-l", "-i", track.string()}, &out), 0)
        << out;
    // Searched as substrings, since a plain ISO 9660 listing can add a version suffix such as ;1
    // to the name.
    EXPECT_NE(out.find("README.TXT"), std::string::npos) << out;
    EXPECT_NE(out.find("NOTES.TXT"), std::string::npos) << out;
}

}  // namespace
}  // namespace brislex::testing
