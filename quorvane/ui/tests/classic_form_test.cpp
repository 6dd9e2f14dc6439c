// The main window offscreen over the real controller: the grid in step with
// the message list, enabling, marking by check box, keys, sorting, column
// widths, the status bar, the menus and the tray. With QUORVANE_SCREENSHOTS
// set to a folder, the window's looks are saved there as PNG files.
#include "quorvane/ui/classic_form.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <chrono>
#include <memory>
#include <numeric>

#include "quorvane/ui/controller/message_grid.h"
#include "quorvane/ui/qt_tray.h"
#include "quorvane/ui/tests/window_fixture.h"

using namespace quorvane;

namespace {

// Drives the real main window without a display and checks what a user would see and what gets
// stored. Messages go in through Add and are read back from the grid's rows and selection; other
// results come from the preferences, the program log and the recorded message boxes. The steps of
// a test share one window, form and tray, so later ones build on the state the earlier ones left.
// Cell positions and column widths depend on pending layout events, which is why show and Settle
// come before mouse clicks aimed at them.
class ClassicFormTest : public window_testing::WindowFixture {};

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
    // HiddenCount is set directly, so the refresh makes the window judge its commands anew: zero
    // rows and one hidden message give Process Mail something to do, while marking still has no
    // row to act on.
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
    // The dates hold an empty one (1) and two equal ones (2 and 4), the sizes repeat 5000 at 0 and
    // 3, and the priorities mix letter cases with a blank. Ties and blanks are where placing one
    // row at a time could differ from sorting the whole list.
    const char* dates[] = {"Fri, 09 Jan 2004 01:05:00", "", "Sat, 10 Jan 2004 00:00:00",
                           "Mon, 01 Mar 2004 13:00:00", "Sat, 10 Jan 2004 00:00:00"};
    const char* priorities[] = {"High", "lowest", "", "HIGHEST", "low"};
    const int sizes[] = {5000, 100, 2000000, 5000, 70000};
    ShowEveryColumn();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + (c.ascending ? " ascending" : " descending"));
        // The form and the window keep separate lists, so both are emptied before the refresh
        // drops the rows. Messages left from the previous case would break the count of 5 below.
        form->MessageList().Clear();
        window->MessageList().Clear();
        window->RefreshAllRows();
        const int col = ColumnOf(c.kind);
        ASSERT_GE(col, 0);
        // The order is set while the grid is empty, so the five messages are placed one by one
        // under it and not sorted together afterwards.
        window->ColumnOrder().SetSortColumn(col);
        window->ColumnOrder().SetSortAscending(c.ascending);
        Settle();
        for (int i = 0; i < 5; ++i) Add("m" + std::to_string(i), sizes[i], dates[i], priorities[i]);
        ASSERT_EQ(window->Model().rowCount(), 5);
        // The keys are taken before the refresh, which puts the rows in order from scratch. Equal
        // sequences mean the inserts had already found the final places, ties included.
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
    // `above` is a copy of the row's pointer, so it can still name the message for the second list
    // after the first has let it go.
    form->MessageList().Remove(above.get());
    window->MessageList().Remove(above.get());
    Settle();
    ASSERT_EQ(window->Model().rowCount(), 2);
    ASSERT_EQ(window->SelectedRows().size(), 1u);
    EXPECT_EQ(window->Model().Rows()[window->SelectedRows()[0]]->ID, key);
}

TEST_F(ClassicFormTest, CheckBoxClicksMarkOneVerboselyOrEverySelectedRow) {
    std::vector<std::tuple<std::string, bool>> marked;
    // This handler takes the place of the usual marking, so the test sees the bare calls a click
    // produces. It applies the mark itself, without which the cell in row 1 would not read as
    // checked.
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
    // A plain click normally reduces a selection to the row under it. On a check box inside the
    // selection it has to mark both rows and leave {0, 2} selected. Verbose is true for a single
    // row and false for a group.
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
    // The handlers are replaced by recorders and the actions switched on, so a key is judged by
    // the action it reaches and not by whether the list lets that action run. `a` is captured by
    // value because it changes with the next turn of the loop.
    for (TControllerAction* a : form->Actions()) {
        a->OnExecute = [&ran, a] { ran.push_back(a->Name()); };
        a->SetEnabled(true);
    }
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;  // "" for nothing
    };
    // Keypad keys carry a modifier of their own, which must not count as Ctrl or Alt: plus and
    // minus from the keypad still run their commands. Plain D marks for deletion, while Ctrl+D
    // does nothing.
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
        // Emptied per case, so the comparison with a one-entry list also catches a key that runs
        // its command twice.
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
    // Qt runs neither of two actions that share a shortcut in the same window, so a clash on
    // Ctrl+E would leave the record empty.
    QTest::keySequence(window, QKeySequence("Ctrl+E"));
    EXPECT_EQ(ran, std::vector<std::string>{"ShowErrorDigestAction"});
}

TEST_F(ClassicFormTest, TheWindowOpensWideEnoughForEveryDefaultColumnsHeader) {
    window->resize(startSize);
    window->show();
    Settle();
    QTableView* grid = window->Grid();
    QHeaderView* header = grid->horizontalHeader();
    const QFontMetrics metrics(header->font());
    // The header margin applies on both sides of the text, hence twice: a margin of 4 asks for a
    // column 8 pixels wider than its name.
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    ASSERT_EQ(window->ColumnOrder().Count(), 9);
    for (int i = 0; i < window->ColumnOrder().Count(); ++i) {
        const QString name = QString::fromStdString(window->ColumnOrder().GetColumn(i).Name);
        EXPECT_GE(grid->columnWidth(i), metrics.horizontalAdvance(name) + margins)
            << name.toStdString();
    }
    Screenshot("start");
}

TEST_F(ClassicFormTest, HeaderClicksAndColumnDragsAreStored) {
    Add("x");
    const int subject = ColumnOf(column::Subject);
    // The first click on a column sorts ascending, the second on the same one turns the order
    // round. The defaults given to the lookups (-1, false, then true) differ from what is
    // expected, so a preference that was never stored fails the test.
    window->HeaderClicked(subject);
    EXPECT_EQ(form->Prefs().GetPrefInteger("sort column", -1), subject);
    EXPECT_TRUE(form->Prefs().GetPrefBoolean("sort ascending", false));
    window->HeaderClicked(subject);
    EXPECT_FALSE(form->Prefs().GetPrefBoolean("sort ascending", true));

    window->show();
    Settle();
    QTableView* grid = window->Grid();
    const int n = window->ColumnOrder().Count();
    // Setting the width in code and calling EndColumnResize replays the end of a drag. The 2000
    // extra pixels exceed what the neighbour can give, so column 2 stops at 5 and the widths are
    // cut back until their sum equals the viewport's.
    grid->setColumnWidth(1, grid->columnWidth(1) + 2000);
    window->EndColumnResize(1);
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += grid->columnWidth(i);
    EXPECT_EQ(sum, grid->viewport()->width());
    EXPECT_EQ(grid->columnWidth(2), 5);
    EXPECT_NE(form->Prefs().GetPrefString("column widths", ""), "");
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(n - 1), QHeaderView::Fixed);
}

TEST_F(ClassicFormTest, AColumnDragWithTheMouseFillsTheWidthAndIsStored) {
    Add("x");
    window->show();
    Settle();
    QTableView* grid = window->Grid();
    QHeaderView* header = grid->horizontalHeader();
    const int n = window->ColumnOrder().Count();
    const auto widths = [&] {
        std::vector<int> w;
        for (int i = 0; i < n; ++i) w.push_back(grid->columnWidth(i));
        return w;
    };
    // Drags the right border of `column` by `dx` pixels.
    const auto drag = [&](int column, int dx) {
        const int y = header->height() / 2;
        // The border is caught on the last pixel inside the column: one that starts at 100 and is
        // 80 wide is gripped at 179.
        const QPoint border(
            header->sectionViewportPosition(column) + header->sectionSize(column) - 1, y);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, border);
        // The pointer moves in two steps, +15 and +30 for a drag of 30, and is released where it
        // last stood, so the release adds no further movement.
        QTest::mouseMove(header->viewport(), border + QPoint(dx / 2, 0));
        QTest::mouseMove(header->viewport(), border + QPoint(dx, 0));
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, border + QPoint(dx, 0));
        Settle();
    };
    const std::vector<int> before = widths();
    drag(1, 30);
    const std::vector<int> after = widths();
    EXPECT_EQ(after[1], before[1] + 30);
    EXPECT_EQ(after[2], before[2] - 30);
    EXPECT_EQ(std::accumulate(after.begin(), after.end(), 0), grid->viewport()->width());
    std::string stored;
    // Rebuilds the stored text from the real widths as quoted numbers joined by commas: 120 and 80
    // give "120","80". The comma is added once the text is no longer empty.
    for (int w : after) stored += (stored.empty() ? "\"" : ",\"") + std::to_string(w) + "\"";
    EXPECT_EQ(form->Prefs().GetPrefString("column widths", ""), stored);
    // Far to the right: the neighbour stops at 5 and the columns still fill
    // the width.
    drag(1, 2000);
    const std::vector<int> far = widths();
    EXPECT_EQ(far[2], 5);
    EXPECT_EQ(std::accumulate(far.begin(), far.end(), 0), grid->viewport()->width());
    // The last column's border does not move.
    drag(n - 1, -40);
    EXPECT_EQ(widths(), far);
}

TEST_F(ClassicFormTest, ANewColumnOrderRefillsTheRowsAndKeepsTheSelection) {
    Add("first");
    auto second = Add("second");
    const auto& rows = window->Model().Rows();
    window->SelectSingleRow(
        static_cast<int>(std::find(rows.begin(), rows.end(), second) - rows.begin()));
    TColumnList columns;
    // These three columns replace the default set, so positions looked up before lose their
    // meaning. The sort column is a position too and has to be given for the new list, here 0 for
    // Subject.
    for (const char* name : {"Subject", "Size", "Delete"})
        columns.AddColumn(MakeColumnDetails(name, 80));
    columns.SetSortColumn(0);
    columns.SetSortAscending(false);
    window->SetColumnOrder(columns);
    Settle();
    ASSERT_EQ(window->Model().columnCount(), 3);
    ASSERT_EQ(window->Model().rowCount(), 2);
    EXPECT_EQ(window->Model().headerData(0, Qt::Horizontal, Qt::DisplayRole), "Subject");
    // Sorted by the new sort column, descending.
    EXPECT_EQ(window->Model().data(window->Model().index(0, 0), Qt::DisplayRole), "second");
    EXPECT_EQ(window->Model().data(window->Model().index(1, 0), Qt::DisplayRole), "first");
    EXPECT_EQ(window->Model().data(window->Model().index(1, 1), Qt::DisplayRole), "1KB ");
    EXPECT_EQ(window->GetCurrentEmail(), second);
}

TEST_F(ClassicFormTest, TheHeaderGivesTheGridItsColumnsHintAndDataRowsClearIt) {
    Add("x");
    window->show();
    Settle();
    QHeaderView* header = window->Grid()->horizontalHeader();
    const int subject = ColumnOf(column::Subject);
    // A mere move sets the hint as the grid's tool tip text, so the test reads that property and
    // waits for no tip to pop up. The point is in the coordinates of the header's own viewport.
    QTest::mouseMove(header->viewport(),
                     QPoint(header->sectionViewportPosition(subject) + 5, header->height() / 2));
    EXPECT_EQ(window->Grid()->toolTip(), "Subject of the email");
    QTest::mouseMove(window->Grid()->viewport(), CellRect(0, subject).center());
    EXPECT_EQ(window->Grid()->toolTip(), "");
}

TEST_F(ClassicFormTest, ACutCellShowsItsWholeTextAsAHint) {
    const std::string subject(200, 'w');
    Add(subject);
    window->show();
    Settle();
    QWidget* viewport = window->Grid()->viewport();
    const auto hintAt = [&](int column) {
        const QPoint at = CellRect(0, column).center();
        // The tool tip event is made by hand and sent straight to the viewport, which spares the
        // hover delay. It carries the point twice, local for finding the cell and global for
        // placing the tip.
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // The short cell is asked first, while no tip is up, since a tip still showing from another
    // cell would be read as this one's.
    EXPECT_EQ(hintAt(ColumnOf(column::Account)), "");
    EXPECT_EQ(hintAt(ColumnOf(column::Subject)), subject);
}

TEST_F(ClassicFormTest, ABlacklistMarkWithoutASenderIsRefusedAndTheNextClickWorks) {
    auto nobody = Add("no sender", 1000, "", "", "home", "");
    Add("with sender");
    window->show();
    Settle();
    const auto& rows = window->Model().Rows();
    const int row = static_cast<int>(std::find(rows.begin(), rows.end(), nobody) - rows.begin());
    const int blacklist = ColumnOf(column::Blacklist);
    const int del = ColumnOf(column::Delete);
    QTest::mouseClick(window->Grid()->viewport(), Qt::LeftButton, {},
                      CellRect(row, blacklist).center());
    const auto shown = boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("does not contain a valid From: address"), std::string::npos);
    EXPECT_FALSE(nobody->UpdateSuggestedActions() & ActionBit(maBlacklist));
    // The message box came up in the middle of the first click. A second click in the same row has
    // to mark at once, which shows that the grid is not still waiting for the first to end. The
    // box count stays at 1.
    QTest::mouseClick(window->Grid()->viewport(), Qt::LeftButton, {}, CellRect(row, del).center());
    EXPECT_EQ(window->Model().data(window->Model().index(row, del), Qt::CheckStateRole),
              Qt::Checked);
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(ClassicFormTest, StopNewMailNotifyBringsBackTheFirstFrameAndASilentSoundIsLoggedOnce) {
    TTrayIcon& icon = tray->MinimizedTrayIcon();
    ASSERT_TRUE(icon.AddToTray());
    // Compares pixels with the picture drawn for the name, so it tests what the tray icon carries
    // and not just the name it was given. Without an icon it answers false, and the wait below
    // goes on.
    const auto shows = [&](const char* picture) {
        QSystemTrayIcon* shown = tray->Backend().Icon(1);
        return shown &&
               shown->icon().pixmap(32).toImage() == TrayPicture(picture).pixmap(32).toImage();
    };
    EXPECT_TRUE(shows(""));
    tray->StartNewMailAnimation(20);
    EXPECT_TRUE(shows(kNewMailFrames[0]));
    // The condition runs Qt's events itself, so Qt timers get their turn while the invoker is
    // pumped. The 30 seconds are a ceiling; the wait ends as soon as the second frame is seen.
    EXPECT_TRUE(program_->invoker().pumpUntil(
        [&] {
            QApplication::processEvents();
            return shows(kNewMailFrames[1]);
        },
        platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(30)));
    form->StopNewMailNotify();
    EXPECT_EQ(icon.Icon(), kNewMailFrames[0]);
    EXPECT_TRUE(shows(kNewMailFrames[0]));

    // Without a sound output: one line for the run, no box.
    const auto noted = [] {
        int n = 0;
        for (const std::string& line : ProgramLog.Lines())
            if (line.find("The system sound \"MailBeep\" cannot be played") != std::string::npos)
                ++n;
        return n;
    };
    tray->PlaySystemSound("MailBeep");
    tray->PlaySystemSound("MailBeep");
    EXPECT_EQ(noted(), 1);
    EXPECT_TRUE(boxes.shown().empty());
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    // As an event filter this object sees the widget's events before the widget does. Qt drops the
    // filter by itself when the counter is destroyed, so the counter may go first.
    explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget; true would swallow the paint and leave the
        // rows undrawn.
        return false;
    }
};

TEST_F(ClassicFormTest, AStreamOfNewMessagesRepaintsTheRowsAFewTimesASecond) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Settle();
    QWidget* rows = window->Grid()->viewport();
    PaintCounter counter(*rows);
    // Each message handed over on its own, the events run after each as
    // during a check.
    const auto begun = std::chrono::steady_clock::now();
    constexpr int kMessages = 150;
    for (int i = 0; i < kMessages; ++i) Add("stream " + std::to_string(i));
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begun);
    // At most one paint a quarter second, one at once and one to end with,
    // however slowly the messages came.
    EXPECT_LE(counter.paints, 2 + spent.count() / 250) << "over " << spent.count() << " ms";
    EXPECT_EQ(window->Model().rowCount(), kMessages);
    // Once the stream stops, the rows are painted as they now are.
    const int before = counter.paints;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Updates are off on the viewport while repaints are held back, so the wait needs both:
    // updates on again and a paint since the count was taken. The deadline ends it if either fails
    // to come.
    while ((!rows->updatesEnabled() || counter.paints == before) &&
           std::chrono::steady_clock::now() < deadline)
        QTest::qWait(20);
    EXPECT_TRUE(rows->updatesEnabled());
    EXPECT_GT(counter.paints, before);
    // A lone change later is painted at once, without waiting.
    QTest::qWait(300);
    // The 300 ms pause outlasts the quarter second between paints, so this message has no earlier
    // paint to wait for.
    Add("alone");
    EXPECT_TRUE(rows->updatesEnabled());
}

TEST_F(ClassicFormTest, ProgressAndStatusTextsAndMenus) {
    // The text is split at the line break, the first line for panel 0 and the second for panel 2.
    // A text without a break has to empty panel 2, or the old count would remain beside "Idle".
    window->SetProgressDescription("Checking mail\r\n2 of 5 downloaded");
    EXPECT_EQ(window->StatusPanel(0)->text(), "Checking mail");
    EXPECT_EQ(window->StatusPanel(2)->text(), "2 of 5 downloaded");
    window->SetProgressDescription("Idle");
    EXPECT_EQ(window->StatusPanel(0)->text(), "Idle");
    EXPECT_EQ(window->StatusPanel(2)->text(), "");
    window->SetProgressPercent(42.5f);
    // The bar counts in tenths of a percent, which keeps the half: 42.5 becomes 425.
    EXPECT_EQ(window->ProgressFill()->value(), 425);
    Screenshot("status_bar", window->statusBar(), 3);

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
    // The action's number ends the subject, as in "marked 3", so the loop below can tell how a row
    // was marked wherever sorting has put it.
    for (TMessageAction a : actions) Add("marked " + std::to_string(a))->SetUserMark(a);
    auto spam = Add("known spam");
    spam->SetKivoResult(true);
    // One subject in two encodings: FC and DF are single Windows-1252 bytes, C3 BC is UTF-8. The
    // literal is broken before "e" because a hex escape takes in all the hex digits that follow
    // it.
    Add("Gr\xFC\xDF" "e aus M\xC3\xBCnchen");
    window->RefreshMarks();
    const int report = ColumnOf(column::Report);
    const auto& rows = window->Model().Rows();
    const int spamRow = static_cast<int>(std::find(rows.begin(), rows.end(), spam) - rows.begin());
    // An invalid value is not the same as Unchecked: to Qt it means that the cell has no check
    // box.
    EXPECT_FALSE(window->Model().data(window->Model().index(spamRow, report), Qt::CheckStateRole)
                     .isValid());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]->Subject.rfind("marked ", 0) != 0) continue;
        const auto action = static_cast<TMessageAction>(rows[i]->Subject.back() - '0');
        // Bouncing and the blacklist need an account that can send and a
        // sender the lists accept: the judging decides those.
        if (action == maBounce || action == maBlacklist) continue;
        // For deletion and the friends list the column kind has the same number as the action, so
        // a cast will do; the report column is named outright. ColumnOf then turns the kind into a
        // position.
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
    // Qt counts a minimised window as visible and a hidden one as not, which tells the two apart
    // here.
    EXPECT_TRUE(window->isVisible());
    host_->RestoreApplication();
    Settle();
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(ClassicFormTest, HeaderTextsShowAsUtf8OrWindows1252) {
    EXPECT_EQ(ShownText("Gr\xC3\xBC\xC3\x9F" "e"), QString::fromUtf8("Grüße"));
    // FC never occurs in valid UTF-8, so these bytes have to be read as Windows-1252.
    EXPECT_EQ(ShownText("Gr\xFC\xDF" "e"), QString::fromUtf8("Grüße"));
    // A lone 80 is a UTF-8 continuation byte with nothing to continue. Windows-1252 has the euro
    // sign there and Latin-1 a control character, so this case tells those two apart.
    EXPECT_EQ(ShownText("\x80 5"), QString::fromUtf8("€ 5"));
}

TEST_F(ClassicFormTest, ANarrowWindowKeepsItsColumnsInside) {
    for (const char* s : {"A rather long subject line that will not fit", "short"}) Add(s);
    // 380 by 200 is the window's minimum size, so this is the tightest fit the columns have to
    // manage.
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
