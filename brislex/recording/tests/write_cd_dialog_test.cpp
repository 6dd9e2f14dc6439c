// The Write CD dialog over the virtual recorders of the progress fixture:
// the speeds offered for the disc in the recorder, the method radios and
// their rules, Start's normalisation and questions, the Advanced toggle.
#include "brislex/recording/write_cd_dialog.h"

#include <gtest/gtest.h>

#include "brislex/document/layout_checks.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "brislex/recording/tests/virtual_discs.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

// Serves as both interfaces that OnInitDialog takes, so the tests pass the same object twice. What
// the dialog sets is kept in plain fields, which a test reads back or overwrites to play the
// user's part.
class FakeWriteCdView : public FakeDialogView, public WriteCdControls {
  public:
    void clearSpeeds() override { speeds.clear(); }
    void addSpeed(const std::string& text, uint32_t speed) override { speeds.push_back({text, speed}); }
    int speedCount() const override { return int(speeds.size()); }
    // The checked at() makes an index outside the list throw: -1, cast to size_t, is far beyond
    // any entry, so such a request fails the test and reads nothing.
    uint32_t speedAt(int index) const override { return speeds.at(size_t(index)).second; }
    void selectSpeed(int index) override { selected = index; }
    int selectedSpeed() const override { return selected; }
    void setCopiesRange(int lower, int upper) override { copiesRange = {lower, upper}; }
    void setCopies(int c) override { copiesValue = c; }
    int copies() const override { return copiesValue; }
    int windowHeight() const override { return height; }
    void setWindowHeight(int h) override { height = h; }
    // Only the Advanced button has a place in this fake window. The tests expect a collapsed
    // height of 190, which is 40 below this bottom edge of 150.
    int controlBottom(int control) const override { return control == IDC_WCD_ADVANCED ? 150 : 0; }

    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& s : speeds) t.push_back(s.first);
        return t;
    }
    std::vector<std::pair<std::string, uint32_t>> speeds;
    // -2 is neither a list index nor the -1 the tests expect for an empty list, so a selection
    // that was never made can be told from one made on purpose.
    int selected = -2;
    std::pair<int, int> copiesRange{0, 0};
    int copiesValue = 0;
    // The full height. The dialog has to remember it while collapsed, since nothing else would
    // give 420 back when Advanced is clicked.
    int height = 420;
};

class WriteCdDialogTest : public ProgressFixture {
  protected:
    ferrowex::VirtualRecorderBackend* burner() { return ferrowex::VirtualRecorderOf(recorderNamed("Keeps")); }
    void blankIn(ferrowex::Medium medium = ferrowex::Medium::CdR) {
        // ASSERT_EQ returns from the function it stands in, which is why this helper must return
        // void.
        ASSERT_EQ(burner()->InsertBlank(medium, 359849), 0u);
    }
    // Opens the dialog for a layout of `type`.
    void open(uint8_t type, int speed = 255) {
        // Layout type and wanted speed are set before OnInitDialog, because the checks on the
        // offered speeds, the selection and the enabled radios all look at what that call made of
        // them.
        doc.m_layoutType = type;
        // Replaces the dialog of an earlier open() but leaves the view as it was. A test that
        // opens more than once assigns a fresh view first when old control states could blur its
        // checks.
        dialog = std::make_unique<CDlgWriteCD>(app(), &doc);
        dialog->m_speed = speed;
        dialog->OnInitDialog(view, view);
    }
    std::unique_ptr<CDlgWriteCD> dialog;
    FakeWriteCdView view;
};

TEST_F(WriteCdDialogTest, BlankCdROffersTheRecordersSpeedsWithSmartDecision) {
    blankIn();
    open(kLayoutData);
    // The list runs from the fastest speed to the slowest, and the rate is the factor times 150:
    // 10x gives 1500 KB/sec.
    EXPECT_EQ(view.texts(), (std::vector<std::string>{"10x (1500 KB/sec)", "8x (1200 KB/sec)", "6x (900 KB/sec)",
                                                      "4x (600 KB/sec)", "2x (300 KB/sec)", "1x (150 KB/sec)"}));
    EXPECT_EQ(view.selected, 0);  // 255: the fastest
    EXPECT_EQ(view.copiesRange, std::make_pair(1, 1000));
    EXPECT_EQ(view.copiesValue, 1);
    EXPECT_EQ(view.check(IDC_WCD_WRITE), 1);
    EXPECT_EQ(view.check(IDC_WCD_SMART), 1);
    EXPECT_EQ(view.check(IDC_WCD_TAO), 0);
    // The three closing radios belong to Track-At-Once chosen by hand, so they are disabled while
    // Smart Decision is checked.
    for (int id : {IDC_WCD_CLOSE_SESSION, IDC_WCD_LEAVE_OPEN, IDC_WCD_CLOSE_DISC}) EXPECT_FALSE(view.isEnabled(id));
    EXPECT_TRUE(view.isEnabled(IDC_WCD_DAO));
    EXPECT_TRUE(view.isEnabled(IDC_WCD_SAO));
    EXPECT_FALSE(view.isVisible(IDC_WCD_CDTEXT));  // a data layout
    EXPECT_EQ(view.height, 190);
    EXPECT_FALSE(view.ended.has_value());
}

TEST_F(WriteCdDialogTest, TheWantedSpeedIsSelectedAndAnUnofferedOneFallsBack) {
    blankIn();
    open(kLayoutData, 4);
    // Looks at the speed stored with the selected entry, not at its position: 4x is the fourth
    // entry of 10, 8, 6, 4, 2, 1, so the index here is 3.
    EXPECT_EQ(view.speeds.at(size_t(view.selected)).second, 4u);
    open(kLayoutData, 24);
    // 24x is not in the list, so the selection goes to entry 0, the fastest. The view still held
    // index 3 from the first dialog, so a 0 proves that the second one made its own choice.
    EXPECT_EQ(view.selected, 0);
}

TEST_F(WriteCdDialogTest, DiscAtOnceIsRefusedForCdExtraAndForADiscHoldingTracks) {
    blankIn();
    open(kLayoutCDExtra);
    EXPECT_FALSE(view.isEnabled(IDC_WCD_DAO));
    // Clears the control states left by the CD Extra dialog. Assignment keeps the object at its
    // address, so references given to a dialog still lead to this view.
    view = FakeWriteCdView();
    open(kLayoutAudio);
    EXPECT_TRUE(view.isEnabled(IDC_WCD_DAO));
    EXPECT_TRUE(view.isVisible(IDC_WCD_CDTEXT));  // Audio on a blank disc

    // A disc holding a session: read afresh by the dialog.
    WriteOneTrackDisc(dir_ / "open", ferrowex::Medium::CdR, false);
    // The session was written as not complete, so the disc is still appendable. It is the track it
    // holds, not a closed disc, that rules out Disc-At-Once.
    ASSERT_EQ(burner()->Insert(dir_ / "open"), 0u);
    view = FakeWriteCdView();
    open(kLayoutData);
    EXPECT_NE(app().m_recorderDiscInfo.TrackCount(), 0);
    EXPECT_FALSE(view.isEnabled(IDC_WCD_DAO));
    view = FakeWriteCdView();
    open(kLayoutAudio);
    EXPECT_FALSE(view.isVisible(IDC_WCD_CDTEXT));
}

TEST_F(WriteCdDialogTest, ACdRwInARecorderThatCannotWriteOneEndsWithCancel) {
    // The writer is switched before the blank goes in, since the next line finds the virtual
    // recorder through m_currentWriter.
    app().m_currentWriter = recorderNamed("Other");
    ASSERT_EQ(ferrowex::VirtualRecorderOf(app().m_currentWriter)->InsertBlank(ferrowex::Medium::CdRw, 359849), 0u);
    // Queued before open(), because the message is shown from within OnInitDialog, which also ends
    // the dialog with Cancel.
    boxes.expect(platform::ports::MsgIcon::None, LoadString(IDS_CDR_ONLY_RECORDER));
    open(kLayoutData);
    EXPECT_EQ(view.ended, IDCANCEL);
    boxes.verifyAllShown();
}

// Each row clicks its radios in order on a new dialog and then presses Start, to show which
// closing choices outlive a change of method. The last part checks the radios alone, without
// Start.
TEST_F(WriteCdDialogTest, MethodRadiosAndStartNormalise) {
    blankIn();
    struct Row {
        std::vector<int> clicks;
        uint8_t method;
        int smart, close, leaveOpen;
    };
    // A closing choice holds only while Track-At-Once stays the method. Going on to Smart Decision
    // or Session-At-Once drops Close Disc, and Disc-At-Once turns Leave Open into a closed disc.
    // The last row stays with Track-At-Once and keeps Close Disc.
    const Row rows[] = {
        {{IDC_WCD_TAO, IDC_WCD_CLOSE_DISC, IDC_WCD_SMART}, kTrackAtOnce, 1, 0, 0},
        {{IDC_WCD_TAO, IDC_WCD_LEAVE_OPEN, IDC_WCD_DAO}, kDiscAtOnce, 0, 1, 0},
        {{IDC_WCD_TAO, IDC_WCD_CLOSE_DISC, IDC_WCD_SAO}, kSessionAtOnce, 0, 0, 0},
        {{IDC_WCD_TAO, IDC_WCD_CLOSE_DISC}, kTrackAtOnce, 0, 1, 0},
    };
    for (const Row& row : rows) {
        view = FakeWriteCdView();
        open(kLayoutAudio);
        for (int c : row.clicks) dialog->OnCommand(c);
        dialog->OnOK();
        EXPECT_EQ(view.ended, IDOK);
        EXPECT_EQ(dialog->m_writeMethod, row.method);
        EXPECT_EQ(dialog->m_smartDecision, row.smart);
        EXPECT_EQ(dialog->m_closeDisc, row.close);
        EXPECT_EQ(dialog->m_leaveSessionOpen, row.leaveOpen);
        // Start replaces the wanted 255 by the speed of the selected entry, here the first one,
        // 10x.
        EXPECT_EQ(dialog->m_speed, 10);
    }
    // Track-At-Once on a data layout: 1164 stays disabled.
    view = FakeWriteCdView();
    open(kLayoutData);
    dialog->OnCommand(IDC_WCD_TAO);
    EXPECT_EQ(view.check(IDC_WCD_TAO), 1);
    // Choosing Track-At-Once also checks Close Session, so one of the closing radios is set
    // without a further click.
    EXPECT_EQ(view.check(IDC_WCD_CLOSE_SESSION), 1);
    EXPECT_TRUE(view.isEnabled(IDC_WCD_CLOSE_DISC));
    EXPECT_FALSE(view.isEnabled(IDC_WCD_LEAVE_OPEN));
}

// A recorder of the chipset that wants underrun protection at 20x, with
// no CD-R speeds, which takes 16x whatever is set.
class ChipsetBackend : public ferrow::ScriptedDriveBackend {
  public:
    int IsLiteOnMediaTekChipsetDrive() override { return 1; }
    uint32_t SetWriteSpeed(int factor) override {
        set.push_back(factor);
        return 0;
    }
    uint32_t GetWriteSpeed(int* first, int* current) override {
        *first = 16;
        *current = 16;
        return 0;
    }
    // The speeds asked for, in order. An empty list proves that the dialog neither probed nor set
    // a speed.
    std::vector<int> set;
};

// Start is pressed three times on one dialog. No to the underrun question keeps it open with
// BurnProof still 0. Yes sets BurnProof and leads to the speed question, whose No keeps the dialog
// open again. The third Start no longer asks about underrun, and Yes to the speed question ends it
// with OK.
TEST_F(WriteCdDialogTest, EmptyMaskKeepsTheSpeedAndStartAsksUnderrunAndSpeedQuestions) {
    auto backend = std::make_unique<ChipsetBackend>();
    // Taken before the pointer is moved. The move hands over ownership but leaves the object where
    // it is, so the reference holds as long as the recorder keeps its backend.
    ChipsetBackend& chip = *backend;
    LetteredRecorder recorder("chip", 'Q', std::move(backend));
    app().m_currentWriter = &recorder;
    app().m_settings.BurnProof = 0;
    open(kLayoutData, 24);
    EXPECT_EQ(view.speedCount(), 0);
    // With no speeds to offer the selection is cleared to -1, so Start has to take the speed from
    // m_speed.
    EXPECT_EQ(view.selected, -1);
    EXPECT_TRUE(chip.set.empty());  // nothing to probe
    boxes.expect(platform::ports::MsgIcon::None, LoadString(IDS_UNDERRUN_AT_20X), platform::ports::MsgResult::No);
    dialog->OnOK();
    EXPECT_FALSE(view.ended.has_value());
    EXPECT_EQ(app().m_settings.BurnProof, 0u);
    boxes.expect(platform::ports::MsgIcon::None, LoadString(IDS_UNDERRUN_AT_20X), platform::ports::MsgResult::Yes);
    boxes.expect(platform::ports::MsgIcon::Question, FormatString(IDS_SPEED_NOT_SUPPORTED, {"24", "16"}),
                 platform::ports::MsgResult::No);
    dialog->OnOK();
    EXPECT_FALSE(view.ended.has_value());
    EXPECT_EQ(app().m_settings.BurnProof, 1u);
    // One entry after two Starts: the first stopped at the underrun question, before any speed was
    // set.
    EXPECT_EQ(chip.set, std::vector<int>{24});
    boxes.expect(platform::ports::MsgIcon::Question, FormatString(IDS_SPEED_NOT_SUPPORTED, {"24", "16"}),
                 platform::ports::MsgResult::Yes);
    dialog->OnOK();
    EXPECT_EQ(view.ended, IDOK);
    EXPECT_EQ(dialog->m_speed, 24);  // the caller's, none being offered
    boxes.verifyAllShown();
    // The recorder is a local of this test while the app belongs to the fixture, so the pointer is
    // cleared before the recorder goes.
    app().m_currentWriter = nullptr;
}

// With the sources on the recorder's drive nothing is probed and 845 is
// never asked.
TEST_F(WriteCdDialogTest, SourcesOnTheRecordersDriveAreNotProbed) {
    auto backend = std::make_unique<ChipsetBackend>();
    ChipsetBackend& chip = *backend;
    LetteredRecorder recorder("chip", 'Q', std::move(backend));
    app().m_currentWriter = &recorder;
    app().m_sourceOnRecorder = 1;
    // 8x lies below the 20x of the underrun question, so no message is expected and Start ends the
    // dialog at once.
    open(kLayoutData, 8);
    dialog->OnOK();
    EXPECT_EQ(view.ended, IDOK);
    EXPECT_TRUE(chip.set.empty());
    app().m_currentWriter = nullptr;
}

// A recorder that answers another current speed for every speed, and
// whose CD-RW speeds are given.
class ProbedBackend : public ferrow::ScriptedDriveBackend {
  public:
    uint32_t SetWriteSpeed(int) override { return 0; }
    // Reads back 3 whatever was set, and 3 is none of the speeds in the masks below, so no probed
    // speed is ever confirmed.
    uint32_t GetWriteSpeed(int* first, int* current) override {
        *first = *current = 3;
        return 0;
    }
    uint32_t GetCLVRecSpeed(int* low, int* high) override {
        *low = lowest;
        *high = highest;
        return 0;
    }
    int lowest = 1, highest = 24;
};

// Both masks are the same in each row, so differences between the offered lists come from the
// disc's kind and from the CD-RW range the backend reports.
TEST_F(WriteCdDialogTest, SecondPassAndTheCdRwNarrowing) {
    struct Row {
        bool rewritable;
        int lowest, highest;
        std::vector<uint32_t> offered;
    };
    // A mask of 0x3F has six bits, standing for 1x, 2x, 4x, 6x, 8x and 10x from the lowest up.
    // With 0xF the lower four remain, which gives 6, 4, 2, 1 in the third row. In the fourth row
    // the lowest speed of 4 takes away 2x and 1x.
    const Row rows[] = {
        {false, 1, 24, {10, 8, 6, 4, 2, 1}},  // the second pass, without the probe's verdict
        {true, 1, 2, {2}},
        {true, 1, 4, {6, 4, 2, 1}},  // highest below 8: mask & 0xF
        {true, 4, 24, {10, 8, 6, 4}},
    };
    for (const Row& row : rows) {
        auto backend = std::make_unique<ProbedBackend>();
        backend->rewritable = row.rewritable;
        backend->lowest = row.lowest;
        backend->highest = row.highest;
        LetteredRecorder recorder("probed", 'Q', std::move(backend));
        recorder.m_DriveInfo.setU32(DRIVE_INFO::kCdrSpeedMask, 0x3F);
        recorder.m_DriveInfo.setU32(DRIVE_INFO::kCdrwSpeedMask, 0x3F);
        // Without this flag the rewritable rows would stand for a recorder that cannot write
        // CD-RW, which the dialog answers with a message and Cancel.
        recorder.m_DriveInfo.setU8(DRIVE_INFO::kWritesCdRw, 1);
        app().m_currentWriter = &recorder;
        view = FakeWriteCdView();
        open(kLayoutData);
        std::vector<uint32_t> offered;
        for (const auto& e : view.speeds) offered.push_back(e.second);
        EXPECT_EQ(offered, row.offered) << row.rewritable << " " << row.lowest << "-" << row.highest;
        app().m_currentWriter = nullptr;
    }
}

// The window opens collapsed at 190, grows to 420 on the first click and shrinks again on the
// second. The caption's arrows show what the next click will do.
TEST_F(WriteCdDialogTest, AdvancedTogglesTheHeightAndCaption) {
    blankIn();
    open(kLayoutData);
    EXPECT_EQ(view.text(IDC_WCD_ADVANCED), "Advanced >>");
    dialog->OnCommand(IDC_WCD_ADVANCED);
    EXPECT_EQ(view.height, 420);
    EXPECT_EQ(view.text(IDC_WCD_ADVANCED), "<< Advanced");
    dialog->OnCommand(IDC_WCD_ADVANCED);
    EXPECT_EQ(view.height, 190);
    EXPECT_EQ(view.text(IDC_WCD_ADVANCED), "Advanced >>");
}

TEST_F(WriteCdDialogTest, ThePromptCarriesTheChoicesBack) {
    blankIn();
    doc.m_layoutType = kLayoutData;
    // The function stands in for showing the dialog: it initialises it, makes the user's choices
    // through the fake view and returns how it ended.
    WriteCdPrompt prompt(app(), [&](CDlgWriteCD& d) {
        d.OnInitDialog(view, view);
        d.OnCommand(IDC_WCD_TEST_WRITE);
        // Entry 1 of 10, 8, 6, 4, 2, 1, so the choice must come back with 8x.
        view.selected = 1;
        view.copiesValue = 3;
        d.OnOK();
        // A dialog that Start left open has no result and counts as cancelled.
        return view.ended.value_or(IDCANCEL);
    });
    const WriteCdChoice choice = prompt.RunWriteCd(WriteCdRequest{255, 3, 1, false});
    EXPECT_EQ(choice.result, IDOK);
    EXPECT_EQ(choice.speed, 8u);
    EXPECT_EQ(choice.copies, 3u);
    // The Test Write radio comes back as write mode 2.
    EXPECT_EQ(choice.writeMode, 2u);
    EXPECT_TRUE(choice.smartDecision);
}

// A recorder whose disc, method flags and CD-Text support a row sets.
class MethodBackend : public ferrow::ScriptedDriveBackend {
  public:
    // Ignores the tracks it is given. The rows rule Session-At-Once in or out through the
    // recorder's own flag instead.
    int SessionAtOnceValid(const DISC_SESSION_TRACK_INFO*, int) override { return saoValid ? 1 : 0; }
    int CDTextSupport() override { return cdText ? 1 : 0; }
    bool saoValid = true;
    bool cdText = true;
};

struct MethodRow {
    const char* what;
    uint8_t layout;
    // dvd and tracks shape the disc, dao and sao become flags of the drive, and cdText is the
    // backend's answer about CD-Text support.
    bool dvd, tracks, dao, sao, cdText;
    std::vector<std::string> offered;  // empty: not looked at
    bool taoEnabled;
    int marker;  // the one marker shown
    enum { Hidden, ShownDisabled, Enabled } cdTextBox;
};

// Smart Decision stays checked in each row, and the marker shows the method or closing choice
// picked for that disc, layout and recorder. A DVD also presets the method itself and disables
// Track-At-Once.
TEST_F(WriteCdDialogTest, DiscLayoutAndRecorderChooseMarkerAndCdTextBox) {
    const MethodRow rows[] = {
        {"DVD data layout: Session-At-Once preset", kLayoutData, true, false, true, true, true,
         {"2x (2700 KB/sec)", "1x (1350 KB/sec)"}, false, IDC_WCD_MARK_SAO, MethodRow::Hidden},
        {"DVD copy: Disc-At-Once preset", kLayoutCDCopy, true, false, true, true, true,
         {"2x (2700 KB/sec)", "1x (1350 KB/sec)"}, false, IDC_WCD_MARK_DAO, MethodRow::Hidden},
        {"audio on a blank CD-R", kLayoutAudio, false, false, true, true, true, {"4x (600 KB/sec)", "1x (150 KB/sec)"},
         true, IDC_WCD_MARK_DAO, MethodRow::Enabled},
        {"data on a blank CD-R", kLayoutData, false, false, true, true, true, {}, true, IDC_WCD_MARK_CLOSE_SESSION,
         MethodRow::Hidden},
        {"audio on a disc holding tracks", kLayoutAudio, false, true, true, true, true, {}, true, IDC_WCD_MARK_SAO,
         MethodRow::Hidden},
        {"video without Disc-At-Once", kLayoutVideo, false, false, false, false, true, {}, true,
         IDC_WCD_MARK_CLOSE_DISC, MethodRow::Hidden},
        {"audio with Track-At-Once only", kLayoutAudio, false, false, false, false, true, {}, true,
         IDC_WCD_MARK_CLOSE_SESSION, MethodRow::ShownDisabled},
        {"CD Extra on a blank disc", kLayoutCDExtra, false, false, true, true, true, {}, true, IDC_WCD_MARK_SAO,
         MethodRow::Enabled},
        {"audio on a recorder without CD-Text", kLayoutAudio, false, false, true, true, false, {}, true,
         IDC_WCD_MARK_DAO, MethodRow::Hidden},
    };
    for (const MethodRow& row : rows) {
        SCOPED_TRACE(row.what);
        auto backend = std::make_unique<MethodBackend>();
        backend->cdText = row.cdText;
        if (row.dvd) backend->toc.discType = kDiscTypeDvd;
        if (row.tracks) {
            // One track of 3000 blocks in one session. The lead-out start is set to the same 3000,
            // so that the table of contents agrees with itself.
            ferrow::TocTrack track;
            track.length = 3000;
            backend->toc.tracks.push_back(track);
            backend->toc.sessions.resize(1);
            backend->toc.leadOutStart = 3000;
        }
        LetteredRecorder recorder("methods", 'Q', std::move(backend));
        // Bits 0 and 2 stand for 1x and 4x, so the CD rows offer "4x" and "1x" without the 2x
        // between them. The DVD mask 0b11 gives 2x and 1x, at 1350 KB/sec for each step.
        recorder.m_DriveInfo.setU32(DRIVE_INFO::kCdrSpeedMask, 0b101);
        recorder.m_DriveInfo.setU32(DRIVE_INFO::kDvdSpeedMask, 0b11);
        recorder.m_DriveInfo.setU8(DRIVE_INFO::kDiscAtOnce, row.dao ? 1 : 0);
        recorder.m_DriveInfo.setU8(DRIVE_INFO::kSessionAtOnce, row.sao ? 1 : 0);
        app().m_currentWriter = &recorder;
        view = FakeWriteCdView();
        open(row.layout);
        if (!row.offered.empty()) {
            EXPECT_EQ(view.texts(), row.offered);
            EXPECT_EQ(view.selected, 0);
        }
        EXPECT_EQ(view.isEnabled(IDC_WCD_TAO), row.taoEnabled);
        EXPECT_EQ(view.check(IDC_WCD_SMART), 1);
        if (row.dvd) {
            // On a DVD a copy layout gets Disc-At-Once and a closed disc, the data layout
            // Session-At-Once and a disc left unclosed.
            EXPECT_EQ(dialog->m_writeMethod, row.layout == kLayoutCDCopy ? kDiscAtOnce : kSessionAtOnce);
            EXPECT_EQ(dialog->m_closeDisc, row.layout == kLayoutCDCopy ? 1 : 0);
        }
        for (int marker : {IDC_WCD_MARK_CLOSE_SESSION, IDC_WCD_MARK_LEAVE_OPEN, IDC_WCD_MARK_CLOSE_DISC,
                           IDC_WCD_MARK_SAO, IDC_WCD_MARK_DAO})
            EXPECT_EQ(view.isVisible(marker), marker == row.marker) << marker;
        EXPECT_EQ(view.controls[row.marker].icon, IDI_WCD_MARK);
        EXPECT_EQ(view.isVisible(IDC_WCD_CDTEXT), row.cdTextBox != MethodRow::Hidden);
        EXPECT_EQ(view.isEnabled(IDC_WCD_CDTEXT), row.cdTextBox == MethodRow::Enabled);
        // A box that is hidden or disabled must also be unchecked, so that no CD-Text is asked for
        // where the user could not see or change it.
        if (row.cdTextBox != MethodRow::Enabled) {
            EXPECT_EQ(view.check(IDC_WCD_CDTEXT), 0);
        }
        app().m_currentWriter = nullptr;
    }
}

// The markers and the CD-Text box follow the method chosen by hand.
TEST_F(WriteCdDialogTest, ChoosingAMethodMovesTheCdTextBoxAndHidesTheMarkers) {
    blankIn();
    open(kLayoutAudio);
    ASSERT_TRUE(view.isEnabled(IDC_WCD_CDTEXT));
    // Checked by hand, so that the last check can show that Track-At-Once cleared it.
    view.setCheck(IDC_WCD_CDTEXT, 1);
    struct Step {
        int click;
        bool cdTextEnabled;
        int marker;  // 0: none shown
    };
    // The steps run on one dialog and build on each other. Any click away from Smart Decision
    // hides the markers, and going back brings the Disc-At-Once marker of an audio layout on a
    // blank disc.
    const Step steps[] = {
        {IDC_WCD_TAO, false, 0},
        {IDC_WCD_DAO, true, 0},
        {IDC_WCD_CLOSE_DISC, true, 0},  // the closing radios leave the box as it was
        {IDC_WCD_SAO, true, 0},
        {IDC_WCD_SMART, true, IDC_WCD_MARK_DAO},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.click);
        dialog->OnCommand(step.click);
        EXPECT_TRUE(view.isVisible(IDC_WCD_CDTEXT));
        EXPECT_EQ(view.isEnabled(IDC_WCD_CDTEXT), step.cdTextEnabled);
        for (int marker : {IDC_WCD_MARK_CLOSE_SESSION, IDC_WCD_MARK_LEAVE_OPEN, IDC_WCD_MARK_CLOSE_DISC,
                           IDC_WCD_MARK_SAO, IDC_WCD_MARK_DAO})
            EXPECT_EQ(view.isVisible(marker), marker == step.marker) << marker;
    }
    EXPECT_EQ(view.check(IDC_WCD_CDTEXT), 0);  // unchecked while Track-At-Once held it disabled

    // No layout: no markers, no CD-Text.
    view = FakeWriteCdView();
    // Built here because open() passes the fixture's document, and this case needs a null one.
    dialog = std::make_unique<CDlgWriteCD>(app(), nullptr);
    dialog->OnInitDialog(view, view);
    for (int marker : {IDC_WCD_MARK_CLOSE_SESSION, IDC_WCD_MARK_DAO, IDC_WCD_MARK_SAO})
        EXPECT_FALSE(view.isVisible(marker));
    EXPECT_FALSE(view.isVisible(IDC_WCD_CDTEXT));
}

}  // namespace
}  // namespace brislex::testing
