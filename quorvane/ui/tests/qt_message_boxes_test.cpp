// The Qt message boxes, offscreen: a timer answers each box as a user would.
#include "quorvane/ui/qt_message_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/threads/qt_ui_invoker.h"

using namespace quorvane;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

namespace {

// Checks what a message box displays and which result its caller gets. A box blocks its caller in
// a modal loop, so AnswerNextBox has to be armed before each show; its timer fires inside that
// loop, copies the box's contents into a Seen and then answers. The test compares both the Seen
// and the returned result. In the last case the call comes from a worker thread while the main
// thread pumps the invoker.
struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString defaultButton;
};

// Answers the next box by clicking the button with `label` (or pressing
// Escape when `label` is empty) and notes what the box showed.
void AnswerNextBox(const QString& label, Seen* seen) {
    // On the heap because it must outlive this function; it deletes itself once a box has been
    // answered.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, label, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box is up yet: the timer keeps running and looks again at the next tick.
        if (!box) return;
        timer->stop();
        // Deferred, since this lambda is running from the timer's own signal.
        timer->deleteLater();
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        // The ampersand marks the shortcut letter, so "&No" is compared and noted as "No".
        seen->defaultButton =
            box->defaultButton() ? box->defaultButton()->text().remove('&') : QString();
        if (label.isEmpty()) {
            box->reject();
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text().remove('&') == label) {
                b->click();
                return;
            }
        // No button has that label. Closing the box anyway lets show return, so the test fails on
        // the result instead of hanging.
        box->reject();
    });
    timer->start(10);
}

}  // namespace

TEST(QtMessageBoxes, ShowsCaptionTextIconAndReturnsTheClickedButton) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    platform::threads::QtUiInvoker invoker;
    TQtMessageBoxes boxes(&invoker);

    Seen seen;
    AnswerNextBox("No", &seen);
    // The trailing 1 counts buttons from zero, so of Yes and No it makes No the default. The CRLF
    // in the text reaches the box as a plain line feed.
    EXPECT_EQ(
        boxes.show({"Delete it?\r\nReally?", "Quorvane", MsgButtons::YesNo, MsgIcon::Question, 1}),
        MsgResult::No);
    EXPECT_EQ(seen.title, "Quorvane");
    EXPECT_EQ(seen.text, "Delete it?\nReally?");
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.defaultButton, "No");

    AnswerNextBox("", &seen);  // closed without a button
    EXPECT_EQ(boxes.show({"Go on?", "Error", MsgButtons::OkCancel, MsgIcon::Warning}),
              MsgResult::Cancel);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);

    AnswerNextBox("Retry", &seen);
    EXPECT_EQ(boxes.show({"Failed", "Quorvane", MsgButtons::AbortRetryIgnore, MsgIcon::Error}),
              MsgResult::Retry);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);

    // A worker's box is shown on the UI thread, and the worker gets the answer.
    AnswerNextBox("OK", &seen);
    std::atomic<bool> done{false};
    // Starts as a value the worker must not return, so Ok can only come from the box.
    MsgResult fromWorker = MsgResult::Cancel;
    std::thread worker([&] {
        fromWorker =
            boxes.show({"From a worker", "Quorvane", MsgButtons::Ok, MsgIcon::Information});
        done = true;
    });
    // The main thread has to keep pumping here. Joining at once would deadlock, as the worker
    // waits for a box that only this thread can show.
    EXPECT_TRUE(
        invoker.pumpUntil([&] { return done.load(); },
                          platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(30)));
    worker.join();
    EXPECT_EQ(fromWorker, MsgResult::Ok);
    EXPECT_EQ(seen.text, "From a worker");
}
