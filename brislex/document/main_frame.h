#pragma once
// The main frame's controller CMainFrame: the commands the frame handles
// with their update states (the project commands, Close and the steps go
// to the main view), the frame calls of the seam over a menu-bar port,
// the minimum size and the geometry kept at close, the disc tools, the log
// file, the web pages, the context-help end, the standard Open, Save and
// Save As commands with the recent-file items, the disc-arrival refresh
// and the refusal of suspend while a disc is written. The Qt main window
// implements FrameWindowPort and forwards its menus, toolbar and events
// here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/device_events.h"
#include "brislex/document/startup_windows.h"
#include "brislex/document/ui_ports.h"

class CDriveEx;

namespace brislex {

class CBrislexApp;
class CBrislexDoc;
class CBrislexView;

// Commands of the frame.
inline constexpr uint32_t ID_FILE_OPEN = 57601;
inline constexpr uint32_t ID_FILE_MRU_FIRST = 57616;
inline constexpr uint32_t ID_INFO_BAR = 32827;
inline constexpr uint32_t ID_ERASE = 32813;
inline constexpr uint32_t ID_DISC_INFO = 32819;
inline constexpr uint32_t ID_DRIVE_PROPERTIES = 32836;
inline constexpr uint32_t ID_COMPARE_FILES = 32834;
inline constexpr uint32_t ID_VIEW_LOG = 32845;
inline constexpr uint32_t ID_MAKER_HOME = 32801;
inline constexpr uint32_t ID_PRODUCT_HOME = 32843;
inline constexpr uint32_t ID_FAQ_PAGE = 32832;
inline constexpr uint32_t ID_UPDATE_PAGE = 32844;
inline constexpr uint32_t ID_SUPPORT_PAGE = 32842;
inline constexpr uint32_t ID_CONTEXT_HELP = 57669;
inline constexpr uint32_t ID_HELP_INDEX = 57667;
inline constexpr uint32_t ID_DEFAULT_HELP = 57671;
inline constexpr uint32_t ID_APP_EXIT = 57665;

// Dialogs the disc tools open.
inline constexpr int IDD_ERASE_DISC = 239;
inline constexpr int IDD_DISC_INFO = 244;
inline constexpr int IDD_DRIVE_PROPERTIES = 276;
inline constexpr int IDD_COMPARE_FOLDERS = 32548;

// Strings.
inline constexpr uint32_t IDS_NO_CDRW_DRIVE = 279;
inline constexpr uint32_t IDS_FILE_IO_ERROR = 370;
inline constexpr uint32_t IDS_EDITOR_FAILED = 271;
inline constexpr uint32_t IDS_TRACK_MENU = 197;
inline constexpr uint32_t IDS_EDIT_MENU = 198;
inline constexpr int IDR_EDIT_MENU = 207;

// The web addresses of the Help menu, and the maker's home page.
struct WebPages {
    static constexpr const char* kMakerHome = "https://karsk.example/";
    static constexpr const char* kProductHome = "https://karsk.example/brisling/";
    static constexpr const char* kFaq = "https://karsk.example/brisling/faq.html";
    static constexpr const char* kUpdates = "https://karsk.example/brisling/update.html";
    static constexpr const char* kSupport = "https://karsk.example/support/";
};
// The address of a Help-menu command, or null.
const char* WebPageOf(uint32_t command);

// A command's update state.
struct CommandState {
    bool enabled = true;
    bool checked = false;
    bool radio = false;  // the check is a radio mark
    bool operator==(const CommandState&) const = default;
};

// The help port: contents, a context in the help window, or a pop-up topic.
class HelpPort {
  public:
    enum class Mode { Contents, Context, Popup };
    virtual ~HelpPort() = default;
    virtual void ShowHelp(Mode mode, uint32_t context) = 0;
};

// The frame's window, as the controller drives it.
class FrameWindowPort {
  public:
    virtual ~FrameWindowPort() = default;
    // The top-level menu captions in order, and a swap of one popup by
    // position for the first popup of menu `menuId`.
    virtual std::vector<std::string> MenuCaptions() = 0;
    virtual void ReplacePopup(size_t position, int menuId) = 0;
    virtual void EnableMenuBar(bool enable) = 0;
    // The disc information bar: shown or hidden, with its scale and numbers.
    virtual void UpdateInfoBar(const InfoBarNumbers& numbers) = 0;
    virtual void SetRecentFiles(const std::vector<std::string>& files) = 0;
    // Refreshes the drive's node of the active Explorer tree.
    virtual void RefreshExplorerDrive(char letter) = 0;
};

// Which dialogs the host can show now (the disc tools' windows arrive in
// their own issues), and the runs of the tools' dialogs.
class FrameToolsPort {
  public:
    virtual ~FrameToolsPort() = default;
    virtual bool Available(int dialog) = 0;
    // Runs the dialog modally (239 with the preselected recorder).
    virtual int Run(int dialog, CDriveEx* preselected) = 0;
    // The two folders of dialog 32548, or nullopt for anything but OK.
    virtual std::optional<std::pair<std::string, std::string>> ChooseFoldersToCompare() = 0;
};

// The folder comparison (Marrow's CompareFunc): appends its report to
// the open file and returns a status (1: show it).
using CompareFunction = std::function<int(const std::string& first, const std::string& second, FILE* report)>;

// The answer to a power broadcast (WM_POWERBROADCAST): deny the suspend
// (0) and standby (1) queries while a disc is written, TRUE otherwise.
inline constexpr uint32_t BROADCAST_QUERY_DENY = 0x424D5144;
uint32_t PowerBroadcastAnswer(uint32_t event, bool recordingActive);

// The minimum tracking size, from 700 x 450: with the chooser showing, its
// client size plus the logo's height; with a form other than CD Copy and
// Session Explorer, the information bar's height when it is wanted.
struct FrameSize {
    int width = 0, height = 0;
    bool operator==(const FrameSize&) const = default;
};
FrameSize MinimumFrameSize(bool haveView, int projectType, FrameSize chooser, int logoHeight,
                           bool infoBarVisible, int infoBarHeight);

// The drive letter of a device-arrival broadcast: 'A' + the lowest set bit
// of bits 0-25 of the unit mask; nullopt for anything but the arrival
// (0x8000) of a volume (2) with the media flag (bit 0), or a mask without
// those bits.
std::optional<char> ArrivalDriveLetter(uint32_t event, uint32_t deviceType, uint32_t unitMask, uint16_t flags);

// What context-help mode does with the context it found.
enum class ContextHelpEnd { Nothing, DefaultHelp, Popup };
ContextHelpEnd ContextHelpEndFor(int64_t context);

class CMainFrame {
  public:
    struct Ports {
        FrameWindowPort* window = nullptr;
        FrameToolsPort* tools = nullptr;
        HelpPort* help = nullptr;
        CompareFunction compare;
        DeviceEventHub* devices = nullptr;
    };
    CMainFrame(CBrislexApp& app, const Ports& ports);
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // A command from the menu bar or a toolbar; false when nobody handled it.
    bool OnCommand(uint32_t command);
    // Its state: the frame's own, the main view's, the document's, the
    // panes' (the window asks the active pane itself).
    CommandState GetCommandState(uint32_t command) const;

    // The geometry at close (not when minimized).
    void OnDestroy(int x, int y, int width, int height, bool minimized);
    bool InfoBarVisible() const { return infoBarVisible_; }

    // Frame calls.
    void UpdateCDInfoBar();
    bool ReplaceMenuPopup(const std::string& popupTitle, int menuId);
    bool RestoreEditMenu();
    void EnableFrameMenu(bool enable);
    void RefreshRecentFiles();

    // The standard document commands.
    void OnFileOpen();
    bool OpenLayout(const std::filesystem::path& path);
    void OnFileSave();
    void OnFileSaveAs();
    void OnRecentFile(size_t index);

    // The disc tools.
    void OnErase();
    void OnDiscInfo();
    void OnDriveProperties();
    void OnCompareFiles();
    void OnViewLog();
    // The context-help mode's end with the context found.
    void EndContextHelp(int64_t context);

    // A device broadcast (also from the device-event hub).
    void OnDeviceChange(uint32_t event, uint32_t deviceType, uint32_t unitMask, uint16_t flags);
    // While recording is active the inhibitor holds the system awake.
    uint32_t OnPowerBroadcast(uint32_t event) const;

  private:
    CBrislexView* view() const;
    CBrislexDoc* doc() const;
    bool runEditor(const std::string& path);
    std::optional<std::filesystem::path> chooseLayout(bool save, const std::string& name);

    CBrislexApp& app_;
    Ports ports_;
    bool infoBarVisible_ = true;
    int subscription_ = 0;
};

}  // namespace brislex
