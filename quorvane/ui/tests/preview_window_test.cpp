// The preview opened from the main window by the real preview command:
// Space on a judged message opens it over the window with the message's
// header fields; Esc closes it and lifts "previewing".
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "quorvane/core/prefs.h"
#include "quorvane/ui/highlighted_memo.h"
#include "quorvane/ui/preview_form.h"
#include "quorvane/ui/tests/window_fixture.h"

using namespace quorvane;
using namespace quorvane::window_testing;

namespace {

class PreviewWindowTest : public WindowFixture {
  protected:
    // Puts the real preview behind the form's Preview service, so the key press below goes through
    // the program's own command and opens a TPreviewForm.
    void AddServices(TMainFormServices& s) override {
        RegisterPOP3SessionClass();
        s.Preview = &preview;
    }
    TQtPreviewWindow preview;
};

}  // namespace

TEST_F(PreviewWindowTest, SpaceOpensThePreviewAndEscClosesIt) {
    // The folder name must match the AccountFolder given to the message below, which ties "home"
    // to this account.
    TPrefs& account = *form->Prefs().ForceFolder("account\\home");
    account.SetOrAddPref("popserver", "127.0.0.1");
    account.SetOrAddPref("name", "home mail");
    auto message = Add("Quarterly figures");
    message->AccountFolder = "home";
    message->SetStateFlags(msComplete | msOnServer);  // nothing to fetch
    window->show();
    // Space goes to the grid and acts on the selected row, so focus and selection come first.
    window->Grid()->setFocus();
    window->Grid()->selectRow(0);
    Settle();

    std::string subject, from;
    bool previewing = false;
    int polls = 0;
    // Polls for the dialog and queues itself again every 10 ms, giving up after 500 looks, roughly
    // five seconds. It then leaves the texts empty, so the checks at the end fail.
    std::function<void()> whenOpen = [&] {
        auto* dialog = dynamic_cast<TPreviewForm*>(QApplication::activeModalWidget());
        if (!dialog && ++polls < 500) {
            QTimer::singleShot(10, whenOpen);
            return;
        }
        if (!dialog) return;
        Settle();
        subject = dialog->SubjectEdit->text().toStdString();
        from = dialog->FromEdit->text().toStdString();
        // Sampled while the preview is open; the same action has to be enabled again afterwards.
        previewing = !form->CheckDefaultAccountsAction.Enabled();
        QTest::keyClick(static_cast<QWidget*>(dialog->BodyMemo), Qt::Key_Escape);
    };
    // Must be queued before the key press, which does not return until the preview is closed.
    QTimer::singleShot(10, whenOpen);
    QTest::keyClick(window->Grid(), Qt::Key_Space);
    EXPECT_EQ(subject, "Quarterly figures");
    EXPECT_EQ(from, "Ann <ann@example.test>");
    EXPECT_TRUE(previewing);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(form->CheckDefaultAccountsAction.Enabled());
    EXPECT_TRUE(message->StateFlags & msSeen);
}
