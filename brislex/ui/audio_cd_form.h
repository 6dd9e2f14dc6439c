#pragma once
// The Audio CD form as Qt widgets over its controllers: the project forms'
// header (step toolbar with Help, recorder chooser, Eject, the red status
// line), the Explorer pane over the audio track pane ("Audio Track
// Layout:" with the summary line and the track list). The list takes files
// from the desktop and rows from the Explorer, and its own rows are
// reordered by dragging them.
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "brislex/document/main_view.h"
#include "brislex/views/audio_cd_form.h"
#include "brislex/ui/audio_list_services.h"
#include "brislex/ui/form_frame.h"
#include "brislex/views/audio_tracks.h"

class QComboBox;
class QPushButton;
class QSplitter;

namespace brislex::ui {

class ExplorerPane;
class StepToolBar;
using CommandRoute = std::function<void(uint32_t)>;

// The drag type of the list's own rows.
inline constexpr const char* kTrackRowsType = "application/x-brislex-track-rows";

// The track list (CAudioTrackListView's widget).
class AudioTrackListWidget : public QTreeWidget, public AudioListPort {
  public:
    explicit AudioTrackListWidget(QWidget* parent = nullptr);
    void SetController(CAudioTrackListView* list) { list_ = list; }
    // Where the popup menu's commands go.
    CommandRoute route;
    // AudioListPort.
    void SetRows(const std::vector<AudioRow>& rows) override;
    void SetSelected(const std::vector<bool>& selected) override;
    void ShowContextMenu(int menu) override;
    // The insertion mark drawn now, if any.
    const std::optional<InsertionMark>& Mark() const { return mark_; }
    // The pointer's row for a drag at `pos` (viewport coordinates).
    std::optional<RowUnderPointer> RowAt(const QPoint& pos) const;

  protected:
    void startDrag(Qt::DropActions actions) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    void apply(const DragFeedback& feedback);
    CAudioTrackListView* list_ = nullptr;
    bool quiet_ = false;
    std::optional<InsertionMark> mark_;
};

// The add dialog: an Open dialog for several files.
class QtAddAudioFiles : public AddAudioFilesPort {
  public:
    explicit QtAddAudioFiles(QWidget* owner) : owner_(owner) {}
    std::vector<std::string> ChooseAudioFiles(const std::string& filter) override;

  private:
    QWidget* owner_;
};

// The Track Properties sheet of a track.
class QtAudioTrackSheet : public AudioTrackSheetPort {
  public:
    QtAudioTrackSheet(CBrislexDoc& doc, QWidget* owner) : doc_(doc), owner_(owner) {}
    std::optional<AudioTrackSheet> RunAudioTrackSheet(const AudioTrackSheet& sheet) override;

  private:
    CBrislexDoc& doc_;
    QWidget* owner_;
};

// The Audio Track Layout pane (CAudioTrackView's widget).
class AudioTrackPane : public QWidget, public AudioPanePort {
  public:
    explicit AudioTrackPane(QWidget* parent = nullptr);
    void SetSummary(const std::string& text) override;
    QLabel* Heading() const { return heading_; }
    QLabel* Summary() const { return summary_; }
    AudioTrackListWidget* List() const { return list_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    QLabel* picture_;
    QLabel* heading_;
    QLabel* summary_;
    AudioTrackListWidget* list_;
};

class AudioCdForm : public FormFrameWidget {
  public:
    AudioCdForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent);
    ~AudioCdForm() override;

    // ProjectForm.
    bool HasWindow() override { return true; }
    void CreatePanes() override;
    void Step1() override { form_.ShowStep1(); }
    void Step2() override { form_.OnStep2(); }
    void Help() override { form_.OnHelp(); }
    void AddAudioFile(const std::string& path) override { (void)form_.AddAudioFile(path); }

    // ProjectFormPort: the panes' part (the frame's is the frame's).
    void ShowPanes(bool visible) override;
    std::optional<int> TopPanePercent() override;

    CAudioCDView& Controller() { return form_; }
    CAudioTrackListView& List() { return list_; }
    CAudioTrackView& Pane() { return pane_; }
    AudioTrackPane* PaneWidget() const { return paneWidget_; }
    AudioTrackListWidget* ListWidget() const { return paneWidget_->List(); }
    ExplorerPane* Explorer() const { return explorer_; }
    QSplitter* Splitter() const { return splitter_; }
    // The windows the list opens (the add dialog, the track sheet, the CD
    // player and the extraction of CD tracks are the form's own where the
    // services name none).
    void SetListServices(const AudioListServices& services);
    AudioListServices ListServices() const { return services_; }

    // The Track menu's commands (and the Explorer's while it has the focus).
    static bool IsPaneCommand(uint32_t command);
    bool PaneCommandEnabled(uint32_t command) const;
    void RunPaneCommand(uint32_t command);
    uint32_t HelpContextAt(QWidget* widget) const;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    CBrislexApp& app_;
    CBrislexDoc& doc_;
    QSplitter* splitter_ = nullptr;
    ExplorerPane* explorer_ = nullptr;
    AudioTrackPane* paneWidget_ = nullptr;
    QtAddAudioFiles addFiles_;
    QtAudioTrackSheet sheet_;
    DriveCdPlayer player_;
    ExtractingCdTrackDrop cdTracks_;
    AudioListServices services_;
    CAudioCDView form_;
    CAudioTrackListView list_;
    CAudioTrackView pane_;
};

}  // namespace brislex::ui
