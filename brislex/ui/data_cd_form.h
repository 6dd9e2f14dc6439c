#pragma once
// The Data CD form and its data panes as Qt widgets over the cores'
// controllers: the step toolbar with the Help button, the recorder
// chooser, Eject and the red status line; the Explorer placeholder over
// the data track pane ("Data Track Layout", "Bootable CD", the folder tree
// and the file list). The widgets only mirror what the controllers show
// and hand them what the user did.
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "brislex/document/main_view.h"
#include "brislex/recording/project_form.h"
#include "brislex/ui/form_frame.h"
#include "brislex/views/data_panes.h"
#include "brislex/views/file_dialogs.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSplitter;
class QToolButton;

namespace brislex::ui {
class ExplorerPane;
}

namespace brislex::ui {

// The local files of a drop (file: URLs only).
std::vector<std::filesystem::path> LocalPathsOf(const QMimeData* data);
// Accepts a drag or a drop that carries local files (and ignores any
// other); the files.
std::vector<std::filesystem::path> AcceptLocalFiles(QDropEvent* e);
// Accepts a drag or a drop of the Explorer pane's sources as a copy; false
// for any other.
bool AcceptExplorerSources(QDropEvent* e);

// The type names and icons by name, from the desktop's type data.
class MimeTypeNames : public TypeNamePort {
  public:
    std::string TypeName(const std::string& name, bool folder) override;
};

// The folder tree (CDirView's widget).
class DirTreeWidget : public QTreeWidget, public DirTreePort {
  public:
    explicit DirTreeWidget(QWidget* parent = nullptr);
    void SetController(CDirView* tree) { tree_ = tree; }
    // Sources dragged from the Explorer pane, dropped on an item (0: none).
    std::function<void(TreeItem, const std::vector<std::string>&)> explorerDrop;
    // DirTreePort.
    void InsertItem(TreeItem parent, TreeItem item, size_t index, const std::string& label, int image,
                    int selectedImage) override;
    void DeleteItem(TreeItem item) override;
    void SetItem(TreeItem item, const std::string& label, int image, int selectedImage) override;
    void ExpandItem(TreeItem item) override;
    void SetCaret(TreeItem item) override;
    void EditLabel(TreeItem item) override;
    bool IsEditingLabel() override;
    void DeleteEditSelection() override;
    void ShowContextMenu(int menu) override;
    void SetCutLook(TreeItem item, bool cut) override;
    QTreeWidgetItem* ItemOf(TreeItem item) const;
    // A drag of `item` into the layout begins: the data to drag (the
    // controller holds the folder until EndLayoutDrag).
    QMimeData* BeginLayoutDrag(TreeItem item);
    void EndLayoutDrag();

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    // A press selects on release, so that dragging an item leaves the
    // current folder as it was.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void startDrag(Qt::DropActions actions) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;

  private:
    // The item under a drag of the layout's nodes shows as the drop target.
    void highlightDrop(TreeItem item);
    TreeItem dropItem_ = 0;
    CDirView* tree_ = nullptr;
    std::map<TreeItem, QTreeWidgetItem*> items_;
    bool quiet_ = false;
    TreeItem editing_ = 0;
    bool pressing_ = false;
    std::optional<TreeItem> pending_;
};

// The file list (CFileView's widget).
class FileListWidget : public QTreeWidget, public FileListPort {
  public:
    explicit FileListWidget(QWidget* parent = nullptr);
    void SetController(CFileView* list) { list_ = list; }
    // Sources dragged from the Explorer pane, dropped on a row (-1: none).
    std::function<void(int, const std::vector<std::string>&)> explorerDrop;
    // FileListPort.
    void SetRows(const std::vector<FileRow>& rows) override;
    void SetSelected(const std::vector<bool>& selected) override;
    void EditLabel(size_t row) override;
    bool IsEditingLabel() override;
    void DeleteEditSelection() override;
    void Focus() override;
    void ShowContextMenu(int menu) override;
    void SetCutRows(const std::vector<bool>& cut) override;
    // A drag of the selected rows into the layout begins: the data to drag
    // (the controller holds the rows until EndLayoutDrag).
    QMimeData* BeginLayoutDrag();
    void EndLayoutDrag();

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;

  private:
    // A folder row under a drag into the layout shows as the drop target.
    void highlightDrop(int row);
    int dropRow_ = -1;
    CFileView* list_ = nullptr;
    bool quiet_ = false;
    int editing_ = -1;
};

// The popup menus by number, shown by the panes; the commands go back
// through `route`.
void SetPopupRoute(CommandRoute route);

// The data track pane under `parent`: the heading "Data Track Layout" with
// the Bootable CD box (given back in `bootable`), then the folder tree beside
// the file list.
QWidget* BuildDataTrackPane(QWidget* parent, DirTreeWidget* tree, FileListWidget* list, QCheckBox*& bootable);

class QtItemSheets;

class DataCdForm : public FormFrameWidget, public BootableBoxPort {
  public:
    DataCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent);
    ~DataCdForm() override;

    // ProjectForm (the main view's).
    bool HasWindow() override { return true; }
    void CreatePanes() override;
    void Step1() override { form_.OnStep1(); }
    void Step2() override { form_.OnStep2(); }
    void Help() override { form_.OnHelp(); }

    // ProjectFormPort: the panes' part (the frame's is the frame's).
    void ShowPanes(bool visible) override;
    std::optional<int> TopPanePercent() override;
    // BootableBoxPort.
    void ShowBootable(bool visible, bool checked) override;

    CCDROMView& Controller() { return form_; }
    CDirView& Tree() { return tree_; }
    CFileView& List() { return list_; }
    DirTreeWidget* TreeWidget() const { return treeWidget_; }
    FileListWidget* ListWidget() const { return listWidget_; }
    QSplitter* Splitter() const { return splitter_; }
    ExplorerPane* Explorer() const { return explorer_; }
    // The Edit commands go to the list when it has the focus, else to
    // the tree.
    static bool IsPaneCommand(uint32_t command);
    bool PaneCommandEnabled(uint32_t command) const;
    void RunPaneCommand(uint32_t command);
    // Help by the region under a point of the form (What's This).
    uint32_t HelpContextAt(QWidget* widget) const;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    CBrislexApp& app_;
    CBrislexDoc& doc_;
    MimeTypeNames types_;
    QSplitter* splitter_ = nullptr;
    ExplorerPane* explorer_ = nullptr;
    QCheckBox* bootable_ = nullptr;
    DirTreeWidget* treeWidget_ = nullptr;
    FileListWidget* listWidget_ = nullptr;
    CCDROMView form_;
    CDirView tree_;
    CFileView list_;
    CDataTrackView pane_;
    std::unique_ptr<QtItemSheets> itemSheets_;
    AddFileDialogChooser addFiles_;
};

}  // namespace brislex::ui
