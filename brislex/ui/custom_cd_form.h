#pragma once
// The Custom CD form: the common frame with the Explorer pane over the
// Custom CD track pane ("Custom CD Track Layout:" above the track list).
// The list widget mirrors CAdvancedTrackListView and reports clicks,
// selection, drops and the context menu; the track pane swaps the menu
// bar's "&Edit" for its "&Track" menu while it exists.
#include <QTreeWidget>
#include <memory>

#include "brislex/recording/custom_cd_form.h"
#include "brislex/ui/form_frame.h"
#include "brislex/views/custom_tracks.h"

class QSplitter;

namespace brislex::ui {

class ExplorerPane;

// The track list (CAdvancedTrackListView's widget).
class CustomTrackListWidget : public QTreeWidget, public CustomTrackListPort {
  public:
    explicit CustomTrackListWidget(QWidget* parent = nullptr);
    void SetController(CAdvancedTrackListView* list) { list_ = list; }
    // CustomTrackListPort.
    void SetRows(const std::vector<CustomTrackRow>& rows) override;
    void ShowContextMenu(int menu) override;
    CommandRoute route;

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    // Reordering: the view's own drag reports to the controller, which
    // moves the tracks in the layout and refills.
    void startDrag(Qt::DropActions actions) override;

  private:
    std::optional<RowUnderPointer> rowUnder(const QPoint& position) const;
    CAdvancedTrackListView* list_ = nullptr;
    bool quiet_ = false;
};

class CustomCdForm : public FormFrameWidget, public CustomTrackSheetPort, public TrackFilesDialogPort {
  public:
    CustomCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent);
    ~CustomCdForm() override;

    // ProjectForm (the main view's).
    bool HasWindow() override { return true; }
    void CreatePanes() override;
    void Step1() override { form_.OnStep1(); }
    void Step2() override { form_.OnStep2(); }
    void Help() override { form_.OnHelp(); }

    // ProjectFormPort: the panes.
    void ShowPanes(bool visible) override;
    std::optional<int> TopPanePercent() override { return TopShareOf(splitter_); }

    // CustomTrackSheetPort and TrackFilesDialogPort, on Qt.
    bool RunCustomTrackSheet(CTrackNode& node, ItemSheetValues& values) override;
    std::vector<std::filesystem::path> ChooseTrackFiles(uint32_t filterString) override;

    CAdvancedCDView& Controller() { return form_; }
    CAdvancedTrackListView& List() { return list_; }
    CustomTrackListWidget* ListWidget() const { return listWidget_; }
    QSplitter* Splitter() const { return splitter_; }
    ExplorerPane* Explorer() const { return explorer_; }

    // The pane commands of the track list.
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
    QWidget* trackPane_ = nullptr;
    CustomTrackListWidget* listWidget_;
    CAdvancedCDView form_;
    CAdvancedTrackListView list_;
};

}  // namespace brislex::ui
