// Ambrel's window offscreen: the real core on a recording transfer, boxes
// and tray through the scripted desktop, settings in temporary folders.
#include "traytools/ambrel/ui/form1.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

#include "platform/registry/registry.h"
#include "platform/testing/testing.h"
#include "traytools/ambrel/constants.h"
#include "traytools/ambrel/tests/fake_view.h"
#include "traytools/ambrel/ui/start_info_dialog.h"
#include "traytools/common/app.h"
#include "traytools/common/settings.h"
#include "traytools/common/testing/damaged_store.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/common/text.h"
#include "traytools/common/ui/tests/qt_test_app.h"

using namespace traytools::ambrel;
using ambrel_testing::FakeConnection;
using ambrel_testing::FakeHint;
using ambrel_testing::RecordingTransfer;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;
using traytools::GetAppSetting;
using traytools::SaveAppSetting;
namespace fs = std::filesystem;

namespace {

// 31 January 2025, noon UTC.
constexpr time_t LastOfJanuary = 1738324800;

// Test fixture that builds the window on fakes held as members. A test steers it through those
// members: it sets a fake's state, calls start, then clicks or feeds replies and reads back what
// the fakes recorded.
class Form1Test : public traytools::testing::QtWindowTest {
  protected:
    // The store paths are redirected before the first setting is saved, so that the service
    // address below already lands under dir_ and no test reads the settings of the user running
    // it.
    void SetUp() override {
        QtWindowTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_.path() / "machine.sqlite").c_str(), 1);
        traytools::SetAppIdentity("Ambrel", {1, 5, 0});
        SaveAppSetting(keys::ServiceUrl, "http://svc.test");
    }
    void TearDown() override {
        // The window is destroyed while the Qt test base and the fakes are still up, because
        // ending it may still reach the desktop.
        window_.reset();
        QtWindowTest::TearDown();
    }
    // Builds a window and runs its start-up with the given command line. The new window is
    // constructed before the assignment destroys an old one, so a test that restarts the program
    // calls window_.reset() first. The returned reference ends with the next reset or start.
    Form1& start(std::vector<std::string> arguments = {}) {
        window_ = std::make_unique<Form1>(
            Form1::Ports{transfer_, connection_, hint_, clock_, random_,
                         [this](const std::string& program, const std::vector<std::string>& args) {
                             // Program and arguments go flat into one list, so a launch with a
                             // single argument leaves two entries, the argument at index 1.
                             launched_.push_back(program);
                             for (const auto& a : args) launched_.push_back(a);
                         }});
        window_->Load(arguments);
        return *window_;
    }
    // Puts the marker and a colon before the fields: reply("0") gives the marker followed by ":0".
    // In these tests a leading 0 is a success and 190 a refused log-on.
    static std::string reply(const std::string& rest) {
        return std::string(ResponseMarker) + ":" + rest;
    }
    // Tabs count from 1 here but from 0 in Qt, so clickTab(2) hits tabRect(1) and leads to page
    // index 1. A real mouse click is sent because selecting a tab in code does not count as a
    // click; the event loop then runs once before the caller checks anything.
    void clickTab(int n) {
        QTabBar* bar = window_->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(n - 1).center());
        QCoreApplication::processEvents();
    }
    void click(int button) { QTest::mouseClick(window_->button(button), Qt::LeftButton); }
    std::string status() const { return window_->statusLabel()->text().toStdString(); }

    platform::testing::TempDir dir_{"ambrel-window"};
    traytools::testing::ScriptedDesktop desktop_;
    RecordingTransfer transfer_;
    FakeConnection connection_;
    FakeHint hint_;
    // On the 31st, a month on cannot keep its day number: 31 January 2025 leads to 28 February
    // 2025, the default expiry day that the tests below expect.
    platform::ports::FakeClock clock_{std::chrono::system_clock::from_time_t(LastOfJanuary)};
    platform::ports::FakeRandom random_;
    std::vector<std::string> launched_;
    // Declared last, so that it is destroyed before the fakes above that were handed to it.
    std::unique_ptr<Form1> window_;
};

}  // namespace

TEST_F(Form1Test, StartUpWritesNothingAndShowsTheWelcomePage) {
    Form1& w = start();
    EXPECT_EQ(w.windowTitle(), "Ambrel");
    // The old size, wider only where the font needs room for the addresses.
    EXPECT_EQ(w.height(), 408);
    EXPECT_GE(w.width(), 620);
    EXPECT_LE(w.width(), 720);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.pages()->currentIndex(), 0);
    EXPECT_EQ(w.mainAddressBox()->text().toStdString(), DefaultMainAddress);
    EXPECT_EQ(GetAppSetting(keys::User, "<none>"), "<none>");
    // The whole list is compared: the hook comes before the icon, and one extra tray call would
    // fail the test.
    EXPECT_EQ(desktop_.tray.calls,
              (std::vector<std::string>{"hook",
                                        "add 1 :/ambrel/ambrel_icon.png  Ambrel: Klick "
                                        "links für Menü, rechts für Dialog ... "}));
    // Typing the main address stores it key by key; a restart shows it.
    w.mainAddressBox()->clear();
    QTest::keyClicks(w.mainAddressBox(), "ab@c.de");
    EXPECT_EQ(GetAppSetting(keys::User, ""), "ab@c.de");
    window_.reset();
    EXPECT_EQ(start().mainAddressBox()->text(), "ab@c.de");
}

TEST_F(Form1Test, TabClicks) {
    Form1& w = start();
    // A service page: log-on first, the page once it succeeded.
    clickTab(2);
    // The click has sent just the log-on; the page stays at index 0 until the reply arrives.
    EXPECT_EQ(transfer_.requests.size(), 1u);
    EXPECT_EQ(w.pages()->currentIndex(), 0);
    transfer_.reply(reply("0:x:0:1:2:1.0"));
    EXPECT_EQ(w.pages()->currentIndex(), 1);
    EXPECT_TRUE(w.expiryBox()->isChecked());
    EXPECT_TRUE(w.expiryBox()->font().bold());
    // The default day: a month on, within February.
    EXPECT_EQ(w.newCalendar()->selectedDate(), QDate(2025, 2, 28));
    EXPECT_NE(w.expiryLabel()->text().indexOf("zum 28.02.2025 automatisch"), -1);

    // While a request runs the tab stays.
    click(6);
    // Button 6 has started a request that is still unanswered, so the click on tab 4 is refused:
    // the bar stays at index 1, which is tab 2.
    clickTab(4);
    EXPECT_EQ(w.tabBar()->currentIndex(), 1);
    EXPECT_EQ(status(), "Bitte warten, die letzte Anforderung wird noch bearbeitet...");
    // A failed log-on shows page 5 with the problem.
    transfer_.busy = false;
    clickTab(3);
    // The box has to be scripted before the reply is fed in, because handling the reply is what
    // shows it.
    desktop_.boxes.expect(MsgIcon::Error,
                          "Sie konnten nicht angemeldet werden.\r\rBitte überprüfen Sie Ihre "
                          "Eingaben ...");
    transfer_.reply(reply("190"));
    // Index 4 is page 5. Pages and tab bar are checked apart, since both have to move although the
    // user clicked tab 3.
    EXPECT_EQ(w.pages()->currentIndex(), 4);
    EXPECT_EQ(w.tabBar()->currentIndex(), 4);
    EXPECT_TRUE(w.accountReport()->toPlainText().startsWith("Problem bei der Anmeldung:\n"));
    // No line and dialling fails: the tab goes back.
    connection_.connected = false;
    connection_.modem = true;
    desktop_.boxes.expect(MsgIcon::Error, "Abbruch, da keine Verbindung ins Internet!");
    clickTab(2);
    // Index 2 is tab 3, clicked before the log-on failed. The program itself had moved the bar to
    // index 4 since then, so the fallback is the user's last click and not the tab that was
    // showing.
    EXPECT_EQ(w.tabBar()->currentIndex(), 2);  // the tab last clicked
    // Pages 1 and 6 show at once.
    clickTab(6);
    // The connection is still down here, which shows that tab 6 needs neither a line nor a log-on.
    EXPECT_EQ(w.pages()->currentIndex(), 5);
}

TEST_F(Form1Test, NewAddressWithAndWithoutExpiry) {
    Form1& w = start();
    clickTab(2);
    transfer_.reply(reply("0:x:0:1:2:1.0"));
    transfer_.busy = false;
    w.localPartBox()->setText("einkauf");
    click(2);
    // The URL is checked from both ends; what stands between the main address and the new local
    // part is left open.
    EXPECT_TRUE(transfer_.lastUrl().starts_with(std::string("http://svc.test/?") + RequestMarker +
                                                "&add&meine.adresse@example.com&"));
    // Local part and domain travel as separate fields, then the main address, then the default day
    // 28 February 2025 as 28.02.25.
    EXPECT_TRUE(
        transfer_.lastUrl().ends_with("&einkauf&ambrel-mail.example&"
                                      "meine.adresse@example.com&28.02.25"));
    // Success puts the joined address on the clipboard and shows the hint once.
    transfer_.reply(reply("0"));
    EXPECT_EQ(desktop_.clipboard.text, "einkauf@ambrel-mail.example");
    EXPECT_EQ(hint_.shown.size(), 1u);

    // A day picked before 2000 moves into 2000.
    w.newCalendar()->setSelectedDate(QDate(1999, 5, 3));
    // Selecting a date in code does not emit clicked, so the signal is sent by hand to run the
    // handler a mouse click would reach.
    emit w.newCalendar()->clicked(QDate(1999, 5, 3));
    // Just the year is raised: 3 May 1999 becomes 3 May 2000.
    EXPECT_EQ(w.newCalendar()->selectedDate(), QDate(2000, 5, 3));
    EXPECT_NE(w.expiryLabel()->text().indexOf("zum 03.05.2000 automatisch"), -1);
    transfer_.busy = false;

    // Unticked: no date.
    w.expiryBox()->setChecked(false);
    EXPECT_FALSE(w.expiryBox()->font().bold());
    click(2);
    // Without expiry the date field is dropped together with its "&", so the URL ends with the
    // main address.
    EXPECT_TRUE(transfer_.lastUrl().ends_with("&meine.adresse@example.com"));
}

TEST_F(Form1Test, ListsFillSortAndReDate) {
    Form1& w = start();
    clickTab(3);
    // One tab click takes two replies: this one answers the log-on, after which the page shows
    // with button 8 disabled, and the next one brings the list.
    transfer_.reply(reply("0:x:0:1:2:1.0"));
    EXPECT_EQ(w.pages()->currentIndex(), 2);
    EXPECT_FALSE(w.button(8)->isEnabled());
    transfer_.reply(reply("0:2:b@x.de;\na@x.de;03.04.26\n"));
    QTreeWidget* list = w.changeList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "a@x.de");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "(kein)");
    EXPECT_TRUE(w.button(8)->isEnabled());
    EXPECT_TRUE(w.button(9)->isEnabled());

    // "Übernehmen" without a day asks for one.
    desktop_.boxes.expect(MsgIcon::Information,
                          "Bitte geben Sie im Kalender noch den gewünschten Tag an.");
    click(8);
    // Checks that the click really brought up the request for a day, so a silent refusal would
    // fail too.
    desktop_.boxes.verifyAllShown();
    // An entry's date goes to the calendar.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->topLevelItem(0)).center());
    // The two-digit year is read as 2026: 03.04.26 selects 3 April 2026.
    EXPECT_EQ(w.changeCalendar()->selectedDate(), QDate(2026, 4, 3));
    click(8);
    EXPECT_TRUE(transfer_.lastUrl().find("&date&") != std::string::npos);
    // The address is split at the "@" into the fields "a" and "x.de", and the date goes out in the
    // same dd.mm.yy form the list shows.
    EXPECT_TRUE(transfer_.lastUrl().ends_with("&a&x.de&meine.adresse@example.com&03.04.26"));

    // The reply lists again, and the entry at the same place is selected.
    transfer_.reply(reply("0"));
    transfer_.reply(reply("0:2:a@x.de;03.04.26\nc@x.de;\n"));
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), "a@x.de");
    // The last request is the list, not the date change, so the relisting was sent without a
    // further click.
    EXPECT_EQ(w.Core().Kind(), RequestKind::ChangeList);

    // Column clicks: the same column flips the order.
    list->header()->sectionClicked(0);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "c@x.de");
    list->header()->sectionClicked(1);
    list->header()->sectionClicked(1);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "(kein)");
    // The delete list is filled in the order last chosen on either list.
    w.FillAddressList(AddressList::Delete, {{"a@x.de", "03.04.26"}, {"b@x.de", "(kein)"}});
    // The entry without a date leads here as it did on the change list, although this list's own
    // header was never clicked.
    EXPECT_EQ(w.deleteList()->topLevelItem(0)->text(0), "b@x.de");
}

TEST_F(Form1Test, StatusReturnsToReadyAndTheStripShowsSeconds) {
    Form1& w = start();
    w.Core().SetStatusText("Hallo");
    // Four ticks leave the text alone; the fifth one below puts "Bereit" back.
    for (int i = 0; i < 4; ++i) w.Core().Tick();
    EXPECT_EQ(status(), "Hallo");
    w.Core().Tick();
    EXPECT_EQ(status(), "Bereit");

    const QColor background = w.palette().color(QPalette::Window);
    // Pairs of seconds and blue pixels. 0, 1 and 2 seconds all fill 2 pixels, so that a running
    // request is visible from the start; 3 and 30 fill one pixel a second, and -1 clears the
    // strip.
    const std::pair<int, int> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {30, 30}, {-1, 0}};
    for (auto [seconds, filled] : cases) {
        w.Core().ShowRequestProgress(seconds);
        const QImage& strip = w.progressImage();
        // The strip is 30 pixels wide and one high, so 30 seconds fill it. For the pair {3, 3},
        // pixels 0 to 2 must be blue and 3 to 29 the window's background.
        ASSERT_EQ(strip.size(), QSize(30, 1));
        for (int x = 0; x < 30; ++x)
            EXPECT_EQ(strip.pixelColor(x, 0), x < filled ? QColor(0, 0, 255) : background)
                << seconds << " at " << x;
    }
}

TEST_F(Form1Test, OptionsPage) {
    // Both settings are stored before start, because the window takes its ticks from the store
    // while loading; with both set the login frame shows.
    SaveAppSetting(keys::UseProxy, "1");
    SaveAppSetting(keys::UseLogin, "1");
    Form1& w = start();
    clickTab(6);
    EXPECT_FALSE(w.loginFrame()->isHidden());
    // The prefix is stored when the box loses the focus, the example shows
    // it at once.
    w.prefixBox()->setFocus();
    QTest::keyClicks(w.prefixBox(), "shop");
    EXPECT_TRUE(w.exampleBox()->text().startsWith("shop-"));
    EXPECT_TRUE(w.exampleBox()->text().endsWith("@ambrel-mail.example"));
    // Typing has changed the example but not the store; the prefix is written when the focus moves
    // to the port box on the next line.
    EXPECT_EQ(GetAppSetting(keys::Prefix, "<none>"), "<none>");
    w.proxyPortBox()->setFocus();
    EXPECT_EQ(GetAppSetting(keys::Prefix, ""), "shop");

    // The port box refuses letters with a beep.
    w.proxyPortBox()->clear();
    // Beeps are counted from here, so that earlier ones do not matter.
    const int beeps = desktop_.beep.count;
    // Only the "a" is refused, which costs one beep and leaves 70000. That is above 65535, the
    // highest port number, and on leaving the box it is replaced by 8080.
    QTest::keyClicks(w.proxyPortBox(), "7a0000");
    EXPECT_EQ(w.proxyPortBox()->text(), "70000");
    EXPECT_EQ(desktop_.beep.count, beeps + 1);
    w.prefixBox()->setFocus();
    EXPECT_EQ(w.proxyPortBox()->text(), "8080");
    w.proxyPortBox()->setText("40000");
    // The focus has to enter the box and leave it again, because the check and the storing run
    // when the box loses it. 40000 is a valid port and is kept.
    w.proxyPortBox()->setFocus();
    w.prefixBox()->setFocus();
    EXPECT_EQ(GetAppSetting(keys::ProxyPort, ""), "40000");

    // Unticking the proxy hides the login frame, stores UseLogin 0 and
    // restarts the program on its options page.
    w.proxyBox()->click();
    EXPECT_TRUE(w.loginFrame()->isHidden());
    EXPECT_EQ(GetAppSetting(keys::UseLogin, ""), "0");
    EXPECT_EQ(GetAppSetting(keys::UseProxy, ""), "0");
    // Two entries mean one launch with one argument; the window must also have ended itself, so
    // that the new instance takes over.
    ASSERT_EQ(launched_.size(), 2u);
    EXPECT_EQ(launched_[1], "/phoenix");
    EXPECT_TRUE(w.Unloaded());

    window_.reset();
    // The argument opens page index 5 instead of the welcome page at 0, which brings the user back
    // to the options after the restart.
    EXPECT_EQ(start({"/phoenix"}).pages()->currentIndex(), 5);
}

TEST_F(Form1Test, CtrlAndTheRightButtonOnInfoSwitchTheProtocolLog) {
    Form1& w = start();
    QTest::mouseClick(w.button(ButtonInfo), Qt::RightButton, Qt::ControlModifier);
    EXPECT_TRUE(w.Core().ProtocolLogOn);
    EXPECT_EQ(desktop_.beep.count, 1);
    QTest::mouseClick(w.button(ButtonInfo), Qt::RightButton, Qt::ControlModifier);
    EXPECT_FALSE(w.Core().ProtocolLogOn);
    // The log is off at this point, so a handler that ignored the Ctrl key would switch it on and
    // fail the next check.
    QTest::mouseClick(w.button(ButtonInfo), Qt::RightButton);
    EXPECT_FALSE(w.Core().ProtocolLogOn);
}

TEST_F(Form1Test, WithoutATrayTheCloseBoxMinimises) {
    // Set before start, because start-up already asks for the tray icon.
    desktop_.tray.hasTray = false;
    Form1& w = start();
    w.close();
    EXPECT_TRUE(w.isMinimized());
    EXPECT_FALSE(w.Unloaded());
}

TEST_F(Form1Test, AutostartShowsOnlyTheTrayIcon) {
    EXPECT_FALSE(start({"/autostart"}).isVisible());
    window_.reset();
    desktop_.tray.hasTray = false;
    // The changed capitals check that the argument is matched regardless of case. With no tray to
    // hide in, the window is minimised so that the user can still reach it.
    Form1& w = start({"/AutoStart"});
    EXPECT_TRUE(w.isMinimized());
}

TEST_F(Form1Test, TheTrayMenu) {
    AmbrelSettings::StoreTrayMenuList("B@x.de;\na@y.de;\n");
    Form1& w = start();
    QStringList texts;
    QAction* opener = nullptr;
    std::vector<QAction*> actions;
    // The hook receives the finished menu and stands in for the user: it notes the entries, with
    // "-" for a separator, and triggers the first one, which copies its address to the clipboard.
    w.trayMenuHook = [&](QMenu& menu) {
        texts.clear();
        actions.clear();
        for (QAction* a : menu.actions()) {
            texts << (a->isSeparator() ? QString("-") : a->text());
            actions.push_back(a);
        }
        opener = menu.defaultAction();
        actions[0]->trigger();
    };
    ASSERT_TRUE(desktop_.tray.click(traytools::testing::FakeTray::Click::LeftDown, 1));
    EXPECT_EQ(texts, (QStringList{"b@x.de", "a@y.de", "-", "&Öffnen", "-", "&Abbrechen"}));
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(opener->text(), "&Öffnen");
    EXPECT_EQ(desktop_.clipboard.text, "b@x.de");

    // Right clicks hide and show the window.
    desktop_.tray.click(traytools::testing::FakeTray::Click::RightDown, 1);
    EXPECT_FALSE(w.isVisible());
    desktop_.tray.click(traytools::testing::FakeTray::Click::RightDown, 1);
    EXPECT_TRUE(w.isVisible());
}

TEST_F(Form1Test, ClosingAndEnding) {
    Form1& w = start();
    // The close box hides.
    w.close();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.Unloaded());
    w.ShowMainWindow();

    // "&Ende" with a request running asks; No keeps the program.
    click(6);
    // The scripted No is what keeps the program running; the box has to be queued before
    // EndProgram, which asks it.
    desktop_.boxes.expect(MsgIcon::Question,
                          "Die Anwendung ist noch aktiv! Wollen Sie wirklich jetzt abbrechen?",
                          MsgResult::No);
    w.EndProgram();
    EXPECT_FALSE(w.Unloaded());
    // Without a visit to a service page "&Ende" ends at once: cancelled,
    // icon removed, unhooked, position saved.
    transfer_.busy = false;
    click(ButtonEnd);
    EXPECT_TRUE(w.Unloaded());
    // Read from the end of the list, as only the last two calls matter here: the icon is deleted
    // before the tray is unhooked.
    EXPECT_EQ(desktop_.tray.calls.end()[-2], "delete 1");
    EXPECT_EQ(desktop_.tray.calls.back(), "unhook");
    EXPECT_NE(GetAppSetting("_Top", "<none>"), "<none>");
}

TEST_F(Form1Test, TheHintDialog) {
    StartInfoDialog dialog;
    bool ticked = false;
    // Set up before ShowHint, which does not return until the dialog is closed.
    answerNextModal(Qt::Key_Enter, [&](QWidget* modal) {
        auto* d = qobject_cast<QDialog*>(modal);
        ASSERT_NE(d, nullptr);
        // Each CR of the text becomes a line feed in the label, so "\r\r" shows as an empty line.
        EXPECT_EQ(dialog.InfoLbl->text(), "Die Adresse x@y.de ist da.\n\nGleich.");
        EXPECT_EQ(d->windowTitle(), "Ambrel");
        dialog.NeverShowAgainChk->setChecked(true);
    });
    ticked = dialog.ShowHint("Die Adresse x@y.de ist da.\r\rGleich.");
    EXPECT_TRUE(ticked);
    EXPECT_EQ(desktop_.beep.count, 1);
    answerNextModal(Qt::Key_Escape);
    // The same dialog object was ticked above, yet this showing, closed with Escape, reports
    // false: the earlier tick does not carry over.
    EXPECT_FALSE(dialog.ShowHint("zwei"));
}

TEST_F(Form1Test, ADamagedSettingsStoreIsKeptAsideAndEditsGoOn) {
    for (const auto& c : traytools::testing::StoreDamageCases) {
        SCOPED_TRACE(c.name);
        // The window of the round before goes first, so that the store is damaged with no window
        // open and the next start is the one to find it.
        window_.reset();
        SaveAppSetting(keys::User, "alt@c.de");
        const std::string damaged = traytools::testing::DamageSettingsStore(c.damage);
        // Each round has its own recorder, so the count of one box below belongs to this round
        // alone.
        platform::ports::RecordingMessageBoxes boxes;
        traytools::SetMessageBoxPort(&boxes);
        Form1& w = start();
        ASSERT_EQ(boxes.shown().size(), 1u);
        const auto kept = traytools::testing::SetAsideStore();
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::Warning);
        EXPECT_NE(boxes.shown()[0].text.find(kept.string()), std::string::npos);
        // The set-aside file must match the damaged store byte for byte, so nothing was repaired
        // or cut off while moving it.
        EXPECT_EQ(platform::testing::ReadFile(kept), damaged);
        EXPECT_EQ(w.mainAddressBox()->text().toStdString(), DefaultMainAddress);
        // Editing stores into the fresh store.
        w.mainAddressBox()->clear();
        QTest::keyClicks(w.mainAddressBox(), "neu@c.de");
        EXPECT_EQ(GetAppSetting(keys::User, ""), "neu@c.de");
        EXPECT_EQ(boxes.shown().size(), 1u);
        // The port is a plain pointer to the local recorder, so it is set back before that goes
        // out of scope. The kept file is removed next, so that the following round finds its own.
        traytools::SetMessageBoxPort(&desktop_.boxes);
        fs::remove(kept);
    }
}

TEST_F(Form1Test, AStoreThatCannotBeWrittenIsReportedOnceAndTheProgramGoesOn) {
    Form1& w = start();
    const fs::path file = platform::registry::currentUserFile();
    fs::remove(file);
    // A folder bearing the store file's name blocks every attempt to create the file.
    fs::create_directories(file);  // no store can be made there
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    w.mainAddressBox()->clear();
    // Seven keys mean seven attempts to store, yet just one box may appear; the typed text stays
    // in the window all the same.
    QTest::keyClicks(w.mainAddressBox(), "ab@c.de");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].icon, MsgIcon::Error);
    EXPECT_EQ(boxes.shown()[0].text,
              "Die Einstellungen konnten nicht gespeichert werden: An Stelle der "
              "Einstellungsdatei " +
                  file.string() + " liegt ein Ordner.");
    EXPECT_EQ(w.mainAddressBox()->text(), "ab@c.de");
    traytools::SetMessageBoxPort(&desktop_.boxes);
    fs::remove(file);
}

TEST_F(Form1Test, APasswordWithCharactersTheStoreCannotHoldIsRefusedAsTyped) {
    Form1& w = start();
    platform::ports::RecordingMessageBoxes boxes;
    traytools::SetMessageBoxPort(&boxes);
    w.passwordBox()->clear();
    // Characters go in one at a time, as typing would, so each refused one is reported separately:
    // ż, ł and ć give the three boxes, while z, a and ó stay.
    for (QChar c : QString::fromUtf8("zażółć")) w.passwordBox()->insert(c);
    QCoreApplication::processEvents();
    // Set back before the ASSERT below, which would leave the test at once with the port still
    // pointing to the local recorder.
    traytools::SetMessageBoxPort(&desktop_.boxes);
    EXPECT_EQ(w.passwordBox()->text(), QString::fromUtf8("zaó"));
    // The stored password is scrambled; passing false turns it back into plain text.
    EXPECT_EQ(traytools::ScrambleText(GetAppSetting(keys::Password, ""), false), "zaó");
    ASSERT_EQ(boxes.shown().size(), 3u);
    EXPECT_TRUE(
        boxes.shown()[0].text.starts_with("Diese Zeichen können nicht gespeichert werden: ż\r\n"));
}

TEST_F(Form1Test, TheDateColumnFitsItsDatesAndTheAddressesTakeTheRest) {
    Form1& w = start();
    const std::vector<AddressEntry> entries = {{"mittel.lang@ambrel.example", "01.02.26"},
                                               {"kurz@ambrel.example", ""}};
    for (auto which : {AddressList::Change, AddressList::Delete}) {
        w.FillAddressList(which, entries);
        QTreeWidget* list = which == AddressList::Change ? w.changeList() : w.deleteList();
        list->resize(400, 200);
        QApplication::processEvents();
        QHeaderView* header = list->header();
        EXPECT_LE(header->sectionSize(1),
                  list->fontMetrics().horizontalAdvance(QStringLiteral("Verfallsdatum")) + 40);
        EXPECT_GT(header->sectionSize(0), header->sectionSize(1));
        // Together the columns fill the viewport exactly, with no gap at the right and no sideways
        // scrolling.
        EXPECT_EQ(header->sectionSize(0) + header->sectionSize(1), list->viewport()->width());
    }
}

TEST_F(Form1Test, OrdinaryAddressesAndWholeMonthsFitTheWindow) {
    Form1& w = start();
    w.show();
    const std::vector<AddressEntry> entries = {
        {"vorname.nachname.2026@mail.example", "01.02.26"},  // 34 characters
        {"kurz@ambrel.example", ""}};
    const QString longest = QString::fromStdString(entries[0].address);
    w.expiryBox()->setChecked(true);
    for (int page : {1, 2, 3}) {
        SCOPED_TRACE(page);
        w.pages()->setCurrentIndex(page);
        // Index 1 is the page for new addresses and has no list; 2 is the change list and 3 the
        // delete list.
        if (page > 1) w.FillAddressList(page == 2 ? AddressList::Change : AddressList::Delete,
                                        entries);
        QApplication::processEvents();
        if (page > 1) {
            QTreeWidget* list = page == 2 ? w.changeList() : w.deleteList();
            // The address column shows the whole address (with the check
            // box of the delete list and the item's margins).
            const int needed = list->fontMetrics().horizontalAdvance(longest) +
                               (page == 3 ? 2 * list->style()->pixelMetric(
                                                    QStyle::PM_IndicatorWidth)
                                          : 0) +
                               12;
            // The room needed is the text's width plus 12 pixels, and on the delete page twice the
            // width of a check box as well.
            EXPECT_GE(list->header()->sectionSize(0), needed);
        }
        if (page < 3) {
            QCalendarWidget* calendar = page == 1 ? w.newCalendar() : w.changeCalendar();
            EXPECT_GE(calendar->height(), calendar->sizeHint().height());
            // The calendar's geometry is relative to its parent widget, so it is shifted into the
            // page's coordinates before testing that no part is cut off.
            EXPECT_TRUE(w.pages()->currentWidget()->rect().contains(
                calendar->geometry().translated(calendar->parentWidget()->mapTo(
                    w.pages()->currentWidget(), QPoint(0, 0)))));
        }
        // Pictures of the pages are saved only when this variable names a folder; the checks do
        // not depend on it.
        if (const char* shots = std::getenv("SCREENSHOT_DIR"))
            w.grab().save(QString::fromStdString(std::string(shots) + "/ambrel-page-" +
                                                 std::to_string(page) + ".png"));
    }
}
