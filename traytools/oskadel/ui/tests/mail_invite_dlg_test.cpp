// The invitation dialog on real widgets, offscreen, with the settings in
// temporary XDG folders.
#include "traytools/oskadel/ui/mail_invite_dlg.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/testing/testing.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/common/text.h"
#include "traytools/common/ui/tests/qt_test_app.h"

using namespace traytools::oskadel;
using traytools::GetAppSetting;

namespace {

// Runs the invitation dialog on a real parent widget and compares what it shows, what reaches the
// model and what lands in the settings store. SetUp fills the model with four fields and opens the
// dialog from it, so each test starts with known data and an empty store. The edits stay in the
// widgets until OK moves them to the model and the store. Message boxes and opened pages go to the
// scripted desktop instead of the screen.
class MailInviteDlgTest : public traytools::testing::QtWindowTest {
  protected:
    void SetUp() override {
        QtWindowTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_ / "machine.sqlite").c_str(), 1);
        traytools::SetAppIdentity("Oskadel", {1, 2, 0});
        owner_ = std::make_unique<QWidget>();
        owner_->setWindowTitle("Oskadel");
        model_.invitation.fields = {"ich@ambrel.example", "pw", "a@x.example",
                                    "Zeile 1\r\nIP %IP%"};
        dialog_ = new MailInviteDlg(model_, owner_.get());
        dialog_->load();
        dialog_->show();
    }
    void TearDown() override {
        // The dialog was built with owner_ as its parent, so this deletes it too and dialog_
        // dangles from here on.
        owner_.reset();
        QtWindowTest::TearDown();
    }

    platform::testing::TempDir dir_{"oskadel-invite"};
    traytools::testing::ScriptedDesktop desktop_;
    OskadelModel model_;
    std::unique_ptr<QWidget> owner_;
    MailInviteDlg* dialog_ = nullptr;
};

TEST_F(MailInviteDlgTest, ShowsTheDataWithItsCaptionAndLimits) {
    EXPECT_EQ(dialog_->windowTitle(), "Oskadel - Einladungseinstellungen");
    EXPECT_EQ(dialog_->field(0)->text(), "ich@ambrel.example");
    EXPECT_EQ(dialog_->field(1)->echoMode(), QLineEdit::Password);
    // The model holds \r\n between the lines, while the edit control hands back a plain \n.
    EXPECT_EQ(dialog_->message()->toPlainText(), "Zeile 1\nIP %IP%");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dialog_->field(i)->maxLength(), 100) << i;
    dialog_->message()->clear();
    // The box is emptied first, so exactly 310 typed characters meet the limit and the last 10 are
    // dropped.
    QTest::keyClicks(dialog_->message(), QString(310, QChar('x')));
    EXPECT_EQ(dialog_->message()->toPlainText().size(), 300);

    QTest::mouseClick(dialog_->infoButton(), Qt::LeftButton);
    EXPECT_EQ(desktop_.opened, std::vector<std::string>{AddressServiceInfoPage});
}

TEST_F(MailInviteDlgTest, OkStoresTheInvitationDataAndNothingElse) {
    dialog_->field(2)->setText("b@y.example c@y.example");
    dialog_->message()->setPlainText("Neu: %IP%\nGruß");
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(model_.invitation.fields[2], "b@y.example c@y.example");
    // ScrambleText with false turns the stored value back into readable text. Each of the four
    // fields is followed by a tab, the last one included, and the \n of the message is stored as
    // \r\n.
    EXPECT_EQ(traytools::ScrambleText(GetAppSetting("InviteData", ""), false),
              "ich@ambrel.example\tpw\tb@y.example c@y.example\tNeu: %IP%\r\nGruß\t");
    for (const char* key : {"FTP", "Speed", "Invite", "AccessType", "UpdateType", "Passiv"})
        EXPECT_EQ(GetAppSetting(key, "none"), "none") << key;
}

TEST_F(MailInviteDlgTest, TheCloseBoxDropsTheEdits) {
    dialog_->field(0)->setText("anders@ambrel.example");
    dialog_->close();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(model_.invitation.fields[0], "ich@ambrel.example");
    EXPECT_EQ(GetAppSetting("InviteData", "none"), "none");
    // Loading again refills the same dialog from the untouched model, which is what a user sees on
    // reopening it after a cancel.
    dialog_->load();
    EXPECT_EQ(dialog_->field(0)->text(), "ich@ambrel.example");
}

}  // namespace

TEST_F(MailInviteDlgTest, CharactersTheStoreCannotHoldAreRefused) {
    const std::string refused =
        "Diese Zeichen können nicht gespeichert werden: ł\r\n\r\nBitte verwenden Sie andere "
        "Zeichen.";
    // Each refused character is listed once, in the order of the text: "łącze" yields ł and ą,
    // while c, z and e pass.
    const std::string refusedBoth =
        "Diese Zeichen können nicht gespeichert werden: ł ą\r\n\r\nBitte verwenden Sie andere "
        "Zeichen.";
    // Typed into a field: refused as typed.
    desktop_.boxes.expect(platform::ports::MsgIcon::Information, refused);
    dialog_->field(2)->insert(QString::fromUtf8("ł"));
    // Events run before the field is read, so that work queued by the insertion is done as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog_->field(2)->text(), "a@x.example");
    // In the message: OK keeps the dialog open and stores nothing.
    desktop_.boxes.expect(platform::ports::MsgIcon::Information, refusedBoth);
    dialog_->message()->setPlainText(QString::fromUtf8("Neue IP: %IP% (łącze)"));
    QTest::mouseClick(dialog_->okButton(), Qt::LeftButton);
    desktop_.boxes.verifyAllShown();
    EXPECT_TRUE(dialog_->isVisible());
    EXPECT_EQ(GetAppSetting("InviteData", "none"), "none");
}
