#pragma once
// The Live Audio form: the common frame with the audio source chooser (its
// one item, the mixer), the hidden source Eject and the blue source
// description, over the audio track pane placed directly on the form (no
// splitter, no Explorer). The pane shows the tracks on the recorder's disc
// or the recorded waves.
#include <QWidget>

#include "brislex/ui/audio_cd_form.h"
#include "brislex/ui/form_frame.h"
#include "brislex/views/live_audio_form.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace brislex::ui {

class LiveAudioForm : public FormFrameWidget, public LiveAudioFormPort {
  public:
    LiveAudioForm(CBrislexApp& app, CBrislexDoc& doc, CommandRoute route, QWidget* parent);
    ~LiveAudioForm() override;

    // ProjectForm (the main view's).
    bool HasWindow() override { return true; }
    void CreatePanes() override;
    void OnInitialUpdate() override { form_.OnInitialUpdate(); }
    void Step1() override { form_.ShowStep1(); }
    void Step2() override { form_.OnStep2(); }
    void Help() override { form_.OnHelp(); }

    // ProjectFormPort: the pane.
    void ShowPanes(bool visible) override;
    std::optional<int> TopPanePercent() override { return std::nullopt; }

    // LiveAudioFormPort.
    void SetSourceItems(const std::vector<AudioSourceItem>& items, int selected) override;

    CLiveAudioCDView& Controller() { return form_; }
    CAudioTrackListView& List() { return list_; }
    AudioTrackPane* PaneWidget() const { return paneWidget_; }
    AudioTrackListWidget* ListWidget() const { return paneWidget_->List(); }
    QComboBox* SourceChooser() const { return source_; }
    QPushButton* SourceEject() const { return sourceEject_; }
    QLabel* SourceText() const { return sourceText_; }

    // The Track menu's commands.
    static bool IsPaneCommand(uint32_t command) { return AudioCdForm::IsPaneCommand(command); }
    bool PaneCommandEnabled(uint32_t command) const { return list_.IsCommandEnabled(command); }
    void RunPaneCommand(uint32_t command) { (void)list_.OnCommand(command); }
    // Help by the region under a point of the form (What's This).
    uint32_t HelpContextAt(QWidget* widget) const;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void placePane();

    QComboBox* source_ = nullptr;
    QPushButton* sourceEject_ = nullptr;
    QLabel* sourceText_ = nullptr;
    AudioTrackPane* paneWidget_;
    QtAddAudioFiles addFiles_;
    QtAudioTrackSheet sheet_;
    CLiveAudioCDView form_;
    CAudioTrackListView list_;
    CAudioTrackView pane_;
    bool filling_ = false;
};

}  // namespace brislex::ui
