#pragma once
// The folder tree (1013), the file list (1077) and the path label (1122) of
// Velmorex's main dialog, over the namespace of the controller, held by one
// pane that the main dialog places.
//
// Levels are rebuilt from the file system at every expansion and selection,
// so the views always show the current folders. Every tree and list item
// owns its namespace record; the record goes with the item.
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <filesystem>
#include <functional>

#include "velmorex/ui/controller/shell_namespace.h"

class QFileIconProvider;

namespace velmorex::ui {

class CFileListCtrl;

// A tree item with its namespace record.
class ShellTreeItem : public QTreeWidgetItem {
  public:
    explicit ShellTreeItem(ShellItem data) : data_(std::move(data)) {}
    const ShellItem& data() const { return data_; }

  private:
    ShellItem data_;
};

class CFolderTreeCtrl : public QTreeWidget {
    Q_OBJECT
  public:
    CFolderTreeCtrl(ShellNamespace& ns, QWidget* parent = nullptr);
    ~CFolderTreeCtrl() override;

    // Icons of the items from the system's icon provider.
    void AttachSystemImageList();
    // The root (the Desktop), selected and expanded.
    void InitTree();
    // The folders of `parent`'s level as its children, sorted.
    void FillFolderChildren(QTreeWidgetItem* parent);
    // An expansion rebuilds the item's children; a collapse changes nothing.
    void OnItemExpanding(QTreeWidgetItem* item);
    // For a newly selected item: its path (false and empty without one);
    // its children rebuilt when it has any.
    bool OnSelectionChanged(QTreeWidgetItem* item, std::filesystem::path& path);
    // Empties `list` and fills it with the selected item's level; sets
    // currentPath.
    void FillFileList(CFileListCtrl& list);
    bool GetItemFileSystemPath(std::filesystem::path& path, QTreeWidgetItem* item = nullptr) const;
    // The texts from the root down to the selected item, joined with "\".
    QString GetItemDisplayPath() const;
    // Walks a display path from the root, expanding on the way; selects
    // the last item and gives true, or false at the first missing
    // component with the selection left as it was.
    bool SelectDisplayPath(const QString& path);
    QTreeWidgetItem* FindChildByText(QTreeWidgetItem* parent, const QString& text);
    QTreeWidgetItem* SelectChildByText(QTreeWidgetItem* parent, const QString& text);
    void DeleteChildren(QTreeWidgetItem* item);
    // After files were deleted: the selected item's children and the list
    // rebuilt; the selection stays where it is.
    void RefreshSelection();

    const std::filesystem::path& currentPath() const { return currentPath_; }
    static const ShellItem& DataOf(const QTreeWidgetItem* item);
    QIcon IconFor(const ShellItemData& item, bool open = false) const;

    // The drop target of a drag from the list, with its hover timer.
    void SetDropTarget(QTreeWidgetItem* item);
    QTreeWidgetItem* DropTarget() const { return dropTarget_; }
    // Each firing of the 2,000 ms timer: the target expanded when it is
    // collapsed and has children.
    void HoverTimerFired();
    QTimer& HoverTimer() { return hoverTimer_; }
    // Ends a drag over the tree: highlight and timer cleared; the port gets
    // the target's path when it has one.
    void DropOnItem(QTreeWidgetItem* item);
    void SetDropPort(std::function<void(const std::filesystem::path&)> port) { dropPort_ = std::move(port); }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void sortChildren(QTreeWidgetItem* parent);
    QTreeWidgetItem* addFolder(QTreeWidgetItem* parent, const ShellItem& data);

    ShellNamespace& ns_;
    std::unique_ptr<QFileIconProvider> icons_;
    std::filesystem::path currentPath_;
    QTreeWidgetItem* dropTarget_ = nullptr;
    QTimer hoverTimer_;
    std::function<void(const std::filesystem::path&)> dropPort_;
};

// A list item with its namespace record; items sort folders first.
class ShellListItem : public QListWidgetItem {
  public:
    explicit ShellListItem(ShellItem data) : data_(std::move(data)) {}
    const ShellItem& data() const { return data_; }
    bool operator<(const QListWidgetItem& other) const override;

  private:
    ShellItem data_;
};

class CFileListCtrl : public QListWidget {
    Q_OBJECT
  public:
    static constexpr const char* kDragFormat = "application/x-velmorex-list-items";

    explicit CFileListCtrl(QWidget* parent = nullptr);
    // Small and large icons from the system's provider; false without.
    bool SetupImageLists();
    int CountSelected() const;
    // The namespace records of the selected items, in list order.
    std::vector<ShellItem> SelectedItemsInOrder() const;
    // The text a list item shows: a folder its display name; a file its
    // name after the last "/", except ".lnk" names and "::{...}" names,
    // which show their display name.
    static QString ItemText(const ShellItemData& item);
    // The sort of the list: folders first, two folders by CompareIDs, other
    // items by their display names lower-cased, byte by byte.
    static bool CompareListItems(const ShellItemData& a, const ShellItemData& b);
    static const ShellItem& DataOf(const QListWidgetItem* item);

  protected:
    void startDrag(Qt::DropActions actions) override;

  private:
    bool dragging_ = false;
};

// The three views with their layout: one widget the main dialog places.
class CShellViewsPane : public QWidget {
    Q_OBJECT
  public:
    // The dialog's client size at design time.
    static constexpr int kDesignWidth = 717;
    static constexpr int kDesignHeight = 536;
    // Layout flags: left, top, width, height fixed.
    static constexpr int kLeftFixed = 1, kTopFixed = 2, kWidthFixed = 4, kHeightFixed = 8;
    struct LayoutRow {
        QWidget* control;
        QRect design;  // left, top, right, bottom inclusive as captured
        int flags;
    };
    // Where a captured control goes at client size cx x cy.
    static QRect Place(const QRect& design, int flags, int cx, int cy);

    CShellViewsPane(ShellNamespace& ns, QWidget* parent = nullptr);

    CFolderTreeCtrl& tree() { return *tree_; }
    CFileListCtrl& list() { return *list_; }
    QLabel& pathLabel() { return *label_; }
    const std::array<LayoutRow, 3>& layoutRows() const { return rows_; }

    // The three controls' rectangles, as they stand now.
    void CaptureLayout();
    // The tree's selection handling: children rebuilt, list refilled, label set.
    void OnTreeSelectionChanged(QTreeWidgetItem* item);
    // The Copy/Move dialog for a drop on the tree: the destination's path;
    // the files are the list's selection.
    void SetCopyMovePort(std::function<void(const std::filesystem::path&)> port);

  signals:
    void listDoubleClicked(QListWidgetItem* item);
    void listRightClicked(const QPoint& globalPos);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyLayout(int cx, int cy);

    CFolderTreeCtrl* tree_;
    CFileListCtrl* list_;
    QLabel* label_;
    std::array<LayoutRow, 3> rows_{};
    bool captured_ = false;
};

}  // namespace velmorex::ui
