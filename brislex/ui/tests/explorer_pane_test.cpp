// The Explorer pane of the Data CD form driven offscreen: the namespace
// over a temporary home, and sources dragged from its list and its tree
// into the layout panes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <memory>

#include "brislex/document/testing/fakes.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "brislex/document/ui_ports.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/drive_test_control.h"
#include "disclibs/ferrow/image_reader.h"
#include "disclibs/quillanex/data_writer.h"
#include "platform/qtui/program_host.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::WriteFile;

// Each test runs a program built afresh over a temporary directory that holds the home folder, the
// settings and the drive configuration. A test starts the program, opens a data project by
// command, takes the Explorer pane from the current form, and compares its tree and list with what
// lies on disk or in the drive library. Drags skip the mouse: the source widget makes the mime
// data, drop() sends the enter and drop events straight to the target viewport, and the document's
// nodes are then checked. The drive list is one shared instance, so it is reset before and after
// each test.
class ExplorerPaneRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::KeepSettingsIn(env, dir.path());
        env.set("HOME", (dir.path() / "home").c_str());
        fs::create_directories(dir.path() / "home" / "Desktop" / "Source" / "Docs");
        WriteFile(dir.path() / "home" / "Desktop" / "Source" / "a.txt", "a");
        // Exactly 2048 bytes, so that the size column has a thousands separator to show.
        WriteFile(dir.path() / "home" / "Desktop" / "Source" / "b.bin", std::string(2048, 'b'));
        WriteFile(dir.path() / "home" / "Desktop" / "Source" / "Docs" / "inner.txt", "inner");
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        // An empty file configures no drive. The disc test replaces it after this set-up and
        // before Start.
        WriteFile(dir.path() / "drives.ini", "");
        fs::create_directories(dir.path() / "res");
        for (const auto& e : fs::directory_iterator(BRISLEX_RESOURCES))
            if (e.path().extension() == ".bmp") fs::copy_file(e.path(), dir.path() / "res" / e.path().filename());
        BrislexProgram::Options options;
        // The fakes are passed by address, so they must outlive the program. They are declared
        // before it and are therefore destroyed after it.
        options.chooser = &chooser;
        options.opener = &opener;
        // The program is created here but not started: each test calls Start itself, which leaves
        // room to change drives.ini first.
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
    }
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    void shot(const std::string& name) { testing_support::SaveShot(program->Window(), name); }
    // Searches direct children only, by the exact text of column 0. The first match wins, and
    // nullptr means that there is none.
    static QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& text) {
        for (int i = 0; i < parent->childCount(); ++i)
            if (parent->child(i)->text(0) == text) return parent->child(i);
        return nullptr;
    }
    // Plays the target's side of a drag without a QDrag. The mime data stays with the caller. A
    // failed ASSERT leaves only this function, so the calling test goes on and its own checks fail
    // too.
    static void drop(QWidget* viewport, QMimeData* mime, QPoint at) {
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        // Copy is the only action offered, so a source from the Explorer must never be reported as
        // moved.
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
    }

    // Members are destroyed in reverse order, so the directory goes last, after everything that
    // may still use files in it.
    platform::testing::TempDir dir{"brislex-explorer-ui"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    testing::FakeOpener opener;
    std::unique_ptr<BrislexProgram> program;
};

// One continuous walk through the pane. Later steps build on the tree selection, the list rows and
// the layout left by earlier ones, so the order of the blocks matters.
TEST_F(ExplorerPaneRoad, RowsOfTheExplorerListAndAFolderOfItsTreeDropIntoTheLayout) {
    ASSERT_TRUE(program->Start({}));
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_DATA);
    DataCdForm* form = window.CurrentDataForm();
    ASSERT_NE(form, nullptr);
    ExplorerPane* pane = form->Explorer();
    ASSERT_NE(pane, nullptr);
    ExplorerTreeWidget* tree = pane->TreeWidget();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* desktop = tree->topLevelItem(0);
    EXPECT_EQ(desktop->text(0), "Desktop");
    ASSERT_GE(desktop->childCount(), 3);
    EXPECT_EQ(desktop->child(0)->text(0), "home");
    EXPECT_EQ(desktop->child(1)->text(0), "My Computer");
    EXPECT_TRUE(desktop->child(1)->isExpanded());
    EXPECT_NE(childNamed(desktop->child(1), "File System"), nullptr);
    QTreeWidgetItem* source = childNamed(desktop, "Source");
    ASSERT_NE(source, nullptr);

    // Choosing the folder in the tree lists it.
    tree->setCurrentItem(source);
    ExplorerListWidget* list = pane->ListWidget();
    // Only the direct children of Source are listed, the folder ahead of the files; inner.txt
    // stays out because it lies one level down.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "Docs");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "a.txt");
    EXPECT_EQ(list->topLevelItem(2)->text(0), "b.bin");
    EXPECT_EQ(list->topLevelItem(2)->text(1), "2,048");
    EXPECT_FALSE(list->topLevelItem(2)->text(3).isEmpty());

    // The pane commands reach the Explorer list while it has the focus.
    window.activateWindow();
    // A widget reports focus only in the active window, so the window is activated and the pending
    // events are handled before hasFocus() is asked.
    QApplication::setActiveWindow(&window);
    list->setFocus();
    QApplication::processEvents();
    if (list->hasFocus()) {
        EXPECT_TRUE(form->PaneCommandEnabled(ID_SELECT_ALL));
        form->RunPaneCommand(ID_SELECT_ALL);
        EXPECT_EQ(list->selectedItems().size(), 3);
        // Inverting a full selection leaves none of the three rows selected, which also gives the
        // drag below a clean start.
        form->RunPaneCommand(ID_INVERT_SELECTION);
        EXPECT_TRUE(list->selectedItems().empty());
    } else {
        ADD_FAILURE() << "the Explorer list did not get the focus";
    }

    // Two rows dragged onto empty space of the data list land in the root.
    list->topLevelItem(1)->setSelected(true);
    list->topLevelItem(2)->setSelected(true);
    std::unique_ptr<QMimeData> rows(list->DragData());
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(ExplorerPathsOf(rows.get()).size(), 2u);
    FileListWidget* dataList = form->ListWidget();
    // Five pixels in from the left and bottom edges lies below any rows, so the drop hits no item
    // and goes to the folder on show, the root.
    drop(dataList->viewport(), rows.get(), QPoint(5, dataList->viewport()->height() - 5));
    const CFileNode& root = program->App().Document()->m_root;
    EXPECT_EQ(root.GetChildListPtr()->GetCount(), 2u);
    EXPECT_NE(root.FindChildNode("a.txt"), nullptr);
    EXPECT_NE(root.FindChildNode("b.bin"), nullptr);
    ASSERT_EQ(dataList->topLevelItemCount(), 2);

    // The tree's folder dragged onto the data tree's root item.
    tree->setCurrentItem(childNamed(source, "Docs") ? childNamed(source, "Docs") : source);
    // The tree may not have an item for Docs until Source is expanded. In that case the line above
    // fell back to Source, and the lookup is repeated after expanding. If Docs is still missing,
    // the current item becomes null and the ASSERT stops the test.
    if (tree->currentItem() == source) {
        source->setExpanded(true);
        tree->setCurrentItem(childNamed(source, "Docs"));
    }
    ASSERT_NE(tree->currentItem(), nullptr);
    std::unique_ptr<QMimeData> folder(tree->DragData());
    ASSERT_NE(folder, nullptr);
    DirTreeWidget* dataTree = form->TreeWidget();
    // visualItemRect gives viewport coordinates, the same ones the events sent to the viewport
    // use.
    const QRect rootRect = dataTree->visualItemRect(dataTree->topLevelItem(0));
    drop(dataTree->viewport(), folder.get(), rootRect.center());
    const CFileNode* docs = root.FindChildNode("Docs");
    ASSERT_NE(docs, nullptr);
    // Dropping a folder brings its contents along, not just a node with its name.
    EXPECT_NE(docs->FindChildNode("inner.txt"), nullptr);
    QApplication::processEvents();
    shot("explorer-pane");

    // A drag of the tree's folder is refused where the form says so.
    tree->canDrag = [] { return false; };
    EXPECT_EQ(tree->DragData(), nullptr);
}

// A disc that changes in a virtual reader reaches the frame through the
// drive library's disc events: the Explorer tree's node of that drive shows
// the new disc's volume name. The busy check asks the drive library.
TEST_F(ExplorerPaneRoad, ADiscChangeReachesTheExplorerAndTheBusyCheckAsksTheDrive) {
    if (platform::testing::FindProgram("genisoimage").empty()) GTEST_SKIP() << "genisoimage is not installed";
    // Builds FIRST.iso and SECOND.iso, alike but for the volume name and the text of f.txt. The
    // volume name is what the tree label shows.
    for (const char* volume : {"FIRST", "SECOND"}) {
        fs::create_directories(dir.path() / volume);
        WriteFile(dir.path() / volume / "f.txt", volume);
        ASSERT_EQ(platform::testing::RunProgram({"genisoimage", "-quiet", "-J", "-V", volume, "-o",
                                                 (dir.path() / (std::string(volume) + ".iso")).string(),
                                                 (dir.path() / volume).string()}),
                  0);
    }
    // Must be written before Start, so that the program comes up with reader X already holding
    // FIRST.iso.
    WriteFile(dir.path() / "drives.ini",
              "[Reader]\nKind=ImageReader\nLetter=X\nName=Reader\nHolds=" + (dir.path() / "FIRST.iso").string() + "\n");
    ferrow::DriveList::instance().DiscChanges().SetSettleTime(std::chrono::milliseconds(10));
    ASSERT_TRUE(program->Start({}));
    BrislexMainWindow& window = program->Window();
    window.RunCommand(ID_PROJECT_DATA);
    DataCdForm* form = window.CurrentDataForm();
    ASSERT_NE(form, nullptr);
    QTreeWidgetItem* computer = childNamed(form->Explorer()->TreeWidget()->topLevelItem(0), "My Computer");
    ASSERT_NE(computer, nullptr);
    ASSERT_NE(childNamed(computer, "FIRST (X:)"), nullptr);

    CDrive* reader = CDReader_GetDriveFromDriveLetter('X');
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(ferrow::ImageReaderOf(reader)->Insert(dir.path() / "SECOND.iso"), 0u);
    // The change arrives through the event loop, so events are pumped until the new label appears.
    // The 30 second limit turns a lost event into a failed check instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!childNamed(computer, "SECOND (X:)") && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(childNamed(computer, "SECOND (X:)"), nullptr);
    // The old label must be gone as well: the drive's node is renamed, not joined by a second one.
    EXPECT_EQ(childNamed(computer, "FIRST (X:)"), nullptr);

    DriveBusyPort* busy = CurrentPorts().drives;
    ASSERT_NE(busy, nullptr);
    EXPECT_NE(busy->driveLetters().find('X'), std::string::npos);
    EXPECT_FALSE(busy->isDeviceBusy('X'));
    // The drive has just answered that it is not busy. With a failure injected into that very call
    // the port answers busy, which shows that it asks the drive and counts a failed query as busy.
    ferrow::DriveTestControl::instance().failCalls(reader->Id(), "IsDeviceBusy", 1, 1, 0);
    EXPECT_TRUE(busy->isDeviceBusy('X'));
    // The control is a shared instance, so the injected failure is cleared before another test can
    // meet it.
    ferrow::DriveTestControl::instance().reset();
}

}  // namespace
}  // namespace brislex::ui
