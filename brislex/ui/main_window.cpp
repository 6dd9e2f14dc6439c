/*
 * Binds menus, toolbar, status panes and a stack of project forms to the frame controller. Menu
 * and toolbar actions are registered in actions_ by command number, and their triggers end in
 * RunCommand, which offers a command to the open form before the frame and then has RefreshStates
 * update what is enabled and checked. CreateForm puts a form on the stack and sets its pointer;
 * DestroyForm clears it and returns to the chooser page. Those pointers steer routing, help and
 * drag and drop. Until Attach creates frame_, commands do nothing.
 */
#include "brislex/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHelpEvent>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWhatsThisClickedEvent>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/image_commands.h"
#include "brislex/ui/audio_cd_form.h"
#include "brislex/ui/custom_cd_form.h"
#include "brislex/ui/two_part_form.h"
#include "brislex/ui/live_audio_form.h"
#include "brislex/ui/cd_copy_form.h"
#include "brislex/ui/data_cd_form.h"
#include "brislex/ui/session_explorer_form.h"
#include "brislex/ui/explorer_pane.h"
#include "brislex/ui/main_view_page.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/startup_windows.h"
#include "brislex/ui/video_cd_form.h"
#include "brislex/document/view_helpers.h"

namespace brislex::ui {

namespace {

// The main toolbar in its order (0: a separator).
struct ToolButton {
    uint32_t command;
    const char* text;
    QStyle::StandardPixmap picture;
};
const ToolButton kToolBar[] = {
    {ID_FILE_NEW, "New", QStyle::SP_FileIcon},
    {ID_FILE_OPEN, "Open", QStyle::SP_DialogOpenButton},
    {ID_FILE_SAVE, "Save", QStyle::SP_DialogSaveButton},
    {ID_FILE_CLOSE, "Close", QStyle::SP_DialogCloseButton},
    {0, nullptr, QStyle::SP_CustomBase},
    {ID_WRITE_CD, "Write CD", QStyle::SP_DriveCDIcon},
    {0, nullptr, QStyle::SP_CustomBase},
    {ID_UP_ONE_LEVEL, "Up One Level", QStyle::SP_FileDialogToParent},
    {32797, "Find", QStyle::SP_FileDialogContentsView},
    {0, nullptr, QStyle::SP_CustomBase},
    {ID_ADD_ITEMS, "Add", QStyle::SP_FileDialogNewFolder},
    {ID_DELETE, "Delete", QStyle::SP_TrashIcon},
    {ID_PROPERTIES, "Properties", QStyle::SP_FileDialogInfoView},
    {0, nullptr, QStyle::SP_CustomBase},
    {ID_ERASE, "Erase", QStyle::SP_DialogDiscardButton},
    {ID_DISC_INFO, "Disc Info", QStyle::SP_MessageBoxInformation},
    {ID_LAYOUT_PROPERTIES, "CD Layout Properties", QStyle::SP_FileDialogDetailedView},
    {ID_APP_ABOUT, "About", QStyle::SP_MessageBoxQuestion},
    {0, nullptr, QStyle::SP_CustomBase},
    {ID_CONTEXT_HELP, "Context help", QStyle::SP_TitleBarContextHelpButton},
};

}  // namespace

BrislexMainWindow::BrislexMainWindow() {
    setObjectName("brislexMainWindow");
    setWindowTitle(QString::fromStdString(LoadString(IDS_PRODUCT_TITLE)));
    stack_ = new QStackedWidget(this);
    stack_->setObjectName("mainView");
    page_ = new MainViewPage(stack_);
    page_->onLogoClicked = [] { (void)OpenWebPage(WebPages::kMakerHome); };
    // The stack page that ShowChooser and DestroyForm return to.
    chooser_ = page_;
    stack_->addWidget(chooser_);
    setCentralWidget(stack_);
    buildMenus();
    buildToolBar();

    discType_ = new QLabel(this);
    fileFormat_ = new QLabel(this);
    const QFontMetrics fm(font());
    // The pane's own number doubles as the string number of a sample text, whose width plus 12
    // pixels keeps the pane from shrinking when its text is short.
    discType_->setMinimumWidth(fm.horizontalAdvance(QString::fromStdString(LoadString(ID_PANE_DISC_TYPE))) + 12);
    fileFormat_->setMinimumWidth(fm.horizontalAdvance(QString::fromStdString(LoadString(ID_PANE_FILE_FORMAT))) + 12);
    statusBar()->addPermanentWidget(discType_);
    statusBar()->addPermanentWidget(fileFormat_);

    infoBar_ = new CDInfoBar(this);
    addToolBar(Qt::BottomToolBarArea, infoBar_);
    setMinimumSize(700, 450);
    resize(1000, 700);
    // Installed on the application rather than on this window, because What's This events are sent
    // to the clicked child widget and would not pass through the window's own handler first.
    qApp->installEventFilter(this);
}

// DestroyForm switches the stack back to the chooser page, so it has to run while the stack and
// the page exist. They do here: child widgets are deleted by the base class, after this body and
// after the members.
BrislexMainWindow::~BrislexMainWindow() {
    // The form goes before the frame controller it reports to.
    if (form_) DestroyForm(form_);
    if (audioForm_) DestroyForm(audioForm_);
    if (live_) DestroyForm(live_);
    if (custom_) DestroyForm(custom_);
    if (twoPart_) DestroyForm(twoPart_);
    if (video_) DestroyForm(video_);
    if (explorer_) DestroyForm(explorer_);
    if (copyForm_) DestroyForm(copyForm_);
}

void BrislexMainWindow::Attach(CBrislexApp& app, HelpPort* help) {
    app_ = &app;
    help_ = help;
    CMainFrame::Ports ports;
    ports.window = this;
    // The choice is made once, here: dialogs put into toolDialogs_ after Attach do not reach the
    // frame, which then keeps using tools_.
    ports.tools = toolDialogs_ ? toolDialogs_ : &tools_;
    ports.compare = compare_;
    ports.help = help;
    ports.devices = CurrentDeviceEventHub();
    // From here on RunCommand and RefreshStates take effect; both return at once while frame_ is
    // null, so the refresh below has to come after this.
    frame_ = std::make_unique<CMainFrame>(app, ports);
    // Without a positive width and height the 1000 by 700 set in the constructor stays, and the
    // window system chooses the position.
    if (app.m_windowWidth > 0 && app.m_windowHeight > 0)
        setGeometry(app.m_windowX, app.m_windowY, app.m_windowWidth, app.m_windowHeight);
    frame_->RefreshRecentFiles();
    RefreshStates();
}

void BrislexMainWindow::buildMenus() {
    const CommandRoute route = [this](uint32_t c) { RunCommand(c); };
    for (int id : MenuBarPopups()) {
        const MenuTable* table = MenuTableOf(id);
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(table->caption));
        FillMenu(*menu, *table, route);
        // States are brought up to date as a menu opens, since a selection may have changed
        // without a command having run.
        connect(menu, &QMenu::aboutToShow, this, [this] { RefreshStates(); });
        // The index in popups_ is the popup's place in the menu bar; ReplacePopup and the
        // recent-file code below rely on that order.
        popups_.push_back(menu);
        collectActions(menu);
    }
    // The recent-file items, before Exit.
    QMenu* file = popups_[0];
    // Found through actions_, so the popups must have been collected first. Inserting each item
    // before Exit keeps them in ascending order, and the separator added last ends up between them
    // and Exit.
    QAction* exit = ActionOf(ID_APP_EXIT);
    for (size_t i = 0; i < kRecentFileCount; ++i) {
        auto* a = new QAction(file);
        // Slot 0 sends ID_FILE_MRU_FIRST, slot 2 sends ID_FILE_MRU_FIRST + 2. The number is fixed
        // for the slot, while SetRecentFiles changes only its text and visibility.
        const uint32_t command = ID_FILE_MRU_FIRST + uint32_t(i);
        a->setData(uint(command));
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
        file->insertAction(exit, a);
        recent_.push_back(a);
        actions_.insert({command, a});
    }
    file->insertSeparator(exit);
}

void BrislexMainWindow::collectActions(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        // A submenu's own action carries no command to register, so only the items inside it are
        // collected.
        if (a->menu()) {
            collectActions(a->menu());
            continue;
        }
        if (a->isSeparator()) continue;
        // The command number is read back from the action's data. An action without data yields 0,
        // which RefreshStates skips.
        actions_.insert({uint32_t(a->data().toUInt()), a});
    }
}

void BrislexMainWindow::buildToolBar() {
    toolBar_ = addToolBar(tr("Standard"));
    toolBar_->setObjectName("mainToolBar");
    toolBar_->setIconSize(QSize(32, 30));
    for (const ToolButton& b : kToolBar) {
        if (!b.command) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* a = toolBar_->addAction(QApplication::style()->standardIcon(b.picture), tr(b.text));
        a->setData(uint(b.command));
        const uint32_t command = b.command;
        connect(a, &QAction::triggered, this, [this, command] { RunCommand(command); });
        actions_.insert({command, a});
        toolActions_.push_back(a);
        if (command == ID_FILE_NEW) {
            // The New button's arrow: menu 237.
            auto popup = MakePopup(237, [this](uint32_t c) { RunCommand(c); });
            // The toolbar becomes the owner through setParent, so the unique_ptr must let go or
            // the menu would be deleted twice.
            QMenu* menu = popup.release();
            // Setting a parent resets the window flags; passing Qt::Popup again keeps the menu a
            // pop-up instead of a widget embedded in the toolbar.
            menu->setParent(toolBar_, Qt::Popup);
            a->setMenu(menu);
            collectActions(menu);
            // This mode splits the button: its face still sends ID_FILE_NEW, and only the arrow
            // opens the menu.
            if (auto* button = qobject_cast<QToolButton*>(toolBar_->widgetForAction(a)))
                button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }
}

QAction* BrislexMainWindow::ActionOf(uint32_t command) const {
    // An unknown command gives null, so callers have to allow for that.
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

DataCdForm* BrislexMainWindow::CurrentDataForm() const {
    return form_;
}

void BrislexMainWindow::RefreshExplorerDrive(char letter) {
    // A form may have no Explorer at the moment, hence the second test. The two-part form has two
    // trees, and both are refreshed because either may show the drive.
    if (form_ && form_->Explorer()) form_->Explorer()->Tree().RefreshDrive(letter);
    if (audioForm_ && audioForm_->Explorer()) audioForm_->Explorer()->Tree().RefreshDrive(letter);
    if (video_ && video_->Explorer()) video_->Explorer()->Tree().RefreshDrive(letter);
    if (twoPart_) {
        twoPart_->DataExplorer()->Tree().RefreshDrive(letter);
        twoPart_->AudioExplorer()->Tree().RefreshDrive(letter);
    }
}

void BrislexMainWindow::RunCommand(uint32_t command) {
    if (!frame_) return;
    if (command == ID_APP_EXIT) {
        // Exit goes through close() so that closeEvent can offer to save and can still refuse.
        // Nothing is refreshed afterwards, as the window may be on its way out.
        close();
        return;
    }
    if (command == ID_CONTEXT_HELP) {
        // The click that follows comes back as a WhatsThis event in eventFilter, which ends the
        // mode.
        QWhatsThis::enterWhatsThisMode();
        return;
    }
    // A form gets a command only when it is open and recognises the number, and then the frame is
    // not asked. The pointer test matters because forms share numbers: LiveAudioForm recognises
    // exactly what AudioCdForm does, so the open one decides who runs a Track command.
    if (explorer_ && SessionExplorerForm::IsFormCommand(command)) {
        explorer_->RunCommand(command);
    } else if (video_ && VideoCdForm::IsPaneCommand(command)) {
        video_->RunPaneCommand(command);
    } else if (form_ && DataCdForm::IsPaneCommand(command)) {
        form_->RunPaneCommand(command);
    } else if (audioForm_ && AudioCdForm::IsPaneCommand(command)) {
        audioForm_->RunPaneCommand(command);
    } else if (custom_ && CustomCdForm::IsPaneCommand(command)) {
        custom_->RunPaneCommand(command);
    } else if (twoPart_ && TwoPartForm::IsPaneCommand(command)) {
        twoPart_->RunPaneCommand(command);
    } else if (live_ && LiveAudioForm::IsPaneCommand(command)) {
        live_->RunPaneCommand(command);
    } else if (command == ID_CREATE_ISO_IMAGE || command == ID_CREATE_CD_FROM_IMAGE) {
        runImageCommand(command);
    } else if (command == ID_COMPARE_CDS) {
        // Without a copy form the command ends here; it is not passed on to the frame.
        if (copyForm_) copyForm_->Controller().OnCompareCDs();
    } else if (!frame_->OnCommand(command)) {
        // Reached only when the frame has not handled the command. Help then goes to the open
        // form, and any other number is dropped.
        if (form_ && command == ID_HELP) form_->Help();
        if (audioForm_ && command == ID_HELP) audioForm_->Help();
        if (copyForm_ && command == ID_HELP) copyForm_->Help();
        if (video_ && command == ID_HELP) video_->Help();
        if (custom_ && command == ID_HELP) custom_->Help();
        if (twoPart_ && command == ID_HELP) twoPart_->Help();
        if (live_ && command == ID_HELP) live_->Help();
        if (explorer_ && command == ID_HELP) explorer_->Help();
    }
    // A command may have changed the selection, the document or the open form, so the states are
    // worked out again whether or not anything handled it.
    RefreshStates();
}

void BrislexMainWindow::runImageCommand(uint32_t command) {
    CBrislexDoc* doc = app_ ? app_->Document() : nullptr;
    // Repeats the project test that RefreshStates uses for enabling, so a call that comes with no
    // document, no view or another project type does nothing.
    if (!doc || !app_->View() || !ImageCommandsEnabled(app_->View()->GetProjectType())) return;
    if (command == ID_CREATE_ISO_IMAGE)
        (void)CreateIsoImage(*app_, *doc);
    else
        (void)CreateCDFromImage(*app_, *doc, recordPorts_);
}

// Works out the state of each registered action by asking whoever would run it: the open form for
// its pane commands, this window for the image and compare commands, and the frame for the rest.
// It then updates the title, the minimum size and the status panes from the document.
void BrislexMainWindow::RefreshStates() {
    if (!frame_) return;
    for (auto& [command, action] : actions_) {
        // Zero means the action carries no command, so its state is left alone.
        if (command == 0) continue;
        bool enabled = false;
        bool checked = false;
        if (explorer_ && SessionExplorerForm::IsFormCommand(command)) {
            enabled = explorer_->CommandEnabled(command);
        } else if (audioForm_ && AudioCdForm::IsPaneCommand(command)) {
            enabled = audioForm_->PaneCommandEnabled(command);
        } else if (custom_ && CustomCdForm::IsPaneCommand(command)) {
            enabled = custom_->PaneCommandEnabled(command);
        } else if (twoPart_ && TwoPartForm::IsPaneCommand(command)) {
            enabled = twoPart_->PaneCommandEnabled(command);
        } else if (live_ && LiveAudioForm::IsPaneCommand(command)) {
            enabled = live_->PaneCommandEnabled(command);
        } else if (video_ && VideoCdForm::IsPaneCommand(command)) {
            enabled = video_->PaneCommandEnabled(command);
        } else if (DataCdForm::IsPaneCommand(command)) {
            // This branch is taken even without a data form, so a data pane command that no form
            // above has claimed is disabled rather than asked of the frame.
            enabled = form_ && form_->PaneCommandEnabled(command);
        } else if (command == ID_CREATE_ISO_IMAGE || command == ID_CREATE_CD_FROM_IMAGE) {
            enabled = app_ && app_->View() && ImageCommandsEnabled(app_->View()->GetProjectType());
        } else if (command == ID_COMPARE_CDS) {
            enabled = copyForm_ && copyForm_->Controller().CanCompareCDs();
        } else {
            const CommandState s = frame_->GetCommandState(command);
            enabled = s.enabled;
            checked = s.checked;
            // Must come before setChecked below, which is applied only to checkable actions. The
            // property is switched on here and not off again.
            if (s.radio || command == ID_INFO_BAR) action->setCheckable(true);
        }
        action->setEnabled(enabled);
        // setChecked emits toggled, not triggered, so bringing the mark up to date does not run
        // the command.
        if (action->isCheckable()) action->setChecked(checked);
    }
    if (app_ && app_->Document()) {
        // The template's title: the layout's name and the product's.
        setWindowTitle(QString::fromStdString(app_->Document()->GetTitle() + " - " + LoadString(IDS_PRODUCT_TITLE)));
        const int type = app_->View() ? app_->View()->GetProjectType() : kProjectNone;
        // QRect's bottom is inclusive, so 1 is added to get a height: a logo from 0 to 47 counts
        // as 48. A hidden info bar contributes 0.
        const FrameSize least =
            MinimumFrameSize(app_->View() != nullptr, type,
                             {page_->Chooser()->width(), page_->Chooser()->height()}, page_->LogoRect().bottom() + 1,
                             frame_->InfoBarVisible(), infoBar_->isVisible() ? infoBar_->sizeHint().height() : 0);
        setMinimumSize(least.width, least.height);
        discType_->setText(QString::fromStdString(app_->Document()->GetPaneText(ID_PANE_DISC_TYPE)));
        fileFormat_->setText(QString::fromStdString(app_->Document()->GetPaneText(ID_PANE_FILE_FORMAT)));
    }
}

// --- FrameWindowPort ----------------------------------------------------------------------------------

std::vector<std::string> BrislexMainWindow::MenuCaptions() {
    // Listed in popups_ order, so an index into the result is the position that ReplacePopup
    // takes.
    std::vector<std::string> out;
    for (QMenu* m : popups_) out.push_back(m->title().toStdString());
    return out;
}

void BrislexMainWindow::ReplacePopup(size_t position, int menuId) {
    const MenuTable* table = MenuTableOf(menuId);
    // A position past the end or an unknown menu number leaves the menu bar as it is.
    if (position >= popups_.size() || !table) return;
    QMenu* menu = popups_[position];
    for (QAction* a : menu->actions())
        for (auto it = actions_.begin(); it != actions_.end();)
            it = it->second == a ? actions_.erase(it) : std::next(it);
    // Only the contents and the title are exchanged. The QMenu itself stays, and with it its place
    // in the bar, its popups_ entry and the aboutToShow connection made in buildMenus.
    menu->clear();
    menu->setTitle(QString::fromUtf8(table->caption));
    FillMenu(*menu, *table, [this](uint32_t c) { RunCommand(c); });
    collectActions(menu);
}

void BrislexMainWindow::EnableMenuBar(bool enable) {
    // Only the titles in the bar and the toolbar as a whole are switched, so the state
    // RefreshStates gave each command is still there when they are enabled again.
    for (QMenu* m : popups_) m->menuAction()->setEnabled(enable);
    toolBar_->setEnabled(enable);
}

void BrislexMainWindow::UpdateInfoBar(const InfoBarNumbers& numbers) {
    infoBar_->Apply(numbers);
}

void BrislexMainWindow::SetRecentFiles(const std::vector<std::string>& files) {
    // The loop runs over the slots, not the files: surplus files are ignored and surplus slots
    // hidden. With /a/x.lay and /b/y.lay the first two items read "&1 x.lay" and "&2 y.lay", the
    // ampersand making the digit the access key.
    for (size_t i = 0; i < recent_.size(); ++i) {
        const bool used = i < files.size();
        recent_[i]->setVisible(used);
        if (used)
            recent_[i]->setText(QString("&%1 %2").arg(i + 1).arg(
                QString::fromStdString(std::filesystem::path(files[i]).filename().string())));
    }
}

// --- MainFramePort --------------------------------------------------------------------------------------

void BrislexMainWindow::updateCDInfoBar() {
    if (frame_) frame_->UpdateCDInfoBar();
    RefreshStates();
}

bool BrislexMainWindow::replaceMenuPopup(const std::string& title, int menuId) {
    // False also when called before Attach, as there is no frame yet to change the menu.
    return frame_ && frame_->ReplaceMenuPopup(title, menuId);
}

bool BrislexMainWindow::restoreEditMenu() {
    return frame_ && frame_->RestoreEditMenu();
}

void BrislexMainWindow::enableDragDrop(bool enable) {
    // Only open forms are switched; a form created later starts with its own setting. The copy
    // form and the session explorer are not touched.
    if (form_) form_->setAcceptDrops(enable);
    if (audioForm_) audioForm_->setAcceptDrops(enable);
    if (custom_) custom_->setAcceptDrops(enable);
    if (twoPart_) twoPart_->setAcceptDrops(enable);
    if (live_) live_->setAcceptDrops(enable);
    if (video_) video_->setAcceptDrops(enable);
}

// --- MainViewWindow -------------------------------------------------------------------------------------

void BrislexMainWindow::ShowChooser(bool show) {
    // Hiding does not change the stack's page, since CreateForm does that when it adds a form. A
    // hidden chooser also turns off the logo's click and hand cursor on the page.
    if (show) stack_->setCurrentWidget(chooser_);
    page_->Chooser()->setVisible(show);
}

void BrislexMainWindow::ReloadBackground(const std::string& picture) {
    page_->SetBackground(picture);
}

void BrislexMainWindow::SetFocusToView() {
    stack_->setFocus();
}

void BrislexMainWindow::OpenHelpContents() {
    // Without a help port the request is dropped.
    if (help_) help_->ShowHelp(HelpPort::Mode::Contents, 0);
}

// --- FormFactory ----------------------------------------------------------------------------------------

ProjectForm* BrislexMainWindow::CreateForm(int projectType, int childId, const CCreateContext&) {
    // Tested before the project type, so this child number opens the session explorer whatever
    // type is passed. It needs the application but no document.
    if (childId == kSessionExplorerChildId && app_) {
        explorer_ = new SessionExplorerForm(*app_, [this](uint32_t c) { RunCommand(c); }, stack_, explorerSleeper);
        stack_->addWidget(explorer_);
        stack_->setCurrentWidget(explorer_);
        explorer_->show();
        return explorer_;
    }
    if (projectType == kProjectAudio && app_ && app_->Document()) {
        audioForm_ = new AudioCdForm(*app_, *app_->Document(), [this](uint32_t c) { RunCommand(c); }, stack_);
        // The recording ports are handed over before the form is shown, so the controller has them
        // by the time the user can start a recording.
        audioForm_->Controller().SetRecordPorts(recordPorts_);
        // The form is already a child of the stack, which would delete it in the end; DestroyForm
        // normally does so earlier.
        stack_->addWidget(audioForm_);
        stack_->setCurrentWidget(audioForm_);
        audioForm_->show();
        return audioForm_;
    }
    if (projectType == kProjectCustom && app_ && app_->Document()) {
        custom_ = new CustomCdForm(*app_, *app_->Document(), [this](uint32_t c) { RunCommand(c); }, stack_);
        custom_->Controller().SetRecordPorts(recordPorts_);
        stack_->addWidget(custom_);
        stack_->setCurrentWidget(custom_);
        custom_->show();
        return custom_;
    }
    // Both project types share one form, which is told the type.
    if ((projectType == kProjectMixedMode || projectType == kProjectCDExtra) && app_ && app_->Document()) {
        twoPart_ =
            new TwoPartForm(*app_, *app_->Document(), projectType, [this](uint32_t c) { RunCommand(c); }, stack_);
        twoPart_->Controller().SetRecordPorts(recordPorts_);
        stack_->addWidget(twoPart_);
        stack_->setCurrentWidget(twoPart_);
        twoPart_->show();
        return twoPart_;
    }
    if (projectType == kProjectLiveAudio && app_ && app_->Document()) {
        // Unlike the other document forms, this one is given no recording ports here.
        live_ = new LiveAudioForm(*app_, *app_->Document(), [this](uint32_t c) { RunCommand(c); }, stack_);
        stack_->addWidget(live_);
        stack_->setCurrentWidget(live_);
        live_->show();
        return live_;
    }
    if (projectType == kProjectCDCopy && app_ && app_->Document()) {
        copyForm_ = new CDCopyForm(*app_, *app_->Document(), [this](uint32_t c) { RunCommand(c); }, stack_);
        copyForm_->Controller().SetRecordPorts(recordPorts_);
        stack_->addWidget(copyForm_);
        stack_->setCurrentWidget(copyForm_);
        copyForm_->show();
        return copyForm_;
    }
    if (projectType == kProjectVideo && app_ && app_->Document()) {
        video_ = new VideoCdForm(*app_, *app_->Document(), [this](uint32_t c) { RunCommand(c); }, stack_);
        video_->Controller().SetRecordPorts(recordPorts_);
        stack_->addWidget(video_);
        stack_->setCurrentWidget(video_);
        video_->show();
        return video_;
    }
    // Any other type, or a missing application or document, gives null and leaves the stack on its
    // current page.
    if (projectType != kProjectData || !app_ || !app_->Document()) return nullptr;
    form_ = new DataCdForm(*app_, *app_->Document(), [this](uint32_t c) { RunCommand(c); }, stack_);
    form_->Controller().SetRecordPorts(recordPorts_);
    stack_->addWidget(form_);
    stack_->setCurrentWidget(form_);
    form_->show();
    return form_;
}

void BrislexMainWindow::DestroyForm(ProjectForm* form) {
    // The forms have several base classes, so the comparison is made on the ProjectForm part,
    // whose address may differ from that of the whole object. A match picks the branch; the
    // project type plays no part.
    if (form && explorer_ && form == static_cast<ProjectForm*>(explorer_)) {
        SessionExplorerForm* going = explorer_;
        // The member is cleared before the delete, so that a command, refresh or help request
        // arriving while the form is being destroyed finds no form instead of a half-dead one. The
        // branches below keep the same order.
        explorer_ = nullptr;
        // removeWidget only takes the page out of the stack and does not delete it, hence the
        // delete that follows.
        stack_->removeWidget(going);
        delete going;
        stack_->setCurrentWidget(chooser_);
        return;
    }
    if (form && audioForm_ && form == static_cast<ProjectForm*>(audioForm_)) {
        AudioCdForm* going = audioForm_;
        audioForm_ = nullptr;
        stack_->removeWidget(going);
        delete going;
        stack_->setCurrentWidget(chooser_);
        return;
    }
    if (form && custom_ && form == static_cast<ProjectForm*>(custom_)) {
        CustomCdForm* going = custom_;
        custom_ = nullptr;
        stack_->removeWidget(going);
        delete going;
        stack_->setCurrentWidget(chooser_);
        return;
    }
    if (form && twoPart_ && form == static_cast<ProjectForm*>(twoPart_)) {
        TwoPartForm* going = twoPart_;
        twoPart_ = nullptr;
        stack_->removeWidget(going);
        delete going;
        stack_->setCurrentWidget(chooser_);
        return;
    }
    if (form && live_ && form == static_cast<ProjectForm*>(live_)) {
        LiveAudioForm* going = live_;
        live_ = nullptr;
        stack_->removeWidget(going);
        delete going;
        stack_->setCurrentWidget(chooser_);
        return;
    }
    if (form && copyForm_ && form == static_cast<ProjectForm*>(copyForm_)) {
        CDCopyForm* going = copyForm_;
        copyForm_ = nullptr;
        stack_->removeWidget(going);
        delete going;
        stack_->setCurrentWidget(chooser_);
        return;
    }
    if (form && video_ && form == static_cast<ProjectForm*>(video_)) {
        VideoCdForm* going = video_;
        video_ = nullptr;
        stack_->removeWidget(going);
        delete going;
        stack_->setCurrentWidget(chooser_);
        return;
    }
    // The data form comes last; null or a form that is not open here is ignored.
    if (!form || form != static_cast<ProjectForm*>(form_)) return;
    DataCdForm* going = form_;
    form_ = nullptr;
    stack_->removeWidget(going);
    delete going;
    stack_->setCurrentWidget(chooser_);
}

// --- Events -----------------------------------------------------------------------------------------------

void BrislexMainWindow::closeEvent(QCloseEvent* e) {
    // SaveModified returning false keeps the window open, and the frame is then not told of any
    // closing.
    if (app_ && app_->Document() && !app_->Document()->SaveModified()) {
        e->ignore();
        return;
    }
    if (frame_) {
        const QRect g = geometry();
        // geometry() leaves out the window's frame, as setGeometry in Attach does, so a position
        // kept from here and set there would not drift by the height of the title bar.
        frame_->OnDestroy(g.x(), g.y(), g.width(), g.height(), isMinimized());
    }
    e->accept();
}

bool BrislexMainWindow::eventFilter(QObject* watched, QEvent* e) {
    // "What's This" on a widget of this window: its help context goes to
    // the frame's end of context-help mode.
    if (e->type() == QEvent::WhatsThis) {
        auto* widget = qobject_cast<QWidget*>(watched);
        // Widgets of other windows, such as dialogs, keep their own What's This handling.
        if (widget && widget->window() == this) {
            // The first open form in this order answers for the widget; with none open the default
            // context is used.
            const uint32_t context = form_        ? form_->HelpContextAt(widget)
                                     : audioForm_ ? audioForm_->HelpContextAt(widget)
                                     : video_     ? video_->HelpContextAt(widget)
                                     : explorer_  ? explorer_->HelpContextAt(widget)
                                     : custom_    ? custom_->HelpContextAt(widget)
                                     : copyForm_  ? copyForm_->HelpContextAt(widget)
                                     : twoPart_   ? twoPart_->HelpContextAt(widget)
                                     : live_      ? live_->HelpContextAt(widget)
                                                  : kHelpContextDefault;
            if (frame_) frame_->EndContextHelp(context);
            QWhatsThis::leaveWhatsThisMode();
            // Returning true stops the event, so the widget does not show a What's This text of
            // its own as well.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

}  // namespace brislex::ui
