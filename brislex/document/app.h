#pragma once
// The application object CBrislexApp: everything that outlives a layout.
// It owns the settings, the recorder and reader lists with the current
// drives and what is known of their discs, the two locked write-cache
// buffers every writer receives, the recording parameters, the flags that
// keep drive queries apart, the layout document and the main view's
// controller. It starts the program in a fixed order and shuts the drive
// libraries down.
//
// The windows come in through AppHost (resources, splash, the main window,
// the Options sheet and the About box); everything else runs here, so that
// start-up, the drive lists and the project switching run without a window.
// Everything runs on the user-interface thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/app_settings.h"
#include "brislex/document/command_line.h"
#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/main_view.h"
#include "brislex/document/temp_folder.h"
#include "disclibs/ferrow/drive.h"
#include "platform/ports/ports.h"

namespace brislex {

// Strings of start-up.
inline constexpr uint32_t IDS_OUT_OF_MEMORY = 165;
inline constexpr uint32_t IDS_NO_RECORDER = 291;
inline constexpr uint32_t IDS_NOT_INSTALLED = 316;
inline constexpr uint32_t IDS_OPTIONS_CAPTION = 238;
// Commands of the application.
inline constexpr uint32_t ID_FILE_NEW = 57600;
inline constexpr uint32_t ID_APP_ABOUT = 57664;
inline constexpr uint32_t ID_TOOLS_OPTIONS = 32793;

// Each write-cache buffer: 432 raw sectors of 2,352 bytes.
inline constexpr size_t kWriteCacheSize = 1016064;
// What the writing library's entries are called with at start.
inline constexpr uint32_t kWriterLibraryFlags = 0x80;
// The recent-file list's length and key (under the framework's key and the
// application's name).
inline constexpr size_t kRecentFileCount = 4;
inline constexpr std::string_view kRecentFileSection = "Recent File List";

// The windows' part of start-up and shut-down, in the order it is called.
class AppHost {
  public:
    virtual ~AppHost() = default;
    // Step 3: the system image lists, the icon list, the seven bitmaps and
    // the hand cursors.
    virtual void LoadResources() = 0;
    // Step 5: the six drag cursors and the two popup titles, and the
    // recent-file list's menu.
    virtual void LoadCursors() = 0;
    virtual void SetRecentFiles(const std::vector<std::string>& files) = 0;
    // Step 6: the splash dialog (modal; it closes itself). False: the
    // program was asked to close while it showed, and the start ends.
    virtual bool ShowSplash() = 0;
    // Step 9: the document template and the shell's file types.
    virtual void RegisterDocumentTemplate() = 0;
    // Step 10: the main frame and the view's window for the document and
    // the view's controller; false when they could not be created.
    [[nodiscard]] virtual bool CreateMainWindow(CBrislexDoc& doc, CBrislexView& view) = 0;
    // Step 14.
    virtual void ShowMainWindow() = 0;
    // Shut-down: the drag cursors, then the image lists, bitmaps and cursors.
    virtual void FreeCursors() = 0;
    virtual void FreeResources() = 0;
    // The Options sheet under `caption`: true when closed with OK (the
    // sheet has edited the application's settings).
    virtual bool RunOptionsSheet(const std::string& caption) = 0;
    virtual void ShowAboutBox() = 0;
};

// The writing library's four entries.
class WriterLibraryPort {
  public:
    virtual ~WriterLibraryPort() = default;
    virtual uint32_t InitA(uint32_t flags) = 0;
    virtual uint32_t InitB(uint32_t flags) = 0;
    virtual uint32_t ExitA() = 0;
    virtual uint32_t ExitB() = 0;
};

// Memory locked in physical memory (where the system allows).
class LockedMemoryPort {
  public:
    virtual ~LockedMemoryPort() = default;
    // Zero-filled, or null when it cannot be had.
    virtual void* Allocate(size_t size) = 0;
    virtual void Free(void* block, size_t size) = 0;
};

struct AppPorts {
    AppHost* host = nullptr;                // required
    FormFactory* forms = nullptr;           // required
    MainViewWindow* viewWindow = nullptr;   // required
    WriterLibraryPort* writers = nullptr;   // null: the writing library
    SettingsStorePort* settings = nullptr;  // null: the user's settings store
    LockedMemoryPort* memory = nullptr;     // null: the system's
    // The document's ports from the windows.
    SaveQuestionPort* save = nullptr;
    LayoutSheetPort* sheet = nullptr;
    ReplacePromptPort* replace = nullptr;
    const platform::ports::Clock* clock = nullptr;
    // The default program folder (null: the user's "Brisling" data folder)
    // and the folder of the files the program ships (null: beside the
    // executable).
    std::optional<std::filesystem::path> dataFolder;
    std::optional<std::filesystem::path> resourceFolder;
};

class CBrislexApp : public DefaultsPort, public MainViewApplication {
  public:
    explicit CBrislexApp(const AppPorts& ports);
    ~CBrislexApp() override;
    CBrislexApp(const CBrislexApp&) = delete;
    CBrislexApp& operator=(const CBrislexApp&) = delete;

    // --- Start-up and shut-down -------------------------------------------
    // `arguments` without the program's name. False ends the process.
    [[nodiscard]] bool InitInstance(const std::vector<std::string>& arguments);
    int ExitInstance();

    // --- Commands ---------------------------------------------------------
    void OnFileNew() { NewLayout(true); }
    void NewLayout(bool keepType) override;
    void OnAppAbout();
    void OnToolsOptions();
    // The application's commands; false for others.
    bool OnCommand(uint32_t command);

    // --- Drive lists ------------------------------------------------------
    int BuildWriterList(std::vector<CDriveEx*>& list, bool refresh);
    int BuildReaderList(std::vector<CDrive*>& list, bool refresh);

    // --- Folders ----------------------------------------------------------
    std::string GetTempDirString() const;
    // Copies into a buffer of `size` bytes; false (nothing copied) when the
    // path does not fit.
    [[nodiscard]] bool GetTempDir(char* buffer, size_t size = kMaxSettingPath) const;

    // --- Settings store and drive table ------------------------------------
    [[nodiscard]] bool LoadSettings();
    bool SaveOptions();
    bool SaveCDCopyToHDD();
    void SaveWindowPlacement();
    void SaveDefaultDrives();
    void SaveDriveInfo(CDrive* drive);
    void LoadReaderDriveInfo(CDrive* drive);
    void LoadWriterDriveInfo(CDrive* drive);
    // [WebPage] of the drive table ("OEM", "BMP"), empty when missing.
    std::string GetWebPageSetting(std::string_view key) const;
    // The defaults file: read fills the record and the two trailing values,
    // write puts them into the file. False when the file is missing, short
    // or cannot be written.
    bool AccessDefaultsFile(DefaultsRecord& record, uint16_t& value, uint8_t& byte, bool read);
    bool AccessDefaultsFile(DefaultsRecord& record, bool read) override;

    // --- Recent files -----------------------------------------------------
    const std::vector<std::string>& RecentFiles() const { return m_recentFiles; }
    void AddToRecentFileList(const std::string& path);

    // --- MainViewApplication ----------------------------------------------
    bool HasReaders() const override { return !m_readers.empty(); }
    const BrislexSettings& Settings() const override { return m_settings; }
    std::string BackupProgram() const override { return m_backupProgramPath; }
    std::string ProgramDirectory() const override { return m_programDirectory; }
    const CCreateContext& CreateContext() const override { return m_createContext; }

    // --- Before recording (layout_checks.cpp) ------------------------------
    // TRUE when the disc in `drive` suits `kind` (DiscFitsKind), else the
    // tray opens and the Insert Disc port decides (TRUE on OK).
    bool PromptForDisc(CDrive* drive, uint32_t kind, uint32_t id);
    // FALSE for 0, 1, 2, 201, 1015, 1018 and 1019; else TryLowerSpeed.
    bool CanRetryAtLowerSpeed(uint32_t status) const;
    void EnableDiscPolling(bool enable) { m_discPolling = enable ? 1 : 0; }
    // The conversion port: the one the checks' ports name, else the
    // converter plugged in, else the unplugged one (402).
    ConversionPort& Conversion();
    // Puts the program's converter behind the conversion port (once; a
    // later call replaces it). The recording library plugs in the real one.
    void PlugInConversion(std::unique_ptr<ConversionPort> converter) {
        pluggedConversion_ = std::move(converter);
    }
    bool ConversionPluggedIn() const { return pluggedConversion_ != nullptr; }
    // The process's private temporary folder (wave files, floppy images).
    PrivateTempFolder& PrivateTemp() { return privateTemp_; }
    // Memory locked where the system allows (the write caches, a copy's
    // cue sheet).
    LockedMemoryPort& LockedMemory() { return *ports_.memory; }
    // A text value of the program's settings key that no options page
    // edits (empty when it is not set).
    std::string ReadSettingText(std::string_view name);

    CBrislexDoc* Document() const { return doc_.get(); }
    CBrislexView* View() const { return view_.get(); }
    const CBrislexCommandLineInfo& CommandLine() const { return m_cmdInfo; }

    // --- Members ----------------------------------------------------------
    CCreateContext m_createContext;
    std::vector<CDriveEx*> m_writers;  // the drive library's objects
    std::vector<CDrive*> m_readers;
    CDriveEx* m_currentWriter = nullptr;
    CDrive* m_currentReader = nullptr;
    int32_t m_readerDiscId = -1;
    int32_t m_recorderDiscId = -1;
    DISC_SESSION_TRACK_INFO m_readerDiscInfo;
    DISC_SESSION_TRACK_INFO m_recorderDiscInfo;
    LayoutChainState m_chain;  // LastAnswer, LastAddResult
    uint8_t* m_writeBuffer1 = nullptr;
    uint8_t* m_writeBuffer2 = nullptr;
    uint32_t m_bufferSize = kWriteCacheSize;
    uint32_t m_writeSpeed = 255;
    uint32_t m_copies = 0;
    uint32_t m_writeMode = 3;  // 1 test, 2 test then write, 3 write
    uint8_t m_writeMethod = 0;
    uint32_t m_closeDisc = 0;
    uint32_t m_leaveSessionOpen = 0;
    uint32_t m_writeCdText = 0;
    uint8_t m_fixedAudioParameter = 9;
    uint32_t m_targetCapacity = 0;
    // When the last writer call started and ended (set around every write).
    std::chrono::system_clock::time_point m_recordStartTime, m_recordEndTime;
    std::string m_programDirectory;
    std::string m_backupProgramPath;
    std::string m_imagePath;        // the target image path
    std::string m_sourceImagePath;  // a disc copy's source image
    BrislexSettings m_settings;
    std::string m_skuNumber = kDefaultSku;
    uint32_t m_sourceOnRecorder = 0;
    uint32_t m_discPolling = 1;
    uint32_t m_wmaSupported = 1;
    // The main window: x, y, width, height and the upper pane's size (low
    // and high half of TopWindowSize).
    int32_t m_windowX = 0, m_windowY = 0, m_windowWidth = 0, m_windowHeight = 0;
    uint32_t m_topPaneSize = 0, m_topPaneHigh = 0;
    CBrislexCommandLineInfo m_cmdInfo;
    // The checks' ports (the windows install them).
    LayoutCheckPorts m_checkPorts;
    // The last answers of a session merge (the Loading session dialog's pair).
    int m_mergeAnswers[2] = {0, 0};

  private:
    class SonwickBoxes;
    // Start-up steps 10 (the command line, the main window and a new or
    // opened layout) and 11.
    bool openMainWindow(const std::vector<std::string>& arguments);
    bool allocateWriteBuffers();
    void freeWriteBuffers();
    void loadRecentFiles();
    void saveRecentFiles();
    std::filesystem::path driveTablePath() const;
    void applyDriveLine(CDrive* drive, bool writer);
    std::string recentFileKey() const;

    AppPorts ports_;
    std::unique_ptr<WriterLibraryPort> ownWriters_;
    std::unique_ptr<SettingsStorePort> ownSettings_;
    std::unique_ptr<LockedMemoryPort> ownMemory_;
    std::unique_ptr<SonwickBoxes> sonwickBoxes_;
    UnpluggedConversion unplugged_;
    std::unique_ptr<ConversionPort> pluggedConversion_;
    PrivateTempFolder privateTemp_;
    SettingsFolders folders_;
    std::unique_ptr<CBrislexDoc> doc_;
    std::unique_ptr<CBrislexView> view_;
    std::vector<std::string> m_recentFiles;
    bool writerLibraryStarted_ = false;
};

// The WMA flag from the version tests: off on Windows 95 and on the NT
// family except XP, on for 98, Me, XP and every other system.
uint32_t WmaSupportedBySystem();

}  // namespace brislex
