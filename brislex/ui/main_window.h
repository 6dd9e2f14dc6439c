#pragma once
// Brislex's main window: the frame (menu bar, main toolbar with the New
// button's drop-down, status bar with the disc-kind and file-format panes,
// the information bar's dock) over the core's frame controller, and the
// main view that hosts the project form or, without one, the project
// chooser's placeholder. It creates the forms for the main view's
// controller (the Data CD form; the other kinds leave their slot empty).
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <map>
#include <memory>

#include "brislex/document/main_frame.h"
#include "brislex/document/main_view.h"
#include "brislex/document/ui_ports.h"
#include "brislex/recording/record_routines.h"

class QAction;
class QDockWidget;
class QToolBar;

namespace brislex {
class CBrislexApp;
}

namespace brislex::ui {

class CDInfoBar;
class AudioCdForm;
class CDCopyForm;
class DataCdForm;
class CustomCdForm;
class TwoPartForm;
class LiveAudioForm;
class VideoCdForm;
class SessionExplorerForm;
class MainViewPage;

// The frame's tool dialogs when the program gives none: their commands
// stay disabled.
class NoToolDialogs : public FrameToolsPort {
  public:
    bool Available(int) override { return false; }
    int Run(int, CDriveEx*) override { return IDCANCEL; }
    std::optional<std::pair<std::string, std::string>> ChooseFoldersToCompare() override { return std::nullopt; }
};

class BrislexMainWindow : public QMainWindow,
                          public FrameWindowPort,
                          public MainFramePort,
                          public MainViewWindow,
                          public FormFactory {
  public:
    BrislexMainWindow();
    ~BrislexMainWindow() override;

    // Start-up step 10: the frame controller over the application.
    void Attach(CBrislexApp& app, HelpPort* help);
    CMainFrame* Frame() const { return frame_.get(); }
    DataCdForm* CurrentDataForm() const;
    AudioCdForm* CurrentAudioForm() const { return audioForm_; }
    VideoCdForm* CurrentVideoForm() const { return video_; }
    SessionExplorerForm* CurrentExplorerForm() const { return explorer_; }
    CustomCdForm* CurrentCustomForm() const { return custom_; }
    TwoPartForm* CurrentTwoPartForm() const { return twoPart_; }
    LiveAudioForm* CurrentLiveAudioForm() const { return live_; }
    CDCopyForm* CurrentCDCopyForm() const { return copyForm_; }
    // The Session Explorer's pauses between sessions (null: the system's).
    platform::ports::Sleeper* explorerSleeper = nullptr;

    // A command from a menu, the toolbar or a popup.
    void RunCommand(uint32_t command);
    // The menus' and the toolbar's states, refreshed after every command
    // and when a menu opens.
    void RefreshStates();
    QAction* ActionOf(uint32_t command) const;
    QToolBar* MainToolBar() const { return toolBar_; }
    QLabel* DiscTypePane() const { return discType_; }
    QLabel* FileFormatPane() const { return fileFormat_; }
    MainViewPage* ChooserPage() const { return page_; }
    CDInfoBar* InfoBar() const { return infoBar_; }

    // FrameWindowPort.
    std::vector<std::string> MenuCaptions() override;
    void ReplacePopup(size_t position, int menuId) override;
    void EnableMenuBar(bool enable) override;
    void UpdateInfoBar(const InfoBarNumbers& numbers) override;
    void SetRecentFiles(const std::vector<std::string>& files) override;
    void RefreshExplorerDrive(char letter) override;
    // MainFramePort.
    void updateCDInfoBar() override;
    void enableFrameMenu(bool enable) override { EnableMenuBar(enable); }
    bool replaceMenuPopup(const std::string& title, int menuId) override;
    bool restoreEditMenu() override;
    void enableDragDrop(bool enable) override;
    // MainViewWindow.
    void ShowChooser(bool show) override;
    void SetFocusToView() override;
    void ReloadBackground(const std::string& picture) override;
    bool OfferHelpToCapture() override { return false; }
    void OpenHelpContents() override;
    // FormFactory.
    ProjectForm* CreateForm(int projectType, int childId, const CCreateContext& context) override;
    void DestroyForm(ProjectForm* form) override;
    // The windows the forms' Record routines ask through.
    void SetRecordPorts(const RecordPorts& ports) { recordPorts_ = ports; }
    // The disc tools' dialogs and the folder comparison (before Attach).
    void SetToolDialogs(FrameToolsPort* tools, CompareFunction compare) {
        toolDialogs_ = tools;
        compare_ = std::move(compare);
    }

  protected:
    void closeEvent(QCloseEvent* e) override;
    // The Data layout's two image-file commands (they report themselves).
    void runImageCommand(uint32_t command);
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void buildMenus();
    void buildToolBar();
    void collectActions(QMenu* menu);

    CBrislexApp* app_ = nullptr;
    HelpPort* help_ = nullptr;
    NoToolDialogs tools_;
    FrameToolsPort* toolDialogs_ = nullptr;
    CompareFunction compare_;
    std::unique_ptr<CMainFrame> frame_;
    QStackedWidget* stack_ = nullptr;
    QWidget* chooser_ = nullptr;
    MainViewPage* page_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QLabel* discType_ = nullptr;
    QLabel* fileFormat_ = nullptr;
    CDInfoBar* infoBar_ = nullptr;
    std::vector<QMenu*> popups_;
    std::vector<QAction*> recent_;
    std::vector<QAction*> toolActions_;
    std::multimap<uint32_t, QAction*> actions_;
    DataCdForm* form_ = nullptr;
    AudioCdForm* audioForm_ = nullptr;
    VideoCdForm* video_ = nullptr;
    RecordPorts recordPorts_;
    SessionExplorerForm* explorer_ = nullptr;
    CustomCdForm* custom_ = nullptr;
    TwoPartForm* twoPart_ = nullptr;
    LiveAudioForm* live_ = nullptr;
    CDCopyForm* copyForm_ = nullptr;
};

}  // namespace brislex::ui
