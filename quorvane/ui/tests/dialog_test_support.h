#pragma once
// What the tests of Quorvane's small dialogs share: an application
// offscreen, the program log, recorded message boxes and temporary XDG
// folders; a way to act inside a modal dialog's loop; and screenshots into
// $QUORVANE_SCREENSHOTS when it names a folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "quorvane/core/log.h"

namespace quorvane_dialog_tests {

// Runs `fn` with the modal dialog once one is up (and its own posted steps
// have run); gives up after a bounded number of polls. A dialog that `fn`
// opens in turn is served by a WhenModalDialog called before it opens.
inline void WhenModalDialog(std::function<void(QWidget* dialog)> fn, int polls = 500) {
    QTimer::singleShot(10, [fn = std::move(fn), polls]() mutable {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog && dialog->isVisible()) {
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            fn(dialog);
        } else if (polls > 0) {
            WhenModalDialog(std::move(fn), polls - 1);
        }
    });
}

class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("XDG_DATA_HOME", (tmp.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (tmp.path() / "system").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (tmp.path() / "xdg").c_str(), 1);
        quorvane::ClearDataFolderCache();
        app = std::make_unique<QApplication>(argc_, argv_);
        quorvane::SetMessageBoxPort(&boxes);
        quorvane::TLogEnvironment env;
        env.CommandLine = "quorvane";
        env.InternetState = [] { return quorvane::TInternetConnectionState{}; };
        quorvane::InitializeProgramLog(env);
    }
    void TearDown() override {
        quorvane::FinalizeProgramLog();
        quorvane::SetMessageBoxPort(nullptr);
        quorvane::ExtendedLogging = false;
        quorvane::DebugMode = false;
        app.reset();
        ::unsetenv("XDG_DATA_DIRS");
        ::unsetenv("XDG_CONFIG_DIRS");
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    static void WhenModal(std::function<void(QWidget* dialog)> fn, int polls = 500) {
        WhenModalDialog(std::move(fn), polls);
    }
    static void Screenshot(QWidget& widget, const std::string& name) {
        if (const char* dir = ::getenv("QUORVANE_SCREENSHOTS"))
            widget.grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes.shown()) texts.push_back(b.text);
        return texts;
    }

    platform::testing::TempDir tmp{"quorvane-dialogs"};
    platform::ports::RecordingMessageBoxes boxes;
    std::unique_ptr<QApplication> app;

  private:
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
};

}  // namespace quorvane_dialog_tests
