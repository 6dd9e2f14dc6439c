/*
 * Runs whole copies onto a virtual recorder, either straight from the reader or from an image
 * file, and checks the returned status and the disc that results. A test usually prepares the
 * discs, sets the write method and options on the app, calls open() for the progress dialog, runs
 * the copy and then drops the dialog. The recorder's disc information is held in the app apart
 * from the disc itself, so it has to be refreshed after each new blank or finished session. Where
 * the finished disc does not tell enough, the drive control's journal shows which calls the copy
 * made.
 */
#include "brislex/recording/copy_writers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "brislex/recording/copy_cue_sheet.h"
#include "brislex/recording/copy_to_image.h"
#include "brislex/recording/tests/copy_fixture.h"
#include "disclibs/brindle/brindle.h"
#include "disclibs/discimage/image_records.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "platform/testing/testing.h"

namespace brislex::testing {
namespace {

using CopyWritersTest = CopyFixture;

TEST_F(CopyWritersTest, OnTheFlyCopiesADataAndAudioDiscUnderEveryMethod) {
    struct Row {
        uint8_t method;
        uint32_t runOut;
    };
    // Method 0 is track-at-once, where the data track ends with two run-out blocks and reads back
    // as 602 blocks. Methods 3 and 4 must give exactly 600.
    for (const Row r : {Row{0, 2}, Row{3, 0}, Row{4, 0}}) {
        SCOPED_TRACE("method " + std::to_string(r.method));
        DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
        app().m_writeMethod = r.method;
        open();
        EXPECT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), 0u);
        // Counts the tracks and both pre-gaps: with 150 blocks each, 600 + 500 + 150 + 150 =
        // 1,400. The run-out of method 0 is not part of it.
        EXPECT_EQ(doc.m_sizeToWrite,
                  kDataBlocks + kAudioBlocks + source.TrackPregap(0) + source.TrackPregap(1));
        expectCopyOf(source, r.runOut);
        dialog.reset();
    }
}

TEST_F(CopyWritersTest, ATrackAtOnceDataTrackWhoseLastBlocksFailIsCopiedWithThoseBlocksAsZeros) {
    DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
    // One past the last block, so the faults below hit blocks 598 and 599 of the track.
    const uint32_t end = source.TrackStart(0) + source.TrackLength(0);
    readerBackend().FailReadAt(end - 1);
    readerBackend().FailReadAt(end - 2);
    app().m_writeMethod = 0;
    open();
    ASSERT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), 0u);
    // The expected blocks are read from the same reader, and that read has to succeed.
    readerBackend().ClearFaults();
    const DISC_SESSION_TRACK_INFO copy = discOf(*target);
    std::vector<uint8_t> want = readBlocks(*reader(), source, 0, kDataBlocks, 2048);
    // The true source content with its last 4,096 bytes cleared is what the copy should hold.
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
        // Changes only the app's record of the target. The virtual disc keeps its full capacity,
        // and the next prepare() overwrites the record.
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
        {"a target too small", 0, [&](DISC_SESSION_TRACK_INFO&) { freeBlocks(650); },
         kStatusDiscFull, false},
        {"overburn under track-at-once", 0,
         [&](DISC_SESSION_TRACK_INFO&) {
             app().m_settings.OverburnEnable = 1;
             // The disc needs 1,400 blocks, so 650 are too few, and enabling overburn makes no
             // difference under this method.
             freeBlocks(650);
         },
         kStatusDiscFull, false},
        {"overburn under disc-at-once", 3,
         [&](DISC_SESSION_TRACK_INFO&) {
             app().m_settings.OverburnEnable = 1;
             // Even fewer free blocks than in the rows above, yet under disc-at-once with overburn
             // enabled the whole disc is written.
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
        // The option and the raw flag outlast a row, so both go back to zero before the next row
        // arranges its own case.
        app().m_settings.OverburnEnable = 0;
        target->m_DriveInfo.setU8(DRIVE_INFO::kRawDiscAtOnce, 0);
        // Must come before arrange(), because the Cancel row sets a flag on the open dialog.
        open();
        r.arrange(source);
        control.reset();
        // Switched on after the preparation, so the journal begins with the copy's own calls.
        control.setJournal(true);
        EXPECT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), r.result);
        // A copy that stopped half-way leaves no track in the disc information, even if blocks had
        // already been written.
        EXPECT_EQ(discOf(*target).LastTrack(), r.discWritten ? 2 : 0);
        std::vector<std::string> writes;
        bool stopped = false, closed = false;
        for (const auto& e : control.journal()) {
            // Calls to other drives, such as the reader, must not count as writes or closes of the
            // target.
            if (e.drive != target->Id()) continue;
            if (e.operation == "WriteCD") writes.push_back(e.arguments);
            stopped |= e.operation == "StopCD";
            closed |= e.operation == "CloseCD";
        }
        EXPECT_TRUE(closed);
        // CloseCD is expected in each row, but StopCD only in those that end with an error.
        EXPECT_EQ(stopped, r.result != 0);
        if (r.result == kStatusIncompatibleMedia) {
            // Incompatible media has to be noticed before the first block goes out.
            EXPECT_TRUE(writes.empty());
        }
        if (r.result == kStatusDiscFull) {
            // Whole chunks, then one cut at the capacity: 650 blocks in all,
            // the first track's two-second pre-gap included.
            uint32_t blocks = 0;
            // The block count follows the first comma of the logged arguments, and stoul stops at
            // the next non-digit: from "0, 16, x" it takes 16.
            for (const std::string& w : writes) blocks += std::stoul(w.substr(w.find(", ") + 2));
            // With a pre-gap of 150 blocks, the writes themselves add up to 500.
            EXPECT_EQ(blocks + source.TrackPregap(0), 650u);
            // A last write smaller than the first shows that the final chunk was cut to fit and
            // not dropped.
            EXPECT_LT(std::stoul(writes.back().substr(writes.back().find(", ") + 2)),
                      std::stoul(writes.front().substr(writes.front().find(", ") + 2)));
        }
        control.reset();
        dialog.reset();
    }
}

// A virtual recorder that asks for an XA table of contents on a CD Extra.
class XaAskingRecorder : public ferrowex::VirtualRecorderBackend {
  public:
    using VirtualRecorderBackend::VirtualRecorderBackend;
    // The one difference from the plain recorder, so a change in the session format can only come
    // from this answer.
    int NeedXAMode2TocForCDExtra() override { return 1; }
};

TEST_F(CopyWritersTest, ACdExtraAudioSessionGetsAnXaTocOnARecorderThatAsks) {
    const std::filesystem::path cue = dir_ / "extra.cue";
    std::ofstream(cue) << "FILE \"audio.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "FILE \"data.bin\" BINARY\n  TRACK 02 MODE1/2048\n"
                          "    PREGAP 00:02:00\n    INDEX 01 00:00:00\n";
    const DISC_SESSION_TRACK_INFO disc = prepare(cue);
    // The same tracks told as a CD Extra: an audio session, then an XA one.
    using D = DISC_SESSION_TRACK_INFO;
    for (bool asks : {false, true}) {
        SCOPED_TRACE(asks ? "asks" : "does not ask");
        // A fresh copy for each round; the edits below touch the description alone and leave the
        // disc in the reader as it is.
        D source = disc;
        source.setU8(D::kSessionCount, 2);
        source.setU8(D::kLastSession, 2);
        for (size_t s = 0; s < 2; ++s) {
            // Session s holds just track s + 1: session 1 has track 1, the audio, and session 2
            // has track 2, the data.
            source.setU8(D::SessionOffset(s) + D::kSessionNumber, static_cast<uint8_t>(s + 1));
            source.setU8(D::SessionOffset(s) + D::kSessionFirstTrack, static_cast<uint8_t>(s + 1));
            source.setU8(D::SessionOffset(s) + D::kSessionLastTrack, static_cast<uint8_t>(s + 1));
            source.setU8(D::SessionOffset(s) + D::kSessionFormat, s == 0 ? 0 : 0x20);
            source.setU32(D::SessionOffset(s) + D::kSessionStart, disc.TrackStart(s));
        }
        const std::string id = asks ? "xa" : "plain";
        std::unique_ptr<DriveBackend> backend =
            asks ? std::make_unique<XaAskingRecorder>(dir_ / id)
                 : std::make_unique<ferrowex::VirtualRecorderBackend>(dir_ / id);
        // Taken before the backend is moved into the recorder, which owns it from then on. The
        // pointer is good only while the recorder lives.
        auto* virtualBackend = dynamic_cast<ferrowex::VirtualRecorderBackend*>(backend.get());
        LetteredRecorder recorder(id, 'Z', std::move(backend));
        recorder.m_DriveInfo.setU32(DRIVE_INFO::kCdrSpeedMask, 0x3F);
        ASSERT_EQ(virtualBackend->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        app().m_currentWriter = &recorder;
        app().m_recorderDiscInfo = discOf(recorder);
        app().m_writeMethod = 0;
        auto& control = ferrow::DriveTestControl::instance();
        control.reset();
        control.setJournal(true);
        open();
        EXPECT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), 0u);
        dialog.reset();
        std::vector<std::string> formats;
        // The session format is the first logged argument, so the text is cut at the first comma.
        for (const auto& e : control.journal("CreateSession"))
            if (e.drive == id) formats.push_back(e.arguments.substr(0, e.arguments.find(',')));
        // Only the audio session's format depends on the recorder, 0 or 2; the second session is
        // created with 2 in both rounds.
        EXPECT_EQ(formats, (std::vector<std::string>{asks ? "2" : "0", "2"}));
        EXPECT_EQ(discOf(recorder).LastSession(), 2);
        control.reset();
        // The recorder is local to this round, so the app must stop pointing at it before it is
        // destroyed.
        app().m_currentWriter = target;
    }
}

// The copy log's lines after the log's own header line.
std::string copyLogOf(const std::filesystem::path& file) {
    const std::string text = platform::testing::ReadFile(file);
    const size_t at = text.find("\r\nCopy CD: ");
    // Falls back to the whole text when the marker is missing, so a failed comparison shows what
    // was really logged.
    return at == std::string::npos ? text : text.substr(at);
}

TEST_F(CopyWritersTest, TheCopyLogNamesTheKindMediumBlocksTestAndSpeed) {
    DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
    app().m_writeMethod = 3;
    open();
    const std::filesystem::path file = dir_ / "copy.log";
    const int copyLog = CreateLogFile(file.string().c_str(), "Copy");
    ASSERT_GE(copyLog, 0);
    // The true argument is what the log reports as "Test: Yes".
    EXPECT_EQ(CopyCDOnTheFly(*dialog, &source, true, copyLog), 0u);
    // Closed before the file is read back, so the comparison sees the finished log.
    EXPECT_EQ(CloseLogFile(copyLog), 0);
    EXPECT_EQ(copyLogOf(file),
              "\r\nCopy CD: on-the-fly\r\nDisc Media: CD-R\r\nFree Disc Blocks: 359849\r\n"
              "Test: Yes\r\nWrite Speed: 8x\r\n");
}

// A disc of two sessions on the virtual recorder S (each track-at-once):
// the mixed disc, then a data session.
class TwoSessionCopyTest : public CopyFixture {
  protected:
    DISC_SESSION_TRACK_INFO twoSessionSource() {
        CDriveEx* other = recorderNamed("Other");
        auto& otherBackend = dynamic_cast<ferrowex::VirtualRecorderBackend&>(other->Backend());
        EXPECT_EQ(otherBackend.InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        app().m_currentWriter = other;
        app().m_writeMethod = 0;
        // The disc must stay open after the first copy, or the second session could not be added.
        app().m_closeDisc = 0;
        const std::filesystem::path dataCue = dir_ / "data.cue";
        std::ofstream(dataCue) << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2048\n"
                                  "    INDEX 01 00:00:00\n";
        for (const std::filesystem::path& cue : {mixedCue, dataCue}) {
            // Inserts the image directly, since prepare() would also put a blank in the target and
            // store that disc's information in the app.
            EXPECT_EQ(readerBackend().Insert(cue), 0u);
            DISC_SESSION_TRACK_INFO s = discOf(*reader());
            // Read again in each round: by the second one the disc already holds a session and has
            // less room.
            app().m_recorderDiscInfo = discOf(*other);
            open();
            EXPECT_EQ(CopyCDOnTheFly(*dialog, &s, false, kNoLog), 0u);
            dialog.reset();
        }
        app().m_currentWriter = target;
        // From here on the recorder with the two sessions is the source, while reader() still
        // names the original drive. The write method stays 0 and closing the disc stays off for
        // the caller.
        app().m_currentReader = other;
        EXPECT_EQ(targetBackend().InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        app().m_recorderDiscInfo = discOf(*target);
        return discOf(*other);
    }
};

TEST_F(TwoSessionCopyTest, BothSessionsAreCopiedAndOnlyTheLastStaysOpenWhenAsked) {
    DISC_SESSION_TRACK_INFO source = twoSessionSource();
    ASSERT_EQ(source.LastSession(), 2);
    ASSERT_EQ(source.LastTrack(), 3);
    app().m_leaveSessionOpen = 1;
    open();
    ASSERT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), 0u);
    const DISC_SESSION_TRACK_INFO copy = discOf(*target);
    EXPECT_EQ(copy.LastSession(), 2);
    ASSERT_EQ(copy.LastTrack(), 3);
    // The last session open: the disc stays appendable.
    EXPECT_EQ(copy.Status() & DISC_SESSION_TRACK_INFO::kDiscStateMask, 1);
    // The session state sits in higher bits of the same byte, so it is shifted down before it is
    // compared with 3.
    EXPECT_NE((copy.Status() & DISC_SESSION_TRACK_INFO::kLastSessionStateMask) >>
                  DISC_SESSION_TRACK_INFO::kLastSessionStateShift,
              3);
    // Every track's blocks but the run-out the source and the copy end with.
    for (size_t e = 0; e < 3; ++e) {
        SCOPED_TRACE("track " + std::to_string(e + 1));
        const bool data = source.TrackControl(e) & 0x04;
        const uint32_t size = data ? 2048 : 2352;
        // The source was itself written track-at-once, so a data track reports 602 blocks and 600
        // are compared. Audio has no run-out and is compared in full.
        const uint32_t count = source.TrackLength(e) - (data ? 2 : 0);
        EXPECT_EQ(readBlocks(*target, copy, e, count, size),
                  readBlocks(*app().m_currentReader, source, e, count, size));
    }
}

TEST_F(TwoSessionCopyTest, ARecorderThatNeverReportsTheSessionClosedEndsTheCopyWith23) {
    DISC_SESSION_TRACK_INFO source = twoSessionSource();
    // Set only after the source is built, and on the target alone, so the sessions of the source
    // still close normally.
    targetBackend().SetSessionCloseDelay(std::chrono::hours(10));
    // Far shorter than the ten-hour delay, so the wait has to run out first.
    ports_.closedSessionWait = std::chrono::seconds(30);
    open();
    EXPECT_EQ(CopyCDOnTheFly(*dialog, &source, false, kNoLog), kStatusCloseSessionTimeOut);
    EXPECT_EQ(discOf(*target).LastTrack(), 0);
}

class CopyFromImageTest : public CopyFixture {
  protected:
    // An image of the reader's disc, made by the copy into an image.
    DISC_SESSION_TRACK_INFO makeImage() {
        // This leaves a blank in the target as well, but making the image does not write to it.
        DISC_SESSION_TRACK_INFO source = prepare(mixedCue);
        imagePath = dir_ / "source.qzd";
        EXPECT_EQ(CopyCDToImageFile(app(), &source, reader(), imagePath), 0u);
        return source;
    }
    std::filesystem::path imagePath;
};

TEST_F(CopyFromImageTest, AnImageIsCopiedUnderEveryMethodAndReadsBackLikeTheDisc) {
    const DISC_SESSION_TRACK_INFO source = makeImage();
    for (uint8_t method : {0, 3, 4}) {
        SCOPED_TRACE("method " + std::to_string(method));
        // Each method needs a blank of its own, because the round before has filled the last one.
        ASSERT_EQ(targetBackend().InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        app().m_recorderDiscInfo = discOf(*target);
        app().m_writeMethod = method;
        open();
        ASSERT_EQ(CopyCDFromImage(*dialog, imagePath.string(), false, kNoLog), 0u);
        EXPECT_EQ(view().text(IDC_PROGRESS_STATUS).empty(), false);
        const DISC_SESSION_TRACK_INFO copy = discOf(*target);
        ASSERT_EQ(copy.LastTrack(), 2);
        // Under track-at-once the image's data track loses the run-out of
        // a track-at-once source (2 blocks) and the recorder adds its own.
        const uint32_t dataBlocks = method == 0 ? kDataBlocks - 2 : kDataBlocks;
        // The length is 600 either way: 598 copied blocks plus 2 of run-out under method 0, or all
        // 600 under the others.
        EXPECT_EQ(copy.TrackLength(0), method == 0 ? kDataBlocks : kDataBlocks);
        EXPECT_EQ(copy.TrackLength(1), kAudioBlocks);
        // Under method 0 the last two blocks are the recorder's run-out and not source data, so
        // only 598 are compared.
        EXPECT_EQ(readBlocks(*target, copy, 0, dataBlocks, 2048),
                  readBlocks(*reader(), source, 0, dataBlocks, 2048));
        EXPECT_EQ(readBlocks(*target, copy, 1, kAudioBlocks, 2352),
                  readBlocks(*reader(), source, 1, kAudioBlocks, 2352));
        dialog.reset();
    }
}

TEST_F(CopyFromImageTest, TheCopyLogNamesTheImageSource) {
    (void)makeImage();
    ASSERT_EQ(targetBackend().InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    app().m_recorderDiscInfo = discOf(*target);
    app().m_writeMethod = 0;
    // Set to a speed of its own so that the log line can be traced to this setting.
    app().m_writeSpeed = 4;
    open();
    const std::filesystem::path file = dir_ / "image.log";
    const int copyLog = CreateLogFile(file.string().c_str(), "Copy");
    ASSERT_GE(copyLog, 0);
    EXPECT_EQ(CopyCDFromImage(*dialog, imagePath.string(), false, copyLog), 0u);
    EXPECT_EQ(CloseLogFile(copyLog), 0);
    EXPECT_EQ(copyLogOf(file),
              "\r\nCopy CD: from image file\r\nDisc Media: CD-R\r\nFree Disc Blocks: "
              "359849\r\nTest: No\r\nWrite Speed: 4x\r\n");
}

TEST_F(CopyFromImageTest, BadImagesAndImpossibleConversionsEndTheCopy) {
    (void)makeImage();
    // An image cut inside its last block: the header's byte count of track 2
    // follows the file, so the image is valid but its last block is short.
    std::string cut = platform::testing::ReadFile(imagePath);
    // Taking 1,000 bytes from the last audio block leaves 1,352 of its 2,352.
    cut.resize(cut.size() - 1000);
    CD_IMAGE_HEADER header;
    std::copy_n(cut.begin(), header.kSize, header.bytes.begin());
    // The index counts from zero, so 1 is the audio track. Without this change the header would
    // promise more bytes than the file holds.
    header.SetTrackU32(1, CD_IMAGE_TRACK_RECORD::kByteCount,
                       header.TrackU32(1, CD_IMAGE_TRACK_RECORD::kByteCount) - 1000);
    std::copy_n(header.bytes.begin(), header.kSize, cut.begin());
    platform::testing::WriteFile(dir_ / "short.qzd", cut);
    struct Row {
        const char* name;
        std::string path;
        bool raw;
        uint32_t result;
    };
    const Row rows[] = {
        {"a missing file", (dir_ / "missing.qzd").string(), false, kStatusImageFileError},
        {"an image cut inside a block", (dir_ / "short.qzd").string(), false,
         kStatusImageReadShort},
        {"Mode 1 blocks to a raw disc-at-once recorder", imagePath.string(), true,
         kStatusUnsupportedConversion},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(targetBackend().InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        app().m_recorderDiscInfo = discOf(*target);
        app().m_writeMethod = 3;
        // Written in every row, zero included, so the flag never carries over from one row to
        // another.
        target->m_DriveInfo.setU8(DRIVE_INFO::kRawDiscAtOnce, r.raw ? 1 : 0);
        open();
        EXPECT_EQ(CopyCDFromImage(*dialog, r.path, false, kNoLog), r.result);
        // The short image fails only at its last block, and still no track may appear on the
        // target.
        EXPECT_EQ(discOf(*target).LastTrack(), 0);
        dialog.reset();
    }
}

}  // namespace
}  // namespace brislex::testing
