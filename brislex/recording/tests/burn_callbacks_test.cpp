// The writers' callbacks as the writers call them, and status 35 with a
// reader whose disc the test swaps.
#include <gtest/gtest.h>

#include "brislex/recording/audio_conversion.h"
#include "brislex/recording/convert_audio.h"
#include "brislex/recording/record_progress.h"
#include "brislex/recording/tests/progress_fixture.h"

namespace brislex::testing {
namespace {

using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Calls the callbacks directly, as a writer would, and checks the answer, the window's flags and
// the stop codes that reach the test recorder's backend.
class BurnCallbacks : public ProgressFixture {
  protected:
    // The window over a recorder the test controls.
    CDlgRecordProgress& openOnTestRecorder(uint8_t type = kLayoutData) {
        // The drive object takes ownership of the backend; the raw pointer kept here is valid
        // until recorder_ is reset or replaced.
        auto backend = std::make_unique<TestRecorderBackend>();
        backend_ = backend.get();
        recorder_ = std::make_unique<LetteredRecorder>("test-recorder", 'R', std::move(backend));
        // Set before the window opens, so that the window works on this recorder.
        app().m_currentWriter = recorder_.get();
        return open(type);
    }
    // The window goes before the recorder it was opened on, and both before the fixture's own
    // teardown.
    void TearDown() override {
        dialog.reset();
        recorder_.reset();
        ProgressFixture::TearDown();
    }
    TestRecorderBackend* backend_ = nullptr;
    std::unique_ptr<LetteredRecorder> recorder_;
};

// Code 22 is the cancel poll: it answers 0 and leaves the recorder alone until m_cancel is set,
// then stops the recorder with 201 and returns the cancelled result.
TEST_F(BurnCallbacks, CancelPollStopsTheRecorder) {
    CDlgRecordProgress& d = openOnTestRecorder();
    EXPECT_EQ(BurnStatusCallback(22, nullptr, 0, 0), 0u);
    EXPECT_TRUE(backend_->stops.empty());
    d.m_cancel = true;
    EXPECT_EQ(BurnStatusCallback(22, nullptr, 0, 0), kResultCancelled);
    EXPECT_EQ(backend_->stops, std::vector<uint32_t>{201});
    // Any other code then answers 201 too.
    EXPECT_EQ(BurnStatusCallback(9, nullptr, 0, 0), kResultCancelled);
}

// Codes 9 and 10 move m_closingTrack to 1 and then 2, the values the status 35 tests below wait
// on. Code 40 copies its third argument into the flag that makes the spin keeper seek.
TEST_F(BurnCallbacks, StateCodesSetTheWindowsFlags) {
    CDlgRecordProgress& d = openOnTestRecorder();
    EXPECT_EQ(BurnStatusCallback(9, nullptr, 0, 0), 0u);
    EXPECT_EQ(d.m_closingTrack, 1);
    EXPECT_EQ(BurnStatusCallback(10, nullptr, 0, 0), 0u);
    EXPECT_EQ(d.m_closingTrack, 2);
    EXPECT_EQ(BurnStatusCallback(40, nullptr, 1, 0), 0u);
    EXPECT_EQ(d.SpinParams().spinSources.load(), 1u);
    EXPECT_EQ(BurnStatusCallback(40, nullptr, 0, 0), 0u);
    EXPECT_EQ(d.SpinParams().spinSources.load(), 0u);
    // 41: the player check asks the drives whether another program holds
    // one (its answer changes nothing).
    desktop.drives.letters = "XR";
    // Drive X is reported as held by another program, which brings up the message box expected
    // next; the callback still returns 0.
    desktop.drives.busy = {'X'};
    boxes.expect(MsgIcon::None, LoadString(IDS_CD_PLAYER_RUNNING));
    EXPECT_EQ(BurnStatusCallback(41, nullptr, 0, 0), 0u);
    EXPECT_FALSE(desktop.drives.asked.empty());
    // These codes act within the call itself and leave nothing queued for the window.
    EXPECT_EQ(d.QueuedNotifications(), 0u);
}

TEST_F(BurnCallbacks, PostedRecordsAreHandledAndReleasedOnce) {
    CDlgRecordProgress& d = openOnTestRecorder();
    // Counts are compared with this starting value, so records alive before the test do not
    // matter.
    const int64_t live = LiveBurnStatusRecords();
    for (uint16_t code : {1, 5, 6, 7, 8}) EXPECT_EQ(BurnStatusCallback(code, nullptr, 0, 0), 0u);
    EXPECT_EQ(d.QueuedNotifications(), 5u);
    EXPECT_EQ(LiveBurnStatusRecords(), live + 5);
    // One progress update handles one record; a pump point handles the rest.
    // One progress update takes one record, whose handling pumps the rest.
    EXPECT_EQ(d.UpdateProgress(1, 10), 0u);
    EXPECT_EQ(d.QueuedNotifications(), 0u);
    EXPECT_EQ(LiveBurnStatusRecords(), live);
    for (uint16_t code : {1, 8}) (void)BurnStatusCallback(code, nullptr, 0, 0);
    d.PumpWaitingMessages();
    EXPECT_EQ(view().text(IDC_PROGRESS_STATUS), "Writing TOC (Table Of Contents)...");
    EXPECT_EQ(LiveBurnStatusRecords(), live);
    // Records still queued when the window goes are released with it.
    for (uint16_t code : {1, 5}) (void)BurnStatusCallback(code, nullptr, 0, 0);
    // Two records are still queued here; the count falls back to its starting value without
    // another pump.
    d.DestroyWindow();
    EXPECT_EQ(LiveBurnStatusRecords(), live);
}

// With no window, codes that need an answer from one (2, 3, 4 and the insert-disc request) fail
// with 51, while 5, 22 and the stop request return 0. Code 5 must leave no record behind, since
// nothing would ever handle it.
TEST_F(BurnCallbacks, WithoutAWindow) {
    ASSERT_EQ(CurrentProgressDialog(), nullptr);
    for (uint16_t code : {2, 3, 4}) EXPECT_EQ(BurnStatusCallback(code, nullptr, 0, 0), 51u);
    EXPECT_EQ(InsertDiscCallback(), 51u);
    const int64_t live = LiveBurnStatusRecords();
    EXPECT_EQ(BurnStatusCallback(5, nullptr, 0, 0), 0u);
    EXPECT_EQ(BurnStatusCallback(22, nullptr, 0, 0), 0u);
    EXPECT_EQ(BurnNotifyCallback(nullptr), 0u);
    EXPECT_EQ(LiveBurnStatusRecords(), live);
}

TEST_F(BurnCallbacks, InsertDiscAsksForTheLayoutsKindOfDisc) {
    // The recorder holds no disc, so the Insert Disc window is always asked.
    struct Case {
        const char* name;
        uint8_t bootable, imported;
        // The kind and disc id the window must be asked for. The user's answer becomes the result:
        // IDOK gives 0, IDCANCEL gives 201.
        uint32_t kind, id;
        int answer;
        uint32_t result;
    };
    const Case cases[] = {
        {"bootable", 1, 0, 1, 1, IDOK, 0},
        {"imported session", 0, 1, 21, 4242, IDOK, 0},
        {"any other", 0, 0, 2, 1, IDCANCEL, 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openOnTestRecorder();
        backend_->discPresent = false;
        doc.m_bootable = c.bootable;
        doc.m_sessionImported = c.imported;
        // Set in every case, so the first and last rows also show that the imported id is not used
        // for other layouts; they ask with id 1.
        doc.m_importedDiscId = 4242;
        insertDisc.asked.clear();
        insertDisc.answer = c.answer;
        EXPECT_EQ(InsertDiscCallback(), c.result);
        EXPECT_EQ(insertDisc.asked, (std::vector<std::pair<uint32_t, uint32_t>>{{c.kind, c.id}}));
        // The next pass replaces recorder_, so the window over the old one has to be gone first.
        dialog.reset();
    }
}

// The stop request is queued and takes effect at the pump: with the recorder idle nothing happens,
// with writeState 1 the recorder is stopped with code 0.
TEST_F(BurnCallbacks, StopRequestStopsOnlyAWritingRecorder) {
    CDlgRecordProgress& d = openOnTestRecorder();
    EXPECT_EQ(BurnNotifyCallback(nullptr), 0u);
    d.PumpWaitingMessages();
    EXPECT_TRUE(backend_->stops.empty());
    backend_->writeState = 1;
    EXPECT_EQ(BurnNotifyCallback(nullptr), 0u);
    d.PumpWaitingMessages();
    EXPECT_EQ(backend_->stops, std::vector<uint32_t>{0});
    // A record handled after Cancel stops the recorder with 201.
    d.m_cancel = true;
    // Handed straight to the handler rather than posted, so that its return value can be checked.
    BurnStatusRecord* record = AllocateBurnStatusRecord();
    ASSERT_NE(record, nullptr);
    record->code = 1;
    EXPECT_EQ(d.OnBurnNotify(kBurnNotifyStatus, record), kResultCancelled);
    EXPECT_EQ(backend_->stops, (std::vector<uint32_t>{0, 201}));
}

// --- Status 35 ---------------------------------------------------------------------

class SourceDisc : public ProgressFixture {
  protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        // Bounds the wait for a disc after Retry. It has to be set before open, as the window gets
        // its ports when it is opened.
        ports_.sourceDiscWait = std::chrono::seconds(3);
        CCdaFile cda;
        cdaformat_tag info;
        // The serial comes from the disc now in drive X, so the track built below belongs to that
        // disc.
        ASSERT_EQ(cda.GetCdaInfo("X:\\Track01.cda", &info), 0);
        rightSerial = info.discSerial;
        track = std::make_unique<CAudioNode>("Song", "", rightSerial, 1, 0, 0, 300, 0, 1);
        track->m_sourceFileName = "X:\\Track01.cda";
        // This number names the temporary wave: node 4 gives T04.wav.
        track->m_nodeNum = 4;
        // The user closes the tray before answering.
        boxes.onShow = [this](int) { (void)reader()->CloseTray(0); };
        open(kLayoutAudio);
    }
    // The window is released before the track that the callbacks were given.
    void TearDown() override {
        dialog.reset();
        track.reset();
        ProgressFixture::TearDown();
    }
    std::string prompt() const {
        return FormatString(IDS_INSERT_SOURCE_DISC, {"Song", "X:\\"});
    }
    void expectBox(MsgIcon icon, const std::string& text, MsgResult answer = MsgResult::Ok) {
        boxes.expect(icon, text, answer);
    }
    // Counts journal entries, so a test that uses it turns the journal on first.
    size_t trayOpens() { return ferrow::DriveTestControl::instance().journal("OpenTray").size(); }

    uint32_t rightSerial = 0;
    std::unique_ptr<CAudioNode> track;
};

// With 0 as the third argument the callback just makes sure the disc is there: no copy is made and
// the node gets no wave path. The unchanged clock shows that a matching disc costs no wait.
TEST_F(SourceDisc, TheRightDiscAlreadyInIsFoundAtOnce) {
    expectBox(MsgIcon::Information, prompt(), MsgResult::Retry);
    const auto before = clock.now();
    EXPECT_EQ(BurnStatusCallback(35, track.get(), 0, 0), 0u);
    boxes.verifyAllShown();
    EXPECT_EQ(boxes.shown().at(0).defaultButton, 1);  // Retry
    EXPECT_EQ(clock.now(), before);
    EXPECT_TRUE(track->m_tempWavePath.empty());
}

TEST_F(SourceDisc, AWrongDiscThenTheRightOne) {
    ASSERT_EQ(readerBackend().Insert(wrongDisc), 0u);
    // The wrong disc stays in at the first prompt; the next disc is the
    // right one.
    boxes.onShow = [this](int index) {
        // The swap is armed at the first prompt but happens at the next tray opening. Closing the
        // tray now therefore brings the wrong disc back, and the second prompt, which starts with
        // the not-the-source text, finds the right one.
        if (index == 0) readerBackend().SwapWhenTrayOpens(rightDisc);
        (void)reader()->CloseTray(0);
    };
    expectBox(MsgIcon::Information, prompt(), MsgResult::Retry);
    expectBox(MsgIcon::Information, LoadString(IDS_NOT_SOURCE_CD) + prompt(), MsgResult::Retry);
    EXPECT_EQ(BurnStatusCallback(35, track.get(), 0, 0), 0u);
    boxes.verifyAllShown();
}

// Abort gives 201 and Ignore 206, and both then ask for the target disc back. A null track is
// answered as cancelled without any box.
TEST_F(SourceDisc, AbortAndIgnore) {
    for (const auto& [answer, result] :
         {std::pair{MsgResult::Abort, 201u}, std::pair{MsgResult::Ignore, 206u}}) {
        expectBox(MsgIcon::Information, prompt(), answer);
        expectBox(MsgIcon::Information, LoadString(IDS_TARGET_CD_BACK));
        EXPECT_EQ(BurnStatusCallback(35, track.get(), 0, 0), result);
        boxes.verifyAllShown();
    }
    EXPECT_EQ(BurnStatusCallback(35, nullptr, 0, 0), kResultCancelled);
}

// While m_closingTrack stays 1 the callback waits before it opens the prompt. It gives up after
// 120 seconds with result 23, having pumped once a second, so no source disc is asked for.
TEST_F(SourceDisc, ATrackStillClosingTimesOut) {
    dialog->m_closingTrack = 1;
    const int pumps = desktop.ui.pumps;
    const auto before = clock.now();
    expectBox(MsgIcon::Error, kClosingTrackTimeOut);
    EXPECT_EQ(BurnStatusCallback(35, track.get(), 0, 0), 23u);
    boxes.verifyAllShown();
    EXPECT_EQ(desktop.ui.pumps - pumps, 120);
    EXPECT_EQ(clock.now() - before, std::chrono::seconds(120));
}

// A sleeper that moves the clock and runs a hook after each sleep.
class HookedSleeper : public platform::ports::Sleeper {
  public:
    explicit HookedSleeper(platform::ports::FakeClock& clock) : clock_(clock) {}
    void sleepFor(std::chrono::milliseconds d) override {
        clock_.advance(d);
        // Sleeps are counted while a hook is set, and the hook gets the number of the sleep just
        // finished, starting at 1.
        if (hook) hook(++sleeps);
    }
    std::function<void(int)> hook;
    int sleeps = 0;

  private:
    platform::ports::FakeClock& clock_;
};

TEST_F(SourceDisc, ATrackClosedDuringTheWaitEndsItEarly) {
    HookedSleeper hooked(clock);
    ports_.sleeper = &hooked;
    // The window opened by SetUp has the earlier ports; it is opened again to take the hooked
    // sleeper.
    dialog.reset();
    open(kLayoutAudio);
    dialog->m_closingTrack = 1;
    // The closing ends during the third sleep, so the wait must stop there, after 3 sleeps instead
    // of 120.
    hooked.hook = [this](int sleeps) {
        if (sleeps == 3) dialog->m_closingTrack = 2;
    };
    expectBox(MsgIcon::Information, prompt(), MsgResult::Retry);
    EXPECT_EQ(BurnStatusCallback(35, track.get(), 0, 0), 0u);
    boxes.verifyAllShown();
    EXPECT_EQ(hooked.sleeps, 3);
    // The window uses the sleeper, a local of this test, so it must go before the sleeper does and
    // cannot wait for TearDown.
    dialog.reset();
}

// With 1 as the third argument the track is also converted into a wave in the private temporary
// folder. The path goes to m_tempWavePath, and the node's source name keeps pointing at the disc.
TEST_F(SourceDisc, TheTrackIsCopiedIntoATemporaryWave) {
    ferrow::DriveTestControl::instance().setJournal(true);
    expectBox(MsgIcon::Information, prompt(), MsgResult::Retry);
    expectBox(MsgIcon::Information, LoadString(IDS_TARGET_CD_BACK));
    EXPECT_EQ(BurnStatusCallback(35, track.get(), 1, 0), 0u);
    boxes.verifyAllShown();
    ASSERT_EQ(conversion.targets.size(), 1u);
    const std::filesystem::path target = conversion.targets[0];
    EXPECT_EQ(conversion.tracks[0], track.get());
    EXPECT_EQ(target.filename(), "T04.wav");
    EXPECT_EQ(target.parent_path(), *app().PrivateTemp().Folder(app().GetTempDirString()));
    EXPECT_EQ(track->m_tempWavePath, target.string());
    EXPECT_EQ(track->GetSourceFileName(), "X:\\Track01.cda");
    EXPECT_TRUE(std::filesystem::exists(target));
    // The tray opened before the prompt and again after the copy.
    EXPECT_EQ(trayOpens(), 2u);
}

// A conversion ending with 201 asks whether to skip the track: Yes gives 206, No gives 205. Any
// other failure, here 402, is passed on without a question. In each case the node gets no wave
// path and no file remains at the target.
TEST_F(SourceDisc, AConversionThatDoesNotEnd) {
    struct Case {
        uint32_t conversion;
        MsgResult answer;  // to 462, when asked
        uint32_t result;
    };
    for (const Case c : {Case{201, MsgResult::Yes, 206}, Case{201, MsgResult::No, 205},
                         Case{402, MsgResult::Ok, 402}}) {
        SCOPED_TRACE(c.result);
        conversion.status = c.conversion;
        // Cleared so that each pass can check for exactly one conversion.
        conversion.targets.clear();
        expectBox(MsgIcon::Information, prompt(), MsgResult::Retry);
        if (c.conversion == 201)
            expectBox(MsgIcon::Question, FormatString(IDS_TRACK_SKIPPED, {"Song"}), c.answer);
        EXPECT_EQ(BurnStatusCallback(35, track.get(), 1, 0), c.result);
        boxes.verifyAllShown();
        EXPECT_TRUE(track->m_tempWavePath.empty());
        ASSERT_EQ(conversion.targets.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(conversion.targets[0]));
    }
}

// The tray closes empty, so the first Retry waits out the three seconds set in SetUp before the
// prompt returns. Abort adds no time, which keeps the total at exactly 3 seconds.
TEST_F(SourceDisc, RetryWithNoFileAsksAgainAfterTheBound) {
    readerBackend().Eject();
    expectBox(MsgIcon::Information, prompt(), MsgResult::Retry);
    expectBox(MsgIcon::Information, prompt(), MsgResult::Abort);
    expectBox(MsgIcon::Information, LoadString(IDS_TARGET_CD_BACK));
    const auto before = clock.now();
    EXPECT_EQ(BurnStatusCallback(35, track.get(), 0, 0), kResultCancelled);
    boxes.verifyAllShown();
    EXPECT_EQ(clock.now() - before, std::chrono::seconds(3));
}

TEST_F(SourceDisc, TheConverterPluggedInReadsTheTrackIntoTheWave) {
    // Samples that differ from block to block on the source disc.
    std::string blocks(300 * 2352, '\0');
    // The block number is added so that blocks differ: block 0 starts with 0, and block 1 with
    // (2352 * 13 + 1) & 0xFF = 113. A block read twice or out of order would show in the
    // comparison at the end.
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = char((i * 13 + i / 2352) & 0xFF);
    platform::testing::WriteFile(rightDisc.parent_path() / "right.bin", blocks);
    // Takes the fixture's fake conversion out before the real converter is plugged in.
    app().m_checkPorts.conversion = nullptr;
    PlugInAudioConversion(app());
    // No timer runs by itself in the fake dialog, so the script fires the one tick that starts the
    // conversion.
    desktop.dialogs.expect(CDlgConvertAudio::IDD, [](DialogController& c, FakeDialogView&) {
        c.onTimer(CDlgConvertAudio::kTimer);
    });
    expectBox(MsgIcon::Information, prompt(), MsgResult::Retry);
    expectBox(MsgIcon::Information, LoadString(IDS_TARGET_CD_BACK));
    EXPECT_EQ(BurnStatusCallback(35, track.get(), 1, 0), 0u);
    boxes.verifyAllShown();
    desktop.dialogs.verifyAllShown();
    // Into the private folder; the node's source stays.
    const std::filesystem::path wave = std::string(track->m_tempWavePath);
    EXPECT_EQ(wave.parent_path(), *app().PrivateTemp().Folder(app().GetTempDirString()));
    EXPECT_EQ(track->GetSourceFileName(), "X:\\Track01.cda");
    const std::string written = platform::testing::ReadFile(wave);
    // A 44-byte header and 300 blocks of 2,352 bytes: 44 + 705,600 = 705,644.
    ASSERT_EQ(written.size(), 44u + blocks.size());
    EXPECT_EQ(written.substr(0, 4), "RIFF");
    // Compared as a plain truth value, so a mismatch does not print both buffers in full.
    EXPECT_TRUE(written.substr(44) == blocks);
}

}  // namespace
}  // namespace brislex::testing
