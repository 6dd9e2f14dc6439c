// Live Audio over the fake sound input (its own capture thread) and the
// image-file and virtual recorders: the Record step's refusals and its
// road into a wave file, the Record Live Audio dialog's refresh, its Stop
// posted from the capture thread, its failures, and the sound recorder
// program the notice's Test button starts.
#include "brislex/recording/live_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <filesystem>
#include <thread>

#include "brislex/document/app.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/document/testing/fakes.h"
#include "disclibs/tamsin/tests/audio_tools.h"
#include "sonwick/tests/recorder_fixture.h"

namespace brislex {
namespace {

namespace fs = std::filesystem;
using audio_tools::Tool;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using recordertest::Piece;
using testing::FakeDialogView;
using D = CDlgRecordLiveAudio;

// Runs the Record step and the Record Live Audio dialog on a fake sound input that delivers queued
// pieces from its own capture thread. A test queues the pieces, presses Start, waits until enough
// blocks are counted, and then calls the timer and Stop handlers itself, so the dialog's handlers
// run on the test's thread. Work posted by the capture thread waits in PostingUi until the test
// runs it. Takes are read back with soxi or from the disc's track information. The SoundRecorder
// tests work with scripts on PATH instead.
constexpr uint32_t kFull = CWaveRecorder::kBufferBytes;  // 27 blocks

// A dialog view that keeps every text the status line showed.
class StatusView : public FakeDialogView {
  public:
    void setText(int control, const std::string& text) override {
        FakeDialogView::setText(control, text);
        if (control == D::kStatusText) lines.push_back(text);
    }
    std::vector<std::string> lines;
};

// The user-interface thread's queue, posted to from the capture thread.
class PostingUi : public testing::FakeUiHost {
  public:
    // Called on the capture thread while the test looks at the queue, hence the lock. The function
    // is kept and not run, so a test can observe the state between the post and its effect.
    void postToUi(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(fn));
    }
    bool HasPosted() {
        std::lock_guard lock(mutex_);
        return !queue_.empty();
    }
    void RunPosted() {
        // The queue is swapped out under the lock and run without it. A function that posts again
        // would otherwise lock the same mutex twice; what it posts now waits for the next call.
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(queue_);
        }
        for (auto& fn : work) fn();
    }

  private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

class LiveAudio : public recordertest::RecorderFixture {
  protected:
    void SetUp() override {
        RecorderFixture::SetUp();
        app_.m_currentWriter = image_;
        app_.m_imagePath = path("take.wav");
        // Starts from the ports already installed and replaces just the user interface, so the
        // other fakes stay in use.
        Ports ports = CurrentPorts();
        ports.ui = &ui_;
        guard_ = std::make_unique<PortsGuard>(ports);
    }
    void TearDown() override {
        // Goes first, so that ui_ is no longer the installed port while the rest is checked and
        // torn down.
        guard_.reset();
        desktop_.dialogs.verifyAllShown();
        desktop_.boxes.verifyAllShown();
        RecorderFixture::TearDown();
    }
    // Seconds of audio in full buffers and the rest.
    void Deliver(uint32_t blocks) {
        // A block is 2352 bytes and a buffer holds 27 of them. For 750 blocks this queues 27 full
        // buffers, 729 blocks, and a last piece of 21 blocks or 49,392 bytes.
        for (uint32_t done = 0; done < blocks; done += 27)
            input_.pieces.push_back(Piece(std::min<uint32_t>(27, blocks - done) * 2352, done));
    }
    // Waits (bounded by steps) for `blocks` recorded blocks.
    static bool WaitForBlocks(const D& dialog, uint32_t blocks) {
        // 4,000 steps of 2 ms give the capture thread at least eight seconds. After that the
        // answer is false, so a stuck recording fails the test instead of hanging it.
        for (int step = 0; step < 4000; ++step) {
            if (dialog.RecordedBlocks() >= blocks) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool WaitForPosted() {
        for (int step = 0; step < 4000; ++step) {
            if (ui_.HasPosted()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Brings the dialog up without RunModal, so the test itself acts as the message loop. The
    // dialog uses view_ by address, and its contents carry over when a test opens a second dialog
    // on it.
    std::unique_ptr<D> Open(uint32_t capacity) {
        auto dialog = std::make_unique<D>(app_, capacity);
        dialog->attach(&view_);
        dialog->OnInitDialog(view_);
        return dialog;
    }
    std::string Clock(const D& d) const {
        const CDigitalClock& c = *d.Clock();
        return FormatPrintf("%02d:%02d:%02d", c.Hours(), c.Minutes(), c.Seconds());
    }

    testing::FakeBrislexDesktop desktop_;
    PostingUi ui_;
    std::unique_ptr<PortsGuard> guard_;
    CBrislexApp app_{{}};
    StatusView view_;
};

TEST_F(LiveAudio, ImageRecorderRoadRecordsTheTakeIntoTheChosenWave) {
    // CD audio runs at 75 blocks a second, so 750 blocks are ten seconds.
    Deliver(750);  // ten seconds
    desktop_.chooser.fileAnswers.push_back(path("take.wav"));
    desktop_.dialogs.expect(CDlgLiveAudioNotice::IDD, [](DialogController& c, FakeDialogView&) { c.onOk(); });
    std::vector<std::string> texts;
    bool startOff = false;
    std::string clock;
    desktop_.dialogs.expect(D::IDD, [&](DialogController& c, FakeDialogView& v) {
        auto& d = dynamic_cast<D&>(c);
        EXPECT_FALSE(v.isEnabled(D::kStop));
        EXPECT_EQ(Clock(d), "00:00:00");
        c.onCommand(D::kStart, 0);
        // The fake view only notes the timer and never fires it, which is why the test calls
        // onTimer itself.
        EXPECT_EQ(v.timers[D::kRefreshTimer], 50);
        EXPECT_FALSE(v.isEnabled(IDOK));
        // Waiting for the full count makes the status text exact: a refresh taken earlier could
        // show fewer than ten seconds.
        ASSERT_TRUE(WaitForBlocks(d, 750));
        c.onTimer(D::kRefreshTimer);
        texts.push_back(v.text(D::kStatusText));
        clock = Clock(d);
        c.onCommand(D::kStop, 0);
        texts.push_back(v.text(D::kStatusText));
        startOff = !v.isEnabled(D::kStart);
        c.onCommand(D::kStart, 0);  // one take per wave file
        EXPECT_EQ(d.StartCount(), 1);
        c.onOk();
    });
    std::vector<std::string> added;
    LiveAudioPorts ports;
    ports.addAudioFile = [&](const std::string& p) { added.push_back(p); };
    RecordLiveAudio(app_, ports);

    const auto& choice = desktop_.chooser.fileRequests.at(0);
    EXPECT_EQ(choice.fileName, "MyLiveAudio.wav");
    EXPECT_EQ(choice.defaultExtension, "wav");
    EXPECT_EQ(choice.filterString, IDS_LIVE_WAVE_FILTER);
    EXPECT_EQ(texts, (std::vector<std::string>{"00:10 of 74:00 recorded...", "Recording Finished"}));
    EXPECT_EQ(clock, "00:00:10");
    EXPECT_TRUE(startOff);
    EXPECT_EQ(added, std::vector<std::string>{path("take.wav")});
    EXPECT_EQ(app_.m_writeSpeed, 1u);
    EXPECT_EQ(app_.m_discPolling, 1u);
    EXPECT_EQ(Tool({"soxi", "-r", path("take.wav")}), "44100\n");
    EXPECT_EQ(Tool({"soxi", "-c", path("take.wav")}), "2\n");
    EXPECT_EQ(Tool({"soxi", "-b", path("take.wav")}), "16\n");
    // 750 blocks of 2352 bytes, at 4 bytes for a 16-bit stereo sample, are 441,000 samples, or ten
    // seconds at 44,100. No block was lost or added.
    EXPECT_EQ(Tool({"soxi", "-s", path("take.wav")}), "441000\n");
}

TEST_F(LiveAudio, DiscRoadRecordsOneTrackPerTakeAndClosesTheSessionOnYes) {
    app_.m_currentWriter = disc_;
    int changed = 0;
    ASSERT_EQ(disc_->GetDiscSessionTrackInfo(&app_.m_recorderDiscInfo, nullptr, nullptr, changed, 1), 0u);
    // Switched on before the step, so that the closing of the session is in the journal.
    ferrow::DriveTestControl::instance().setJournal(true);
    Deliver(300);
    desktop_.dialogs.expect(CDlgLiveAudioNotice::IDD, [](DialogController& c, FakeDialogView&) { c.onOk(); });
    std::string finished;
    desktop_.dialogs.expect(D::IDD, [&](DialogController& c, FakeDialogView& v) {
        auto& d = dynamic_cast<D&>(c);
        // At 75 blocks a second this is 79 minutes, 57 seconds and 74 blocks.
        EXPECT_EQ(d.Capacity(), 359849u);
        c.onCommand(D::kStart, 0);
        // 300 blocks arrive as eleven full buffers, 297 blocks, and a rest of 3. Waiting for the
        // full ones is enough here, because this test checks the track and not its exact length.
        ASSERT_TRUE(WaitForBlocks(d, 297));
        c.onCommand(D::kStop, 0);
        finished = v.text(D::kStatusText);
        EXPECT_TRUE(v.isEnabled(D::kStart));  // on a disc each Start is a new track
        c.onOk();
    });
    desktop_.boxes.expect(MsgIcon::Question, LoadString(IDS_CLOSE_SESSION_NOW), MsgResult::Yes);
    // A value other than -1, so that the check below can tell that the step reset it.
    app_.m_recorderDiscId = 7;
    RecordLiveAudio(app_, {});
    EXPECT_EQ(finished, "Recording Finished");
    EXPECT_EQ(app_.m_recorderDiscId, -1);
    EXPECT_EQ(desktop_.dialogs.shown, (std::vector<int>{CDlgLiveAudioNotice::IDD, D::IDD, 119}));
    bool closed = false;
    for (const auto& e : ferrow::DriveTestControl::instance().journal())
        closed = closed || (e.operation == "CloseSession" && e.arguments.rfind("0, 0", 0) == 0);
    EXPECT_TRUE(closed);

    DISC_SESSION_TRACK_INFO info;
    // Read again from the recorder into a fresh structure, because the app's copy was filled
    // before the take.
    ASSERT_EQ(disc_->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1), 0u);
    EXPECT_EQ(info.TrackCount(), 1);
    EXPECT_EQ(info.TrackControl(0) & 4, 0);  // audio
}

TEST_F(LiveAudio, TheFirstLineShowsNothingRecordedOfTheCappedCapacity) {
    // 333,000 blocks at 75 a second are 4,440 seconds, the 74:00 of the status line.
    auto d = Open(333000);
    d->onCommand(D::kStart, 0);
    d->onTimer(D::kRefreshTimer);
    EXPECT_EQ(view_.lines, std::vector<std::string>{"00:00 of 74:00 recorded..."});
    d->onTimer(D::kRefreshTimer);
    EXPECT_EQ(view_.lines.size(), 1u);  // rewritten only when the time shown changes
    d->onCommand(D::kStop, 0);
}

TEST_F(LiveAudio, AFullRecorderPostsStopOnceAndAnEarlierStopLeavesItWithoutEffect) {
    for (bool clickFirst : {false, true}) {
        SCOPED_TRACE(clickFirst ? "Stop clicked first" : "the posted Stop");
        // The recorder and the dialog both get room for 100 blocks while 162 are queued. Three
        // buffers make 81 and a fourth would make 108, so the recorder fills up before the input
        // runs out.
        writeConfig(100);
        // Both rounds share the input, the view and the status list, so what the first one left
        // must be cleared for the counts below to hold.
        input_.pieces.clear();
        Deliver(27 * 6);
        view_.lines.clear();
        {
            std::lock_guard lock(recordertest::gStatusMutex);
            recordertest::gStatus.clear();
        }
        app_.m_imagePath = path(clickFirst ? "full2.wav" : "full1.wav");
        auto d = Open(100);
        d->onCommand(D::kStart, 0);
        ASSERT_TRUE(WaitForPosted());
        EXPECT_TRUE(d->Recording());  // nothing ran on the capture thread
        // The posted Stop is still in the queue at this point. When it runs afterwards it finds
        // the recording over and must not show the end a second time.
        if (clickFirst) d->onCommand(D::kStop, 0);
        ui_.RunPosted();
        EXPECT_FALSE(d->Recording());
        // The end display ran once.
        ASSERT_GE(view_.lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(view_.lines.end() - 2, view_.lines.end()),
                  (std::vector<std::string>{"Recording Stopped", "Recording Finished"}));
        EXPECT_EQ(std::count(view_.lines.begin(), view_.lines.end(), "Recording Finished"), 1);
        EXPECT_FALSE(ui_.HasPosted());
        EXPECT_TRUE(view_.isEnabled(IDOK));
        // Takes the dialog out of the static OpenDialog pointer, so the next round starts with
        // none open.
        d->OnDestroy();
        EXPECT_EQ(D::OpenDialog(), nullptr);
    }
}

TEST_F(LiveAudio, AStartDuringARecordingStartsNothing) {
    // The piece is delivered again and again at 2 ms intervals, so the capture runs until Stop and
    // cannot end by itself during the checks.
    input_.repeat = true;
    input_.pieces = {Piece(kFull, 1)};
    input_.pace = std::chrono::microseconds(2000);
    auto d = Open(333000);
    d->onCommand(D::kStart, 0);
    const uint32_t before = input_.deliveries();
    view_.setEnabled(D::kStart, true);  // whatever the buttons show
    d->onCommand(D::kStart, 0);
    EXPECT_EQ(d->StartCount(), 1);
    // Two more deliveries after the second Start show that the running capture was not interrupted
    // by it.
    for (int step = 0; step < 4000 && input_.deliveries() < before + 2; ++step)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GE(input_.deliveries(), before + 2);  // the capture goes on
    d->onCommand(D::kStop, 0);
    EXPECT_EQ(std::count(view_.lines.begin(), view_.lines.end(), "Recording Finished"), 1);
}

TEST_F(LiveAudio, FailedStartsCloseTheDialogAsCancelled) {
    // The capture device does not open: its status through context 105.
    input_.failOpen = true;
    auto d = Open(333000);
    desktop_.boxes.expect(MsgIcon::None, GetStatusMessage(700, 105));
    d->onCommand(D::kStart, 0);
    EXPECT_EQ(view_.ended, IDCANCEL);
    EXPECT_FALSE(d->Recording());

    // A wave path under a regular file: the recorder's own box, once.
    input_.failOpen = false;
    // A regular file takes the place of the folder, so no file can be created below it.
    platform::testing::WriteFile(path("file"), "x");
    app_.m_imagePath = path("file") + "/take.wav";
    // A fresh view, because view_ already holds the IDCANCEL of the first failure and would make
    // the check below pass without a second one.
    StatusView second;
    D dialog(app_, 333000);
    dialog.attach(&second);
    dialog.OnInitDialog(second);
    dialog.onCommand(D::kStart, 0);
    EXPECT_EQ(second.ended, IDCANCEL);
    // This box comes from the recorder and is found in the recorder fixture's list, not in the
    // desktop's scripted boxes.
    const auto shown = boxes_.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Open wave file failed");
}

TEST_F(LiveAudio, AWaveThatCannotBeFinishedShowsItsErrorInsteadOfFinished) {
    fs::create_directories(path("gone"));
    app_.m_imagePath = path("gone") + "/take.wav";
    Deliver(54);
    auto d = Open(333000);
    d->onCommand(D::kStart, 0);
    // The take must be under way with both of its buffers recorded before the folder goes, so that
    // the failure belongs to finishing the file and not to opening it.
    ASSERT_TRUE(WaitForBlocks(*d, 54));
    fs::remove_all(path("gone"));
    desktop_.boxes.expect(MsgIcon::None, GetStatusMessage(11, 0));
    d->onCommand(D::kStop, 0);
    EXPECT_EQ(d->ErrorStatus(), 11u);
    // The end display writes this line first and stops there on an error, so "Recording Finished"
    // never follows.
    EXPECT_EQ(view_.lines.back(), "Recording Stopped");
}

TEST_F(LiveAudio, TheRecordStepRefusesRecordersWithoutOneTimesOrUnderrunProtection) {
    struct Case {
        uint32_t speeds;
        uint8_t underrun;
        bool refused;
    };
    // Bit 0 of the speed mask stands for 1x: 0x3E has it clear and 0x01 has it alone. The step
    // refuses only when 1x and underrun protection are both absent, so either one is enough.
    const Case cases[] = {{0x3E, 0, true}, {0x3E, 1, false}, {0x01, 0, false}};
    app_.m_currentWriter = disc_;
    for (const Case& c : cases) {
        disc_->m_DriveInfo.setU32(DRIVE_INFO::kCdrSpeedMask, c.speeds);
        disc_->m_DriveInfo.setU8(DRIVE_INFO::kUnderrunProtection, c.underrun);
        if (c.refused)
            desktop_.boxes.expect(MsgIcon::None, LoadString(IDS_NO_1X_WRITING));
        else
            desktop_.dialogs.expect(CDlgLiveAudioNotice::IDD);  // Cancel
        RecordLiveAudio(app_, {});
        // Checked inside the loop, so that a box or dialog left over from one case cannot be used
        // up by the next.
        desktop_.dialogs.verifyAllShown();
        desktop_.boxes.verifyAllShown();
    }
}

// --- The sound recorder ------------------------------------------------------------

class SoundRecorder : public ::testing::Test {
  protected:
    // PATH holds just this folder, so recorders installed on the machine are not found. The
    // scripts still run, because they name /bin/sh by its full path and use the shell's own echo.
    void SetUp() override { env_.set("PATH", bin_.path().c_str()); }
    // A script on PATH that leaves a marker with its arguments.
    void Script(const std::string& name) {
        const fs::path file = bin_.path() / name;
        // The marker's content is the number of arguments, which lets a test tell a start without
        // arguments from one with some.
        platform::testing::WriteFile(file, "#!/bin/sh\necho \"$#\" > \"" + (marks_.path() / name).string() + "\"\n");
        fs::permissions(file, fs::perms::owner_all);
    }
    // The argument count the script `name` ran with, or -1 when it never ran.
    int Ran(const std::string& name) {
        const fs::path mark = marks_.path() / name;
        // The launched program runs on its own, so its marker may appear some time after the
        // launch call has returned.
        for (int step = 0; step < 4000 && !fs::exists(mark); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!fs::exists(mark)) return -1;
        // The shell creates the marker before echo fills it. Reading in between would give an
        // empty text, which atoi turns into 0, the same as a run without arguments.
        for (int step = 0; step < 4000 && platform::testing::ReadFile(mark).empty(); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return std::atoi(platform::testing::ReadFile(mark).c_str());
    }

    // The markers need their own folder: they carry the scripts' names and would overwrite them in
    // the first one.
    platform::testing::TempDir bin_{"recorder-bin"}, marks_{"recorder-marks"};
    platform::testing::ScopedEnvironment env_;
    testing::FakeBrislexDesktop desktop_;
};

TEST_F(SoundRecorder, TheSettingOrTheFirstKnownProgramOnPathStartsWithoutArguments) {
    Script("my-recorder");
    Script("krecorder");
    Script("audacity");
    EXPECT_TRUE(LaunchSoundRecorder("my-recorder"));
    EXPECT_EQ(Ran("my-recorder"), 0);
    // The setting may also be a full path instead of a name looked up on PATH.
    EXPECT_TRUE(LaunchSoundRecorder((bin_.path() / "my-recorder").string()));

    // Without a setting the known names are tried in order. Both krecorder and audacity are
    // present here, and only the first of them may start.
    EXPECT_TRUE(LaunchSoundRecorder(""));
    EXPECT_EQ(Ran("krecorder"), 0);
    EXPECT_FALSE(fs::exists(marks_.path() / "audacity"));

    // The notice's Test button reads the setting at each click.
    std::string setting = "audacity";
    // The function captures the setting by reference, so a change made while the notice is open
    // counts at the next click.
    CDlgLiveAudioNotice notice([&] { return setting; });
    notice.onCommand(CDlgLiveAudioNotice::kTest, 0);
    EXPECT_EQ(Ran("audacity"), 0);
}

TEST_F(SoundRecorder, NoProgramOrAMissingOneIsSaidInABox) {
    desktop_.boxes.expect(MsgIcon::Warning, LoadString(IDS_NO_SOUND_RECORDER));
    // No script was written in this test, so PATH leads to an empty folder and none of the known
    // names is found.
    EXPECT_FALSE(LaunchSoundRecorder(""));
    desktop_.boxes.expect(MsgIcon::Warning, FormatText(LoadString(IDS_SOUND_RECORDER_FAILED), {"nothere"}));
    EXPECT_FALSE(LaunchSoundRecorder("nothere"));
    desktop_.boxes.verifyAllShown();
}

}  // namespace
}  // namespace brislex
