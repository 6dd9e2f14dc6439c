// The audio windows of the dialog host, offscreen: a disc track converted
// through the Converting window (its texts while it runs, and Cancel
// reaching the conversion), the CD Player's buttons over a virtual reader
// and its clock drawn on the window, and the Audio Track Extraction
// question asked by a drop of CD tracks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "brislex/recording/cd_player.h"
#include "brislex/recording/cd_track_extraction.h"
#include "brislex/recording/convert_audio.h"
#include "brislex/ui/audio_list_services.h"
#include "brislex/ui/paint_canvas.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/tests/program_harness.h"
#include "disclibs/ferrow/tests/image_fixtures.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using PlayState = ferrow::ImageReaderBackend::PlayState;

// Handles the window events a long operation pumps, and lets the test look
// at the running dialog each time.
class PumpingUi : public testing::FakeUiHost {
  public:
    // Queued Qt events are handled before the callback runs, so onPump sees the dialog after its
    // pending paints and clicks have been dealt with.
    void runPendingEvents() override {
        FakeUiHost::runPendingEvents();
        QApplication::processEvents();
        if (onPump) onPump();
    }
    // May be empty. The tests store lambdas that capture their locals by reference, so nothing may
    // pump through this object once the test body has returned.
    std::function<void()> onPump;
};

// Joins the image drive of the base fixture to a real QApplication and a real dialog host, while
// message boxes and choosers stay scripted through desktop_. The windows are therefore genuine
// widgets, but no test waits for a person.
class AudioWindows : public image_test::ImageDriveTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last. The platform name has to be in the
        // environment before the QApplication is built; the 0 passed to setenv keeps a value the
        // caller has already chosen.
        ImageDriveTest::SetUp();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication takes argc by reference and needs it and argv for its whole life, so they
        // are static and not locals of SetUp.
        static int argc = 1;
        static char name[] = "brislex_audio_dialogs_tests";
        static char* argv[] = {name, nullptr};
        qt_ = std::make_unique<QApplication>(argc, argv);
        // Starts from the ports in force and replaces two, so the others stay as they were.
        Ports ports = CurrentPorts();
        ports.dialogs = &host_;
        ports.ui = &ui_;
        guard_ = std::make_unique<PortsGuard>(ports);
        // env_ holds a bare pointer into buffer_, so the vector must not be resized after these
        // lines.
        buffer_.resize(kWriteCacheSize);
        env_.buffer = buffer_.data();
        env_.bufferSize = uint32_t(buffer_.size());
        env_.sleeper = &sleeper_;
    }
    // Undoes SetUp in reverse: the port guard is released before the application it was created
    // after. The check at the top fails a test whose expected message box never came up, so a test
    // need not verify that itself.
    void TearDown() override {
        desktop_.boxes.verifyAllShown();
        guard_.reset();
        qt_.reset();
        ImageDriveTest::TearDown();
    }

    // An audio disc of two tracks (75 and 150 blocks) of distinct bytes.
    CDrive* AudioDisc() {
        // 225 blocks of 2352 bytes make 529200 bytes. In the cue sheet 00:01:00 is one second, or
        // 75 blocks, so track 1 covers blocks 0 to 74 and track 2 the 150 blocks from 75 on.
        bin_ = image_test::Pattern(225 * 2352, 3);
        Write("disc.bin", bin_);
        Write("disc.cue",
              "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
        return Drive((dir_ / "disc.cue").string());
    }
    // Dialog controls carry the object name "c" followed by their id, so id 1000 is looked up as
    // "c1000". The result is null if no push button has that name.
    static QPushButton* button(ControlDialog& d, int id) {
        return d.findChild<QPushButton*>(QString("c%1").arg(id));
    }

    std::unique_ptr<QApplication> qt_;
    testing::FakeBrislexDesktop desktop_;
    // Supplies no parent widget, so the dialogs are top-level windows.
    QtDialogHost host_{[]() -> QWidget* { return nullptr; }};
    PumpingUi ui_;
    std::unique_ptr<PortsGuard> guard_;
    std::vector<uint8_t> buffer_;
    platform::ports::FakeClock clock_;
    // Refers to clock_, which therefore has to be declared before it.
    platform::ports::FakeSleeper sleeper_{clock_};
    ConvertAudioEnvironment env_;
    std::string bin_;
};

TEST_F(AudioWindows, AConversionShowsItsSourceTargetAndProgressInTheConvertingWindow) {
    CDrive* drive = AudioDisc();
    const fs::path target = dir_ / "track2.wav";
    CDlgConvertAudio convert("R:\\Track02.cda", target.string(), 0, 0, AudioSourceKind::DiscTrack,
                             AudioSourceKind::Wave, env_);
    // The second track: 150 blocks from block 75, each 2352 bytes.
    convert.SetSourceTrack(drive, 75, 150, 2352, 0);
    std::string caption, from, to, percent;
    int bar = -1;
    // Each pump overwrites these values, so after the run they hold what the window showed at the
    // last pump. The 100% expected below thus also needs a pump after the final progress update.
    ui_.onPump = [&] {
        ControlDialog* d = host_.runningModal();
        // A pump can arrive while no modal dialog is running.
        if (!d) return;
        caption = d->windowTitle().toStdString();
        from = d->text(CDlgConvertAudio::kSourceText);
        to = d->text(CDlgConvertAudio::kTargetText);
        percent = d->text(CDlgConvertAudio::kPercentText);
        bar = d->findChild<QProgressBar*>("c1000")->value();
        testing_support::SaveShot(*d, "converting");
    };
    EXPECT_EQ(RunModal(convert), IDOK);
    EXPECT_EQ(convert.Status(), 0u);
    EXPECT_EQ(caption, "Extracting CDDA to Wave");
    EXPECT_EQ(from, "R:\\Track02.cda");
    EXPECT_EQ(to, target.string());
    EXPECT_EQ(percent, "100%");
    EXPECT_EQ(bar, 100);
    // A 44-byte wave header and 150 * 2352 = 352800 bytes of sound, 352844 in all.
    EXPECT_EQ(fs::file_size(target), 44u + 150 * 2352);
}

TEST_F(AudioWindows, CancelInTheConvertingWindowAsksAndStopsTheConversion) {
    CDrive* drive = AudioDisc();
    const fs::path target = dir_ / "track.wav";
    CDlgConvertAudio convert("R:\\Track02.cda", target.string(), 0, 0, AudioSourceKind::DiscTrack,
                             AudioSourceKind::Wave, env_);
    // Takes the whole disc, all 225 blocks, as one source.
    convert.SetSourceTrack(drive, 0, 225, 2352, 0);
    // Two questions are scripted and both are answered Yes; the second has the target's path in
    // its text. Since TearDown verifies the script, the test fails if either is not asked.
    desktop_.boxes.expect(MsgIcon::Question, LoadString(153), MsgResult::Yes);
    desktop_.boxes.expect(MsgIcon::Question, FormatText(LoadString(225), {target.string()}), MsgResult::Yes);
    bool clicked = false;
    ui_.onPump = [&] {
        if (ControlDialog* d = host_.runningModal(); d && !clicked) {
            // Set before the click, so a pump that happens inside the click's own handling does
            // not click a second time.
            clicked = true;
            QTest::mouseClick(button(*d, IDCANCEL), Qt::LeftButton);
        }
    };
    EXPECT_EQ(RunModal(convert), IDCANCEL);
    // The conversion that ran to its end left 0 here; a cancelled one leaves 201, and its target
    // file does not remain.
    EXPECT_EQ(convert.Status(), 201u);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(AudioWindows, ThePlayersButtonsDriveTheDriveAndItsCaption) {
    CDrive* drive = AudioDisc();
    std::vector<std::string> captions;
    bool icons = false;
    bool drawn = false;
    // Runs while the player is open and has to end by closing it, because OpenCDPlayer returns
    // only after the modal window is gone. The first caption is taken before any click, which
    // shows that playing starts by itself.
    host_.onModalShown = [&](ControlDialog& d) {
        captions.push_back(d.windowTitle().toStdString());
        icons = !button(d, CDlgCDPlayer::kPlay)->icon().isNull() && !button(d, CDlgCDPlayer::kStop)->icon().isNull() &&
                !button(d, CDlgCDPlayer::kPause)->icon().isNull();
        // The clock's blue frame on the window.
        auto* canvas = dynamic_cast<PaintCanvas*>(d.control(CDlgCDPlayer::kClockPlace));
        drawn = canvas && canvas->Image().pixelColor(0, 0) == QColor(0, 0, 255);
        testing_support::SaveShot(d, "cd_player");
        QTest::mouseClick(button(d, CDlgCDPlayer::kPause), Qt::LeftButton);
        captions.push_back(d.windowTitle().toStdString());
        EXPECT_EQ(Reader(drive).Play().state, PlayState::Paused);
        QTest::mouseClick(button(d, CDlgCDPlayer::kPlay), Qt::LeftButton);
        EXPECT_EQ(Reader(drive).Play().state, PlayState::Playing);
        QTest::mouseClick(button(d, CDlgCDPlayer::kStop), Qt::LeftButton);
        captions.push_back(d.windowTitle().toStdString());
        // Pause has nothing to act on once the drive is stopped.
        EXPECT_FALSE(button(d, CDlgCDPlayer::kPause)->isEnabled());
        // Playing again before the close matters: without it the drive would already be stopped by
        // the Stop button, and the last check would prove nothing about closing.
        QTest::mouseClick(button(d, CDlgCDPlayer::kPlay), Qt::LeftButton);
        d.close();  // the close box
    };
    OpenCDPlayer(drive, "Track 02", 75, 150);
    EXPECT_TRUE(icons);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(captions, (std::vector<std::string>{"Live Audio Player - Track 02: Playing",
                                                  "Live Audio Player - Track 02: Paused",
                                                  "Live Audio Player - Track 02: Stopped"}));
    EXPECT_EQ(Reader(drive).Play().state, PlayState::Stopped);  // closing stops the drive
}

TEST_F(AudioWindows, TheListsPlayerPlaysOnTheDriveOfTheLetterAndTheDropEndsOnCancel) {
    CDrive* drive = AudioDisc();
    CBrislexApp app({});
    DriveCdPlayer player(app);
    std::string caption;
    host_.onModalShown = [&](ControlDialog& d) {
        caption = d.windowTitle().toStdString();
        // The position equals the start block passed in, and the lower-case letter finds the
        // drive.
        EXPECT_EQ(Reader(drive).Play().position, 75u);
        d.close();
    };
    player.PlayDiscTrack("Track 02", 'r', 75, 150);
    EXPECT_EQ(caption, "Live Audio Player - Track 02: Playing");
    // Emptied so that a caption found after the next call could only come from a newly opened
    // player.
    caption.clear();
    player.PlayDiscTrack("Track 01", '\0', 0, 75);  // no recorder: nothing opens
    EXPECT_TRUE(caption.empty());

    ExtractingCdTrackDrop drop(app);
    host_.onModalShown = [&](ControlDialog& d) { QTest::mouseClick(button(d, IDCANCEL), Qt::LeftButton); };
    // Cancel gives no value at all, which differs from an empty list of tracks.
    EXPECT_EQ(drop.TracksToAdd({"R:\\Track01.cda"}), std::nullopt);
    // The callback that cancels is still installed, so getting the track back unchanged shows that
    // no question was opened.
    drop.Owner().ask = false;
    EXPECT_EQ(drop.TracksToAdd({"R:\\Track01.cda"}), (std::vector<std::string>{"R:\\Track01.cda"}));
}

TEST_F(AudioWindows, EachDigitValueLightsItsSegmentsOnTheWindow) {
    PaintCanvas canvas(200, 64, nullptr);
    CDigitalClock clock(0, 0, 200, 64, false);
    clock.SetColor(ColorRef(0, 255, 255));
    (void)clock.SetSegmentWidth(3);
    const QColor lit(0, 255, 255), dark(0, 0, 0);
    // Only the units of seconds are examined, so times of 0 to 9 seconds cover every digit. The
    // canvas is reused: going from 0 to 1, segments lit by the earlier value must be painted dark
    // again.
    for (int value = 0; value < 10; ++value) {
        clock.SetTime(uint32_t(value));
        clock.Draw(canvas, false);
        const CSevenSegmentDigit& digit = clock.DigitAt(CDigitalClock::SecondUnits);
        for (int s = 0; s < CSevenSegmentDigit::kSegments; ++s) {
            const CDigitSegment& seg = digit.SegmentAt(s);
            // The midpoint between a segment's two ends lies inside the segment, away from its
            // edges.
            const QColor at = canvas.Image().pixelColor((seg.x1 + seg.x2) / 2, (seg.y1 + seg.y2) / 2);
            // The expected colour comes from IsLit, so this ties the drawing to that function and
            // does not spell out the shape of each digit.
            EXPECT_EQ(at, CSevenSegmentDigit::IsLit(value, s) ? lit : dark) << "value " << value << " segment " << s;
        }
        // Between the segments nothing is drawn.
        const SurfaceRect r = digit.Rect();
        // Halfway across and a quarter of the way down is the gap enclosed by the upper half of
        // the digit.
        EXPECT_EQ(canvas.Image().pixelColor((r.left + r.right) / 2, r.top + r.Height() / 4), dark) << value;
    }
    // The frame stays blue although SetColor gave the digits another colour.
    EXPECT_EQ(canvas.Image().pixelColor(0, 0), QColor(0, 0, 255));
}

TEST_F(AudioWindows, TheExtractionQuestionEnablesTheFolderByItsChoiceAndStoresTheAnswer) {
    const fs::path folder = dir_ / "waves";
    // Browse takes this folder from the chooser. It does not exist yet, so the question about
    // creating it is scripted too and answered Yes.
    desktop_.chooser.folderAnswers.push_back(folder);
    desktop_.boxes.expect(MsgIcon::None, LoadString(IDS_CREATE_MISSING_FOLDER), MsgResult::Yes);
    bool folderOffForNo = false, folderOnForYes = false, startsAsOwnerSays = false;
    host_.onModalShown = [&](ControlDialog& d) {
        testing_support::SaveShot(d, "track_extraction");
        auto* edit = d.findChild<QLineEdit*>("c1264");
        auto* browse = button(d, CDlgTrackExtraction::kBrowse);
        // The owner starts with extract false, so No is checked and the earlier folder is filled
        // in but disabled.
        startsAsOwnerSays = edit->text().toStdString() == (dir_ / "earlier").string() && !edit->isEnabled() &&
                            d.findChild<QRadioButton*>("c1263")->isChecked();
        d.findChild<QRadioButton*>("c1263")->click();
        folderOffForNo = !edit->isEnabled() && !browse->isEnabled();
        d.findChild<QRadioButton*>("c1262")->click();
        folderOnForYes = edit->isEnabled() && browse->isEnabled();
        // Has to follow the choice of Yes, since a disabled button ignores the mouse.
        QTest::mouseClick(browse, Qt::LeftButton);
        // This box turns off further asking, which is seen below as owner.ask becoming false.
        d.findChild<QCheckBox*>("c1268")->click();
        QTest::mouseClick(button(d, IDOK), Qt::LeftButton);
    };
    // No disc is in the drive: the track stays for the list to name.
    CDlgTrackExtraction::Owner owner{false, (dir_ / "earlier").string(), true};
    const DroppedAudio dropped = ExtractDroppedTracks(owner, {"Q:\\Track01.cda", "/music/a.wav"}, env_);
    EXPECT_TRUE(startsAsOwnerSays);
    EXPECT_TRUE(folderOffForNo);
    EXPECT_TRUE(folderOnForYes);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(owner.extract);
    EXPECT_EQ(owner.folder, folder.string());
    EXPECT_FALSE(owner.ask);
    EXPECT_FALSE(dropped.ended);
    // Both paths come back in the order they were dropped.
    EXPECT_EQ(dropped.paths, (std::vector<std::string>{"Q:\\Track01.cda", "/music/a.wav"}));

    // Cancel ends the drop before anything is added.
    owner.ask = true;
    // The first answer switched the question off, so ask had to be set again for this dialog to
    // appear.
    host_.onModalShown = [&](ControlDialog& d) { QTest::mouseClick(button(d, IDCANCEL), Qt::LeftButton); };
    // The plain wave comes first in the drop, yet it is not returned either: cancelling discards
    // the whole drop and not just its CD tracks.
    const DroppedAudio cancelled = ExtractDroppedTracks(owner, {"/music/a.wav", "Q:\\Track01.cda"}, env_);
    EXPECT_TRUE(cancelled.ended);
    EXPECT_TRUE(cancelled.paths.empty());
}

}  // namespace
}  // namespace brislex::ui
