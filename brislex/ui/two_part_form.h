#pragma once
// The Mixed-Mode and CD Extra forms as Qt widgets over CTwoPartForm: the
// common frame with two splitters, the Explorer pane over the data track
// pane and the Explorer pane over the audio track pane, of which one is
// shown at a time. Both live as long as the form.
#include <memory>

#include "brislex/recording/two_part_forms.h"
#include "brislex/ui/audio_cd_form.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/form_frame.h"
#include "brislex/views/file_dialogs.h"

class QCheckBox;
class QSplitter;

namespace brislex::ui {

class ExplorerPane;
class QtItemSheets;

class TwoPartForm : public FormFrameWidget, public TwoPartPanesPort, public BootableBoxPort {
  public:
    // `projectType`: kProjectMixedMode or kProjectCDExtra.
    TwoPartForm(CBrislexApp& app, CBrislexDoc& doc, int projectType, CommandRoute route, QWidget* parent);
    ~TwoPartForm() override;

    // ProjectForm (the main view's).
    bool HasWindow() override { return true; }
    void CreatePanes() override;
    void Step1() override { form_.OnStep1(); }
    void Step2() override { form_.OnStep2(); }
    void Step3() override { form_.OnStep3(); }
    void Help() override { form_.OnHelp(); }
    int CurrentPart() override { return form_.CurrentPart(); }
    void AddAudioFile(const std::string& path) override { (void)audioView_.AddAudioFile(path); }

    // ProjectFormPort: the panes (the audio splitter's share is stored).
    void ShowPanes(bool visible) override;
    std::optional<int> TopPanePercent() override { return TopShareOf(audioSplitter_); }
    // TwoPartPanesPort.
    bool CreateDataPanes() override;
    bool CreateAudioPanes() override;
    void ShowPart(int part) override;
    // BootableBoxPort.
    void ShowBootable(bool visible, bool checked) override;

    CTwoPartForm& Controller() { return form_; }
    QSplitter* DataSplitter() const { return dataSplitter_; }
    QSplitter* AudioSplitter() const { return audioSplitter_; }
    ExplorerPane* DataExplorer() const { return dataExplorer_; }
    ExplorerPane* AudioExplorer() const { return audioExplorer_; }
    CDirView& Tree() { return tree_; }
    CFileView& List() { return list_; }
    DirTreeWidget* TreeWidget() const { return treeWidget_; }
    FileListWidget* ListWidget() const { return listWidget_; }
    CAudioTrackListView& AudioList() { return audioList_; }
    AudioTrackPane* AudioPane() const { return audioPane_; }

    // The commands of the shown part's panes (and of its Explorer while
    // that has the focus).
    static bool IsPaneCommand(uint32_t command);
    bool PaneCommandEnabled(uint32_t command) const;
    void RunPaneCommand(uint32_t command);
    // Help by the region under a point of the form (What's This).
    uint32_t HelpContextAt(QWidget* widget) const;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    ExplorerPane* shownExplorer() const;

    CBrislexApp& app_;
    CBrislexDoc& doc_;
    MimeTypeNames types_;
    QSplitter* dataSplitter_ = nullptr;
    QSplitter* audioSplitter_ = nullptr;
    ExplorerPane* dataExplorer_ = nullptr;
    ExplorerPane* audioExplorer_ = nullptr;
    QWidget* dataPane_ = nullptr;
    QCheckBox* bootable_ = nullptr;
    DirTreeWidget* treeWidget_;
    FileListWidget* listWidget_;
    AudioTrackPane* audioPane_;
    QtAddAudioFiles addAudio_;
    QtAudioTrackSheet audioSheet_;
    AddFileDialogChooser addFiles_;
    std::unique_ptr<QtItemSheets> itemSheets_;
    CTwoPartForm form_;
    CDirView tree_;
    CFileView list_;
    CDataTrackView pane_;
    CAudioTrackListView audioList_;
    CAudioTrackView audioView_;
};

}  // namespace brislex::ui
