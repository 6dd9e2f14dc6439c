#pragma once
// The Explorer source pane of the project forms as Qt widgets over its
// controllers: the heading "Explorer" over a splitter with the
// folder tree and the file list. Folders of the tree and rows of the list
// are dragged into the layout panes with an internal type holding their
// paths.
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "brislex/views/explorer.h"

class QMimeData;
class QSplitter;

namespace brislex::ui {

// The internal drag type of the Explorer's sources: their paths, one a line.
inline constexpr const char* kExplorerPathsType = "application/x-brislex-explorer-paths";
QMimeData* ExplorerPathsData(const std::vector<std::string>& paths);
std::vector<std::string> ExplorerPathsOf(const QMimeData* data);

// The machine's namespace: the home and XDG desktop folders, the drive
// list's readers and the system's mount table.
class LocalNamespace : public ExplorerNamespacePort {
  public:
    std::filesystem::path HomeFolder() override;
    std::filesystem::path DesktopFolder() override;
    std::vector<ExplorerDrive> Drives() override;
    std::filesystem::path MountTable() override { return "/proc/self/mounts"; }
};

class ExplorerTreeWidget : public QTreeWidget, public ExplorerTreePort {
  public:
    explicit ExplorerTreeWidget(QWidget* parent = nullptr);
    void SetController(CExplrDirView* tree) { tree_ = tree; }
    // False refuses dragging folders (an Audio CD project).
    std::function<bool()> canDrag;
    // ExplorerTreePort.
    void InsertItem(TreeItem parent, TreeItem item, size_t index, const std::string& label, int image,
                    int selectedImage) override;
    void DeleteItem(TreeItem item) override;
    void SetItem(TreeItem item, const std::string& label, int image, int selectedImage) override;
    void ExpandItem(TreeItem item) override;
    void CollapseItem(TreeItem item) override;
    void SetCaret(TreeItem item) override;
    void EditLabel(TreeItem) override {}
    bool IsEditingLabel() override { return false; }
    void DeleteEditSelection() override {}
    void ShowContextMenu(int) override {}
    QTreeWidgetItem* ItemOf(TreeItem item) const;
    // The drag's data for the current item (null when refused).
    QMimeData* DragData() const;

  protected:
    void startDrag(Qt::DropActions actions) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent*) override {}

  private:
    CExplrDirView* tree_ = nullptr;
    std::map<TreeItem, QTreeWidgetItem*> items_;
    bool quiet_ = false;
};

class ExplorerListWidget : public QTreeWidget, public ExplorerListPort {
  public:
    explicit ExplorerListWidget(QWidget* parent = nullptr);
    void SetController(CExplrFileView* list) { list_ = list; }
    // ExplorerListPort.
    void SetRows(const std::vector<ExplorerRow>& rows) override;
    void SetSelected(const std::vector<bool>& selected) override;
    void Focus() override { setFocus(); }
    // The drag's data for the selected rows.
    QMimeData* DragData() const;

  protected:
    void startDrag(Qt::DropActions actions) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    CExplrFileView* list_ = nullptr;
    bool quiet_ = false;
};

class ExplorerPane : public QWidget {
  public:
    explicit ExplorerPane(QWidget* parent = nullptr);
    CExplrDirView& Tree() { return tree_; }
    CExplrFileView& List() { return list_; }
    ExplorerTreeWidget* TreeWidget() const { return treeWidget_; }
    ExplorerListWidget* ListWidget() const { return listWidget_; }
    // The tree's commands (Refresh, Up One Level, Find, Select All, Invert
    // Selection); false for any other.
    bool RunCommand(uint32_t command);

  private:
    LocalNamespace ns_;
    ExplorerTreeWidget* treeWidget_;
    ExplorerListWidget* listWidget_;
    QSplitter* splitter_;
    CExplrDirView tree_;
    CExplrFileView list_;
};

}  // namespace brislex::ui
