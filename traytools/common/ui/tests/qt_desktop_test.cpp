// The tray programs' message boxes (the shared ones, as the tray programs
// set them up), input box and clipboard, offscreen: a timer answers each box
// as a user would.
#include "traytools/common/ui/qt_desktop.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/qtui/qt_message_boxes.h"
#include "platform/threads/ui_invoker.h"
#include "traytools/common/app.h"
#include "traytools/common/ui/tests/qt_test_app.h"
#include "traytools/common/ui/tray_app.h"

using namespace traytools;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

namespace {

// The test framework builds the members before SetUp creates the QApplication and destroys them
// after TearDown has ended it, so none of them may make or keep a widget outside that span.
class QtBoxes : public traytools::testing::QtWindowTest {
  protected:
    void SetUp() override {
        QtWindowTest::SetUp();
        SetAppIdentity("Tarnwick", {2, 0, 5});
    }
    QtDesktop desktop_{nullptr};
    platform::threads::TestUiInvoker invoker_;
    QWidget* main_ = nullptr;
    // The lambda captures the fixture and not the pointer's value, so a test can set main_ after
    // boxes_ was built and the next box still gets that owner.
    platform::qtui::QtMessageBoxes boxes_{invoker_,
                                          TrayBoxSettings("Tarnwick", [this] { return main_; })};
};

// The starting values differ from what the tests expect (AutoText against PlainText, NoIcon
// against a real icon), so a box that was not inspected makes the checks fail.
struct SeenBox {
    QString title, text, defaultButton;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
};

// The returned function keeps a reference to `seen`, which therefore has to live until the box has
// been answered.
std::function<void(QWidget*)> note(SeenBox& seen) {
    return [&seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A failed ASSERT leaves just this lambda. The key is still pressed afterwards, so the
        // test goes on with `seen` unchanged.
        ASSERT_TRUE(box);
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.icon = box->icon();
        seen.parent = box->parentWidget();
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text().remove('&') : "";
    };
}

}  // namespace

TEST_F(QtBoxes, EnterTakesThePreselectedButtonAndEscapeCancels) {
    // Buttons count from 0, so default 1 of YesNo is No. Escape gives Cancel where there is such a
    // button, and Ok where Ok is the sole one.
    struct Case {
        MsgButtons buttons;
        int defaultButton;
        int key;
        MsgResult answer;
    } cases[] = {
        {MsgButtons::YesNo, 1, Qt::Key_Enter, MsgResult::No},
        {MsgButtons::YesNo, 0, Qt::Key_Enter, MsgResult::Yes},
        {MsgButtons::OkCancel, 0, Qt::Key_Enter, MsgResult::Ok},
        {MsgButtons::OkCancel, 0, Qt::Key_Escape, MsgResult::Cancel},
        {MsgButtons::Ok, 0, Qt::Key_Escape, MsgResult::Ok},
    };
    for (const auto& c : cases) {
        platform::ports::MessageBoxRequest r;
        r.text = "Frage?";
        r.buttons = c.buttons;
        r.icon = MsgIcon::Question;
        r.defaultButton = c.defaultButton;
        // Has to come before show, which does not return until the box is closed; the timer set up
        // here runs inside the box's own event loop.
        answerNextModal(c.key);
        EXPECT_EQ(boxes_.show(r), c.answer)
            << static_cast<int>(c.buttons) << " default " << c.defaultButton << " key " << c.key;
    }
}

TEST_F(QtBoxes, BoxesShowPlainTextWithIconCaptionAndOwner) {
    QWidget main;
    main_ = &main;
    struct Case {
        MsgIcon icon;
        QMessageBox::Icon shown;
        std::string caption;
        QString title;
    } cases[] = {
        {MsgIcon::Information, QMessageBox::Information, "", "Tarnwick"},
        {MsgIcon::Warning, QMessageBox::Warning, "Achtung", "Achtung"},
        {MsgIcon::Error, QMessageBox::Critical, "", "Tarnwick"},
        {MsgIcon::Question, QMessageBox::Question, "", "Tarnwick"},
    };
    for (const auto& c : cases) {
        platform::ports::MessageBoxRequest r;
        // The text has to arrive with its tags readable, so that a link in it stays mere text. The
        // one change expected is that the CR LF pair becomes a single LF.
        r.text = "<b>x</b> <a href=\"http://evil.example\">hier</a>\r\nZeile 2";
        r.caption = c.caption;
        r.icon = c.icon;
        SeenBox seen;
        answerNextModal(Qt::Key_Enter, note(seen));
        // The request names no buttons, so this also checks that Ok is what a request gets by
        // default.
        EXPECT_EQ(boxes_.show(r), MsgResult::Ok);
        EXPECT_EQ(seen.icon, c.shown);
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_EQ(seen.text, "<b>x</b> <a href=\"http://evil.example\">hier</a>\nZeile 2");
        EXPECT_EQ(seen.parent, &main);
    }
}

TEST_F(QtBoxes, InputBoxGivesTheTextOrEmptyOnCancel) {
    answerNextModal(Qt::Key_Escape);
    // Cancelling drops the suggested text instead of returning it, so a caller has to be ready for
    // an empty result.
    EXPECT_EQ(desktop_.inputBox("Name?", "Titel", "vorgabe"), "");

    QString title;
    Qt::TextFormat format = Qt::AutoText;
    answerNextModal(Qt::Key_Enter, [&](QWidget* w) {
        title = w->windowTitle();
        // The prompt is found by its literal text. If no label carries it, `format` stays AutoText
        // and the last check fails.
        for (QLabel* label : w->findChildren<QLabel*>())
            if (label->text() == "<i>Ihr Name?</i>") format = label->textFormat();
    });
    // Enter without typing returns the suggestion, and the umlauts show that the text survives the
    // way into Qt and back.
    EXPECT_EQ(desktop_.inputBox("<i>Ihr Name?</i>", "Anmeldung", "Grüße"), "Grüße");
    EXPECT_EQ(title, "Anmeldung");
    EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(QtBoxes, InstalledPortsCarryTheSharedModulesBoxesAndClipboard) {
    desktop_.install();
    // Message boxes have a port of their own, set and cleared apart from the desktop's input box
    // and clipboard.
    SetMessageBoxPort(&boxes_);
    SeenBox seen;
    answerNextModal(Qt::Key_Enter, note(seen));
    ShowInformation("Hinweis");
    EXPECT_EQ(seen.text, "Hinweis");
    EXPECT_EQ(seen.icon, QMessageBox::Information);

    answerNextModal(Qt::Key_Escape);
    EXPECT_EQ(InputBox("Frage", "Titel", "x"), "");

    ClipboardSetText("kopiert");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kopiert");
    ClipboardClear();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
    // The ports are global and point at members of this fixture, so they are taken out before
    // those members are destroyed.
    QtDesktop::uninstall();
    SetMessageBoxPort(nullptr);
}
