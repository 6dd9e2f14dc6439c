// Window position, autostart box and logos on real widgets, offscreen, with
// the settings in temporary XDG folders.
#include <sys/stat.h>

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <filesystem>

#include "platform/shell/shell.h"
#include "platform/testing/testing.h"
#include "traytools/common/app.h"
#include "traytools/common/testing/scripted_desktop.h"
#include "traytools/common/ui/logo_images.h"
#include "traytools/common/ui/tests/qt_test_app.h"
#include "traytools/common/ui/translations.h"
#include "traytools/common/ui/window_position.h"

using namespace traytools;
namespace fs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

namespace {

class WindowTest : public traytools::testing::QtWindowTest {
  protected:
    // The last argument 1 of setenv replaces values that are already set, so the tests work on the
    // temporary folder and not on the settings and autostart entries of the account that runs
    // them.
    void SetUp() override {
        QtWindowTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("SETTINGS_STORE_MACHINE", (dir_ / "machine.sqlite").c_str(), 1);
        SetAppIdentity("Oskadel", {1, 2, 0});
    }
    fs::path entryFile() const {
        return dir_ / "config" / "autostart" / (AutostartEntryId("Oskadel") + ".desktop");
    }
    QSize screen() const { return QGuiApplication::primaryScreen()->size(); }

    platform::testing::TempDir dir_{"tray-window"};
};

}  // namespace

TEST_F(WindowTest, PositionIsCentredFirstThenRestoredWhereItWasSaved) {
    QWidget first;
    // An odd width leaves half a pixel on an even screen: for 800 pixels, (800 - 301) / 2 is 249,
    // so the calculation in twips has to end on the lower pixel as well.
    first.resize(301, 203);
    RestoreWindowPosition(first);
    const QSize frame = first.frameGeometry().size();
    EXPECT_EQ(first.frameGeometry().topLeft(), QPoint((screen().width() - frame.width()) / 2,
                                                      (screen().height() - frame.height()) / 2));

    first.move(101, 77);
    SaveWindowPosition(first);
    // A pixel is 15 twips here: 101 * 15 = 1515 and 77 * 15 = 1155.
    EXPECT_EQ(GetAppSetting("_Left", ""), "1515");
    EXPECT_EQ(GetAppSetting("_Top", ""), "1155");

    // A fresh window of the same size shows that the place comes from the settings and not from
    // the first widget.
    QWidget second;
    second.resize(301, 203);
    RestoreWindowPosition(second);
    EXPECT_EQ(second.frameGeometry().topLeft(), QPoint(101, 77));
}

TEST_F(WindowTest, TwipsBetweenPixelsRoundToTheNearestPixel) {
    struct Case {
        int32_t twips;
        int pixels;
    } cases[] = {{0, 0}, {1515, 101}, {1522, 101}, {1523, 102}, {7, 0}, {8, 1}};
    for (const auto& c : cases) EXPECT_EQ(TwipsToPixels(c.twips), c.pixels) << c.twips;
    EXPECT_EQ(PixelsToTwips(101), 1515);

    // Stored values need not be multiples of 15, so restoring has to round them in the same way.
    SaveAppSetting("_Left", "1522");
    SaveAppSetting("_Top", "1523");
    QWidget w;
    w.resize(100, 100);
    RestoreWindowPosition(w);
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(101, 102));
}

TEST_F(WindowTest, AutostartBoxTicksFromTheEntryAndClicksWriteOrRemoveIt) {
    // The entry names another program path on purpose, so that a rewrite during loading would
    // change the file and be noticed.
    ASSERT_TRUE(SetAutostartEntry("Oskadel", {"/opt/alter ort/oskadel", "/AUTOSTART"}));
    const std::string before = ReadFile(entryFile());
    struct stat st {};
    ASSERT_EQ(::stat(entryFile().c_str(), &st), 0);

    QtAutostartCheckBox box("Mit &Windows starten");
    box.show();
    InitAutostartCheckBox(box);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(box.tag(), "OK");
    // Ticking the box while the window loads changes its state but must not count as a click, so
    // the entry still holds the old path.
    EXPECT_EQ(ReadFile(entryFile()), before);

    // The first click clears the tick and removes the entry. The second writes a new one with the
    // path of the running program, not the path the old entry had.
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_FALSE(box.isChecked());
    EXPECT_FALSE(fs::exists(entryFile()));
    QTest::mouseClick(&box, Qt::LeftButton);
    EXPECT_EQ(platform::shell::autostartCommand(AutostartEntryId("Oskadel")),
              (std::vector<std::string>{AppExePath().string(), "/AUTOSTART"}));
}

TEST_F(WindowTest, AutostartBoxTakesOverAnOldStartupShortcut) {
    traytools::testing::ScriptedDesktop desktop;
    const fs::path startup = dir_ / "Autostart alt";
    WriteFile(startup / "Oskadel.lnk", "shortcut");
    // The old startup folder is looked up in the registry, so the value has to point at the
    // temporary folder before the box is initialised.
    RegWriteValue(RegistryRoot::CurrentUser, StartupFolderKey, "Startup", startup.string(), RegSz);

    QtAutostartCheckBox box("Autostart");
    InitAutostartCheckBox(box);
    // The shortcut is replaced, not just read: it is gone, and an autostart entry of the same
    // product stands in its place, which is why the box is ticked.
    EXPECT_FALSE(fs::exists(startup / "Oskadel.lnk"));
    EXPECT_TRUE(box.isChecked());
    EXPECT_TRUE(AutostartEntryExists("Oskadel"));
}

TEST_F(WindowTest, LogoChoiceFollowsTheProgramFilesAgeAndClicksOpenTheSites) {
    traytools::testing::ScriptedDesktop desktop;
    struct stat st {};
    ASSERT_EQ(::stat(AppExePath().c_str(), &st), 0);
    // The age counts from the modification time of the program file, so the fake clock is set
    // relative to it and the result does not depend on the build date.
    const auto fileDay = std::chrono::system_clock::from_time_t(st.st_mtime);
    struct Case {
        int days;
        bool makerShown;
    } cases[] = {{61, true}, {60, false}, {0, false}};
    for (const auto& c : cases) {
        QWidget window;
        ClickableImage image1(&window), image2(&window);
        image1.setGeometry(10, 20, 120, 40);
        image2.setGeometry(300, 200, 50, 50);
        LinkLogoImages(image1, image2);
        platform::ports::FakeClock clock(fileDay + std::chrono::hours(24 * c.days));
        ArrangeLogoImages(image1, image2, clock);
        // isVisible is true just when the parent window is shown as well, so the window has to be
        // up before the checks.
        window.show();
        EXPECT_EQ(image1.isVisible(), c.makerShown) << c.days;
        EXPECT_EQ(image2.isVisible(), !c.makerShown) << c.days;
        if (!c.makerShown) {
            // The partner's logo moves into the place and size of the first image; its own 300,
            // 200 would leave a hole there.
            EXPECT_EQ(image2.geometry(), QRect(10, 20, 120, 40));
        }
        EXPECT_FALSE(image1.pixmap().isNull());
        EXPECT_FALSE(image2.pixmap().isNull());
        QTest::mouseClick(c.makerShown ? &image1 : &image2, Qt::LeftButton);
        EXPECT_EQ(desktop.opened.back(), c.makerShown ? MakerWebSite : PartnerWebSite);
    }
}

TEST_F(WindowTest, QtsOwnTextsAreGerman) {
    // Has to come before the boxes are made, because they take their button texts from the
    // translator when they are built.
    ASSERT_TRUE(InstallGermanQtTexts(*app_));
    QMessageBox box(QMessageBox::Question, "Ambrel", "?", QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Ja");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), "Nein");
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove('&'), "Abbrechen");
    QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale().monthName(12), "Dezember");
    EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), "Mo.");
    // The default locale belongs to the process and outlives the application, so it is put back
    // for the tests that follow.
    QLocale::setDefault(QLocale::c());
}
