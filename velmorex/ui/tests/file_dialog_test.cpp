/*
 * Runs the file dialog modally and checks what it shows and what it returns. DoModal blocks until
 * the dialog ends, so a test first queues a zero timer, which fires inside the modal loop and
 * there reads or answers the live QFileDialog. Results are carried out of the callback in locals
 * and mostly compared after DoModal has returned. The last picked file outlives a dialog, so one
 * dialog can decide where the next one opens.
 */
#include "velmorex/ui/file_dialog.h"

#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include "platform/testing/testing.h"
#include "velmorex/ui/controller/tests/fake_drives.h"
#include "velmorex/ui/tests/ui_test.h"

using namespace velmorex::ui;
namespace fs = std::filesystem;

namespace {

// Each test gets its own fixture object and so its own empty dir_.
class FileDialog : public velmorex::ui::testing::VelmorexUiTest {
  protected:
    velmorex::FileDialogRequest request() {
        velmorex::FileDialogRequest r;
        r.open = true;
        r.flags = velmorex::OFN_EXPLORER;
        r.title = "Open a Velmora Container";
        r.filters = {{"Velmora Containers (*.vx)", "*.vx"}, {"All Files (*.*)", "*.*"}};
        return r;
    }
    platform::testing::TempDir dir_;
};

TEST_F(FileDialog, ShowsTitleFiltersAndPlacesAndGivesTheChosenFile) {
    const fs::path file = dir_ / "secret.vx";
    platform::testing::WriteFile(file, "x");
    fs::create_directories(dir_ / "home" / "Desktop");
    fs::create_directories(dir_ / "drive-f");
    velmorex::ui::testing::FakeDrives drives;
    drives.drives = {{"F:", dir_ / "drive-f", false}};
    ShellNamespace ns(drives, dir_ / "home", dir_ / "home" / "Desktop");

    QWidget parent;
    CFileDialogEx dialog(request(), &parent);
    dialog.SetPlaces(VelmorexPlaces(ns, drives));
    QString title;
    QStringList filters;
    QList<QUrl> places;
    // Starts as true, so the later check for false also fails if the timer callback never ran.
    bool parentEnabled = true;
    QTimer::singleShot(0, [&] {
        QFileDialog* d = dialog.dialog();
        ASSERT_TRUE(d);
        title = d->windowTitle();
        filters = d->nameFilters();
        places = d->sidebarUrls();
        parentEnabled = parent.isEnabled();
        d->selectFile(QString::fromStdString(file.string()));
        // accept is invoked by name through the meta-object, which works although QFileDialog
        // declares it protected.
        QMetaObject::invokeMethod(d, "accept");
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), QString::fromStdString(file.string()));
    EXPECT_EQ(title, "Open a Velmora Container");
    // The request's "*.*" comes out as "*", because in Qt "*.*" would match just names with a dot
    // in them.
    EXPECT_EQ(filters, (QStringList{"Velmora Containers (*.vx)", "All Files (*)"}));
    // The order counts: desktop, then home, then the fake drive's folder.
    const QList<QUrl> expected = {QUrl::fromLocalFile(QString::fromStdString((dir_ / "home" / "Desktop").string())),
                                  QUrl::fromLocalFile(QString::fromStdString((dir_ / "home").string())),
                                  QUrl::fromLocalFile(QString::fromStdString((dir_ / "drive-f").string()))};
    EXPECT_EQ(places, expected);
    EXPECT_FALSE(parentEnabled);
    EXPECT_TRUE(parent.isEnabled());
}

TEST_F(FileDialog, OpensInTheHomeFolderAndThenWhereTheLastFileWasChosen) {
    const fs::path home = dir_ / "home", store = dir_ / "store";
    fs::create_directories(home);
    platform::testing::WriteFile(store / "box.vx", "x");
    platform::testing::ScopedEnvironment env;
    env.set("HOME", home.c_str());
    // One entry for each dialog, taken before selectFile can move it to another folder.
    std::vector<QString> openedIn;
    auto pick = [&](const fs::path& file) {
        CFileDialogEx dialog(request(), nullptr);
        QTimer::singleShot(0, [&] {
            QFileDialog* d = dialog.dialog();
            ASSERT_TRUE(d);
            openedIn.push_back(d->directory().absolutePath());
            d->selectFile(QString::fromStdString(file.string()));
            QMetaObject::invokeMethod(d, "accept");
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
    };
    // The remembered folder does not exist, so the first dialog must fall back to HOME.
    RememberPickedFile(QString::fromStdString((dir_ / "gone" / "x.vx").string()));  // no longer there
    pick(store / "box.vx");
    // The first pick remembered store, so this second dialog starts there.
    pick(store / "box.vx");
    EXPECT_EQ(openedIn, (std::vector<QString>{QString::fromStdString(home.string()),
                                              QString::fromStdString(store.string())}));
}

TEST_F(FileDialog, CancelGivesIdCancel) {
    QWidget parent;
    CFileDialogEx dialog(request(), &parent);
    // Rejecting from the timer ends the modal loop; DoModal must then give IDCANCEL and leave no
    // path behind.
    QTimer::singleShot(0, [&] { dialog.dialog()->reject(); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.GetPathName().isEmpty());
    EXPECT_TRUE(parent.isEnabled());
}

}  // namespace
