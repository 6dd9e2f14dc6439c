// Insert Disc polling the virtual recorder with a fake timer (the test
// ticks it): the acceptance of each kind, the tray calls in the drive
// journal, the quiet while disc polling is off, OK with a wrong disc.
#include "brislex/recording/recording_prompts.h"

#include <gtest/gtest.h>

#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/result_dialog.h"
#include "brislex/recording/tests/progress_fixture.h"
#include "brislex/recording/tests/virtual_discs.h"
#include "disclibs/ferrowex/virtual_recorder.h"

namespace brislex::testing {
namespace {

class InsertDiscTest : public ProgressFixture {
  protected:
    void SetUp() override {
        ProgressFixture::SetUp();
        burner = recorderNamed("Keeps");
        ferrow::DriveTestControl::instance().setJournal(true);
    }
    ferrowex::VirtualRecorderBackend* virt() { return ferrowex::VirtualRecorderOf(burner); }
    std::vector<std::string> journalOf(const std::string& operation) {
        std::vector<std::string> out;
        for (const auto& e : ferrow::DriveTestControl::instance().journal(operation))
            if (e.drive == burner->Id()) out.push_back(e.arguments);
        return out;
    }
    // A dialog of `kind` shown over the fake view.
    std::unique_ptr<CDlgInsertDisc> show(uint32_t kind, uint32_t id = 0) {
        view = FakeDialogView();
        auto d = std::make_unique<CDlgInsertDisc>(app(), burner, kind, id);
        d->attach(&view);
        d->onInitDialog(view);
        return d;
    }
    CDriveEx* burner = nullptr;
    FakeDialogView view;
};

TEST_F(InsertDiscTest, KindsAcceptTheirDiscsAndOpenTheTrayOtherwise) {
    enum Disc { BlankR, BlankRw, Open, Complete };
    struct Row {
        uint32_t kind;
        Disc disc;
        bool fits;
    };
    const Row rows[] = {
        {1, BlankR, true},   {1, Open, false},    {1, BlankRw, true},  {2, Open, true},     {2, Complete, false},
        {3, BlankR, true},   {3, BlankRw, false}, {4, BlankRw, true},  {4, Open, false},    {10, Open, false},
        {11, Open, true},    {20, Open, false},   {7, BlankR, false},
    };
    int written = 0;
    for (const Row& row : rows) {
        switch (row.disc) {
            case BlankR: ASSERT_EQ(virt()->InsertBlank(ferrowex::Medium::CdR, 359849), 0u); break;
            case BlankRw: ASSERT_EQ(virt()->InsertBlank(ferrowex::Medium::CdRw, 359849), 0u); break;
            // A blank goes into the folder of the disc in the drive: each
            // written disc gets a folder of its own.
            case Open:
            case Complete: {
                const auto folder = dir_ / ("disc" + std::to_string(++written));
                WriteOneTrackDisc(folder, ferrowex::Medium::CdR, row.disc == Complete);
                ASSERT_EQ(virt()->Insert(folder), 0u);
                break;
            }
        }
        ferrow::DriveTestControl::instance().reset();
        ferrow::DriveTestControl::instance().setJournal(true);
        auto d = show(row.kind);
        EXPECT_EQ(view.timers[kInsertDiscTimer], 1000);
        d->onTimer(kInsertDiscTimer);
        EXPECT_EQ(view.ended == IDOK, row.fits) << row.kind << " " << row.disc;
        const auto trays = journalOf("OpenTray");
        if (row.fits) {
            EXPECT_TRUE(trays.empty());
        } else {
            ASSERT_EQ(trays.size(), 1u) << row.kind;
            EXPECT_EQ(trays[0], row.kind == 1 || row.kind == 10 ? "0" : "1") << row.kind;
        }
        EXPECT_EQ(app().m_discPolling, 1u);
    }
    // Texts by kind.
    EXPECT_EQ(InsertDiscText(10, 2),
              "Disc #2 was recorded successfully.\nPlease insert the next blank CD-R or CD-RW disc into the CD-Recorder.");
    EXPECT_EQ(InsertDiscText(7, 0), LoadString(201));
    auto d = show(20);
    EXPECT_EQ(view.controls[IDC_INSERT_DISC_ICON].icon, IDI_MUSIC_CD);
}

TEST_F(InsertDiscTest, QuietWhilePollingIsOffAndOkWithAWrongDiscStays) {
    WriteOneTrackDisc(dir_ / "open", ferrowex::Medium::CdR, false);
    ASSERT_EQ(virt()->Insert(dir_ / "open"), 0u);
    auto d = show(1);
    EXPECT_EQ(app().m_discPolling, 1u);  // the dialog turned it on
    app().EnableDiscPolling(false);
    ferrow::DriveTestControl::instance().reset();
    ferrow::DriveTestControl::instance().setJournal(true);
    d->onTimer(kInsertDiscTimer);
    EXPECT_TRUE(ferrow::DriveTestControl::instance().journal().empty());
    app().EnableDiscPolling(true);

    d->onOk();
    EXPECT_EQ(journalOf("CloseTray"), std::vector<std::string>{"1"});
    EXPECT_EQ(journalOf("GetDiscStatus").size(), 2u);  // one poll: the status and the look
    EXPECT_FALSE(view.ended.has_value());

    // A blank goes in after the third tick.
    for (int tick = 1; tick <= 5 && !view.ended; ++tick) {
        d->onTimer(kInsertDiscTimer);
        if (tick == 3) {
            ASSERT_EQ(virt()->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
        }
    }
    EXPECT_EQ(view.ended, IDOK);
    EXPECT_EQ(view.timers.count(kInsertDiscTimer), 0u);
    d->onCancel();
}

TEST_F(InsertDiscTest, CancelEnds) {
    ASSERT_EQ(virt()->InsertBlank(ferrowex::Medium::CdR, 359849), 0u);
    auto d = show(21, 1234);
    d->onCancel();
    EXPECT_EQ(view.ended, IDCANCEL);
}

}  // namespace
}  // namespace brislex::testing

namespace brislex::testing {
namespace {

// The Error! box: the status text, View Error Log to the main window while
// the box stays, and the report of a failed recording opening it.
TEST(RecordErrorDialog, ShowsTheStatusAndSendsViewLog) {
    std::vector<uint32_t> sent;
    CDlgRecordError dialog(1012, [&](uint32_t c) { sent.push_back(c); });
    FakeDialogView view;
    dialog.attach(&view);
    dialog.onInitDialog(view);
    EXPECT_EQ(view.text(IDC_RECORD_ERROR_TEXT), GetStatusMessage(1012, 101));
    EXPECT_NE(view.text(IDC_RECORD_ERROR_TEXT).find("underrun"), std::string::npos)
        << view.text(IDC_RECORD_ERROR_TEXT);
    EXPECT_EQ(view.controls[IDC_RECORD_ERROR_ICON].icon, IDI_RECORD_ERROR);
    dialog.onCommand(IDC_VIEW_ERROR_LOG, 0);
    EXPECT_EQ(sent, std::vector<uint32_t>{32845});
    EXPECT_FALSE(view.ended.has_value());
    dialog.onCancel();
    EXPECT_EQ(view.ended, IDCANCEL);
}

class RecordErrorReport : public ProgressFixture {};

TEST_F(RecordErrorReport, AFailedRecordingOpensTheErrorBox) {
    ScriptedDialogHost dialogs;
    std::string text;
    dialogs.expect(IDD_RECORD_ERROR, [&](DialogController&, FakeDialogView& v) { text = v.text(IDC_RECORD_ERROR_TEXT); });
    DialogRecordingReport report(app());
    Ports ports = CurrentPorts();
    ports.dialogs = &dialogs;
    ports.report = &report;
    PortsGuard guard(ports);
    ReportRecordingResult(1014, 101);
    dialogs.verifyAllShown();
    EXPECT_EQ(dialogs.shown, std::vector<int>{IDD_RECORD_ERROR});
    EXPECT_EQ(text, GetStatusMessage(1014, 101));
}

}  // namespace
}  // namespace brislex::testing
