// The Qt message boxes, offscreen: a queued closure finds the modal box and
// answers it as a user would.
#include "platform/qtui/qt_message_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "platform/threads/qt_ui_invoker.h"

using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgOwner;
using platform::ports::MsgResult;
using platform::qtui::QtMessageBoxes;
using platform::qtui::QtMessageBoxSettings;

namespace {

// What a box showed.
struct SeenBox {
    QString title, text, defaultButton;
    // Starts at Qt's own default, so a box that never set its format would not pass for plain
    // text.
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    bool onUiThread = false;
};

// Once the next modal box is up, notes what it shows in `seen` and runs
// `answer` on it; until then the closure queues itself again.
void AnswerNextBox(std::function<void(QMessageBox&)> answer, SeenBox* seen = nullptr) {
    // Has to be queued before show is called, since show blocks; the box's own event loop then
    // fires the timer. With qApp as context, the closure cannot run after the application is gone.
    QTimer::singleShot(1, qApp, [answer = std::move(answer), seen] {
        // Null when no modal widget is up and also when the modal widget is not a message box;
        // both lead to another try 1 ms later.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            AnswerNextBox(answer, seen);
            return;
        }
        // Noted before the answer runs, because the answer normally ends the box.
        if (seen) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->format = box->textFormat();
            seen->icon = box->icon();
            seen->parent = box->parentWidget();
            // A box may have no default button, which is noted as an empty string. The "&" marks a
            // button's shortcut letter and is removed so that labels compare as read.
            seen->defaultButton =
                box->defaultButton() ? box->defaultButton()->text().remove('&') : QString();
            seen->onUiThread = QThread::currentThread() == qApp->thread();
        }
        answer(*box);
    });
}

std::function<void(QMessageBox&)> Press(Qt::Key key) {
    return [key](QMessageBox& box) {
        // The key goes to the widget with the focus, as real typing would, so Enter acts on the
        // preselected button; without a focus widget the box itself gets it.
        QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
        QTest::keyClick(target, key);
    };
}

// Finds the button by its visible label, with the shortcut mark removed: "&Retry" matches "Retry".
std::function<void(QMessageBox&)> Click(const QString& label) {
    return [label](QMessageBox& box) {
        for (QAbstractButton* b : box.buttons())
            if (b->text().remove('&') == label) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << label.toStdString();
        // Without a matching button the box would stay open and show would never return, so the
        // test fails and the box is closed.
        box.reject();
    };
}

class QtMessageBoxesTest : public ::testing::Test {
  protected:
    // The variable is set before the QApplication is made, which reads it to pick its platform
    // plugin. The final 0 leaves a platform already chosen in the environment as it is.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "platform_qtui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        invoker_ = std::make_unique<platform::threads::QtUiInvoker>();
    }
    void TearDown() override {
        // Reverse of the order in SetUp: the invoker goes while the application still exists.
        invoker_.reset();
        app_.reset();
    }

    std::unique_ptr<QApplication> app_;
    std::unique_ptr<platform::threads::QtUiInvoker> invoker_;
};

// Leaves the caption and owner at the request's own defaults, so the caption comes from the
// program's settings.
MessageBoxRequest Request(MsgButtons buttons, int defaultButton = 0) {
    MessageBoxRequest r;
    r.text = "Frage?";
    r.buttons = buttons;
    r.icon = MsgIcon::Question;
    r.defaultButton = defaultButton;
    return r;
}

}  // namespace

TEST_F(QtMessageBoxesTest, EnterTakesThePreselectedButtonAndEscapeCancelsElseTakesTheLast) {
    QtMessageBoxes boxes(*invoker_, {.caption = "Prog"});
    // `defaultButton` counts from 0 in the order of the set: YesNo with 1 preselects No, so Enter
    // answers No. Escape gives Cancel where the set has one, otherwise the last button: No for
    // YesNo, Ignore for AbortRetryIgnore, and Ok for a lone Ok.
    struct Case {
        MsgButtons buttons;
        int defaultButton;
        Qt::Key key;
        MsgResult answer;
    } cases[] = {
        {MsgButtons::YesNo, 1, Qt::Key_Enter, MsgResult::No},
        {MsgButtons::YesNo, 0, Qt::Key_Enter, MsgResult::Yes},
        {MsgButtons::YesNo, 0, Qt::Key_Escape, MsgResult::No},
        {MsgButtons::YesNoCancel, 1, Qt::Key_Enter, MsgResult::No},
        {MsgButtons::YesNoCancel, 0, Qt::Key_Escape, MsgResult::Cancel},
        {MsgButtons::OkCancel, 0, Qt::Key_Enter, MsgResult::Ok},
        {MsgButtons::OkCancel, 1, Qt::Key_Enter, MsgResult::Cancel},
        {MsgButtons::OkCancel, 0, Qt::Key_Escape, MsgResult::Cancel},
        {MsgButtons::RetryCancel, 0, Qt::Key_Enter, MsgResult::Retry},
        {MsgButtons::RetryCancel, 0, Qt::Key_Escape, MsgResult::Cancel},
        {MsgButtons::AbortRetryIgnore, 1, Qt::Key_Enter, MsgResult::Retry},
        {MsgButtons::AbortRetryIgnore, 0, Qt::Key_Escape, MsgResult::Ignore},
        {MsgButtons::Ok, 0, Qt::Key_Enter, MsgResult::Ok},
        {MsgButtons::Ok, 0, Qt::Key_Escape, MsgResult::Ok},
    };
    for (const auto& c : cases) {
        // Queued ahead of the show call, which does not return until the key has been pressed.
        AnswerNextBox(Press(c.key));
        EXPECT_EQ(boxes.show(Request(c.buttons, c.defaultButton)), c.answer)
            << "buttons " << static_cast<int>(c.buttons) << ", preselected " << c.defaultButton
            << ", key " << c.key;
    }
}

TEST_F(QtMessageBoxesTest, ShowsTheCaptionIconAndTextAsPlainTextWithEveryLineBreak) {
    // `title` is what the window should show: the request's caption when it has one, otherwise the
    // program's. "a\r\nb", "a\rb" and "a\nb" must all show as "a\nb", and markup must come through
    // letter for letter.
    struct Case {
        std::string programCaption, caption, text;
        MsgIcon icon;
        QString title, shown;
        QMessageBox::Icon shownIcon;
    } cases[] = {
        {"Prog", "", "Fertig", MsgIcon::Information, "Prog", "Fertig", QMessageBox::Information},
        {"Prog", "Achtung", "a\r\nb", MsgIcon::Warning, "Achtung", "a\nb", QMessageBox::Warning},
        {"Prog", "", "a\rb", MsgIcon::Error, "Prog", "a\nb", QMessageBox::Critical},
        {"Prog", "", "a\nb", MsgIcon::Question, "Prog", "a\nb", QMessageBox::Question},
        {"", "", "<b>x</b> <a href=\"http://example.invalid\">hier</a>", MsgIcon::None, "",
         "<b>x</b> <a href=\"http://example.invalid\">hier</a>", QMessageBox::NoIcon},
        // Written LF then CR: an empty line between the two parts.
        {"Prog", "", "eins\n\rzwei", MsgIcon::None, "Prog", "eins\n\nzwei", QMessageBox::NoIcon},
        {"Prog", "<i>Grüße</i>", "Grüße", MsgIcon::None, "<i>Grüße</i>", "Grüße",
         QMessageBox::NoIcon},
    };
    for (const auto& c : cases) {
        // New boxes for each case, because the program's caption is fixed when they are made.
        QtMessageBoxes boxes(*invoker_, {.caption = c.programCaption});
        MessageBoxRequest r;
        r.text = c.text;
        r.caption = c.caption;
        r.icon = c.icon;
        SeenBox seen;
        AnswerNextBox(Press(Qt::Key_Enter), &seen);
        // The request keeps its default buttons, and Enter on them answers Ok.
        EXPECT_EQ(boxes.show(r), MsgResult::Ok);
        EXPECT_EQ(seen.title, c.title) << c.text;
        EXPECT_EQ(seen.text, c.shown) << c.text;
        // The format needs its own check: text() returns the string as it was set, tags included,
        // whichever way the box draws it.
        EXPECT_EQ(seen.format, Qt::PlainText) << c.text;
        EXPECT_EQ(seen.icon, c.shownIcon) << c.text;
    }
}

// A long caption over a short text: the box is wide enough for the caption
// in a bold title face with the frame's icon and buttons beside it.
TEST_F(QtMessageBoxesTest, TheBoxIsWideEnoughForItsCaptionInTheTitleBar) {
    // Both captions stand over the same short text "Frage?", so only the caption can push the
    // longer case to its greater width.
    for (const std::string caption : {"Brislex - Untitled", "Brislex - a layout with a rather long name.bxl"}) {
        QtMessageBoxes boxes(*invoker_, {.caption = caption});
        int width = 0;
        AnswerNextBox([&width](QMessageBox& box) {
            // The width is read while the box is up; the box is gone once show returns. What
            // accept() makes show answer does not matter here, so it is discarded.
            width = box.width();
            box.accept();
        });
        (void)boxes.show(Request(MsgButtons::Ok));
        QFont bold = QApplication::font();
        bold.setBold(true);
        // The bound is the caption's width in the bold application font plus 100 pixels.
        EXPECT_GE(width, QFontMetrics(bold).horizontalAdvance(QString::fromStdString(caption)) + 100) << caption;
    }
}

TEST_F(QtMessageBoxesTest, TheMainWindowOwnsTheBoxesThatAskForItOrEveryBoxWhenTheProgramSaysSo) {
    // The window owns the box when it exists and either the request asks for it or `everyBox` is
    // set. So {true, None, true} is owned, while {true, None, false} has no owner because the
    // function returns null.
    struct Case {
        bool everyBox;
        MsgOwner asked;
        bool windowExists;
        bool ownedByWindow;
    } cases[] = {
        {false, MsgOwner::MainWindow, true, true},  {false, MsgOwner::MainWindow, false, false},
        {false, MsgOwner::None, true, false},       {true, MsgOwner::None, true, true},
        {true, MsgOwner::MainWindow, true, true},   {true, MsgOwner::None, false, false},
    };
    for (const auto& c : cases) {
        auto window = std::make_unique<QWidget>();
        // Keeps the address for the comparison after `window` may have been reset. Both cases
        // without a window expect no owner, so the stale address is never used there.
        QWidget* const mainWindow = window.get();
        if (!c.windowExists) window.reset();
        // The function captures `window` by reference and is asked at each show, so it reports the
        // window as it is then.
        QtMessageBoxes boxes(*invoker_, {.caption = "Prog",
                                         .mainWindow = [&] { return window.get(); },
                                         .mainWindowOwnsEveryBox = c.everyBox});
        MessageBoxRequest r;
        r.text = "Wem gehört die Box?";
        r.owner = c.asked;
        SeenBox seen;
        AnswerNextBox(Press(Qt::Key_Enter), &seen);
        EXPECT_EQ(boxes.show(r), MsgResult::Ok);
        EXPECT_EQ(seen.parent, c.ownedByWindow ? mainWindow : nullptr)
            << "every box " << c.everyBox << ", asked " << static_cast<int>(c.asked)
            << ", window " << c.windowExists;
    }

    // A program without a main window: a request for it gets no owner.
    QtMessageBoxes noWindow(*invoker_, {.caption = "Prog"});
    MessageBoxRequest r;
    r.owner = MsgOwner::MainWindow;
    SeenBox seen;
    // Set to a non-null address that is never dereferenced, so the null found afterwards proves
    // that the closure really recorded a box without a parent.
    seen.parent = reinterpret_cast<QWidget*>(&r);
    AnswerNextBox(Press(Qt::Key_Enter), &seen);
    EXPECT_EQ(noWindow.show(r), MsgResult::Ok);
    EXPECT_EQ(seen.parent, nullptr);
}

TEST_F(QtMessageBoxesTest, AWorkersBoxShowsOnTheUiThreadUntilTheInvokerShutsDown) {
    QtMessageBoxes boxes(*invoker_, {.caption = "Prog"});
    SeenBox seen;
    // Queued from the user-interface thread before the worker starts, and fired once events are
    // pumped below.
    AnswerNextBox(Click("Retry"), &seen);
    std::atomic<bool> done{false};
    // Starts as an answer that a Retry and Cancel box would not give here. It needs no atomic,
    // because it is read only after the worker has been joined.
    MsgResult fromWorker = MsgResult::Ok;
    std::thread worker([&] {
        fromWorker = boxes.show({"Vom Arbeiter", "", MsgButtons::RetryCancel, MsgIcon::Error});
        done = true;
    });
    // The worker waits in show until this thread runs its box, so joining without pumping first
    // would block both. The 60 seconds bound the wait on a slow machine.
    EXPECT_TRUE(invoker_->pumpUntil([&] { return done.load(); },
                                    platform::threads::UiInvoker::Clock::now() +
                                        std::chrono::seconds(60)));
    worker.join();
    EXPECT_EQ(fromWorker, MsgResult::Retry);
    EXPECT_EQ(seen.text, "Vom Arbeiter");
    EXPECT_TRUE(seen.onUiThread);

    // Shut down: the worker gets the closed answer without the UI thread
    // running anything (it pumps no events while it waits for the worker).
    invoker_->shutdown();
    std::thread late([&] {
        fromWorker = boxes.show({"Zu spät", "", MsgButtons::YesNoCancel, MsgIcon::Question});
    });
    // Joined without pumping: this returns only because a worker no longer needs the
    // user-interface thread after shutdown.
    late.join();
    // Cancel is the closed answer of YesNoCancel, and it differs from the Retry left over from the
    // first worker, so a show that stored nothing would be noticed.
    EXPECT_EQ(fromWorker, MsgResult::Cancel);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(QtMessageBoxesTest, ClosingTheOpenBoxesAnswersThemAsClosedWithoutAButton) {
    QtMessageBoxes boxes(*invoker_, {.caption = "Prog"});
    // A closed box answers as Escape does: Cancel where the set has it, otherwise the last button.
    struct Case {
        MsgButtons buttons;
        MsgResult answer;
    } cases[] = {
        {MsgButtons::Ok, MsgResult::Ok},
        {MsgButtons::YesNo, MsgResult::No},
        {MsgButtons::OkCancel, MsgResult::Cancel},
        {MsgButtons::AbortRetryIgnore, MsgResult::Ignore},
    };
    for (const auto& c : cases) {
        // The closure runs inside the box's own event loop, so closeOpenBoxes is called while show
        // is still on the stack.
        AnswerNextBox([&](QMessageBox&) { boxes.closeOpenBoxes(); });
        EXPECT_EQ(boxes.show(Request(c.buttons)), c.answer) << static_cast<int>(c.buttons);
    }

    // A box shown over another: both close.
    MsgResult inner = MsgResult::Ok;
    // The first closure runs in the loop of "unten", queues a second closure and then blocks in
    // the show of "oben". The second finds "oben" as the active modal box and closes both from
    // there. Control unwinds from the inside out: `inner` is set first, and only then does the
    // outer show return.
    AnswerNextBox([&](QMessageBox&) {
        AnswerNextBox([&](QMessageBox& top) {
            EXPECT_EQ(top.text(), "oben");
            boxes.closeOpenBoxes();
        });
        inner = boxes.show({"oben", "", MsgButtons::YesNo});
    });
    EXPECT_EQ(boxes.show({"unten", "", MsgButtons::OkCancel}), MsgResult::Cancel);
    // No is the closed answer of YesNo; the starting value Ok would remain if the inner show had
    // never returned.
    EXPECT_EQ(inner, MsgResult::No);
    // Closed boxes are forgotten: closing again touches nothing.
    boxes.closeOpenBoxes();
}
