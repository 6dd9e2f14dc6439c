#pragma once
// The two file dialogs of the layout panes without their windows:
// CDlgAddFile, "Add folder and file", which returns files and folders
// together, and CCustomFileDialog, the save dialog of the conversion
// commands with the output format, bit rate and channel mode. The windows
// (a file-system view with a name box and a type list) run through the
// installed FileDialogHost and hand the controllers what the user did.
//
// CCustomFileDialog keeps one process-wide format table: per source type
// the last output format, mode index and bit-rate index chosen, offered
// again the next time a file of that type is converted.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/record_routines.h"
#include "brislex/views/data_panes.h"

namespace brislex {

// Dialogs, controls and strings.
inline constexpr int IDD_CUSTOM_FILE_DIALOG = 32551;
inline constexpr int IDD_ADD_FILE_DIALOG = 32555;
inline constexpr int IDC_ADD_BUTTON = 1000;
inline constexpr int IDC_BIT_RATE_LIST = 1003;
inline constexpr int IDC_MODE_LIST = 1004;
inline constexpr int IDC_OPTIONS_GROUP = 1316;
inline constexpr uint32_t IDS_ADD_FOLDER_AND_FILE = 318;
inline constexpr uint32_t IDS_OPEN = 358;
inline constexpr uint32_t IDS_CONVERT_FILE = 379;
inline constexpr uint32_t IDS_WMA_OPTIONS = 476;
inline constexpr uint32_t IDS_MP3_OPTIONS = 477;
// The conversion filters' entries: "Wave Files (*.wav)|*.wav|" and the MP3
// and WMA ones.
inline constexpr uint32_t IDS_FILTER_WAVE = 467;
inline constexpr uint32_t IDS_FILTER_MP3 = 468;
inline constexpr uint32_t IDS_FILTER_WMA = 469;
// Help of both dialogs: the pop-up for a control is this base plus the
// control's number; the context menu's help and F1's.
inline constexpr uint32_t kFileDialogHelpBase = 0x50000;
inline constexpr uint32_t kFileDialogContextHelp = 0x503EE;
inline constexpr uint32_t kFileDialogF1Help = 1;

// Output formats (audio node types).
inline constexpr uint8_t kFormatNone = 0;
inline constexpr uint8_t kFormatWave = 2;
inline constexpr uint8_t kFormatMp3 = 5;
inline constexpr uint8_t kFormatWma = 7;

inline constexpr std::array<int, 10> kMp3BitRates = {64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
inline constexpr std::array<int, 2> kWmaBitRates = {96, 128};
inline constexpr std::array<const char*, 5> kChannelModes = {"Stereo", "Swap stereo", "Mono(down mixed)",
                                                             "Left only", "Right only"};

// The entries of a filter "Name|patterns|Name|patterns||": name and
// patterns of each.
std::vector<std::pair<std::string, std::string>> FilterEntries(const std::string& filter);

// --- CCustomFileDialog ----------------------------------------------------------------------
// One row of the process-wide format table.
struct ConvertFormatRow {
    uint8_t sourceType = 0;
    uint8_t outputFormat = kFormatWave;
    int modeIndex = 0;
    int bitRateIndex = 4;
};

// What the window shows of the options; the window mirrors it after every
// change the controller makes.
struct ConvertOptions {
    int typeEntry = -1;  // the selected entry of the file-type list
    std::vector<std::string> modes;
    int modeSelection = -1;
    bool modeEnabled = false;
    std::vector<std::string> bitRates;
    int bitRateSelection = -1;
    bool bitRateEnabled = false;
    std::string groupTitle;  // group box 1316
};

class CustomFileDialogView {
  public:
    virtual ~CustomFileDialogView() = default;
    virtual void ShowOptions(const ConvertOptions& options) = 0;
};

class CCustomFileDialog {
  public:
    // As the conversion commands call it: the source type (1 CD audio
    // file, 2 wave, 5 MP3, 6 disc track, 7 WMA), a save dialog (`open`
    // false), the flags, the filter ("Name|*.x|...|"), the default
    // extension and the proposed file name.
    CCustomFileDialog(uint8_t sourceType, bool open, uint32_t flags, std::string filter,
                      std::string defaultExtension, std::string fileName);

    // Through the installed host: IDOK or IDCANCEL (IDCANCEL without one).
    int DoModal();

    // --- What the callers read after IDOK -----------------------------------
    const std::filesystem::path& GetPathName() const { return path_; }
    uint8_t GetOutputFormat() const { return output_; }
    int GetModeIndex() const { return mode_; }
    // kbit/s, 0 for wave.
    int GetBitRate() const { return bitRate_; }

    // --- What the window reads ------------------------------------------------
    const std::string& Title() const { return title_; }
    const std::string& Filter() const { return filter_; }
    const std::string& DefaultExtension() const { return defaultExtension_; }
    // Counted from 1, as the system's file dialog counts it.
    int FilterIndex() const { return filterIndex_; }
    const std::string& FileName() const { return fileName_; }
    uint32_t Flags() const { return flags_; }
    bool IsOpenDialog() const { return open_; }
    uint8_t SourceType() const { return sourceType_; }
    const ConvertOptions& Options() const { return options_; }

    // --- What the user did ----------------------------------------------------
    void OnInitDialog(CustomFileDialogView& view);
    // The file-type list's entry (from 0).
    void OnTypeChange(int entry);
    void OnBitRateChange(int selection);
    void OnModeChange(int selection);
    // The accepted path.
    void SetPathName(const std::filesystem::path& path) { path_ = path; }
    // The help of a control (WM_HELP): the option lists the dialog's own
    // table, every other control the pop-up 0x50000 + control.
    uint32_t HelpContextOf(int control) const;

    // The output format of a file-type entry for a source type (kFormatNone
    // for a source type outside the table or an entry beyond it).
    static uint8_t FormatOfEntry(uint8_t sourceType, int entry);
    // The entry of an output format, -1 when the source type has none.
    static int EntryOfFormat(uint8_t sourceType, uint8_t format);
    // The format table's row of a source type (0-7).
    static ConvertFormatRow FormatRow(uint8_t sourceType);
    // Puts the start values back (a new run of the program).
    static void ResetFormatTable();

  private:
    void fillOptions();
    void show();

    uint8_t sourceType_;
    bool open_;
    uint32_t flags_;
    std::string filter_, defaultExtension_, fileName_, title_;
    int filterIndex_ = 1;
    uint8_t output_ = kFormatNone;
    int mode_ = 0;
    int bitRate_ = 0;
    std::filesystem::path path_;
    ConvertOptions options_;
    CustomFileDialogView* view_ = nullptr;
};

// --- CDlgAddFile ----------------------------------------------------------------------------
class AddFileDialogView {
  public:
    virtual ~AddFileDialogView() = default;
    virtual void SetOpenText(const std::string& text) = 0;
    virtual void EnableOpen(bool enabled) = 0;
};

class CDlgAddFile {
  public:
    CDlgAddFile(bool open, uint32_t flags, std::string filter, std::string defaultExtension, std::string fileName);

    // Through the installed host: IDOK (the path list filled) or IDCANCEL.
    int DoModal();
    // The chosen full paths, the last selected row first.
    const std::vector<std::filesystem::path>& Paths() const { return paths_; }

    const std::string& Title() const { return title_; }
    const std::string& Filter() const { return filter_; }
    const std::string& DefaultExtension() const { return defaultExtension_; }
    const std::string& FileName() const { return fileName_; }
    uint32_t Flags() const { return flags_; }
    // The file-name buffer's size: 10000 with several files, else 260.
    size_t NameBufferSize() const { return (flags_ & OFN_ALLOWMULTISELECT) ? 10000 : 260; }
    int TypeIndex() const { return typeIndex_; }

    // --- What the user did ----------------------------------------------------
    void OnInitDialog(AddFileDialogView& view);
    // The selection of the file-system view changed: the names selected and
    // the folder shown. Open is enabled for exactly one folder.
    void OnSelectionChange(const std::filesystem::path& folder, const std::vector<std::string>& names);
    void OnTypeChange(int index) { typeIndex_ = index; }
    // The Add button: the selected names joined to the folder, each put at
    // the head of the list; true when the dialog ends with IDOK.
    bool CollectSelection(const std::filesystem::path& folder, const std::vector<std::string>& names);
    // The help of a control (WM_HELP): the pop-up 0x50000 + control.
    static uint32_t HelpContextOf(int control) { return kFileDialogHelpBase + uint32_t(control); }

  private:
    bool open_;
    uint32_t flags_;
    std::string filter_, defaultExtension_, fileName_, title_;
    int typeIndex_ = 0;
    std::vector<std::filesystem::path> paths_;
    AddFileDialogView* view_ = nullptr;
};

// The folder tree's Add command through CDlgAddFile: a save-style dialog
// for several items with the filter "All Files (*.*)|*.*||"; the paths as
// the dialog lists them, none after Cancel.
class AddFileDialogChooser : public AddFileDialogPort {
  public:
    bool Available() override;
    std::vector<std::filesystem::path> ChoosePaths() override;
};

// --- The host -------------------------------------------------------------------------------
// Shows the windows of the two dialogs modally: calls OnInitDialog with
// its view, forwards the user's changes, and before IDOK gives the
// Convert dialog its path (SetPathName) or has the Add dialog collect.
class FileDialogHost {
  public:
    virtual ~FileDialogHost() = default;
    virtual int RunConvertDialog(CCustomFileDialog& dialog) = 0;
    virtual int RunAddFileDialog(CDlgAddFile& dialog) = 0;
};
FileDialogHost* CurrentFileDialogHost();
void InstallFileDialogHost(FileDialogHost* host);

// Installs a host for its lifetime and puts the previous one back.
class FileDialogHostGuard {
  public:
    explicit FileDialogHostGuard(FileDialogHost* host) : previous_(CurrentFileDialogHost()) {
        InstallFileDialogHost(host);
    }
    ~FileDialogHostGuard() { InstallFileDialogHost(previous_); }
    FileDialogHostGuard(const FileDialogHostGuard&) = delete;
    FileDialogHostGuard& operator=(const FileDialogHostGuard&) = delete;

  private:
    FileDialogHost* previous_;
};

}  // namespace brislex
