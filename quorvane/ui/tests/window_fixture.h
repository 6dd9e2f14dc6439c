/*
 * Builds the program's main window over its real controller for each test and takes both down
 * again. SetUp prepares the environment and the Qt application first, then the message box port
 * and the log, then host, tray and controller, since each later step uses the earlier ones.
 * TearDown releases them in roughly the opposite order, with the controller let go of the window
 * before the window is destroyed. Tests add messages through Add, which feeds the controller's
 * list and the window's list alike. They then read the result back through the window's model,
 * column order and grid.
 */
#pragma once
// The main window offscreen over the real controller, its Qt host and tray:
// helpers that add judged messages, show every column kind and save
// screenshots (with QUORVANE_SCREENSHOTS set to a folder, as PNG files).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QPixmap>
#include <QSize>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/log.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/classic_form.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/controller/message_grid.h"
#include "quorvane/ui/qt_main_form_host.h"
#include "quorvane/ui/qt_tray.h"

namespace quorvane::window_testing {

// Tests derive from this and use the protected members directly. A derived class that overrides
// SetUp or TearDown must still call these versions.
class WindowFixture : public ::testing::Test {
  protected:
    // The environment variables come before QApplication because Qt picks its platform plugin
    // while the application object is constructed.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_DATA_HOME", (tmp_.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
        // No sound reaches a device: the desktop's sounds fail as without one.
        ::setenv("CANBERRA_DRIVER", "no-such-output", 1);
        // Called after both XDG variables point into tmp_, so that no folder found for an earlier
        // test is used for this one.
        ClearDataFolderCache();
        app_ = std::make_unique<QApplication>(argc_, argv_);
        program_ = std::make_unique<platform::qtui::QtProgramHost>(
            platform::qtui::QtProgramHost::BoxInstaller{}, platform::qtui::QtMessageBoxSettings{});
        // The recorder is registered by address, so TearDown has to clear the port while boxes
        // still exists.
        SetMessageBoxPort(&boxes);
        TLogEnvironment env;
        env.CommandLine = "quorvane";
        env.InternetState = [] { return TInternetConnectionState{}; };
        InitializeProgramLog(env);
        host_ = std::make_unique<TQtMainFormHost>(*program_);
        tray = std::make_unique<TQtTrayNotice>();
        // The host and the controller's services get the same tray object, before it is bound to
        // the controller.
        host_->SetTrayNotice(tray.get());
        TMainFormServices s;
        s.TrayNotice = tray.get();
        s.Host = host_.get();
        s.CurrentUser = platform::registry::Store::open(tmp_.path() / "user.sqlite",
                                                        platform::registry::Store::Mode::ReadWrite);
        std::filesystem::create_directories(tmp_.path() / "program");
        s.ProgramFolder = tmp_.path() / "program";
        s.Invoker = &program_->invoker();
        // Runs after the standard services are filled in, so a derived fixture can replace any of
        // them as well as add its own.
        AddServices(s);
        form = std::make_unique<TMainForm>(s);
        // Binding has to wait until the controller exists. The callback captures this and uses
        // host_, so the tray is released in TearDown before the fixture goes away.
        tray->Bind(*form, [this] { host_->RestoreApplication(); });
        window = host_->MainWindow();
        // A null window ends SetUp here and the test body is skipped, but GoogleTest still runs
        // TearDown.
        ASSERT_NE(window, nullptr);
        startSize = window->size();
        // A fixed size makes cell positions and column layout comparable between tests; the size
        // before it is kept in startSize.
        window->resize(800, 400);
        Settle();
    }
    // The controller drops its window pointer first, so nothing it does while being destroyed can
    // reach a deleted widget. QApplication goes after all the Qt objects, as widgets may not
    // outlive it. The last calls reset process-wide settings that would otherwise leak into the
    // next test.
    void TearDown() override {
        form->SetWindow(nullptr);
        host_->DestroyVisibleWindow();
        form.reset();
        host_.reset();
        tray.reset();
        program_->shutdown();
        program_.reset();
        app_.reset();
        SetMailSessionEnvironment({});
        FinalizeProgramLog();
        SetMessageBoxPort(nullptr);
        ResetHeuristicOptions();
    }
    // A fixture's further ports, before the controller is made.
    virtual void AddServices(TMainFormServices&) {}
    // Handling one event can post another, such as a layout or repaint request, so three passes
    // let short chains of follow-up events finish.
    void Settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // A message of account `key` in the controller's list and the window's
    // (without a From header when `from` is empty).
    std::shared_ptr<THeuristicEmail> Add(const std::string& subject, int size = 1000,
                                         const std::string& date = "",
                                         const std::string& priority = "",
                                         const std::string& key = "home",
                                         const std::string& from = "Ann <ann@example.test>") {
        TMailSessionPOP3AccountInfo account;
        account.AccountKey = key;
        auto m = std::make_shared<THeuristicEmail>();
        std::vector<std::string> lines = {"To: me@home.test", "Subject: " + subject};
        if (!from.empty()) lines.push_back("From: " + from);
        // Without a date the message has no Date header at all, which lets a test cover that case
        // too.
        if (!date.empty()) lines.push_back("Date: " + date);
        // The header's text is a fixed marker; the priority itself is assigned directly to the
        // message below.
        if (!priority.empty()) lines.push_back("X-Priority-Text: x");
        // The empty line ends the header block, as in any mail message.
        lines.push_back("");
        // Numbers run 1, 2, 3 within a test, so the first message has UIDL "u1" and number 1, and
        // no two messages share either.
        const int number = ++serial_;
        m->SetUIDL("u" + std::to_string(number));
        m->SetMessage(account, number, size, lines);
        m->Priority = priority;
        m->AccountName = key + " mail";
        m->SetStateFlags(msOnServer);
        // Both lists get the same shared object, so a change a test makes to the returned message
        // is seen on both sides.
        form->MessageList().Add(m);
        window->MessageList().Add(m);
        Settle();
        return m;
    }
    // Every column kind, in the order of the kinds.
    void ShowEveryColumn() {
        TColumnList columns;
        for (const char* name :
             {"Delete", "Bounce", "Blacklist", "Friends list", "Status", "To", "From", "Subject",
              "Size", "Sent", "Priority", "Attachments", "Account", "Report"})
            columns.AddColumn(MakeColumnDetails(name, 60));
        window->SetColumnOrder(columns);
        Settle();
    }
    // Gives the position in the window's current column order, not the kind's own number, and -1
    // when that kind is not shown.
    int ColumnOf(uint8_t kind) {
        for (int c = 0; c < window->ColumnOrder().Count(); ++c)
            if (window->ColumnOrder().GetColumn(c).Kind == kind) return c;
        return -1;
    }
    // The IDs follow the model's row order, so a test can check sorting and filtering by comparing
    // them with an expected list.
    std::vector<std::string> RowKeys() {
        std::vector<std::string> keys;
        for (const auto& m : window->Model().Rows()) keys.push_back(m->ID);
        return keys;
    }
    // The rectangle is in the coordinates of the grid's viewport, which is where simulated mouse
    // events have to be sent.
    QRect CellRect(int row, int column) {
        return window->Grid()->visualRect(window->Model().index(row, column));
    }
    // The window, or a part of it enlarged `zoom` times.
    void Screenshot(const char* name, QWidget* part = nullptr, int zoom = 1) {
        // Without the variable this does nothing, so ordinary test runs write no pictures.
        if (const char* dir = ::getenv("QUORVANE_SCREENSHOTS")) {
            // Showing the window and settling first lets the layout reach its final state before
            // the picture is taken.
            window->show();
            Settle();
            QPixmap picture = (part ? part : window)->grab();
            // Qt's default scaling does not smooth, so single pixels stay sharp when enlarged.
            if (zoom > 1) picture = picture.scaled(picture.size() * zoom);
            picture.save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
        }
    }

    // Declared first and therefore destroyed last, after every member that may still hold files in
    // the folder.
    platform::testing::TempDir tmp_{"quorvane-window"};
    // QApplication keeps a reference to argc and uses argv throughout its life, so these are
    // members and not locals of SetUp.
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<platform::qtui::QtProgramHost> program_;
    std::unique_ptr<TQtMainFormHost> host_;
    std::unique_ptr<TQtTrayNotice> tray;
    platform::ports::RecordingMessageBoxes boxes;
    std::unique_ptr<TMainForm> form;
    // Not owned here: the host creates and destroys it, and the pointer is stale once TearDown has
    // run DestroyVisibleWindow.
    TQuorvaneClassicForm* window = nullptr;
    QSize startSize;  // the window's own size before the fixture set 800 x 400
    int serial_ = 0;
};

}  // namespace quorvane::window_testing
