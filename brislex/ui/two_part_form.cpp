/*
 * Joins a data part and an audio part in one project form, each an Explorer pane above a track
 * pane in its own splitter. The constructor builds both parts and wires widgets to their
 * controllers, CreatePanes then fills and sizes them, and ShowPart lets one splitter be seen at a
 * time. form_ knows the current part, and commands and help requests are directed by that part and
 * by where the focus or the widget lies.
 */
#include "brislex/ui/two_part_form.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "brislex/document/app.h"
#include "brislex/recording/convert_audio.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/property_sheets.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/views/explorer.h"

namespace brislex::ui {

TwoPartForm::TwoPartForm(CBrislexApp& app, CBrislexDoc& doc, int projectType, CommandRoute route, QWidget* parent)
    : FormFrameWidget(std::move(route), parent),
      app_(app),
      doc_(doc),
      treeWidget_(new DirTreeWidget),
      listWidget_(new FileListWidget),
      audioPane_(new AudioTrackPane),
      addAudio_(this),
      audioSheet_(doc, this),
      itemSheets_(std::make_unique<QtItemSheets>(this)),
      form_(app, doc, *this, *this, projectType),
      tree_(doc, *treeWidget_),
      list_(doc, *listWidget_, &types_),
      pane_(doc, *this),
      audioList_(app, doc, *audioPane_->List()),
      audioView_(*audioPane_) {
    setObjectName(projectType == kProjectMixedMode ? "mixedModeForm" : "cdExtraForm");
    BuildFrame(form_);

    // The data part: the Explorer over the data track pane.
    tree_.SetFileView(&list_);
    // Tree and list each hold a pointer to the other, so both links are set before either gets its
    // widget.
    list_.SetDirView(&tree_);
    tree_.SetItemSheets(itemSheets_.get());
    list_.SetItemSheets(itemSheets_.get());
    tree_.SetAddFileDialog(&addFiles_);
    treeWidget_->SetController(&tree_);
    listWidget_->SetController(&list_);
    treeWidget_->explorerDrop = [this](TreeItem item, const std::vector<std::string>& paths) {
        DropOnDataTree(doc_, tree_, item, paths);
    };
    listWidget_->explorerDrop = [this](int row, const std::vector<std::string>& paths) {
        DropOnDataList(doc_, list_, tree_, row, paths);
    };
    dataSplitter_ = new QSplitter(Qt::Vertical, this);
    dataSplitter_->setObjectName("dataSplitter");
    dataExplorer_ = new ExplorerPane(dataSplitter_);
    dataExplorer_->Tree().AttachDocument(doc_);
    // Passed as a function, so the WMA flag and the buffer are read when a conversion is wanted
    // and not fixed at construction.
    dataExplorer_->List().SetConversion([this] {
        return ExplorerConversion{app_.m_wmaSupported != 0, ApplicationBuffer(app_)};
    });
    dataPane_ = BuildDataTrackPane(dataSplitter_, treeWidget_, listWidget_, bootable_);
    // The check box comes out of BuildDataTrackPane, so this has to follow it. clicked is sent for
    // the user's clicks but not for setChecked, so ShowBootable does not call back into pane_.
    connect(bootable_, &QCheckBox::clicked, this, [this](bool checked) { pane_.OnBootableClicked(checked); });

    // The audio part: the Explorer over the audio track pane.
    AudioListServices services;
    services.addFiles = &addAudio_;
    services.sheet = &audioSheet_;
    audioList_.SetServices(services);
    audioPane_->List()->SetController(&audioList_);
    audioPane_->List()->route = route_;
    audioSplitter_ = new QSplitter(Qt::Vertical, this);
    audioSplitter_->setObjectName("audioSplitter");
    audioExplorer_ = new ExplorerPane(audioSplitter_);
    audioExplorer_->Tree().AttachDocument(doc_);
    // No folders are dragged from the Explorer tree into audio tracks.
    audioExplorer_->TreeWidget()->canDrag = [] { return false; };
    audioPane_->setParent(audioSplitter_);
    audioSplitter_->addWidget(audioPane_);
    // The form starts with the data part; ShowPart brings this one up.
    audioSplitter_->hide();
}

// Both controllers are told while the widgets and the other members still exist, before any of
// them is destroyed.
TwoPartForm::~TwoPartForm() {
    form_.OnDestroy();
    audioView_.OnDestroy();
}

void TwoPartForm::CreatePanes() {
    (void)form_.CreatePanes();
    // Here the flag is true for the first placement; resizeEvent passes false.
    PlacePanes(dataSplitter_, true, app_.m_settings.TopWindowSize);
    PlacePanes(audioSplitter_, true, app_.m_settings.TopWindowSize);
}

bool TwoPartForm::CreateDataPanes() {
    pane_.OnInitialUpdate();
    // The tree is filled first, since the root has to exist before it can be selected.
    tree_.FillTree();
    tree_.SelectRoot();
    return true;
}

bool TwoPartForm::CreateAudioPanes() {
    // The view gets its list before the list runs its first update.
    audioView_.OnCreate(&audioList_);
    audioList_.OnInitialUpdate();
    return true;
}

void TwoPartForm::ShowPart(int part) {
    // Any part other than kDataPart counts as the audio part.
    QSplitter* shown = part == kDataPart ? dataSplitter_ : audioSplitter_;
    QSplitter* hidden = part == kDataPart ? audioSplitter_ : dataSplitter_;
    hidden->hide();
    // Disabled as well as hidden, so its widgets take no keyboard input. The old part goes before
    // the new one shows, so the two never share the space.
    hidden->setEnabled(false);
    shown->show();
    shown->setEnabled(true);
}

void TwoPartForm::ShowPanes(bool visible) {
    // Coming back shows only the current part, not both splitters.
    if (visible) return ShowPart(form_.CurrentPart());
    for (QSplitter* s : {dataSplitter_, audioSplitter_}) {
        s->hide();
        s->setEnabled(false);
    }
}

void TwoPartForm::ShowBootable(bool visible, bool checked) {
    bootable_->setVisible(visible);
    bootable_->setChecked(checked);
}

void TwoPartForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    PlacePanes(dataSplitter_, false, app_.m_settings.TopWindowSize);
    PlacePanes(audioSplitter_, false, app_.m_settings.TopWindowSize);
}

ExplorerPane* TwoPartForm::shownExplorer() const {
    return form_.CurrentPart() == kDataPart ? dataExplorer_ : audioExplorer_;
}

// True if either part knows the command. PaneCommandEnabled then narrows it to the part shown: one
// known only to the audio form is refused while the data part is up, unless an Explorer pane has
// the focus and accepts it.
bool TwoPartForm::IsPaneCommand(uint32_t command) {
    return DataCdForm::IsPaneCommand(command) || AudioCdForm::IsPaneCommand(command);
}

bool TwoPartForm::PaneCommandEnabled(uint32_t command) const {
    ExplorerPane* explorer = shownExplorer();
    // The Explorer's tree and list come first when they have the focus. Otherwise the audio part
    // answers through its track list, and the data part through its file list if focused, else
    // through its tree, so a command has a target even with no pane focused.
    if (explorer->TreeWidget()->hasFocus()) return explorer->Tree().IsCommandEnabled(command);
    if (explorer->ListWidget()->hasFocus()) return explorer->List().IsCommandEnabled(command);
    if (form_.CurrentPart() == kAudioPart)
        return AudioCdForm::IsPaneCommand(command) && audioList_.IsCommandEnabled(command);
    if (!DataCdForm::IsPaneCommand(command)) return false;
    return listWidget_->hasFocus() ? list_.IsCommandEnabled(command) : tree_.IsCommandEnabled(command);
}

// Follows the same order of targets as PaneCommandEnabled. Keep the two in step, or a command
// could be enabled for one pane and run in another.
void TwoPartForm::RunPaneCommand(uint32_t command) {
    ExplorerPane* explorer = shownExplorer();
    if (explorer->TreeWidget()->hasFocus())
        (void)explorer->Tree().OnCommand(command);
    else if (explorer->ListWidget()->hasFocus())
        (void)explorer->List().OnCommand(command);
    else if (form_.CurrentPart() == kAudioPart)
        (void)(AudioCdForm::IsPaneCommand(command) && audioList_.OnCommand(command));
    else if (!DataCdForm::IsPaneCommand(command))
        return;
    else if (listWidget_->hasFocus())
        (void)list_.OnCommand(command);
    else
        (void)tree_.OnCommand(command);
}

uint32_t TwoPartForm::HelpContextAt(QWidget* widget) const {
    // A nonzero context from the frame settles it before the panes are looked at.
    if (const uint32_t frame = FrameHelpAt(widget)) return frame;
    // Then only the shown splitter's panes: the data part's are the form's
    // own, the audio part's those of the Audio CD form.
    const bool audio = form_.CurrentPart() == kAudioPart;
    const FormKind* audioKind = FormKindOf(kProjectAudio);
    // Climbs from the widget towards the form until it meets a pane. The file list of the data
    // part, for example, lies inside dataPane_ and so gets the bottom pane's help; a widget in
    // neither pane gets the default.
    for (QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        if (w == shownExplorer())
            return audio ? audioKind->topPaneHelp : form_.HelpContextAt(FormRegion::TopPane);
        // The cast gives both branches one pointer type, as the two panes are of different
        // classes.
        if (w == (audio ? static_cast<QWidget*>(audioPane_) : dataPane_))
            return audio ? audioKind->bottomPaneHelp : form_.HelpContextAt(FormRegion::BottomPane);
    }
    return kHelpContextDefault;
}

}  // namespace brislex::ui
