// The main window offscreen over the real controller: the grid in step with
// the message list, enabling, marking by check box, keys, sorting, column
// widths, the status bar and the menus. With QUORVANE_SCREENSHOTS set to a
// folder, the window's looks are saved there as PNG files.
#include "quorvane/ui/classic_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <memory>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/log.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/controller/message_grid.h"
#include "quorvane/ui/qt_main_form_host.h"
#include "quorvane/ui/qt_tray.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

class ClassicFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_DATA_HOME", (tmp_.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp_.path() / "config").c_str(), 1);
        ClearDataFolderCache();
        app_ = std::make_unique<QApplication>(argc_, argv_);
        program_ = std::make_unique<platform::qtui::QtProgramHost>(
            platform::qtui::QtProgramHost::BoxInstaller{}, platform::qtui::QtMessageBoxSettings{});
        SetMessageBoxPort(&boxes);
        TLogEnvironment env;
        env.CommandLine = "quorvane";
        env.InternetState = [] { return TInternetConnectionState{}; };
        InitializeProgramLog(env);
        host_ = std::make_unique<TQtMainFormHost>(*program_);
        tray = std::make_unique<TQtTrayNotice>();
        host_->SetTrayNotice(tray.get());
        TMainFormServices s;
        s.TrayNotice = tray.get();
        s.Host = host_.get();
        s.CurrentUser = platform::registry::Store::open(tmp_.path() / "user.sqlite",
                                                        platform::registry::Store::Mode::ReadWrite);
        fs::create_directories(tmp_.path() / "program");
        s.ProgramFolder = tmp_.path() / "program";
        s.Invoker = &program_->invoker();
        form = std::make_unique<TMainForm>(s);
        tray->Bind(*form, [this] { host_->RestoreApplication(); });
        window = host_->MainWindow();
        ASSERT_NE(window, nullptr);
        window->resize(800, 400);
        Settle();
    }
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
    void Settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // A message of account `key` in the controller's list and the window's.
    std::shared_ptr<THeuristicEmail> Add(const std::string& subject, int size = 1000,
                                         const std::string& date = "",
                                         const std::string& priority = "",
                                         const std::string& key = "home") {
        TMailSessionPOP3AccountInfo account;
        account.AccountKey = key;
        auto m = std::make_shared<THeuristicEmail>();
        std::vector<std::string> lines = {"From: Ann <ann@example.test>", "To: me@home.test",
                                          "Subject: " + subject};
        if (!date.empty()) lines.push_back("Date: " + date);
        if (!priority.empty()) lines.push_back("X-Priority-Text: x");
        lines.push_back("");
        const int number = ++serial_;
        m->SetUIDL("u" + std::to_string(number));
        m->SetMessage(account, number, size, lines);
        m->Priority = priority;
        m->AccountName = key + " mail";
        m->SetStateFlags(msOnServer);
        form->MessageList().Add(m);
        window->MessageList().Add(m);
        Settle();
        return m;
    }
    // Every column kind, in the order of the kinds.
    void ShowEveryColumn() {
        TColumnList columns;
        for (const char* name : {"Delete", "Bounce", "Blacklist", "Friends list", "Status", "To",
                                 "From", "Subject", "Size", "Sent", "Priority", "Attachments",
                                 "Account", "Report"})
            columns.AddColumn(MakeColumnDetails(name, 60));
        window->SetColumnOrder(columns);
        Settle();
    }
    int ColumnOf(uint8_t kind) {
        for (int c = 0; c < window->ColumnOrder().Count(); ++c)
            if (window->ColumnOrder().GetColumn(c).Kind == kind) return c;
        return -1;
    }
    std::vector<std::string> RowKeys() {
        std::vector<std::string> keys;
        for (const auto& m : window->Model().Rows()) keys.push_back(m->ID);
        return keys;
    }
    QRect CellRect(int row, int column) {
        return window->Grid()->visualRect(window->Model().index(row, column));
    }
    void Screenshot(const char* name) {
        if (const char* dir = ::getenv("QUORVANE_SCREENSHOTS")) {
            window->show();
            Settle();
            window->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
        }
    }

    platform::testing::TempDir tmp_{"classic-form"};
    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<platform::qtui::QtProgramHost> program_;
    std::unique_ptr<TQtMainFormHost> host_;
    std::unique_ptr<TQtTrayNotice> tray;
    platform::ports::RecordingMessageBoxes boxes;
    std::unique_ptr<TMainForm> form;
    TQuorvaneClassicForm* window = nullptr;
    int serial_ = 0;
};

TEST_F(ClassicFormTest, AnEmptyListDisablesTheMessageCommandsAndTheFirstMessageIsSelected) {
    Screenshot("empty");
    EXPECT_EQ(window->windowTitle(), "Quorvane Standard version 2.0");
    EXPECT_EQ(window->minimumSize(), QSize(380, 200));
    EXPECT_EQ(window->Model().rowCount(), 0);
    EXPECT_GT(window->Model().columnCount(), 5);
    EXPECT_FALSE(form->ProcessMailAction.Enabled());
    EXPECT_FALSE(form->MarkForDeleteAction.Enabled());
    EXPECT_FALSE(window->Action("ClearMessagesAction")->isEnabled());
    EXPECT_FALSE(window->RBLPanel()->isVisible());
    // Hidden messages keep Process Mail enabled.
    window->HiddenCount = 1;
    window->RefreshAllRows();
    EXPECT_TRUE(form->ProcessMailAction.Enabled());
    EXPECT_FALSE(form->MarkForDeleteAction.Enabled());
    window->HiddenCount = 0;

    auto first = Add("Hello");
    ASSERT_EQ(window->Model().rowCount(), 1);
    EXPECT_EQ(window->SelectedRows(), std::vector<int>{0});
    EXPECT_EQ(window->Grid()->currentIndex().row(), 0);
    EXPECT_EQ(window->GetCurrentEmail(), first);
    EXPECT_TRUE(form->MarkForDeleteAction.Enabled());
    EXPECT_TRUE(window->Action("ClearMessagesAction")->isEnabled());
}

TEST_F(ClassicFormTest, InsertsLandWhereAFullSortPutsThem) {
    struct Case {
        uint8_t kind;
        bool ascending;
    };
    const Case cases[] = {{column::Sent, true},     {column::Sent, false},
                          {column::Priority, true}, {column::Priority, false},
                          {column::Size, true},     {column::Size, false}};
    const char* dates[] = {"Fri, 09 Jan 2004 01:05:00", "", "Sat, 10 Jan 2004 00:00:00",
                           "Mon, 01 Mar 2004 13:00:00", "Sat, 10 Jan 2004 00:00:00"};
    const char* priorities[] = {"High", "lowest", "", "HIGHEST", "low"};
    const int sizes[] = {5000, 100, 2000000, 5000, 70000};
    ShowEveryColumn();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.ascending ? " ascending" : " descending"));
        form->MessageList().Clear();
        window->MessageList().Clear();
        window->RefreshAllRows();
        const int col = ColumnOf(c.kind);
        ASSERT_GE(col, 0);
        window->ColumnOrder().SetSortColumn(col);
        window->ColumnOrder().SetSortAscending(c.ascending);
        Settle();
        for (int i = 0; i < 5; ++i) Add("m" + std::to_string(i), sizes[i], dates[i], priorities[i]);
        ASSERT_EQ(window->Model().rowCount(), 5);
        const auto inserted = RowKeys();
        window->RefreshAllRows();
        EXPECT_EQ(inserted, RowKeys());
    }
}

TEST_F(ClassicFormTest, SelectionFollowsInsertsRemovalsAndRefreshesByKey) {
    auto a = Add("a");
    auto b = Add("b");
    auto c = Add("c");
    window->SelectSingleRow(2);
    const std::string key = window->Model().Rows()[2]->ID;
    window->RefreshAllRows();
    EXPECT_EQ(window->Model().Rows()[window->Grid()->currentIndex().row()]->ID, key);
    // Removing the row above the selected one shifts the selection up.
    const auto above = window->Model().Rows()[0];
    form->MessageList().Remove(above.get());
    window->MessageList().Remove(above.get());
    Settle();
    ASSERT_EQ(window->Model().rowCount(), 2);
    ASSERT_EQ(window->SelectedRows().size(), 1u);
    EXPECT_EQ(window->Model().Rows()[window->SelectedRows()[0]]->ID, key);
}

TEST_F(ClassicFormTest, CheckBoxClicksMarkOneVerboselyOrEverySelectedRow) {
    std::vector<std::tuple<std::string, bool>> marked;
    window->OnUserMarkedEmail = [&](TAbstractQuorvaneUIForm*, THeuristicEmail& m,
                                    TMessageAction action, bool state, bool verbose, void*) {
        marked.emplace_back(m.Subject, verbose);
        if (state) m.SetUserMark(action);
    };
    for (const char* s : {"one", "two", "three", "four"}) Add(s);
    const int del = ColumnOf(column::Delete);
    ASSERT_GE(del, 0);
    QTest::mouseClick(window->Grid()->viewport(), Qt::LeftButton, {}, CellRect(1, del).center());
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_TRUE(std::get<1>(marked[0]));
    EXPECT_EQ(window->Model().data(window->Model().index(1, del), Qt::CheckStateRole), Qt::Checked);

    marked.clear();
    QItemSelection both;
    both.select(window->Model().index(0, 0), window->Model().index(0, 0));
    both.select(window->Model().index(2, 0), window->Model().index(2, 0));
    window->Grid()->selectionModel()->select(
        both, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(window->Grid()->viewport(), Qt::LeftButton, {}, CellRect(2, del).center());
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_FALSE(std::get<1>(marked[0]));
    EXPECT_FALSE(std::get<1>(marked[1]));
    EXPECT_EQ(window->SelectedRows(), (std::vector<int>{0, 2}));
    Screenshot("marked");
}

TEST_F(ClassicFormTest, KeysRunTheirCommandsOnlyWithoutCtrlOrAlt) {
    Add("keys");
    std::vector<std::string> ran;
    for (TControllerAction* a : form->Actions()) {
        a->OnExecute = [&ran, a] { ran.push_back(a->Name()); };
        a->SetEnabled(true);
    }
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;  // "" for nothing
    };
    const Case cases[] = {
        {Qt::Key_Return, {}, "PreviewMessageAction"},
        {Qt::Key_Space, {}, "PreviewMessageAction"},
        {Qt::Key_Delete, {}, "MarkForDeleteAction"},
        {Qt::Key_D, {}, "MarkForDeleteAction"},
        {Qt::Key_B, {}, "MarkForBounceAction"},
        {Qt::Key_C, {}, "ClearMessagesAction"},
        {Qt::Key_Plus, Qt::KeypadModifier, "AddToWhitelistAction"},
        {Qt::Key_Equal, {}, "AddToWhitelistAction"},
        {Qt::Key_Minus, Qt::KeypadModifier, "AddToBlacklistAction"},
        {Qt::Key_Minus, {}, "AddToBlacklistAction"},
        {Qt::Key_D, Qt::ControlModifier, ""},
        {Qt::Key_B, Qt::AltModifier, ""},
    };
    window->show();
    window->Grid()->setFocus();
    for (const Case& c : cases) {
        ran.clear();
        QTest::keyClick(window->Grid(), c.key, c.modifiers);
        SCOPED_TRACE(c.expected);
        if (*c.expected) {
            EXPECT_EQ(ran, std::vector<std::string>{c.expected});
        } else {
            EXPECT_TRUE(ran.empty());
        }
    }
    // Ctrl+E reaches the digest, not its options.
    ran.clear();
    QTest::keySequence(window, QKeySequence("Ctrl+E"));
    EXPECT_EQ(ran, std::vector<std::string>{"ShowErrorDigestAction"});
}

TEST_F(ClassicFormTest, HeaderClicksAndColumnDragsAreStored) {
    Add("x");
    const int subject = ColumnOf(column::Subject);
    window->HeaderClicked(subject);
    EXPECT_EQ(form->Prefs().GetPrefInteger("sort column", -1), subject);
    EXPECT_TRUE(form->Prefs().GetPrefBoolean("sort ascending", false));
    window->HeaderClicked(subject);
    EXPECT_FALSE(form->Prefs().GetPrefBoolean("sort ascending", true));

    window->show();
    Settle();
    QTableView* grid = window->Grid();
    const int n = window->ColumnOrder().Count();
    grid->setColumnWidth(1, grid->columnWidth(1) + 2000);
    window->EndColumnResize(1);
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += grid->columnWidth(i);
    EXPECT_EQ(sum, grid->viewport()->width());
    EXPECT_EQ(grid->columnWidth(2), 5);
    EXPECT_NE(form->Prefs().GetPrefString("column widths", ""), "");
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(n - 1), QHeaderView::Fixed);
}

TEST_F(ClassicFormTest, ProgressAndStatusTextsAndMenus) {
    window->SetProgressDescription("Checking mail\r\n2 of 5 downloaded");
    EXPECT_EQ(window->StatusPanel(0)->text(), "Checking mail");
    EXPECT_EQ(window->StatusPanel(2)->text(), "2 of 5 downloaded");
    window->SetProgressDescription("Idle");
    EXPECT_EQ(window->StatusPanel(0)->text(), "Idle");
    EXPECT_EQ(window->StatusPanel(2)->text(), "");
    window->SetProgressPercent(42.5f);
    EXPECT_EQ(window->ProgressFill()->value(), 425);

    const auto names = [](QMenu* menu) {
        std::vector<std::string> out;
        for (QAction* a : menu->actions())
            out.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
        return out;
    };
    const QList<QAction*> top = window->menuBar()->actions();
    ASSERT_GE(top.size(), 4);
    EXPECT_EQ(top[0]->text(), "&File");
    EXPECT_EQ(names(top[0]->menu()), (std::vector<std::string>{"ProcessMailAction",
                                                               "LanchEmailClientAction", "-",
                                                               "ExitAction"}));
    EXPECT_EQ(names(top[2]->menu())[0], "CheckForNewMessages");
    EXPECT_EQ(names(top[3]->menu()), (std::vector<std::string>{"ProgramHelpAction", "TellAFriend",
                                                               "-", "AboutAction"}));
    EXPECT_EQ(window->GridPopupMenu()->actions().size(), 10);
    EXPECT_EQ(window->GridAltPopupMenu()->actions().size(), 7);
    // The tray menu, with Restore as its default entry.
    EXPECT_EQ(names(&tray->TrayMenu()),
              (std::vector<std::string>{"RestoreAction", "-", "OptionsMinimizedAction",
                                        "CheckDefaultAccountsAction", "-", "ExitAction"}));
    EXPECT_EQ(tray->TrayMenu().actions()[3]->text(), "Check mail");
    ASSERT_NE(tray->TrayMenu().defaultAction(), nullptr);
    EXPECT_EQ(tray->TrayMenu().defaultAction()->objectName(), "RestoreAction");
    EXPECT_EQ(tray->MinimizedTrayIcon().Hint(), "Quorvane");
    EXPECT_EQ(tray->NewMailTrayBarIcon().Tip(), "New mail in Quorvane");
    // Without debug mode the debug command is hidden once start-up is done.
    form->AfterStartup();
    EXPECT_FALSE(window->Action("DebugAction")->isVisible());
}

TEST_F(ClassicFormTest, EveryMarkShowsInItsColumnAndKnownSpamHasNoReportBox) {
    ShowEveryColumn();
    const TMessageAction actions[] = {maDelete, maBounce, maBlacklist, maFriendsList, maReport};
    for (TMessageAction a : actions) Add("marked " + std::to_string(a))->SetUserMark(a);
    auto spam = Add("known spam");
    spam->SetKivoResult(true);
    Add("Gr\xFC\xDF" "e aus M\xC3\xBCnchen");
    window->RefreshMarks();
    const int report = ColumnOf(column::Report);
    const auto& rows = window->Model().Rows();
    const int spamRow = static_cast<int>(std::find(rows.begin(), rows.end(), spam) - rows.begin());
    EXPECT_FALSE(window->Model().data(window->Model().index(spamRow, report), Qt::CheckStateRole)
                     .isValid());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->Subject.rfind("marked ", 0) != 0) continue;
        const auto action = static_cast<TMessageAction>(rows[i]->Subject.back() - '0');
        // Bouncing and the blacklist need an account that can send and a
        // sender the lists accept: the judging decides those.
        if (action == maBounce || action == maBlacklist) continue;
        int col = ColumnOf(action == maReport ? column::Report : static_cast<uint8_t>(action));
        EXPECT_EQ(window->Model().data(window->Model().index(static_cast<int>(i), col),
                                       Qt::CheckStateRole),
                  Qt::Checked)
            << rows[i]->Subject;
    }
    window->resize(1000, 400);
    Screenshot("every_mark");
}

TEST_F(ClassicFormTest, OffscreenMinimisingLeavesTheWindowOutOfTheTray) {
    window->show();
    Settle();
    window->showMinimized();
    Settle();
    // No notification area offscreen: minimised, never hidden.
    EXPECT_FALSE(window->InTray());
    EXPECT_FALSE(tray->WindowInTray());
    EXPECT_TRUE(window->isVisible());
    host_->RestoreApplication();
    Settle();
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(ClassicFormTest, HeaderTextsShowAsUtf8OrWindows1252) {
    EXPECT_EQ(ShownText("Gr\xC3\xBC\xC3\x9F" "e"), QString::fromUtf8("Grüße"));
    EXPECT_EQ(ShownText("Gr\xFC\xDF" "e"), QString::fromUtf8("Grüße"));
    EXPECT_EQ(ShownText("\x80 5"), QString::fromUtf8("€ 5"));
}

TEST_F(ClassicFormTest, ANarrowWindowKeepsItsColumnsInside) {
    for (const char* s : {"A rather long subject line that will not fit", "short"}) Add(s);
    window->resize(380, 200);
    window->show();
    Settle();
    QTableView* grid = window->Grid();
    int sum = 0;
    for (int i = 0; i < window->ColumnOrder().Count(); ++i) sum += grid->columnWidth(i);
    EXPECT_LE(sum, grid->viewport()->width());
    Screenshot("narrow");
}

}  // namespace
