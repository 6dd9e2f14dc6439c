/*
 * Checks how a disc's table of contents becomes dialog texts, button states and track-read
 * requests, and how closing a session, viewing CD-Text and comparing folders behave. The
 * table-driven tests build a DiscToc by hand, convert it with FillDiscSessionTrackInfo and hand
 * the result to DescribeDisc or LastSessionKind, with no drive involved. The dialog tests start
 * the application on a virtual recorder and an image reader listed in drives.ini, change the disc
 * through the recorder's backend and call the dialog's handlers directly. Expected message boxes
 * and nested dialogs are queued before the handler that raises them runs. ReadTrack reuses that
 * fixture but feeds the dialog a prepared disc and substitutes the saving, sleeping and converting
 * steps.
 */
#include "brislex/recording/disc_info.h"

#include <gtest/gtest.h>

#include "brislex/document/status_texts.h"
#include "brislex/document/tests/app_fixture.h"
#include "disclibs/ferrow/disc_toc.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrowex/virtual_recorder.h"
#include "brislex/recording/convert_audio.h"
#include "brislex/recording/tests/virtual_discs.h"

#include <deque>

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;

// Fields not set here, such as blockSize, keep the defaults of TocTrack; a test that depends on
// one has to assign it afterwards, as ReadTrack does.
ferrow::TocTrack tocTrack(uint8_t number, uint8_t session, uint32_t start, uint32_t length, uint8_t mode,
                          uint8_t status = 0) {
    ferrow::TocTrack t;
    t.number = number;
    t.session = session;
    t.start = start;
    t.length = length;
    t.mode = mode;
    // The control nibble is derived from the mode so that the two cannot disagree: 0x04 is the
    // data-track bit of the CD Q subchannel, and an audio track (mode 15) gets 0.
    t.control = IsDataMode(mode) ? 0x04 : 0x00;
    t.status = status;
    return t;
}

// One disc and what DescribeDisc must return for it. The used text comes from the lead-out start
// and the free text from the free block count, at 75 blocks a second and 2048 bytes a block.
struct DiscCase {
    const char* name;
    ferrow::DiscToc toc;
    const char* type;
    const char* status;
    const char* rewritable;
    const char* used;
    const char* free;
    std::vector<std::vector<std::string>> rows;  // session, track, mode, status, address, length
    bool closeSession;
    bool erase;
};

// Nothing is checked for consistency, so the caller has to pass a lead-out that matches the last
// track's end: the Mixed-Mode case has its last track at 1150 with 4575 blocks, hence 5725.
ferrow::DiscToc toc(uint8_t discType, std::vector<ferrow::TocSession> sessions, std::vector<ferrow::TocTrack> tracks,
                    uint32_t leadOut, uint32_t freeBlocks, uint8_t status) {
    ferrow::DiscToc t;
    t.discType = discType;
    t.sessions = std::move(sessions);
    t.tracks = std::move(tracks);
    t.leadOutStart = leadOut;
    t.freeBlocks = freeBlocks;
    t.status = status;
    return t;
}

// Status bytes: bits 0-1 the disc, 2-3 the last session, 4 erasable.
constexpr uint8_t kBlankRw = 0x10;
// Works out to 0x05: disc state 1 and last session state 1, the combination for which the Close
// Session button is expected to be enabled.
constexpr uint8_t kAppendableOpenSession = 0x01 | (1 << 2);
// Works out to 0x0E: disc state 2 and last session state 3, with the erasable bit clear, so
// neither closing nor erasing is offered.
constexpr uint8_t kComplete = 0x02 | (3 << 2);

// Worked example for the Mixed-Mode case: 5725 blocks are 76 seconds and 25 blocks, shown as
// 01:16:25, and 5725 * 2048 bytes are 11.18 MB. Used space runs up to the lead-out, gaps between
// sessions included: CD Extra shows 14900 blocks although its tracks add up to 3500. The session
// number appears only on the first row of its session. A data track's length is given in MB, an
// audio track's in minutes and seconds.
TEST(DescribeDisc, GivesTheTextsRowsAndButtonsOfEachKindOfDisc) {
    const DiscCase cases[] = {
        {"blank CD-RW", toc(1, {}, {}, 0, 333000, kBlankRw), "CD-ROM", "Blank", "Yes", "00:00:00 (0.00 MB)",
         "74:00:00 (650.39 MB)", {}, false, true},
        {"appendable CD-R with an open session",
         toc(1, {{1, 0}}, {tocTrack(1, 1, 0, 4500, 1, 4)}, 4500, 300000, kAppendableOpenSession), "CD-ROM",
         "Recordable", "No", "01:00:00 (8.79 MB)", "66:40:00 (585.94 MB)",
         {{"1", "1", "Mode 1", "Incomplete", "0", "8.79 MB (4500)"}}, true, false},
        {"Mixed-Mode",
         toc(2, {{1, 0x20}}, {tocTrack(1, 1, 0, 1000, 2), tocTrack(2, 1, 1150, 4575, 15)}, 5725, 0, kComplete),
         "Mixed-Mode", "Unrecordable", "No", "01:16:25 (11.18 MB)", "00:00:00 (0.00 MB)",
         {{"1", "1", "Mode 2", "Complete", "0", "1.95 MB (1000)"},
          {"", "2", "Audio", "Complete", "1150", "01:01 (4575)"}},
         false, false},
        {"CD Extra",
         toc(0, {{1, 0}, {2, 0x20}}, {tocTrack(1, 1, 0, 900, 15), tocTrack(2, 1, 900, 600, 3),
                                      tocTrack(3, 2, 12900, 2000, 2)},
             14900, 0, kComplete),
         "CD Extra", "Unrecordable", "No", "03:18:50 (29.10 MB)", "00:00:00 (0.00 MB)",
         {{"1", "1", "Audio", "Complete", "0", "00:12 (900)"},
          {"", "2", "Audio", "Complete", "900", "00:08 (600)"},
          {"2", "3", "Mode 2", "Complete", "12900", "3.91 MB (2000)"}},
         false, false},
        {"audio disc of one track is no Mixed-Mode",
         toc(0, {{1, 0}}, {tocTrack(1, 1, 0, 75, 15, 8)}, 75, 0, kComplete), "CD-DA", "Unrecordable", "No",
         "00:01:00 (0.15 MB)", "00:00:00 (0.00 MB)", {{"1", "1", "Audio", "Damaged", "0", "00:01 (75)"}}, false,
         false},
        {"DVD", toc(10, {{1, 0}}, {tocTrack(1, 1, 0, 10, 7, 9)}, 10, 0, kComplete), "DVD", "Unrecordable", "No",
         "00:00:10 (0.02 MB)", "00:00:00 (0.00 MB)", {{"1", "1", "Unknown", "Unknown", "0", "0.02 MB (10)"}},
         false, false},
    };
    for (const DiscCase& c : cases) {
        // Adds the case name to a failure message, since the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(c.name);
        DISC_SESSION_TRACK_INFO info;
        // A fatal failure here leaves the test function, so the cases after it are not run.
        ASSERT_TRUE(ferrow::FillDiscSessionTrackInfo(c.toc, &info));
        const DiscInfoDisplay shown = DescribeDisc(info);
        EXPECT_EQ(shown.type, c.type);
        EXPECT_EQ(shown.status, c.status);
        EXPECT_EQ(shown.rewritable, c.rewritable);
        EXPECT_EQ(shown.used, c.used);
        EXPECT_EQ(shown.free, c.free);
        std::vector<std::vector<std::string>> rows;
        // Flattened into plain strings so that one comparison covers the number of rows, their
        // order and their six columns.
        for (const DiscInfoRow& r : shown.rows) rows.push_back({r.session, r.track, r.mode, r.status, r.address, r.length});
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(shown.closeSession, c.closeSession);
        EXPECT_EQ(shown.erase, c.erase);
    }
}

// The third case tells the last session from the first: session 1 starts with a data track and
// session 2 with an audio track, and the answer is 0, for audio. The final case has no sessions or
// tracks at all and must still give 1, the same as a data disc.
TEST(LastSessionKind, FollowsTheFormatElseTheFirstTracksControl) {
    struct KindCase {
        ferrow::DiscToc toc;
        int kind;
    } cases[] = {
        {toc(3, {{1, 0x10}}, {tocTrack(1, 1, 0, 100, 2)}, 100, 0, 0), 3},
        {toc(2, {{1, 0x20}}, {tocTrack(1, 1, 0, 100, 15)}, 100, 0, 0), 2},
        {toc(0, {{1, 0}, {2, 0}}, {tocTrack(1, 1, 0, 100, 1), tocTrack(2, 2, 11500, 100, 15)}, 11600, 0, 0), 0},
        {toc(1, {{1, 0}}, {tocTrack(1, 1, 0, 100, 1)}, 100, 0, 0), 1},
        {toc(1, {}, {}, 0, 0, 0), 1},
    };
    for (const KindCase& c : cases) {
        DISC_SESSION_TRACK_INFO info;
        ASSERT_TRUE(ferrow::FillDiscSessionTrackInfo(c.toc, &info));
        EXPECT_EQ(LastSessionKind(info), c.kind);
    }
}

// Starts the application with two configured drives: R, a virtual recorder whose disc the tests
// change, and X, a reader holding a CD-Text image. A derived fixture has to call this SetUp before
// it uses dir_, recorder or view.
class DiscInfoDialog : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        // A reader holding an audio disc with CD-Text (a Windows-1252 title).
        platform::testing::WriteFile(dir_ / "text.bin", std::string(2352 * 200, '\1'));
        // The image is 200 raw sectors of 2352 bytes. Track 2 starts at 00:01:00, which is sector
        // 75, so the tracks are 75 and 125 sectors long. The \xE9 escape must be followed by a
        // character that is not a hex digit, because C++ reads such escapes as far as the digits
        // go.
        platform::testing::WriteFile(dir_ / "text.cue",
                                     "TITLE \"Sommer\xE9\"\nPERFORMER \"Band\"\nFILE \"text.bin\" BINARY\n"
                                     "  TRACK 01 AUDIO\n    TITLE \"Eins\"\n    PERFORMER \"Ana\"\n"
                                     "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Zwei\"\n"
                                     "    SONGWRITER \"Bo\"\n    INDEX 01 00:01:00\n");
        // Written before start(), because the drives the tests look up afterwards are the ones
        // described here. The Holds entry of the reader needs the full path of the cue file in the
        // temporary directory.
        platform::testing::WriteFile(dir_ / "drives.ini",
                                     "[Burner]\nKind=VirtualRecorder\nLetter=R\nName=Keeps\nDriveClass=1\n"
                                     "WritesCdRw=1\nHolds=burner\n"
                                     "[Text]\nKind=ImageReader\nLetter=X\nName=Text\nHolds=" +
                                         (dir_ / "text.cue").string() + "\n");
        ASSERT_TRUE(start());
        // The control is one shared instance, so it is reset here and again in TearDown; otherwise
        // a queued failure or the journal setting of one test would carry over to the next.
        ferrow::DriveTestControl::instance().reset();
        // The writer list also contains the image-file recorder, which has no
        // VirtualRecorderBackend for the tests to work with, so it is passed over.
        for (CDriveEx* w : app().m_writers)
            if (w->m_DriveInfo.DriveType() != DRIVE_INFO::kImageFileRecorder) recorder = w;
        ASSERT_NE(recorder, nullptr);
    }
    void TearDown() override {
        ferrow::DriveTestControl::instance().reset();
        AppFixture::TearDown();
    }
    ferrowex::VirtualRecorderBackend& backend() {
        // The cast is to a reference, so a recorder with another kind of backend throws
        // std::bad_cast instead of yielding null. Needs recorder to be set.
        return dynamic_cast<ferrowex::VirtualRecorderBackend&>(recorder->Backend());
    }
    // Includes the image-file recorder on purpose: the dialog itself is expected to leave it out
    // of its list.
    std::vector<CDrive*> recorders() { return {app().m_writers.begin(), app().m_writers.end()}; }

    // Not owned; it points to one of the application's writers and is null until SetUp has found
    // it.
    CDriveEx* recorder = nullptr;
    FakeDialogView view;
};

TEST_F(DiscInfoDialog, ListsRecordersWithoutTheImageRecorderAndShowsABlankRewritableDisc) {
    ASSERT_EQ(backend().InsertBlank(ferrowex::Medium::CdRw, 333000), 0u);
    CDlgDiscInfo dialog(recorders(), recorder);
    // Asserted, not just expected, because the first item is read below. One item remains although
    // recorders() also passes the image-file recorder.
    ASSERT_EQ(dialog.RecorderItems().size(), 1u);
    // A drive that reports no firmware shows no empty brackets.
    ASSERT_EQ(recorder->m_DriveInfo.Firmware(), "");
    EXPECT_EQ(dialog.RecorderItems()[0], "Keeps (R:)");
    dialog.attach(&view);
    dialog.onInitDialog(view);
    EXPECT_EQ(view.text(kDiscInfoStatus), "Blank");
    EXPECT_EQ(view.text(kDiscInfoRewritable), "Yes");
    // Only the time part is compared; the size in MB that follows it is covered by the
    // DescribeDisc table.
    EXPECT_EQ(view.text(kDiscInfoUsed).substr(0, 8), "00:00:00");
    EXPECT_TRUE(view.isEnabled(kDiscInfoErase));
    EXPECT_FALSE(view.isEnabled(kDiscInfoCloseSession));
    EXPECT_FALSE(view.isEnabled(kDiscInfoRecover));
    EXPECT_TRUE(dialog.m_rows.empty());
}

// The same missing disc is refreshed twice: with false the status text just stays empty, with true
// the drive's error is also put in a message box.
TEST_F(DiscInfoDialog, ADiscErrorIsShownOnlyWhenAsked) {
    backend().Eject();
    CDlgDiscInfo dialog(recorders(), recorder);
    dialog.attach(&view);
    dialog.Refresh(false);  // no box expected
    EXPECT_EQ(view.text(kDiscInfoStatus), "");
    desktop.boxes.expect(MsgIcon::None, GetStatusMessage(kMediumNotPresent, kContextNone));
    dialog.Refresh(true);
    desktop.boxes.verifyAllShown();
}

// Runs without the application, on a fake desktop of its own. In the third case neither folder
// exists and the message names the first, which fixes the order of the checks.
TEST(CompareFolders, NeedsTwoExistingFolders) {
    FakeBrislexDesktop desktop;
    platform::testing::TempDir dir("folders");
    std::filesystem::create_directories(dir / "a");
    struct FolderCase {
        std::string first, second, message;
    } cases[] = {
        {"", (dir / "a").string(), "Please enter a name for the folder."},
        {(dir / "a").string(), "", "Please enter a name for the folder."},
        {(dir / "missing").string(), (dir / "gone").string(), "Invalid folder name: " + (dir / "missing").string()},
        {(dir / "a").string(), (dir / "gone").string(), "Invalid folder name: " + (dir / "gone").string()},
    };
    // Dialog and view are new for each case, so no text or end result is left from the one before.
    // A rejected input must leave the dialog open, which shows as view.ended holding no value.
    for (const FolderCase& c : cases) {
        CDlgCompareFolders dialog;
        FakeDialogView view;
        dialog.attach(&view);
        dialog.onInitDialog(view);
        view.setText(CDlgCompareFolders::kFirstEdit, c.first);
        view.setText(CDlgCompareFolders::kSecondEdit, c.second);
        desktop.boxes.expect(MsgIcon::None, c.message);
        dialog.onOk();
        desktop.boxes.verifyAllShown();
        EXPECT_FALSE(view.ended.has_value());
    }
    CDlgCompareFolders dialog;
    FakeDialogView view;
    dialog.attach(&view);
    dialog.onInitDialog(view);
    // The chooser's answer has to be queued before the browse command asks for it. The second
    // folder comes from browsing and the first from typing, so both ways of filling an edit field
    // reach the stored results.
    desktop.chooser.folderAnswers.push_back(dir / "a");
    dialog.onCommand(CDlgCompareFolders::kSecondBrowse, 0);
    view.setText(CDlgCompareFolders::kFirstEdit, dir.path().string());
    dialog.onOk();
    EXPECT_EQ(view.ended, IDOK);
    EXPECT_EQ(dialog.m_firstFolder, dir.path().string());
    EXPECT_EQ(dialog.m_secondFolder, (dir / "a").string());
}

// Answers the save dialogs from a queue (nullopt: Cancel) and keeps what
// they were opened with.
class QueuedSaveDialog : public TrackSaveDialogPort {
  public:
    std::optional<TrackSaveChoice> chooseTarget(const TrackSaveRequest& request) override {
        // Recorded before the answer is looked up, so a cancelled dialog is recorded too.
        requests.push_back(request);
        // An exhausted queue counts as Cancel, so a test that queues too few answers gets fewer
        // requests instead of a crash on an empty deque.
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<TrackSaveChoice>> answers;
    std::vector<TrackSaveRequest> requests;
};

// Also used for the .iso target of a data track: whether a request is audio follows from the
// track, not from the kind given here.
TrackSaveChoice wave(const std::string& name) { return {name, AudioSourceKind::Wave, 0, 0}; }

class ReadTrack : public DiscInfoDialog {
  protected:
    void SetUp() override {
        DiscInfoDialog::SetUp();
        // A data track running straight into an audio track, then a second
        // audio track.
        ferrow::DiscToc disc = toc(0, {{1, 0}},
                                   {tocTrack(1, 1, 0, 1000, 1), tocTrack(2, 1, 1000, 500, 15),
                                    tocTrack(3, 1, 1500, 300, 15)},
                                   1800, 0, kComplete);
        // tocTrack leaves the block size alone; the first request is expected to carry this 2048.
        disc.tracks[0].blockSize = 2048;
        ASSERT_TRUE(ferrow::FillDiscSessionTrackInfo(disc, &info));
        ports.saveDialog = &save;
        ports.sleeper = &sleeper;
        ports.convert = [this](CDrive*, const ReadTrackRequest& r) {
            // Recorded before the result is picked, so size() - 1 is the index of the current
            // conversion. With results empty, conversions succeed with 0; otherwise results needs
            // an entry for each conversion since the list was last cleared.
            conversions.push_back({r.title, clock.now()});
            return results.empty() ? 0u : results[conversions.size() - 1];
        };
    }
    // Shows the prepared disc instead of reading the recorder, selects its three rows by
    // zero-based index and returns the requests that were made. That list can be longer than the
    // list of conversions that ran.
    std::vector<ReadTrackRequest> readAll() {
        CDlgDiscInfo dialog(recorders(), recorder, ports);
        dialog.attach(&view);
        dialog.ShowDisc(info);
        dialog.OnSelectionChanged({0, 1, 2});
        return dialog.OnReadTrack();
    }

    DISC_SESSION_TRACK_INFO info;
    QueuedSaveDialog save;
    platform::ports::FakeClock clock;
    // Has to stay below clock: members are constructed in order of declaration, and the sleeper
    // takes the clock the conversions are timed with.
    platform::ports::FakeSleeper sleeper{clock};
    DiscInfoPorts ports;
    std::vector<uint32_t> results;
    std::vector<std::pair<std::string, std::chrono::system_clock::time_point>> conversions;
};

// Track 1 has 1000 blocks and is followed directly by audio, so its request is cut by the 150
// blocks of a two-second pre-gap to 850. Track 2 keeps its 500 because track 3 is audio as well.
TEST_F(ReadTrack, MakesARequestPerRowWithItsTypesAndRunsThemHalfASecondApart) {
    save.answers = {wave("/t/1.iso"), wave("/t/2.wav"), TrackSaveChoice{"/t/3.mp3", AudioSourceKind::Mp3, 1, 192}};
    const auto start = clock.now();
    const std::vector<ReadTrackRequest> requests = readAll();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].audio);
    EXPECT_EQ(requests[0].length, 850u) << "the next track's pre-gap is left out";
    EXPECT_EQ(requests[0].blockSize, 2048u);
    EXPECT_TRUE(requests[1].audio);
    EXPECT_EQ(requests[1].length, 500u) << "followed by a track of the same mode";
    EXPECT_EQ(requests[2].target.bitRate, 192);
    ASSERT_EQ(save.requests.size(), 3u);
    EXPECT_EQ(save.requests[0].fileTitle, "Track01");
    EXPECT_EQ(save.requests[0].defaultExtension, "iso");
    EXPECT_EQ(save.requests[0].filter, "ISO Files (*.iso)|*.iso|RAW Files (*.raw)|*.raw|All Files (*.*)|*.*||");
    EXPECT_EQ(save.requests[1].defaultExtension, "wav");
    EXPECT_EQ(save.requests[1].filter, "Wave Files (*.wav)|*.wav|MP3 Files (*.mp3)|*.mp3|WMA Files (*.wma)|*.wma|");
    ASSERT_EQ(conversions.size(), 3u);
    // The conversions start at 0, 500 and 1000 ms on the fake clock, so there is no wait before
    // the first one.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(conversions[i].second - start, std::chrono::milliseconds(500 * i));
}

// The two kinds of cancelling differ. Without a file name, track 2 gets no request and track 3
// still runs; a conversion returning Cancelled ends the run, although the three requests are still
// returned.
TEST_F(ReadTrack, ACancelledSaveDialogSkipsItsTrackAndACancelledConversionTheRest) {
    save.answers = {wave("/t/1.iso"), std::nullopt, wave("/t/3.wav")};
    EXPECT_EQ(readAll().size(), 2u);
    ASSERT_EQ(conversions.size(), 2u);
    EXPECT_EQ(conversions[1].first, "Track03");

    // Needed because results is indexed by the number of recorded conversions; with the two old
    // entries left in, the first run would read the third result.
    conversions.clear();
    save.answers = {wave("/t/1.iso"), wave("/t/2.wav"), wave("/t/3.wav")};
    results = {ConvertStatus::Cancelled, 0, 0};
    EXPECT_EQ(readAll().size(), 3u);
    EXPECT_EQ(conversions.size(), 1u);
}

TEST_F(DiscInfoDialog, CdTextRowsCarryTheDiscsTextsAndADiscWithoutShows448) {
    // The reader that drives.ini sets up with the CD-Text image.
    CDrive* reader = CDReader_GetDriveFromDriveLetter('X');
    ASSERT_NE(reader, nullptr);
    CDlgCDTextView viewer(reader);
    viewer.onInitDialog(view);
    // The disc's own row comes first, then one per track. Texts a track lacks stay empty and are
    // not taken from the disc: track 2 has no performer although the disc has one. The title keeps
    // its Windows-1252 byte.
    const std::vector<std::vector<std::string>> expected = {
        {"Disc", "Sommer\xE9", "Band", "", "", ""},
        {"Track 01", "Eins", "Ana", "", "", ""},
        {"Track 02", "Zwei", "", "Bo", "", ""},
    };
    EXPECT_EQ(viewer.m_rows, expected);

    // A blank disc carries no CD-Text, so the message appears in place of the viewer.
    ASSERT_EQ(backend().InsertBlank(ferrowex::Medium::CdR, 333000), 0u);
    CDlgDiscInfo dialog(recorders(), recorder);
    desktop.boxes.expect(MsgIcon::None, "There is no CD Text information found.");
    dialog.OnCDText();
    desktop.boxes.verifyAllShown();
}

TEST_F(DiscInfoDialog, CloseSessionAsksForTheCloseDiscChoiceAndShowsAFailureInTheToolsContext) {
    ASSERT_EQ(backend().InsertBlank(ferrowex::Medium::CdR, 333000), 0u);
    CDlgDiscInfo dialog(recorders(), recorder);
    dialog.attach(&view);
    dialog.Refresh(false);
    // Journal and failure are set up only after Refresh, directly before the call under test. The
    // failing CloseSession call is still journaled, which lets its arguments be checked below.
    ferrow::DriveTestControl::instance().setJournal(true);
    ferrow::DriveTestControl::instance().failNext("", "CloseSession", kMediumError, 1);
    // The callback plays the user while the dialog is open: it checks the initial state of the
    // box, ticks it and confirms.
    desktop.dialogs.expect(127, [](DialogController& c, FakeDialogView& v) {
        EXPECT_EQ(v.check(CDlgCloseSession::kCloseDisc), 0) << "clear when it opens";
        v.setCheck(CDlgCloseSession::kCloseDisc, 1);
        c.onOk();
    });
    desktop.boxes.expect(MsgIcon::None, GetStatusMessage(kMediumError, kContextDiscTools));
    dialog.OnCloseSession();
    desktop.boxes.verifyAllShown();
    desktop.dialogs.verifyAllShown();
    // Compares the order as well: the choice dialog 127 comes up before 119.
    EXPECT_EQ(desktop.dialogs.shown, (std::vector<int>{127, 119}));
    const auto calls = ferrow::DriveTestControl::instance().journal("CloseSession");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments.substr(0, 4), "1, 1") << "a data session (no first track), the disc closed";
}

// The success path on a disc with one track and an open session. Closing it together with the disc
// must turn the status from Recordable to Unrecordable and disable the button.
TEST_F(DiscInfoDialog, AnOpenSessionIsClosedWithTheDisc) {
    WriteOneTrackDisc(dir_ / "open", ferrowex::Medium::CdR, false);
    ASSERT_EQ(backend().Insert(dir_ / "open"), 0u);
    CDlgDiscInfo dialog(recorders(), recorder);
    dialog.attach(&view);
    dialog.Refresh(true);
    EXPECT_EQ(view.text(kDiscInfoStatus), "Recordable");
    EXPECT_TRUE(view.isEnabled(kDiscInfoCloseSession));
    EXPECT_FALSE(view.isEnabled(kDiscInfoErase));
    ASSERT_EQ(dialog.m_rows.size(), 1u);
    EXPECT_EQ(dialog.m_rows[0].mode, "Mode 1");

    desktop.dialogs.expect(127, [](DialogController& c, FakeDialogView& v) {
        v.setCheck(CDlgCloseSession::kCloseDisc, 1);
        c.onOk();
    });
    desktop.boxes.expect(MsgIcon::None, "Session is closed successfully.");
    dialog.OnCloseSession();
    desktop.boxes.verifyAllShown();
    // The test makes no further Refresh call, so these texts show that OnCloseSession reads the
    // disc again by itself.
    EXPECT_EQ(view.text(kDiscInfoStatus), "Unrecordable");
    EXPECT_FALSE(view.isEnabled(kDiscInfoCloseSession));
    MMC_DISC_INFO disc;
    // Asks the recorder directly, so that the result does not rest on the dialog's display alone.
    // State 2 is the same value kComplete has in its lowest two bits.
    ASSERT_EQ(recorder->ReadDiscInfo(&disc), 0u);
    EXPECT_EQ(disc.DiscState(), 2) << "the disc is complete";
}

}  // namespace
}  // namespace brislex::testing
