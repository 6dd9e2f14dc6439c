#pragma once
// The message boxes of a Qt program: the one implementation of
// platform::ports::MessageBoxPort that every program installs.
//
// A program gives three things when it makes its boxes (QtMessageBoxSettings):
// the caption for a request that carries none, the function that finds its
// main window, and whether that window owns every box or only the boxes
// that ask for it. Every box shows its caption and text as plain text (never
// as markup: mail subjects, server replies and file names reach them), and
// CR LF, a lone CR and a lone LF each show as one line break.
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "platform/ports/ports.h"

class QMessageBox;
class QWidget;

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads

namespace platform::qtui {

// The UTF-8 text as a box shows it: CR LF, a lone CR and a lone LF each
// become one line break.
QString PlainTextOf(const std::string& utf8);

// What a program's boxes take from the program.
struct QtMessageBoxSettings {
    // The caption of a request that carries none (empty: no caption).
    std::string caption{};
    // The program's main window, or null while there is none. Empty: the
    // program has no main window to give.
    std::function<QWidget*()> mainWindow{};
    // The main window owns every box, not only those whose request asks
    // for it (MsgOwner::MainWindow).
    bool mainWindowOwnsEveryBox = false;
};

class QtMessageBoxes : public platform::ports::MessageBoxPort {
  public:
    // Made on the user-interface thread, that of `invoker`.
    QtMessageBoxes(platform::threads::UiInvoker& invoker, QtMessageBoxSettings settings);

    // Shows the box modally on the user-interface thread and returns the
    // button taken. From another thread the box is shown through the
    // invoker and the worker waits for the answer; once the invoker is shut
    // down, a worker gets ClosedAnswer at once and nothing is shown.
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest& request) override;

    // User-interface thread: closes every box this port shows now; each
    // answers as closed without a button (ClosedAnswer).
    void closeOpenBoxes();

  private:
    platform::ports::MsgResult showHere(const platform::ports::MessageBoxRequest& request);
    QWidget* ownerOf(const platform::ports::MessageBoxRequest& request) const;

    platform::threads::UiInvoker& invoker_;
    QtMessageBoxSettings settings_;
    std::vector<QPointer<QMessageBox>> open_;
};

}  // namespace platform::qtui
