/*
 * Plays the user in the dismount, mount options, auto-mount and password dialogs, against the fake
 * driver, settings and message recorder of a MountBed. A test fills the bed, arms OnModal with a
 * callback that clicks and types, and runs the dialog; afterwards it compares what the dialog
 * returned or wrote. Where one dialog opens another, a second callback is armed inside the first,
 * before the click that opens the inner window. The last test puts the dialogs into the real mount
 * command and checks the mount that reaches the driver.
 */
#include "velmorex/ui/engine_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "velmorex/engine/tests/fake_driver.h"
#include "velmorex/ui/controller/mount_dialogs.h"
#include "velmorex/ui/controls/icon_button.h"
#include "velmorex/ui/tests/ui_test_support.h"
#include "velmorex/ui/virtual_keyboard.h"

namespace velmorex::ui {
namespace {

using test::Control;
using test::OnModal;

class EngineDialogs : public ::testing::Test {
  protected:
    void SetUp() override { app_ = test::OffscreenApp(); }
    void TearDown() override { app_.reset(); }

    velmorex::test::MountBed bed;
    std::vector<FileDialogRequest> fileRequests;
    std::optional<std::string> fileAnswer;
    // Built from the bed, so it must stay declared below it: members are initialised in the order
    // of declaration. The file picker is replaced by a callback that notes the request and returns
    // fileAnswer as it stands at the time of the call, so a test can still set it later.
    MountDialogContext context{bed.settings, bed.client, bed.drives, bed.boxes,
                               [this](const FileDialogRequest& request) {
                                   fileRequests.push_back(request);
                                   return fileAnswer;
                               }};
    std::unique_ptr<QApplication> app_;
};

QString Text(QWidget* window, int id) {
    auto* label = Control<QLabel>(window, id);
    // A missing label gives "(none)" and not an empty text, so a check for an empty label cannot
    // pass because the label is absent.
    return label ? label->text() : "(none)";
}

void Click(QWidget* window, int id) {
    auto* button = Control<QAbstractButton>(window, id);
    // The ASSERT leaves this helper alone. After a missing button the caller goes on, with the
    // failure and the id already reported.
    ASSERT_NE(button, nullptr) << id;
    button->click();
}

TEST_F(EngineDialogs, DismountChoiceListsEveryMountedContainerInCapitals) {
    // The path is 11 + 52 + 7 = 70 characters long. The list shows it in the form ShownInCapitals
    // gives, while the choice returned at the end must hold it in full and in its own case.
    const std::string longPath = "/home/user/" + std::string(52, 'p') + "/Box.vx";
    // Drive numbers count from A as 0, so 5, 6 and 7 are F:, G: and H:. They are mounted as 6, 7,
    // 5, and the list must still come out in the order of the letters.
    bed.driver.mountDirect(6, longPath);
    bed.driver.mountDirect(7, "/x/ignored.vx");
    // The raw name takes the place of the path for drive 7, so "/x/ignored.vx" must not show up in
    // the list.
    bed.driver.rawNames[7] = "\\Device\\VxVolume7";
    bed.driver.mountDirect(5, "/data/Mixed Case.vx");

    CDismountDlg dialog(context);
    QStringList shown;
    QString file, folder;
    OnModal([&](QWidget* w) {
        auto* list = Control<QComboBox>(w, CDismountDlg::kList);
        for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
        // Both labels are read before the selection moves to the second entry, so they describe
        // the first one, F:.
        file = Text(w, 1131);
        folder = Text(w, 1130);
        list->setCurrentIndex(1);
        Click(w, 1);
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(
        shown,
        (QStringList{"F: [CONTAINER: /DATA/MIXED CASE.VX]",
                     QString::fromStdString("G: [CONTAINER: " + ShownInCapitals(longPath) + "]"),
                     "H: [CONTAINER: \\DEVICE\\VXVOLUME7]"}));
    EXPECT_EQ(file, "MIXED CASE.VX");
    EXPECT_EQ(folder, "/DATA/");
    // Capitals are for display alone. The returned text keeps the original spelling, and its first
    // character is the drive letter.
    EXPECT_EQ(dialog.GetChosen(), "G: [Container: " + longPath + "]");
    EXPECT_EQ(dialog.GetChosen()[0], 'G');
}

TEST_F(EngineDialogs, DismountChoiceWithNothingMountedTellsSoAndEndsWithZero) {
    CDismountDlg dialog(context);
    // No callback is armed here, so the dialog has to end by itself, without a window waiting for
    // the user.
    EXPECT_EQ(dialog.exec(), 0);
    ASSERT_EQ(bed.boxes.shown().size(), 1u);
    const auto box = bed.boxes.shown()[0];
    EXPECT_EQ(box.text, "Your computer does not has any mounted encrypted Velmora's Container");
    EXPECT_EQ(box.caption, "Velmora");
    EXPECT_EQ(box.icon, platform::ports::MsgIcon::Information);
}

TEST_F(EngineDialogs, MountOptionsShowAndWriteTheContainersSettings) {
    struct Case {
        // Each case starts with a stored password and Remember on, lets act() change something,
        // then presses OK or Cancel and compares four settings.
        const char* what;
        const char* storedDrive;
        std::function<void(QWidget*)> act;  // then OK, unless it cancels
        bool cancel;
        const char* driveAfter;
        uint32_t autoMount, remember;
        bool passwordKept;
    };
    const Case cases[] = {
        {"stored letter in use: none selected", "E:",
         [](QWidget* w) {
             auto* list = Control<QComboBox>(w, CMountOptionsDlg::kDriveList);
             // E: is taken in the bed's drives, so the list does not offer it and findText gives
             // -1. Pressing OK with nothing selected must leave the stored "E:" alone instead of
             // clearing it.
             EXPECT_EQ(list->findText("E:"), -1);
             EXPECT_EQ(list->currentIndex(), -1);
             EXPECT_TRUE(Control<QRadioButton>(w, CMountOptionsDlg::kFixed)->isChecked());
         },
         false, "E:", 0, 1, true},
        {"fixed F:", "",
         [](QWidget* w) {
             Click(w, CMountOptionsDlg::kFixed);
             auto* list = Control<QComboBox>(w, CMountOptionsDlg::kDriveList);
             EXPECT_EQ(list->itemText(0), "D:");
             list->setCurrentIndex(list->findText("F:"));
             Click(w, CMountOptionsDlg::kAutoMount);
         },
         false, "F:", 1, 1, true},
        {"automatically", "G:", [](QWidget* w) { Click(w, CMountOptionsDlg::kAutomatically); },
         false, "", 0, 1, true},
        {"remember off forgets", "", [](QWidget* w) { Click(w, CMountOptionsDlg::kRemember); },
         false, "", 0, 0, false},
        {"cancel writes nothing", "G:",
         [](QWidget* w) {
             // Makes both changes that other cases save with OK. The expected values are the
             // starting ones, so a setting written at the click would be noticed.
             Click(w, CMountOptionsDlg::kAutomatically);
             Click(w, CMountOptionsDlg::kRemember);
         },
         true, "G:", 0, 1, true},
    };
    for (const auto& c : cases) {
        // A new bed per case keeps the settings of one from leaking into the next.
        velmorex::test::MountBed local;
        MountDialogContext ctx{local.settings, local.client, local.drives, local.boxes, {}};
        const std::string path = "/data/Box.vx";
        local.settings.setFixedDrive(path, c.storedDrive);
        local.settings.setRememberPassword(path, 1);
        ASSERT_TRUE(local.settings.storePassword(path, "secret"));
        CMountOptionsDlg dialog(ctx);
        // Folder and name joined give the path under which the settings were stored above. If they
        // did not match, the dialog would read and write another container's entries.
        dialog.SetContainer("/data/", "Box.vx");
        OnModal([&](QWidget* w) {
            EXPECT_EQ(Text(w, 1131), "Box.vx");
            EXPECT_EQ(Text(w, 1130), "/data/");
            c.act(w);
            Click(w, c.cancel ? 2 : 1);
        });
        dialog.exec();
        EXPECT_EQ(local.settings.fixedDrive(path), c.driveAfter) << c.what;
        EXPECT_EQ(local.settings.autoMount(path), c.autoMount) << c.what;
        EXPECT_EQ(local.settings.rememberPassword(path), c.remember) << c.what;
        // Switching Remember off has to erase the stored password as well, not just the flag.
        EXPECT_EQ(local.settings.password(path), c.passwordKept ? "secret" : "") << c.what;
    }
}

TEST_F(EngineDialogs, AutoMountListAddsRemovesAndRefillsAfterProperties) {
    bed.settings.setAutoMount("/z/First.vx", 1);
    // An entry with the value 0 is known but switched off, so it must not appear in the list.
    bed.settings.setAutoMount("/a/off.vx", 0);
    bed.settings.setAutoMount("/m/Second.vx", 1);
    fileAnswer = "/Data/Mixed/New Box.vx";

    CAutoMountDlg dialog(context);
    QStringList before, afterAdd;
    OnModal([&](QWidget* w) {
        auto* list = Control<QComboBox>(w, CAutoMountDlg::kList);
        for (int i = 0; i < list->count(); ++i) before << list->itemText(i);
        EXPECT_EQ(Text(w, 1131), "FIRST.VX");
        Click(w, CAutoMountDlg::kAdd);
        for (int i = 0; i < list->count(); ++i) afterAdd << list->itemText(i);
        // The new container goes to the end, after the two stored ones, and becomes the selected
        // entry.
        EXPECT_EQ(list->currentIndex(), 2);
        list->setCurrentIndex(0);
        Click(w, CAutoMountDlg::kRemove);
        EXPECT_EQ(list->count(), 2);
        // Properties: turn AutoMount off for the selected one; OK refills the list.
        OnModal(
            [](QWidget* options) {
                Click(options, CMountOptionsDlg::kAutoMount);
                Click(options, 1);
            },
            w);
        // After First.vx was removed the selection rests on Second.vx, so Properties opens for
        // that one. With its AutoMount switched off, the refill leaves only the new box.
        Click(w, CAutoMountDlg::kProperties);
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(list->itemText(0), "/DATA/MIXED/NEW BOX.VX");
        w->close();
    });
    dialog.exec();
    EXPECT_EQ(before, (QStringList{"/Z/FIRST.VX", "/M/SECOND.VX"}));
    EXPECT_EQ(afterAdd.size(), 3);
    ASSERT_EQ(fileRequests.size(), 1u);
    EXPECT_EQ(fileRequests[0].title, "Add a Velmora Container");
    EXPECT_EQ(fileRequests[0].flags, OFN_EXPLORER);
    EXPECT_EQ(fileRequests[0].filters.size(), 2u);
    // Written at once: the new one under its path as chosen, the removed one kept with 0.
    const auto names = bed.profile.valueNames(kSectionAutoMount);
    EXPECT_NE(std::find(names.begin(), names.end(), "/Data/Mixed/New Box.vx"), names.end());
    EXPECT_EQ(bed.settings.autoMount("/Data/Mixed/New Box.vx"), 1u);
    EXPECT_EQ(bed.settings.autoMount("/z/First.vx"), 0u);
    // Three entries at the start and one added make four. Neither removing a container nor
    // switching it off deletes its name; the value merely becomes 0.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(bed.settings.autoMount("/m/Second.vx"), 0u);
}

TEST_F(EngineDialogs, AutoMountListEmptyLeavesTheLabelsEmpty) {
    CAutoMountDlg dialog(context);
    OnModal([&](QWidget* w) {
        EXPECT_EQ(Control<QComboBox>(w, CAutoMountDlg::kList)->count(), 0);
        EXPECT_EQ(Text(w, 1131), "");
        EXPECT_EQ(Text(w, 1130), "");
        Click(w, CAutoMountDlg::kRemove);  // nothing selected: nothing happens
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // Opening the empty list and pressing Remove must not leave an entry behind.
    EXPECT_TRUE(bed.profile.valueNames(kSectionAutoMount).empty());
}

TEST_F(EngineDialogs, PasswordDialogShowsTakesAndKeepsThePassword) {
    CPasswordDlg dialog(context);
    dialog.SetContainer("/data/", "Box.vx");
    OnModal([&](QWidget* w) {
        EXPECT_EQ(w->windowTitle(), "Enter password");
        auto* edit = Control<QLineEdit>(w, CPasswordDlg::kPassword);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        Click(w, CPasswordDlg::kShowPassword);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        Click(w, CPasswordDlg::kShowPassword);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);

        auto* keyboard = Control<controls::CIconButton>(w, CPasswordDlg::kKeyboard);
        EXPECT_EQ(keyboard->toolTip(), "Virtual keyboard");
        EXPECT_FALSE(keyboard->IsFlatLook());
        EXPECT_FALSE(keyboard->IconBox().isNull());

        QTest::keyClicks(edit, "typed");
        // The keyboard dialog starts with the text typed so far. Its key adds the "q", and OK
        // carries both the text and the show-password state back, which is why the field and the
        // check box are compared after the click.
        OnModal(
            [](QWidget* kb) {
                auto* kbEdit = Control<QLineEdit>(kb, CVirtualKeyboardDlg::kEdit);
                EXPECT_EQ(kbEdit->text(), "typed");
                Click(kb, 1165);  // q
                Click(kb, CVirtualKeyboardDlg::kShowPassword);
                Click(kb, 1);
            },
            w);
        keyboard->click();
        EXPECT_EQ(edit->text(), "typedq");
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
        EXPECT_TRUE(Control<QCheckBox>(w, CPasswordDlg::kShowPassword)->isChecked());

        edit->clear();
        QTest::keyClicks(edit, QString(100, 'p'));
        // The field is full with 100 characters, so this one must be dropped.
        QTest::keyClicks(edit, "x");
        EXPECT_EQ(edit->text(), QString(100, 'p'));
        edit->clear();
        // The limit counts UTF-8 bytes, not characters. This letter takes two bytes, so 98 more
        // fill the field to 100 and the "x" is refused, although the field then holds just 99
        // characters.
        QKeyEvent umlaut(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xc3\xa4"));
        QApplication::sendEvent(edit, &umlaut);  // two bytes
        QTest::keyClicks(edit, QString(98, 'p') + "x");
        EXPECT_EQ(edit->text().toUtf8().size(), 100);
        Click(w, 1);
    });
    ASSERT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetPassword(), "\xc3\xa4" + std::string(98, 'p'));
}

// The password dialog inside the landed Mount command: Properties switches
// on Remember and a fixed E:, and the mount then uses E: and stores the
// password.
TEST_F(EngineDialogs, PropertiesInsideTheMountCommandChangeTheMount) {
    // The drive table is reduced to C:, which frees E: for the choice below; in the bed as it
    // comes, E: is in use.
    bed.store->deleteTree(kSystemDrivesKey);
    bed.store->write(kSystemDrivesKey, "C:", platform::registry::Value::string("/C"));
    const std::string path = (bed.dir / "Box.vx").string();
    {
        std::string head = "VX  ";
        // The four characters are filled up with zero bytes to 512, giving the command a file that
        // begins like a container.
        head.resize(512, '\0');
        platform::testing::WriteFile(path, head);
    }
    // The fake driver keeps passwords by path, so this must be the same string that the state
    // passes to the command.
    bed.driver.passwords[path] = "right pw";
    ManagerState state;
    state.g_strMountPath = path;
    MountDialogs ui(
        context, nullptr, [] {}, [](const std::filesystem::path&) {});
    MountCommands commands(state, bed.settings, bed.client, bed.drives, bed.boxes, ui);

    OnModal([&](QWidget* w) {
        // Armed before Properties is pressed, since that click blocks until the options dialog
        // closes. The settings are therefore written before the password is typed and the mount
        // goes ahead.
        OnModal(
            [](QWidget* options) {
                Click(options, CMountOptionsDlg::kRemember);
                Click(options, CMountOptionsDlg::kFixed);
                auto* list = Control<QComboBox>(options, CMountOptionsDlg::kDriveList);
                list->setCurrentIndex(list->findText("E:"));
                Click(options, 1);
            },
            w);
        Click(w, CPasswordDlg::kProperties);
        QTest::keyClicks(Control<QLineEdit>(w, CPasswordDlg::kPassword), "right pw");
        Click(w, 1);
    });
    commands.OnMount();
    // The first message box, if there was one, is printed with the failure, as it tells why the
    // command gave up.
    ASSERT_EQ(bed.driver.mounts.size(), 1u)
        << (bed.boxes.shown().empty() ? "" : bed.boxes.shown()[0].text);
    EXPECT_EQ(LetterOfDrive(bed.driver.mounts[0].driveNumber), "E:");
    EXPECT_EQ(bed.settings.rememberPassword(path), 1u);
    // The flag is read under the path itself, the password under ContainerKey(path).
    EXPECT_EQ(bed.settings.password(ContainerKey(path)), "right pw");  // as Mount stores it
}

}  // namespace
}  // namespace velmorex::ui
