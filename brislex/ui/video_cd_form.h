#pragma once
// The Video CD form and its video track pane as Qt widgets over the cores'
// controllers: the form's frame (step toolbar, Help, recorder chooser,
// Eject, the red status line) with the Explorer pane over the pane "Video
// Track Layout:" (summary line, the Video CD / Super Video CD box and the
// item list). The widgets mirror what the controllers show and hand them
// what the user did.
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <memory>

#include "brislex/document/main_view.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/form_frame.h"
#include "brislex/views/video_cd_form.h"
#include "brislex/views/video_items.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;

namespace brislex::ui {

class ExplorerPane;

// The item list (CVideoItemView's widget): four columns, several rows
// selectable, files dropped from the desktop, rows dragged to reorder (the
// view's drop indicator marks the place; the controller decides).
class VideoItemListWidget : public QTreeWidget, public VideoListPort {
  public:
    explicit VideoItemListWidget(QWidget* parent = nullptr);
    void SetController(CVideoItemView* list) { list_ = list; }
    // VideoListPort.
    void SetRows(const std::vector<VideoRow>& rows) override;
    void ShowContextMenu(int menu) override;
    // Where commands of the popup go.
    CommandRoute route;

  protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    CVideoItemView* list_ = nullptr;
    bool quiet_ = false;
};

// The Open dialog for several files.
class QtOpenFiles : public OpenFilesPort {
  public:
    explicit QtOpenFiles(QWidget* owner) : owner_(owner) {}
    std::vector<std::filesystem::path> ChooseFiles(uint32_t filterString) override;

  private:
    QWidget* owner_;
};

// The Item Properties sheet of a video item.
class QtVideoItemSheet : public VideoItemSheetPort {
  public:
    explicit QtVideoItemSheet(QWidget* owner) : owner_(owner) {}
    bool Available() override { return true; }
    std::optional<ItemSheetValues> ShowVideoItemSheet(CVideoNode& node) override;

  private:
    QWidget* owner_;
};

class VideoCdForm : public FormFrameWidget, public VideoPanePort {
  public:
    VideoCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent);
    ~VideoCdForm() override;

    // ProjectForm (the main view's).
    bool HasWindow() override { return true; }
    void CreatePanes() override;
    void Step1() override { form_.ShowStep1(); }
    void Step2() override { form_.OnStep2(); }
    void Help() override { form_.OnHelp(); }
    void AddVideoFile(const std::string& path) override { (void)form_.AddVideoFile(path); }

    // ProjectFormPort: the panes' part (the frame's is the frame's).
    void ShowPanes(bool visible) override;
    std::optional<int> TopPanePercent() override;
    // VideoPanePort.
    void SetSummary(const std::string& text) override;
    void SelectType(int index) override;

    CVideoCDView& Controller() { return form_; }
    CVideoItemView& List() { return list_; }
    CVideoTrackView& Pane() { return pane_; }
    VideoItemListWidget* ListWidget() const { return listWidget_; }
    QComboBox* TypeBox() const { return typeBox_; }
    QLabel* Summary() const { return summary_; }
    ExplorerPane* Explorer() const { return explorer_; }

    // The commands of menu 255 and the popup 172 (Add goes through the
    // document).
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
    QSplitter* splitter_ = nullptr;
    ExplorerPane* explorer_ = nullptr;
    QWidget* paneWidget_ = nullptr;
    QLabel* summary_ = nullptr;
    QComboBox* typeBox_ = nullptr;
    VideoItemListWidget* listWidget_ = nullptr;
    QtOpenFiles openFiles_;
    QtVideoItemSheet itemSheet_;
    DialogInvalidSource invalidSource_;
    CVideoItemView list_;
    CVideoTrackView pane_;
    CVideoCDView form_;
};

}  // namespace brislex::ui
