// Transfers inside the data layout and the file dialogs as windows,
// offscreen: rows dragged between the panes (Ctrl copies), Cut and Paste
// with the cut look, "Add folder and file" from the tree's Add command, the
// Convert dialog's option lists, and the multi-row drag image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <memory>

#include "brislex/document/testing/fakes.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/file_dialogs.h"
#include "brislex/ui/layout_drag.h"
#include "brislex/ui/program.h"
#include "brislex/ui/tests/program_harness.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/qtui/program_host.h"
#include "platform/testing/testing.h"

namespace brislex::ui {
namespace {

namespace fs = std::filesystem;
using platform::testing::WriteFile;

// Each test starts the program with an empty data layout, and most fill it through add(), which
// makes document nodes with no file behind them. FillTree and SelectRoot then bring the tree and
// list panes in line with the document before a test drags, cuts, pastes or selects. Drags are
// sent as events to the viewports, while the file dialogs are driven from the onShown hook, which
// works the dialog while the command that opened it is still waiting. Results are read from the
// document's nodes, the panes' items or the dialog object.
class LayoutTransferRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        testing_support::KeepSettingsIn(env, dir.path());
        env.set("HOME", (dir.path() / "home").c_str());
        fs::create_directories(dir.path() / "home");
        ferrow::DriveList::instance().ResetForTesting();
        ferrow::DriveList::instance().SetConfigurationPath(dir.path() / "drives.ini");
        WriteFile(dir.path() / "drives.ini", "");
        BrislexProgram::Options options;
        options.chooser = &chooser;
        options.opener = &opener;
        testing_support::CreateProgram(qt, host, program, dir.path(), options);
        // A fatal failure here keeps the test body from running, so the tests can rely on form and
        // doc being set. TearDown runs all the same.
        ASSERT_TRUE(program->Start({}));
        program->Window().RunCommand(ID_PROJECT_DATA);
        form = program->Window().CurrentDataForm();
        ASSERT_NE(form, nullptr);
        // Both form and doc are borrowed from the program and are dangling once TearDown has
        // destroyed it.
        doc = program->App().Document();
    }
    void TearDown() override {
        testing_support::DestroyProgram(qt, host, program);
        ferrow::DriveList::instance().ResetForTesting();
    }
    // Adds a node straight to the document; a null parent stands for the root. The folder flag
    // only picks the attribute in the find data, and each node gets a size of 10. Tests call
    // FillTree afterwards so that the panes show it.
    CFileNode* add(CFileNode* parent, const std::string& name, bool folder) {
        WIN32_FIND_DATAA data{};
        data.dwFileAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        data.nFileSizeLow = 10;
        // snprintf cuts a name that is too long for the fixed array and still ends it with a zero.
        std::snprintf(data.cFileName, sizeof data.cFileName, "%s", name.c_str());
        return doc->AddFileNode(&data, "", parent ? parent : &doc->m_root, 2);
    }
    // Rows are looked up by name each time because their order and number change as the list is
    // refilled. A missing name gives -1, for which topLevelItem returns null, so callers ask only
    // for names they expect to be there.
    int rowNamed(QTreeWidget* list, const char* name) {
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (list->topLevelItem(r)->text(0) == name) return r;
        return -1;
    }
    // Offers both copy and move and lets the keys decide. The target must settle on the action as
    // early as the enter event: with Ctrl it reads CopyAction, without a key MoveAction.
    static void drop(QWidget* viewport, const QMimeData* mime, QPoint at, Qt::KeyboardModifiers keys) {
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &enter);
        ASSERT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), (keys & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
        QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, keys);
        QApplication::sendEvent(viewport, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
    }

    platform::testing::TempDir dir{"brislex-transfer-ui"};
    platform::testing::ScopedEnvironment env;
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<platform::qtui::QtProgramHost> host;
    testing::FakeFileChooser chooser;
    testing::FakeOpener opener;
    std::unique_ptr<BrislexProgram> program;
    DataCdForm* form = nullptr;
    CBrislexDoc* doc = nullptr;
};

// Runs three drags of list rows and one of a tree folder. Every BeginLayoutDrag is paired with an
// EndLayoutDrag, also where nothing is dropped, so that each drag starts from a finished one.
TEST_F(LayoutTransferRoad, RowsDraggedOntoAFolderRowMoveAndCopyWithCtrl) {
    CFileNode* target = add(nullptr, "Target", true);
    add(nullptr, "one.txt", false);
    add(nullptr, "two.txt", false);
    form->Tree().FillTree();
    form->Tree().SelectRoot();
    FileListWidget* list = form->ListWidget();
    ASSERT_EQ(list->topLevelItemCount(), 3);

    // Ctrl held: one.txt is copied into Target.
    list->clearSelection();
    list->topLevelItem(rowNamed(list, "one.txt"))->setSelected(true);
    std::unique_ptr<QMimeData> rows(list->BeginLayoutDrag());
    ASSERT_NE(rows, nullptr);
    drop(list->viewport(), rows.get(), list->visualItemRect(list->topLevelItem(rowNamed(list, "Target"))).center(),
         Qt::ControlModifier);
    list->EndLayoutDrag();
    // A copy leaves two nodes: the new one in Target and the original in the root.
    EXPECT_NE(target->FindChildNode("one.txt"), nullptr);
    EXPECT_NE(doc->m_root.FindChildNode("one.txt"), nullptr);

    // Over a folder row the row shows as the drop target; over a file row
    // nothing does.
    list->clearSelection();
    list->topLevelItem(rowNamed(list, "two.txt"))->setSelected(true);
    // The new data is made before reset() frees the old, whose drag has already ended.
    rows.reset(list->BeginLayoutDrag());
    QTreeWidgetItem* targetRow = list->topLevelItem(rowNamed(list, "Target"));
    QTreeWidgetItem* fileRow = list->topLevelItem(rowNamed(list, "one.txt"));
    // Sends enter and move at the centre of a row but no drop, so only the highlight changes. It
    // reads rows by reference and so uses the data of the current drag.
    auto moveOver = [&](QTreeWidgetItem* row) {
        QDragEnterEvent enter(list->visualItemRect(row).center(), Qt::CopyAction | Qt::MoveAction, rows.get(),
                              Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &enter);
        QDragMoveEvent move(list->visualItemRect(row).center(), Qt::CopyAction | Qt::MoveAction, rows.get(),
                            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &move);
        EXPECT_TRUE(move.isAccepted());
    };
    moveOver(targetRow);
    // An item without a brush of its own returns a default QBrush, so any other value means that
    // the highlight is set.
    EXPECT_NE(targetRow->background(0), QBrush());
    moveOver(fileRow);
    // Moving on must also clear the row left behind, or two rows would look like targets.
    EXPECT_EQ(targetRow->background(0), QBrush());
    EXPECT_EQ(fileRow->background(0), QBrush());
    list->EndLayoutDrag();

    // No key: two.txt moves.
    list->clearSelection();
    list->topLevelItem(rowNamed(list, "two.txt"))->setSelected(true);
    rows.reset(list->BeginLayoutDrag());
    drop(list->viewport(), rows.get(), list->visualItemRect(list->topLevelItem(rowNamed(list, "Target"))).center(),
         Qt::NoModifier);
    list->EndLayoutDrag();
    EXPECT_NE(target->FindChildNode("two.txt"), nullptr);
    EXPECT_EQ(doc->m_root.FindChildNode("two.txt"), nullptr);
    // Of the three rows Target, one.txt and two.txt, only the last has left the root, which makes
    // two.
    EXPECT_EQ(list->topLevelItemCount(), 2) << "the list shows the root again";

    // The tree's folder dropped on the data tree's root is in place already.
    DirTreeWidget* tree = form->TreeWidget();
    ASSERT_NE(tree->ItemOf(form->Tree().FindItemByNode(target)), nullptr);
    std::unique_ptr<QMimeData> folder(tree->BeginLayoutDrag(form->Tree().FindItemByNode(target)));
    ASSERT_NE(folder, nullptr);
    // Target's parent already is the root. The drop is still accepted, but the node must stay
    // where it is.
    drop(tree->viewport(), folder.get(), tree->visualItemRect(tree->topLevelItem(0)).center(), Qt::NoModifier);
    tree->EndLayoutDrag();
    EXPECT_EQ(target->GetParent(), &doc->m_root);
}

// Sends press and release separately, because the choice has to wait for the release: a press may
// be the start of a drag, and the folder on show must not change under it.
TEST_F(LayoutTransferRoad, ATreeItemIsChosenOnReleaseSoThatADragLeavesTheCurrentFolder) {
    CFileNode* target = add(nullptr, "Target", true);
    form->Tree().FillTree();
    form->Tree().SelectRoot();
    DirTreeWidget* tree = form->TreeWidget();
    const TreeItem targetItem = form->Tree().FindItemByNode(target);
    // An item below a collapsed parent has no visible rectangle to click, so the root is expanded
    // and the events are handled before the position is taken.
    tree->ItemOf(form->Tree().RootItem())->setExpanded(true);
    QApplication::processEvents();
    const QPoint at = tree->visualItemRect(tree->ItemOf(targetItem)).center();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(form->Tree().CaretItem(), form->Tree().RootItem()) << "a press alone chooses nothing";
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(form->Tree().CaretItem(), targetItem);
    // The list follows the tree: choosing Target also makes it the list's current folder.
    EXPECT_EQ(form->List().CurrentFolder(), target);
    // Cut dims the item until the tree is filled again.
    form->Tree().OnCommand(ID_EDIT_CUT);
    // The cut look is the palette's text brush for disabled items, set on the item itself.
    EXPECT_EQ(tree->ItemOf(targetItem)->foreground(0), tree->palette().brush(QPalette::Disabled, QPalette::Text));
}

// Cut only marks the row, which stays in the list; the node changes its parent on Paste. The cut
// is made in the list and the paste in the tree, so both panes have to share what was cut.
TEST_F(LayoutTransferRoad, CutDimsTheRowsAndPasteMovesThem) {
    CFileNode* target = add(nullptr, "Target", true);
    add(nullptr, "cut.txt", false);
    form->Tree().FillTree();
    form->Tree().SelectRoot();
    FileListWidget* list = form->ListWidget();
    list->topLevelItem(rowNamed(list, "cut.txt"))->setSelected(true);
    form->List().OnCommand(ID_EDIT_CUT);
    const QBrush dimmed = list->palette().brush(QPalette::Disabled, QPalette::Text);
    EXPECT_EQ(list->topLevelItem(rowNamed(list, "cut.txt"))->foreground(0), dimmed);
    // Target was not selected, so it must keep its normal colour.
    EXPECT_NE(list->topLevelItem(rowNamed(list, "Target"))->foreground(0), dimmed);
    // Called directly in place of a click, this makes Target the current folder and so the place
    // where Paste puts the node.
    form->Tree().OnSelChanged(form->Tree().FindItemByNode(target));
    ASSERT_TRUE(form->Tree().IsCommandEnabled(ID_EDIT_PASTE));
    form->Tree().OnCommand(ID_EDIT_PASTE);
    EXPECT_NE(target->FindChildNode("cut.txt"), nullptr);
    EXPECT_EQ(doc->m_root.FindChildNode("cut.txt"), nullptr);
    QApplication::processEvents();
    testing_support::SaveShot(program->Window(), "layout-after-paste");
}

// The command opens the dialog and returns only after it has closed, so the hook must be set
// beforehand and has to close the dialog itself, here by clicking Add.
TEST_F(LayoutTransferRoad, TheTreesAddCommandTakesFilesAndFoldersFromTheAddDialog) {
    const fs::path source = dir.path() / "home" / "source";
    WriteFile(source / "a.txt", "a");
    WriteFile(source / "b.txt", "bb");
    // WriteFile makes the parent folders as well; neither source nor folder is created separately.
    WriteFile(source / "folder" / "inner.txt", "inner");
    form->Tree().FillTree();
    form->Tree().SelectRoot();
    // Set inside the hook and checked at the end, since checks in a hook that never ran could not
    // fail.
    bool shown = false;
    program->FileDialogs().onShown = [&](QFileDialog& dialog) {
        shown = true;
        auto* window = dynamic_cast<AddFileWindow*>(&dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), "Add folder and file");
        window->setDirectory(QString::fromStdString(source.string()));
        auto* view = window->findChild<QListView*>("listView");
        ASSERT_NE(view, nullptr);
        // The file-system model reads the folder in the background.
        for (int i = 0; i < 200 && view->model()->rowCount(view->rootIndex()) < 3; ++i) QTest::qWait(10);
        // The wait above stops at three rows or after 200 rounds of 10 ms, about two seconds.
        // qWait keeps events running, without which the model's rows would not arrive.
        ASSERT_EQ(view->model()->rowCount(view->rootIndex()), 3);
        ASSERT_NE(window->OpenButton(), nullptr);
        EXPECT_EQ(window->OpenButton()->text(), "Open");
        // Replaces the selection with the rows whose text equals one of the names. A name that is
        // not in the view is passed over silently.
        auto select = [&](std::initializer_list<const char*> names) {
            view->selectionModel()->clearSelection();
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r) {
                const QModelIndex index = view->model()->index(r, 0, view->rootIndex());
                for (const char* n : names)
                    if (index.data().toString() == n)
                        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
        };
        select({"folder"});
        EXPECT_TRUE(window->OpenButton()->isEnabled());
        select({"a.txt", "b.txt", "folder"});
        // Open works on a single folder but not on this mix of two files and a folder, which only
        // Add can take.
        EXPECT_FALSE(window->OpenButton()->isEnabled());
        QApplication::processEvents();
        testing_support::SaveShot(*window, "add-folder-and-file");
        window->AddButton()->click();
    };
    ASSERT_TRUE(doc->IsCommandEnabled(ID_ADD_ITEMS));
    doc->OnCommand(ID_ADD_ITEMS);
    EXPECT_TRUE(shown);
    EXPECT_NE(doc->m_root.FindChildNode("a.txt"), nullptr);
    EXPECT_NE(doc->m_root.FindChildNode("b.txt"), nullptr);
    const CFileNode* folder = doc->m_root.FindChildNode("folder");
    ASSERT_NE(folder, nullptr);
    // The folder is added with what it contains.
    EXPECT_NE(folder->FindChildNode("inner.txt"), nullptr);
}

// A name typed into "File name": Return on a folder goes there, Add takes
// a typed file though no row is selected.
TEST_F(LayoutTransferRoad, TheAddDialogTakesANameTypedIntoFileName) {
    // The starting folder holds only the folder inner, and deep.txt exists one level down. The
    // second name can therefore be found only if the first one really changed the folder.
    const fs::path source = dir.path() / "home" / "typed";
    WriteFile(source / "inner" / "deep.txt", "deep");
    form->Tree().FillTree();
    form->Tree().SelectRoot();
    bool shown = false;
    program->FileDialogs().onShown = [&](QFileDialog& dialog) {
        shown = true;
        auto* window = dynamic_cast<AddFileWindow*>(&dialog);
        ASSERT_NE(window, nullptr);
        window->setDirectory(QString::fromStdString(source.string()));
        auto* edit = window->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText("inner");
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(window->Folder(), source / "inner");
        // Return on a folder must go into it without ending the dialog.
        EXPECT_TRUE(window->isVisible());
        edit->setText("deep.txt");
        if (auto* view = window->findChild<QListView*>("listView")) view->selectionModel()->clearSelection();
        // Clearing the selection can change the text of the edit, so the name is set again just
        // before Add.
        edit->setText("deep.txt");
        window->AddButton()->click();
    };
    doc->OnCommand(ID_ADD_ITEMS);
    EXPECT_TRUE(shown);
    // The file lands directly in the root; the folder it was picked from is not rebuilt in the
    // layout.
    EXPECT_NE(doc->m_root.FindChildNode("deep.txt"), nullptr);
}

// Follows one dialog from its MP3 defaults to an accepted WMA choice. Everything is read back from
// the dialog object after DoModal, when the window's work is done.
TEST_F(LayoutTransferRoad, TheConvertDialogShowsItsOptionListsAndReturnsThePath) {
    // The format table is static and outlives the dialog. It is reset here to get the defaults,
    // and again at the end so that the WMA choice does not reach other tests.
    CCustomFileDialog::ResetFormatTable();
    const fs::path target = dir.path() / "home" / "song.wma";
    program->FileDialogs().onShown = [&](QFileDialog& dialog) {
        auto* window = dynamic_cast<ConvertFileWindow*>(&dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->windowTitle(), "Convert file: song");
        EXPECT_EQ(window->OptionsGroup()->title(), "MP3 Options");
        EXPECT_EQ(window->BitRateList()->count(), 10);
        EXPECT_EQ(window->BitRateList()->currentText(), "128");
        EXPECT_EQ(window->ModeList()->currentText(), "Stereo");
        QApplication::processEvents();
        testing_support::SaveShot(*window, "convert-file");
        // WMA, the second type.
        window->selectNameFilter(window->nameFilters().at(1));
        // selectNameFilter changes the filter without emitting filterSelected, which Qt sends when
        // a user picks one. The test emits it so that the option lists follow.
        emit window->filterSelected(window->nameFilters().at(1));
        EXPECT_EQ(window->OptionsGroup()->title(), "WMA Options");
        EXPECT_FALSE(window->ModeList()->isEnabled());
        EXPECT_EQ(window->BitRateList()->count(), 2);
        window->BitRateList()->setCurrentIndex(0);
        // song.wma does not exist yet, so the overwrite prompt requested in the flags has no
        // reason to appear.
        window->selectFile(QString::fromStdString(target.string()));
        // accept is protected in QFileDialog, but as a slot it can be invoked by name.
        QMetaObject::invokeMethod(window, "accept");
    };
    CCustomFileDialog dialog(kFormatWave, false,
                             OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE | OFN_EXPLORER |
                                 OFN_NODEREFERENCELINKS,
                             "MP3 Files (*.mp3)|*.mp3|WMA Files (*.wma)|*.wma||", "mp3", "song");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathName(), target);
    EXPECT_EQ(dialog.GetOutputFormat(), kFormatWma);
    // 96 is the first of the two WMA rates, picked by index 0 in the hook.
    EXPECT_EQ(dialog.GetBitRate(), 96);
    CCustomFileDialog::ResetFormatTable();
}

// Checks the drawn image pixel by pixel, with rows 0, 1 and 3 selected and row 2 left out to show
// that a gap stays empty.
TEST_F(LayoutTransferRoad, TheMultiRowDragImageOutlinesEachSelectedLabel) {
    for (const char* n : {"aa.txt", "bb.txt", "cc.txt", "dd.txt"}) add(nullptr, n, false);
    form->Tree().FillTree();
    form->Tree().SelectRoot();
    FileListWidget* list = form->ListWidget();
    list->resize(600, 300);
    for (int r : {0, 1, 3}) list->topLevelItem(r)->setSelected(true);
    const QPixmap image = CreateMultiDragImage(*list);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), list->columnWidth(0));
    const int top = list->visualItemRect(list->topLevelItem(0)).top();
    // The image reaches from the top of the first selected row to the bottom of the last, plus two
    // pixels. QRect::bottom() is the last row of pixels inside, hence the +1: with rows 20 high,
    // 79 - 0 + 1 + 2 gives 82.
    EXPECT_EQ(image.height(), list->visualItemRect(list->topLevelItem(3)).bottom() - top + 1 + 2);
    const QImage pixels = image.toImage();
    // The label begins four pixels to the right of the icon.
    const int iconWidth = list->iconSize().width() + 4;
    for (int r : {0, 1, 3}) {
        // Moves the cell from viewport to image coordinates, whose origin is the top of the first
        // selected row.
        const QRect cell = list->visualItemRect(list->topLevelItem(r)).translated(0, -top);
        const int left = cell.left() + iconWidth;
        // Dashes of one pixel start at the label's corner, every other pixel.
        EXPECT_EQ(pixels.pixel(left, cell.top()), kDragOutline) << r;
        // The gap between two dashes must be fully transparent, not just another colour.
        EXPECT_EQ(qAlpha(pixels.pixel(left + 1, cell.top())), 0) << r;
        EXPECT_EQ(pixels.pixel(left, cell.top() + 2), kDragOutline) << r;
        // The double line runs on to column 0's edge at mid-height.
        const int mid = (cell.top() + cell.bottom()) / 2;
        int dashes = 0;
        // Looks at the last 12 pixels of the column and counts those where both lines, one above
        // and one below mid-height, are drawn. A dash on every other pixel gives six; four are
        // enough to pass.
        for (int px = list->columnWidth(0) - 12; px < list->columnWidth(0); ++px)
            if (pixels.pixel(px, mid - 1) == kDragOutline && pixels.pixel(px, mid + 1) == kDragOutline) ++dashes;
        EXPECT_GE(dashes, 4) << r;
        // Inside the label nothing is drawn.
        EXPECT_EQ(qAlpha(pixels.pixel(left + 3, cell.top() + 3)), 0) << r;
    }
    // The unselected row between shows nothing.
    const QRect skipped = list->visualItemRect(list->topLevelItem(2)).translated(0, -top);
    EXPECT_EQ(qAlpha(pixels.pixel(skipped.left() + iconWidth, skipped.top())), 0);
}

}  // namespace
}  // namespace brislex::ui
