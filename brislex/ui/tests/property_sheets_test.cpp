// The Options and layout properties sheets driven offscreen as a user
// would: pages loaded when first shown, the range message with the focus on
// the field, texts that cannot be typed, pictures refused, help numbers.
#include "brislex/ui/property_sheets.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "brislex/document/testing/fakes.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/tests/sheet_testing.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

using platform::ports::MsgIcon;
using namespace std::chrono;

using SheetHelp = testing_support::RecordingHelpPort;

// Opens the properties sheets offscreen, works their controls through Qt events and compares both
// the widgets and the record behind them. A test fills a settings, document or file record, shows
// a sheet over it, finds controls by number, clicks or types, and ends with accept() or reject().
// The fixture holds the application, the fake desktop whose message boxes and file answers are
// scripted, and the help recorder. An expected box or file answer has to be queued before the
// action that asks for it, because the action runs to its end inside the call.
class PropertySheets : public ::testing::Test {
  protected:
    // The last argument 0 of setenv keeps a platform already set in the environment, so a
    // developer can watch the sheets on a real display.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "brislex_property_sheets_tests";
        static char* argv[] = {name, nullptr};
        qt = std::make_unique<QApplication>(argc, argv);
        SetHelpPort(&help);
    }
    void TearDown() override {
        // The port is a raw pointer to a fixture member, so it is withdrawn before the member
        // goes. The application is then destroyed here because Qt allows one instance at a time
        // and the next test makes its own.
        SetHelpPort(nullptr);
        qt.reset();
    }
    // Finds a descendant whose object name is the decimal number, at any depth. A miss or a wrong
    // widget type records a failure but still returns null. A number used on more than one page,
    // such as 1031, must be looked up inside its page, not the whole sheet.
    template <class W>
    static W* control(QWidget& sheet, int id) {
        W* w = sheet.findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // A click on the box or button itself (near its left edge, where the
    // indicator is, whatever the width of the widget).
    static void click(QWidget* w) {
        // An ASSERT in a helper returns from the helper only; the calling test goes on.
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
    }
    // Types each character as a key press carrying its text.
    static void type(QWidget* w, const QString& text) {
        // The events go straight to the widget with no real key code, so characters missing from a
        // keyboard layout can be typed too, and only the text decides whether the widget takes
        // them.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }
    // With SHEET_SHOTS set, each page is saved there as a picture.
    static void shoot(PropertySheet& sheet, const std::string& name) {
        const char* dir = std::getenv("SHEET_SHOTS");
        if (!dir) return;
        // Showing every page also loads every page, so a test that relies on a page staying
        // unshown must not call this. The sheet is put back on page 0 so the test starts from the
        // same place with or without pictures.
        for (int i = 0; i < sheet.PageCount(); ++i) {
            (void)sheet.ShowPage(i);
            QApplication::processEvents();
            sheet.grab().save(QString("%1/%2-%3.png").arg(dir).arg(QString::fromStdString(name)).arg(i));
        }
        (void)sheet.ShowPage(0);
    }
    static std::vector<std::string> tabs(PropertySheet& sheet) {
        std::vector<std::string> t;
        for (int i = 0; i < sheet.Tabs()->count(); ++i) t.push_back(sheet.Tabs()->tabText(i).toStdString());
        return t;
    }

    std::unique_ptr<QApplication> qt;
    testing::FakeBrislexDesktop desktop;
    SheetHelp help;
};

// Stored values that the controls do not offer are not kept: 30 percent shows as 100% and is
// stored as 100, and 256 KB comes back from OK as 128.
TEST_F(PropertySheets, OptionsPagesShowTheStoredValuesAndOkStoresThem) {
    BrislexSettings s;
    s.SmallFileSizeKB = 256;
    s.MeasurePercentage = 30;
    s.UseSystemTemp = 1;
    s.TempDir = "/var/cache/brisling";
    OptionsSheet sheet("Options", s, nullptr);
    sheet.show();
    shoot(sheet, "options");
    EXPECT_EQ(tabs(sheet), (std::vector<std::string>{"General", "Preference", "Buffer Underrun Error Protection",
                                                     "CD Copy", "Overburn", "Advanced", "Background Pictures"}));
    // This button follows the box 1322: disabled while the system's temporary folder is in use,
    // enabled once the click clears the box.
    EXPECT_FALSE(control<QPushButton>(*sheet.Page(0), 1031)->isEnabled());
    EXPECT_EQ(control<QLineEdit>(sheet, 1323)->text(), "/var/cache/brisling");
    click(control<QCheckBox>(sheet, 1322));
    EXPECT_TRUE(control<QPushButton>(*sheet.Page(0), 1031)->isEnabled());
    ASSERT_TRUE(sheet.ShowPage(1));
    EXPECT_EQ(control<QComboBox>(sheet, 1281)->currentText(), "100%");
    // The wrapped caption clicks its box; the list follows the box.
    QCheckBox* measure = control<QCheckBox>(sheet, 1280);
    // The caption is a label of its own, found by its buddy pointer so that the test does not
    // depend on its wording.
    for (QLabel* label : sheet.Page(1)->findChildren<QLabel*>())
        if (label->buddy() == measure) QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_FALSE(measure->isChecked());
    EXPECT_FALSE(control<QComboBox>(sheet, 1281)->isEnabled());
    ASSERT_TRUE(sheet.ShowPage(5));
    EXPECT_EQ(control<QSlider>(sheet, 1184)->value(), 2);
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(s.SmallFileSizeKB, 128u);
    // The percentage is written although its box is now off and the list disabled.
    EXPECT_EQ(s.MeasurePercentage, 100u);
    EXPECT_EQ(s.UseSystemTemp, 0u);
}

// The sheet works on the caller's settings by reference, and OK writes back only pages that were
// shown. Values changed in the meantime on other pages must survive; writing all pages would
// overwrite them with stale ones.
TEST_F(PropertySheets, OptionsOkAfterGeneralOnlyLeavesTheOtherPagesAlone) {
    BrislexSettings s;
    OptionsSheet sheet("Options", s, nullptr);
    sheet.show();
    click(control<QCheckBox>(sheet, 1326));
    BrislexSettings before = s;
    s.OverburnMin = 90;  // changed behind the sheet's back: the page was never shown
    s.EveningBitmap = "/elsewhere.bmp";
    sheet.accept();
    EXPECT_EQ(s.CopyFromRemovable, 1u);
    EXPECT_EQ(s.OverburnMin, 90u);
    EXPECT_EQ(s.EveningBitmap, "/elsewhere.bmp");
    (void)before;
}

TEST_F(PropertySheets, OverburnSecondsOutOfRangeShowTheMessageOnTheEnableClick) {
    BrislexSettings s;
    s.OverburnEnable = 1;
    OptionsSheet sheet("Options", s, nullptr);
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(sheet.ShowPage(4));
    QLineEdit* seconds = control<QLineEdit>(sheet, 1308);
    // setText bypasses the keystroke handling, so 60, one above the limit, gets into the field and
    // is caught only when the page is checked.
    seconds->setText("60");
    desktop.boxes.expect(MsgIcon::None, "Please enter an integer between 0 and 59.");
    click(control<QCheckBox>(sheet, 1306));
    desktop.boxes.verifyAllShown();
    EXPECT_EQ(sheet.focusWidget(), seconds);
    // Neither a tab change nor OK leaves the page while the value is wrong.
    desktop.boxes.expect(MsgIcon::None, "Please enter an integer between 0 and 59.");
    EXPECT_FALSE(sheet.ShowPage(0));
    // Each attempt raises the message once more, so each needs its own scripted entry.
    desktop.boxes.expect(MsgIcon::None, "Please enter an integer between 0 and 59.");
    sheet.accept();
    desktop.boxes.verifyAllShown();
    EXPECT_NE(sheet.result(), QDialog::Accepted);
    // The refused OK stored nothing: 30 is the default that a fresh BrislexSettings carries.
    EXPECT_EQ(s.OverburnSec, 30u);
    // 59 is the upper limit itself and is accepted.
    seconds->setText("59");
    sheet.accept();
    EXPECT_EQ(s.OverburnSec, 59u);
}

// Both files end in .bmp and differ only in content, so the refusal has to come from reading the
// file, not from its name.
TEST_F(PropertySheets, BackgroundPicturesRefuseANonBitmapAndPreviewAValidOne) {
    platform::testing::TempDir dir;
    platform::testing::WriteFile(dir / "dusk.bmp", testing_support::TinyBitmap());
    platform::testing::WriteFile(dir / "notes.bmp", "plain text");
    BrislexSettings s;
    s.EveningBitmap = (dir / "dusk.bmp").string();
    s.MorningBitmap = (dir / "dusk.bmp").string();
    OptionsSheet sheet("Options", s, nullptr);
    sheet.show();
    ASSERT_TRUE(sheet.ShowPage(6));
    EXPECT_FALSE(control<QLabel>(sheet, 1234)->pixmap().isNull());
    control<QComboBox>(sheet, 1233)->setCurrentIndex(2);
    // The field shows the file name alone, while the settings hold the full path.
    EXPECT_EQ(control<QLineEdit>(sheet, 1235)->text(), "dusk.bmp");
    desktop.chooser.fileAnswers.push_back(dir / "notes.bmp");
    desktop.boxes.expect(MsgIcon::None, "Invalid Bitmap file selected: \n" + (dir / "notes.bmp").string());
    QTest::mouseClick(control<QPushButton>(*sheet.Page(6), 1031), Qt::LeftButton);
    desktop.boxes.verifyAllShown();
    ASSERT_EQ(desktop.chooser.fileRequests.size(), 1u);
    EXPECT_EQ(desktop.chooser.fileRequests[0].defaultExtension, "bmp");
    EXPECT_EQ(desktop.chooser.fileRequests[0].filterString, 315u);
    sheet.accept();
    // The refused file did not replace the picture, even after OK.
    EXPECT_EQ(s.EveningBitmap, (dir / "dusk.bmp").string());
}

// Two ways to help: F1 on a control asks for a popup with that control's own number, the Help
// button asks for the context of the page being shown.
TEST_F(PropertySheets, F1AndTheHelpButtonReachTheHelpPort) {
    BrislexSettings s;
    OptionsSheet sheet("Options", s, nullptr);
    sheet.show();
    QCheckBox* useTemp = control<QCheckBox>(sheet, 1322);
    useTemp->setFocus();
    QTest::keyClick(useTemp, Qt::Key_F1);
    ASSERT_FALSE(help.shown.empty());
    EXPECT_EQ(help.shown.back(), (std::pair<HelpPort::Mode, uint32_t>{HelpPort::Mode::Popup, 106111}));

    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutData);
    // A fixed clock keeps the sheet's dates independent of the day the test runs.
    platform::ports::FakeClock clock(sys_days{year{2026} / 1 / 1});
    LayoutPropertiesSheet layout(199, doc, nullptr, clock, nullptr);
    layout.show();
    // Pages count from 0, so this is Volume, the third tab of sheet 199.
    ASSERT_TRUE(layout.ShowPage(2));
    QTest::mouseClick(layout.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help), Qt::LeftButton);
    EXPECT_EQ(help.shown.back(), (std::pair<HelpPort::Mode, uint32_t>{HelpPort::Mode::Context, 125300}));
}

// Every case uses the same data layout, so it is the caption number passed to the sheet that picks
// the tabs.
TEST_F(PropertySheets, LayoutSheetsShowTheTabsOfTheirLayoutKind) {
    const struct {
        uint32_t caption;
        std::vector<std::string> tabs;
    } cases[] = {
        {236, {"Album", "Volume", "Date & Time"}},
        {237, {"CD Text"}},
        {314, {"Disc Format"}},
        {389, {"CD Text", "File System", "Data Format", "Volume", "Date & Time"}},
        {199, {"File System", "Data Format", "Volume", "Date & Time"}},
    };
    platform::ports::FakeClock clock(sys_days{year{2026} / 1 / 1});
    for (const auto& c : cases) {
        CBrislexDoc doc;
        doc.InitNewLayout(kLayoutData);
        DiscCdText text;
        LayoutPropertiesSheet sheet(c.caption, doc, &text, clock, nullptr);
        sheet.show();
        shoot(sheet, "layout" + std::to_string(c.caption));
        std::vector<std::string> shown = tabs(sheet);
        // Qt marks mnemonics with & and writes a literal one as &&, so the character is dropped
        // from both sides: "Date & Time" and "Date && Time" both become "Date  Time", with two
        // spaces.
        for (std::string& t : shown) t.erase(std::remove(t.begin(), t.end(), '&'), t.end());
        std::vector<std::string> wanted = c.tabs;
        for (std::string& t : wanted) t.erase(std::remove(t.begin(), t.end(), '&'), t.end());
        EXPECT_EQ(shown, wanted) << c.caption;
    }
}

TEST_F(PropertySheets, DataSheetWithoutChangesLeavesTheFlagClearAndJolietLockHoldsTheButtons) {
    platform::ports::FakeClock clock(sys_days{year{2026} / 1 / 1});
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutCDExtra);
    doc.m_jolietLocked = 1;
    LayoutPropertiesSheet sheet(389, doc, nullptr, clock, nullptr);
    sheet.show();
    ASSERT_TRUE(sheet.ShowPage(1));
    EXPECT_TRUE(control<QRadioButton>(sheet, 1078)->isEnabled());
    for (int id : {1079, 1080, 1081}) EXPECT_FALSE(control<QRadioButton>(sheet, id)->isEnabled()) << id;
    // Visiting the remaining pages loads them, so OK has to write them back too and still find no
    // difference.
    ASSERT_TRUE(sheet.ShowPage(2));
    ASSERT_TRUE(sheet.ShowPage(3));
    sheet.accept();
    EXPECT_FALSE(sheet.changed);

    CBrislexDoc data;
    data.InitNewLayout(kLayoutData);
    // Formats do not follow the button numbers: 4 belongs to button 1078 and 1 to button 1079.
    data.FileNameFormat = 4;
    LayoutPropertiesSheet second(199, data, nullptr, clock, nullptr);
    second.show();
    EXPECT_TRUE(control<QRadioButton>(second, 1078)->isChecked());
    click(control<QRadioButton>(second, 1079));
    second.accept();
    EXPECT_TRUE(second.changed);
    EXPECT_EQ(data.FileNameFormat, 1);
}

TEST_F(PropertySheets, VolumeAndCdTextEditsTakeOnlyWhatTheRecordHolds) {
    platform::ports::FakeClock clock(sys_days{year{2026} / 1 / 1});
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutCDExtra);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(doc.AddAudioTrack(("Track " + std::to_string(i)).c_str(), nullptr, 7, uint8_t(i), 0, 0, 750, 0,
                                      audiotype::CdaTrack));
    DiscCdText text;
    {
        // The sheet lives in its own block, so the document is examined only after it is
        // destroyed.
        LayoutPropertiesSheet sheet(389, doc, &text, clock, nullptr);
        sheet.show();
        QLineEdit* performer = control<QLineEdit>(sheet, 1131);
        // ë fits the record's single-byte text as 0xEB, while Ω has no such byte and its key press
        // is refused.
        type(performer, QString::fromUtf8("ZoëΩ"));
        EXPECT_EQ(performer->text(), QString::fromUtf8("Zoë"));
        // This button puts the performer on all audio tracks at once, so the later Cancel does not
        // undo it and the document stays modified.
        QTest::mouseClick(control<QPushButton>(sheet, 1248), Qt::LeftButton);
        ASSERT_TRUE(sheet.ShowPage(3));
        QLineEdit* volume = control<QLineEdit>(sheet, 1085);
        volume->clear();
        // One character more than the field holds: the 33rd is dropped. The field is cleared first
        // so that only typed characters are counted.
        type(volume, QString(33, 'V'));
        EXPECT_EQ(volume->text().size(), 32);
        sheet.reject();
    }
    EXPECT_TRUE(doc.IsModified());
    for (CAudioNode* t : doc.m_audioList.Nodes()) EXPECT_EQ(t->m_cdTextPerformer, "Zo\xEB");
    EXPECT_EQ(text[2], "");  // Cancel: the disc CD-Text is not read back
}

TEST_F(PropertySheets, VideoSheetMarksTheDocumentModifiedOnEveryOk) {
    platform::ports::FakeClock clock(sys_days{year{2026} / 1 / 1});
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutVideo);
    // The flag is cleared before each run, so the second OK has to set it again by itself. The
    // sheet's own changed member stays false throughout: the two are separate signals.
    for (int run = 0; run < 2; ++run) {
        doc.SetModifiedFlag(false);
        LayoutPropertiesSheet sheet(236, doc, nullptr, clock, nullptr);
        sheet.show();
        sheet.accept();
        EXPECT_TRUE(doc.IsModified());
        EXPECT_FALSE(sheet.changed);
    }
}

TEST_F(PropertySheets, FileSheetShowsAnImportedFileAndOkWritesOnlyTheHiddenBit) {
    CBrislexDoc doc;
    doc.InitNewLayout(kLayoutData);
    WIN32_FIND_DATAA d{};
    d.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
    d.nFileSizeLow = 1234567;
    std::snprintf(d.cFileName, sizeof d.cFileName, "%s", "Holiday Notes.txt");
    CFileNode* file = doc.AddFileNode(&d, "/src/Holiday Notes.txt", &doc.m_root, 0);
    ASSERT_TRUE(file);
    file->SetWrittenInCD(1);
    ItemGeneralSheet sheet(*file, nullptr);
    sheet.show();
    shoot(sheet, "file");
    EXPECT_EQ(sheet.windowTitle(), "Properties");
    EXPECT_EQ(control<QLabel>(sheet, 1038)->text(), "Already written in CD");
    EXPECT_EQ(control<QLabel>(sheet, 1123)->text(), "1,234,567 bytes");
    EXPECT_EQ(control<QLabel>(sheet, 1048)->text(), "");
    EXPECT_EQ(control<QLabel>(sheet, 1126)->property("resource").toInt(), 184);
    EXPECT_FALSE(control<QCheckBox>(sheet, 1040)->isEnabled());
    click(control<QCheckBox>(sheet, 1125));
    sheet.accept();
    // Archive 0x20 and read-only 0x01 are kept and the click adds hidden 0x02, which gives 0x23.
    EXPECT_EQ(file->GetFileAttributesA(), uint32_t(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | 0x02));
}

}  // namespace
}  // namespace brislex::ui
