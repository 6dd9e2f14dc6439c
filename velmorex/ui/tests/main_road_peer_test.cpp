// The main road from the main window, over the real volume service and
// FUSE: create a container with the wizard and mount it, find it under
// Computer, see a copied file after Refresh!, dismount it, and check the
// container's volume with fsck.fat.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <cstdlib>
#include <set>

#include "platform/testing/testing.h"
#include "platform/threads/qt_ui_invoker.h"
#include "velmorex/driver/volumed/testing/volume_service_peer.h"
#include "velmorex/engine/container_file.h"
#include "velmorex/engine/tests/test_util.h"
#include "velmorex/ui/controls/icon_button.h"
#include "velmorex/ui/engine_dialogs.h"
#include "velmorex/ui/main_window.h"
#include "velmorex/ui/shell_views.h"
#include "velmorex/ui/tests/ui_test.h"
#include "velmorex/ui/tests/wizard_driving.h"

namespace velmorex::ui {
namespace {
namespace fs = std::filesystem;
using test::Control;
using test::OnModal;

// A desktop without a tray: available() is false, so the program has to show its window at the
// start, which the test checks right after Start.
struct NoTray : platform::ports::TrayPort {
    bool available() const override { return false; }
    void add(int, const std::string&, const std::string&) override {}
    void modify(int, const std::string&, const std::string&) override {}
    void remove(int) override {}
    bool hasIcon(int) const override { return false; }
    void hook(platform::ports::TrayHandlers*) override {}
};

// Refuses each registration; Start must succeed all the same.
struct NoHotKey : HotKeyPort {
    bool Register(uint32_t, uint32_t) override { return false; }
    void Unregister() override {}
};

// Gives the first-column texts of the direct children, in tree order. A null item gives an empty
// list, because the loop condition tests the pointer before it asks for the count.
QStringList Children(QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; item && i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
}

class MainRoad : public testing::VelmorexUiTest {};

TEST_F(MainRoad, CreateMountBrowseAndDismountFromTheWindow) {
    if (auto why = velmorex::testing::VolumeServicePeer::FuseUnavailable()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir("main-road");
    velmorex::testing::VolumeServicePeer peer(dir / "service");
    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    // Set before the program is built, so that settings, data and the home folder all lie in the
    // temporary folder.
    platform::testing::ScopedEnvironment env;
    env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
    env.set("XDG_DATA_HOME", (dir / "data").c_str());
    fs::create_directories(dir / "home" / "Desktop");
    env.set("HOME", (dir / "home").c_str());

    auto store = platform::registry::Store::open(dir / "user.sqlite",
                                                 platform::registry::Store::Mode::ReadWrite);
    ASSERT_TRUE(store);
    std::shared_ptr<platform::registry::Store> shared(std::move(store));
    // The invoker, boxes, tray and hot key are declared before the program, which refers to them;
    // locals die in reverse order, so they outlive it.
    platform::threads::QtUiInvoker invoker;
    platform::ports::RecordingMessageBoxes boxes;
    NoTray tray;
    NoHotKey hotKey;
    std::optional<int> exitCode;
    ProgramEnvironment e;
    e.store = shared;
    e.socketPath = peer.socket();
    e.paths = {dir / "program", dir / "system"};
    e.serviceLogs = dir / "logs";
    e.pidFolder = dir / "pids";
    e.runtimeFolder = dir / "lock";
    e.tempRoot = dir / "tmp";
    e.secrets = PasswordSecretOptions();
    e.secrets.keyFile = dir / "passwords.key";
    e.secrets.useService = false;
    // Records the code and returns, so an exit request cannot end the test process. An empty
    // exitCode at the end shows that none was made.
    e.exit = [&](int code) { exitCode = code; };
    e.tray = &tray;
    e.hotKey = &hotKey;
    e.log = [](const std::string&) {};
    CMainProgram program(invoker, boxes, e);
    std::string name = "velmorex";
    char* argv[] = {name.data(), nullptr};
    ASSERT_TRUE(program.Start(1, argv));
    CMainDlgWindow& window = program.window();
    EXPECT_TRUE(window.isVisible());

    // New: the wizard filled, Finish, Close with the mount box ticked; then
    // the password dialog answered.
    const fs::path container = dir / "road.vx";
    bool created = false, asked = false;
    // The handler is set before the click, since the click returns only after the wizard has
    // closed; created and asked are checked straight after it.
    OnModal([&](QWidget* w) {
        auto* wizard = dynamic_cast<CCreateContainerDlg*>(w);
        ASSERT_TRUE(wizard);
        test::FillPages(*wizard, w, container, 0, CEncryptionPage::kHashFirst, "RoadBox", true);
        test::FinishAndWait(*wizard, w);
        // Read while the wizard is still open, as its creator is reached through it.
        created = wizard->creator().succeeded();
        // The next handler is set before Close is pressed, because closing the wizard with the
        // mount box ticked brings up the password dialog.
        OnModal(
            [&](QWidget* password) {
                asked = dynamic_cast<CPasswordDlg*>(password) != nullptr;
                // The same password opens the container again at the end of the test, blank
                // included.
                QTest::keyClicks(Control<QLineEdit>(password, CPasswordDlg::kPassword),
                                 "pass word");
                Control<QAbstractButton>(password, 1)->click();
            },
            w);
        test::Press(w, kWizardCancel);
    });
    QTest::mouseClick(window.button(ID_NEW_CONTAINER), Qt::LeftButton);
    ASSERT_TRUE(created);
    ASSERT_TRUE(asked);
    // The streamed message indexes the first box, which is fine because it is evaluated only on
    // failure, when the list is not empty.
    ASSERT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text << "\n" << peer.log();

    CFolderTreeCtrl& tree = window.views().tree();
    QTreeWidgetItem* computer = tree.FindChildByText(tree.topLevelItem(0), "Computer");
    ASSERT_TRUE(computer);
    // A collapsed row may hold no children yet, so it is expanded before its names are read.
    computer->setExpanded(true);
    EXPECT_TRUE(Children(computer).contains("RoadBox (D:)"))
        << Children(computer).join(", ").toStdString();

    // A file copied in with cp shows after Refresh!
    const fs::path folder = peer.drives() / "D";
    // The copy is made by another process through the mounted folder, so the window has no part in
    // it and must learn of the file by the refresh.
    ASSERT_EQ(
        platform::testing::RunProgram({"cp", "/etc/hostname", (folder / "note.txt").string()}), 0);
    tree.setCurrentItem(tree.FindChildByText(computer, "RoadBox (D:)"));
    QTest::mouseClick(window.button(ID_REFRESH), Qt::LeftButton);
    // The path is made of the tree's captions joined by backslashes, not of folders on the disk.
    EXPECT_EQ(window.SelectedDisplayPath(), "Desktop\\Computer\\RoadBox (D:)");
    QStringList files;
    for (int i = 0; i < window.views().list().count(); ++i)
        files << window.views().list().item(i)->text();
    EXPECT_TRUE(files.contains("note.txt")) << files.join(", ").toStdString();

    // Dismount, and the choice dialog's OK: the drive leaves the tree.
    tree.setCurrentItem(tree.topLevelItem(0));
    // The root is current by now, not the drive about to go. The dialog must offer exactly one
    // volume, the one mounted above.
    OnModal([&](QWidget* w) {
        auto* list = Control<QComboBox>(w, CDismountDlg::kList);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->count(), 1);
        Control<QAbstractButton>(w, 1)->click();
    });
    QTest::mouseClick(window.button(ID_DISMOUNT), Qt::LeftButton);
    EXPECT_TRUE(boxes.shown().empty()) << boxes.shown()[0].text;
    // Looked up again, because the dismount may have filled the tree anew and the old pointer
    // would then dangle.
    computer = tree.FindChildByText(tree.topLevelItem(0), "Computer");
    ASSERT_TRUE(computer);
    computer->setExpanded(true);
    EXPECT_FALSE(Children(computer).contains("RoadBox (D:)"));

    // The container decrypts to a clean volume.
    ContainerVolume volume;
    // Opened by the engine directly from the file, after the dismount, so the check does not go
    // through the mounted drive.
    ASSERT_EQ(volume.open(container, "pass word", false), ContainerVolume::OpenResult::Ok);
    const fs::path image = dir / "road.img";
    ASSERT_TRUE(velmorex::test::DecryptToImage(volume, image));
    // With -n fsck.fat only checks and writes nothing; exit code 0 means that it found no errors.
    EXPECT_EQ(platform::testing::RunProgram({"fsck.fat", "-n", image.string()}), 0);
    EXPECT_FALSE(exitCode);
    invoker.shutdown();
}

}  // namespace
}  // namespace velmorex::ui
