#pragma once
// The layout document CBrislexDoc: one disc layout of one of the nine kinds
// (layout_kinds.h) with its data tree, volume identifiers and file-system
// options, audio tracks, video items, custom tracks and the link to a disc
// already partly written. It keeps the layout's size in sectors as items come
// and go, enforces the limits with their messages, tells the registered
// panes when the layout changed as a whole (hint 3), and reads and writes
// itself as a ".brl" project file (layout_file.cpp).
//
// Texts: node names and source paths are UTF-8, as the node libraries keep
// them. The volume identifiers, the album text and the disc CD-Text are kept
// in Windows-1252, as the writers and the project file read them; their
// setters take UTF-8 and their getters give UTF-8, and the limits count the
// converted bytes.
//
// Everything runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brislex/document/btree.h"
#include "brislex/document/layout_kinds.h"
#include "brislex/document/ui_ports.h"
#include "disclibs/quillan/quillan.h"
#include "disclibs/quillanex/data_writer.h"
#include "disclibs/vantry/vantry.h"
#include "platform/archive/archive.h"
#include "platform/ports/ports.h"
#include "sonwick/sonwick.h"

namespace brislex {

// The chain state of layout operations, held by the application object:
// LastAnswer is set to 1 when a chain starts and keeps the user's last
// answer (2 cancel, 6 yes, 7 no, 107 yes to all, 1151 yes to all of the ISO
// name dialog); LastAddResult is set to 0 and keeps each add's result.
struct LayoutChainState {
    uint32_t LastAnswer = 1;
    uint32_t LastAddResult = 0;
};

// Answers of the replace and delete confirmations.
inline constexpr uint32_t kAnswerContinue = 1;
inline constexpr uint32_t kAnswerCancel = 2;
inline constexpr uint32_t kAnswerYes = 6;
inline constexpr uint32_t kAnswerNo = 7;
inline constexpr uint32_t kAnswerYesToAll = 107;

// Results of the layout operations beyond the node library's.
inline constexpr uint32_t kResultTooDeep = 8;
inline constexpr uint32_t kResultCancelled = 201;
inline constexpr uint32_t kResultNotReplaced = 209;
inline constexpr uint32_t kResultTooLong = 413;

// The defaults record of new layouts (from the application's defaults
// file): a flag byte (0: no defaults), the thirteen identifier slots of 32,
// 32, 128, 128, 128, 128, 37, 37, 37, 17, 17, 17 and 17 bytes, then the
// file-name format, data mode and second mode byte, and two 32-bit option
// words (little-endian). The rest is carried along unused.
inline constexpr size_t kDefaultsRecordSize = 828;
using DefaultsRecord = std::array<uint8_t, kDefaultsRecordSize>;
inline constexpr size_t kDefaultsFileNameFormat = 756;
inline constexpr size_t kDefaultsDataMode = 757;
inline constexpr size_t kDefaultsSecondMode = 758;
inline constexpr size_t kDefaultsOptionWord1 = 759;
inline constexpr size_t kDefaultsOptionWord2 = 763;

// The application object's defaults file (CBrislexApp::AccessDefaultsFile):
// read = true fills `record`; false when nothing could be read.
class DefaultsPort {
  public:
    virtual ~DefaultsPort() = default;
    virtual bool AccessDefaultsFile(DefaultsRecord& record, bool read) = 0;
};

// The replace-confirmation dialog (CDlgConfirmReplace) of the windows:
// answers 6 yes, 107 yes to all, 7 no or 2 cancel.
class ReplacePromptPort {
  public:
    virtual ~ReplacePromptPort() = default;
    virtual uint32_t ConfirmReplace(const CFileNode& existing, const CFileNode& replacement) = 0;
};

// What the document asks of the main view (CBrislexView).
class MainViewPort {
  public:
    virtual ~MainViewPort() = default;
    // 1-9, 0 when no form is open.
    virtual int GetProjectType() = 0;
    // Opens the form of a loaded layout without re-initialising it; false
    // (after its own message) for a kind that has no form.
    virtual bool OpenLayoutForm(uint8_t layoutType) = 0;
    // Close (57602), forwarded as the same command.
    virtual void OnFileClose() = 0;
    // The part the Mixed-Mode and CD Extra forms show: 0 the data tree, 1
    // the audio tracks.
    virtual int GetCurrentPart() = 0;
};

// The five disc CD-Text strings, in the order title, songwriter, performer,
// composer, arranger.
using DiscCdText = std::array<std::string, 5>;

// The layout properties sheet (CProSheetCDLayout).
class LayoutSheetPort {
  public:
    struct Result {
        bool ok = false;       // closed with OK
        bool changed = false;  // the sheet reports a change
    };
    virtual ~LayoutSheetPort() = default;
    // Runs the sheet for `projectType` under `caption`; `cdText` (UTF-8)
    // is given to the Audio and CD Extra sheets and changed by them.
    virtual Result RunLayoutSheet(int projectType, const std::string& caption, DiscCdText* cdText) = 0;
};

// The framework's save question and save chooser.
class SaveQuestionPort {
  public:
    virtual ~SaveQuestionPort() = default;
    // "Save changes to %1?": 6 yes, 7 no, 2 cancel.
    virtual uint32_t AskSaveChanges(const std::string& title) = 0;
    // A path for a layout that has none yet; nullopt on cancel.
    virtual std::optional<std::filesystem::path> ChooseSavePath(const std::string& title) = 0;
};

// A modeless progress window of a long layout operation (its Cancel button
// sets the flag; control 1062 shows the current item).
class LayoutProgress {
  public:
    virtual ~LayoutProgress() = default;
    virtual bool IsCancelled() = 0;
    virtual DialogView* View() = 0;
};
inline constexpr int kProgressItemText = 1062;

// The classes of the document's panes and forms.
enum class ViewClass {
    BrislexView,
    DirView,
    FileView,
    AudioTrackListView,
    VideoItemView,
    AdvancedTrackListView,
    ExplrDirView,
    ExplrFileView,
    CDCopyForm,
    DataForm,
    AudioForm,
    MixedForm,
    CDExtraForm,
    VideoForm,
    LiveAudioForm,
    CustomForm,
};

// A pane or form of the document. Panes register themselves when they are
// created and leave when they go.
class LayoutView {
  public:
    virtual ~LayoutView() = default;
    // The layout changed as a whole (hint 3): rebuild from the document.
    virtual void OnUpdate(int /*hint*/, CFileNode* /*root*/) {}
    // The Add command reached this pane (WM_USER+3).
    virtual void OnAddItems() {}
    // A form's Record routine.
    virtual void RunRecord() {}
    // The data folder tree selects its root.
    virtual void SelectRoot() {}
    // A command sent to the pane (the data folder tree's Refresh, 32800).
    virtual void OnViewCommand(uint32_t /*command*/) {}
    // `top` and everything below it are about to be deleted (for the root:
    // everything below it); a pane lets go of the nodes it holds there.
    virtual void OnNodesDeleting(CFileNode* /*top*/) {}
};
inline constexpr int kHintLayoutChanged = 3;

// Commands the document handles.
inline constexpr uint32_t ID_WRITE_CD = 32795;
inline constexpr uint32_t ID_LAYOUT_PROPERTIES = 32825;
inline constexpr uint32_t ID_ADD_ITEMS = 32806;
inline constexpr uint32_t ID_FILE_CLOSE = 57602;
inline constexpr uint32_t ID_FILE_SAVE = 57603;
inline constexpr uint32_t ID_FILE_SAVE_AS = 57604;
inline constexpr uint32_t ID_PANE_FILE_FORMAT = 32837;
inline constexpr uint32_t ID_PANE_DISC_TYPE = 32838;

// Strings the document shows.
inline constexpr uint32_t IDS_TOO_MANY_NODES = 167;
inline constexpr uint32_t IDS_TOO_DEEP = 168;
inline constexpr uint32_t IDS_INVALID_LAYOUT = 182;
inline constexpr uint32_t IDS_TOO_MANY_TRACKS = 234;
inline constexpr uint32_t IDS_CANNOT_CREATE = 235;
inline constexpr uint32_t IDS_DOC_TEMPLATE = 131;

// The injected services of one document; every pointer may be null (no
// clock: the system clock; no chain state: the document's own; no port:
// nothing asked, questions answered with cancel).
struct LayoutDocumentPorts {
    const platform::ports::Clock* clock = nullptr;
    LayoutChainState* chain = nullptr;
    DefaultsPort* defaults = nullptr;
    ReplacePromptPort* replace = nullptr;
    MainViewPort* mainView = nullptr;
    LayoutSheetPort* sheet = nullptr;
    SaveQuestionPort* save = nullptr;
};

class CBrislexApp;

class CBrislexDoc {
  public:
    explicit CBrislexDoc(const LayoutDocumentPorts& ports = {});
    ~CBrislexDoc();
    CBrislexDoc(const CBrislexDoc&) = delete;
    CBrislexDoc& operator=(const CBrislexDoc&) = delete;

    // --- Construction, reset and defaults ---------------------------------
    void ResetLayout();
    void InitNewLayout(uint8_t layoutType);
    void ApplyDefaults(const DefaultsRecord& record);

    // Volume identifiers (UTF-8 in and out): 0, or 413 with nothing changed.
    [[nodiscard]] uint32_t SetVolumeId(_CDVolumeInfo::Slot slot, std::string_view text);
    std::string GetVolumeId(_CDVolumeInfo::Slot slot) const;
    void GetVolumeLabel(std::string& label) const { label = GetVolumeId(_CDVolumeInfo::kVolumeId); }
    [[nodiscard]] uint32_t SetVolumeLabel(const std::string& label) {
        return SetVolumeId(_CDVolumeInfo::kVolumeId, label);
    }
    // The Video CD album text (UTF-8): 0 or 413.
    [[nodiscard]] uint32_t SetAlbumText(std::string_view text);
    std::string GetAlbumText() const;
    // The disc CD-Text (UTF-8 in and out).
    DiscCdText GetDiscCdText() const;
    void SetDiscCdText(const DiscCdText& text);

    // --- Items ------------------------------------------------------------
    CFileNode* AddFileNode(WIN32_FIND_DATAA* data, const char* sourcePath, CFileNode* parent, int origin);
    [[nodiscard]] uint32_t MoveFileNode(CFileNode* node, CFileNode* newParent, LayoutProgress* progress);
    CFileNode* CopyFileNode(CFileNode* source, CFileNode* newParent);
    void DeleteFileNode(CFileNode* node);
    void RenumberFolders(CFileNode* folder);

    CAudioNode* AddAudioFile(WIN32_FIND_DATAA* data, const char* path, uint8_t type);
    CAudioNode* AddAudioTrack(const char* name, const char* source, uint32_t discSerial,
                              uint8_t sourceTrack, uint32_t startSector, uint8_t control,
                              uint32_t sectors, uint32_t lba, uint8_t type);
    void RemoveAudioTrack(CAudioNode* node);

    CVideoNode* AddVideoItem(WIN32_FIND_DATAA* data, const char* path, VIDEO_FILE_INFO* info);
    void RemoveVideoItem(CFileNode* node);

    CTrackNode* AddCustomTrack(WIN32_FIND_DATAA* data, const char* path);
    void RemoveCustomTrack(CFileNode* node);

    int GetTrackCount() const;

    // --- Lookups and views ------------------------------------------------
    int GetProjectType() const;
    void AddView(ViewClass cls, LayoutView* view);
    void RemoveView(LayoutView* view);
    // The first registered view of the class, or null.
    LayoutView* FindView(ViewClass cls) const;
    LayoutView* GetBrislexView() const { return FindView(ViewClass::BrislexView); }
    LayoutView* GetDirView() const { return FindView(ViewClass::DirView); }
    LayoutView* GetFileView() const { return FindView(ViewClass::FileView); }
    LayoutView* GetAudioTrackListView() const { return FindView(ViewClass::AudioTrackListView); }
    LayoutView* GetVideoItemView() const { return FindView(ViewClass::VideoItemView); }
    LayoutView* GetAdvancedTrackListView() const { return FindView(ViewClass::AdvancedTrackListView); }
    // The n-th Explorer pane, n being the active Explorer pane (1-based).
    LayoutView* GetExplrDirView() const;
    LayoutView* GetExplrFileView() const;
    // The project form of a layout type (1-8), or null.
    LayoutView* GetProjectForm(uint8_t layoutType) const;
    // Hint 3 with the root folder to every view but `sender`.
    void UpdateAllViews(LayoutView* sender);

    // --- Commands ---------------------------------------------------------
    bool IsCommandEnabled(uint32_t command) const;
    // Runs a command; false when the document does not handle it.
    bool OnCommand(uint32_t command);
    // The status-bar pane texts (32837 the file-name format, 32838 the
    // disc type).
    std::string GetPaneText(uint32_t pane) const;

    // --- Document overrides -----------------------------------------------
    void DeleteContents();
    bool OnNewDocument();
    // Reads the file; TRUE whenever it was read, even without a form.
    bool OnOpenDocument(const std::filesystem::path& path);
    // Saves through a temporary file and a rename; false (after the
    // framework's message) when the file could not be written.
    bool OnSaveDocument(const std::filesystem::path& path);
    // The save question for a modified layout; LastAnswer 1 or 2.
    bool SaveModified();
    void Serialize(platform::archive::CArchive& ar);
    bool IsModified() const { return m_modified; }
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    const std::filesystem::path& GetPathName() const { return m_pathName; }
    void SetPathName(const std::filesystem::path& path);
    const std::string& GetTitle() const { return m_title; }
    LayoutChainState& Chain() { return *chain_; }
    // The application whose recorder, settings, buffers and check ports
    // the checks before recording use (null: none; the checks then ask
    // nothing of drives and answer questions with Cancel).
    void SetApplication(CBrislexApp* app) { app_ = app; }

    // --- Checks before recording (layout_checks.cpp) -----------------------
    // 0, 201 after a Cancel, or the status of the check that failed.
    [[nodiscard]] uint32_t ValidateLayout();
    bool HasSourcesOnRecorder();
    bool CheckCDTextComplete();
    // 0, 201, 11 when no image file could be made, or the copy's status.
    [[nodiscard]] uint32_t PrepareBootFloppyImage();
    bool CheckDataModeAgainstDisc();
    bool CheckDiscForAudioSession();
    // 0 or 201.
    [[nodiscard]] uint32_t ConformIsoFileName(CFileNode* node);
    // 0, 2 (no room), 11 (no temporary file) or the conversion's status.
    [[nodiscard]] uint32_t ConvertTrackToWave(CAudioNode* node);
    void SelectWriteMethod(uint8_t* method, int* closeDisc);
    void ImportPreviousSession();
    [[nodiscard]] uint32_t MergePreviousSession(CFileNode* sessionRoot, int* answers);
    [[nodiscard]] uint32_t MergeSessionFolder(CFileNode* destination, CFileNode* source, int flags,
                                              int* answers);

    // --- Members ----------------------------------------------------------
    uint32_t m_activeExplorerPane = 1;
    uint8_t m_layoutType = 0;
    uint8_t m_audioTracksAdded = 0;
    uint32_t m_sizeToWrite = 0;
    uint32_t m_dataSize = 0;
    uint32_t m_layoutSize = 0;
    uint16_t TransferOperation = 2;
    uint16_t TransferSource = 1;
    std::string m_firstText;
    uint8_t m_defaultsFlag = 0;
    std::array<uint8_t, 64> m_block64{};
    uint8_t* m_cueSheet = nullptr;
    uint32_t m_cueSheetLength = 0;
    CFileNodeEx m_root;
    CFileNodeList m_orderedNodes;  // does not own its nodes
    uint32_t m_nodeCounter = 0;
    uint8_t m_bootable = 0;
    // The part of a Mixed-Mode or CD Extra layout being edited: 1 data, 2 audio.
    uint8_t m_activePart = 1;
    std::string m_bootImagePath;
    uint8_t FileNameFormat = 0;
    uint32_t m_jolietLocked = 0;
    uint32_t m_switchedToRomeo = 0;
    uint8_t m_dataMode = 1;
    uint8_t m_secondMode = 1;
    uint32_t m_optionWord1 = 0;
    uint32_t m_optionWord2 = 0;
    _CDVolumeInfo m_volume;
    CFileNodeList m_spareNodes;
    std::string m_secondText;
    uint32_t m_importedDiscId = 0;
    uint8_t m_sessionImported = 0;
    uint32_t m_previousSessionsSize = 0;
    uint32_t m_doNotOfferImport = 0;
    CAudioNodeList m_audioList;
    std::array<std::string, 5> m_discCdText;  // Windows-1252
    CVideoNodeList m_videoList;
    _VCDVolumeInfo m_album;
    uint32_t m_videoBlocks = 0;
    CFileNodeList m_customList;
    // The data check's index of the nodes by number (empty outside it).
    CBTree m_nodeTree;

  private:
    struct CheckRun;
    uint32_t checkData(CheckRun& run);
    uint32_t walkFolder(CheckRun& run, CFileNode* folder);
    uint32_t checkFile(CheckRun& run, CFileNode* file, bool& removed);
    bool readable(const CFileNode& file);
    uint32_t checkAudio(CheckRun& run);
    uint32_t askForSourceDisc(CAudioNode* track, std::vector<CAudioNode*>& done);
    uint32_t checkDiscTrack(CAudioNode* track, std::vector<CAudioNode*>& done, bool& askedTao);
    uint32_t checkItems(CheckRun& run, CFileNodeList& list, bool custom);
    void finishCheck(CheckRun& run);
    bool liesOnRecorder(const std::string& source) const;
    bool sourcesOnRecorderIn(CheckRun& run, CFileNode* folder, bool& cancelled);

    struct RegisteredView {
        ViewClass cls;
        LayoutView* view;
    };
    LayoutView* findNth(ViewClass cls, uint32_t n) const;
    void resetRoot();
    // Tells the views that `top` and its subtree go.
    void nodesDeleting(CFileNode* top);
    void addSectors(uint32_t sectors);
    void subtractSectors(uint32_t sectors);
    uint32_t askReplace(const CFileNode& existing, const CFileNode& replacement);
    uint32_t moveClash(CFileNode* node, CFileNode* existing, CFileNode* newParent,
                       LayoutProgress* progress);
    void runLayoutProperties();
    void addItems();
    bool readFile(const std::filesystem::path& path);

    LayoutDocumentPorts ports_;
    CBrislexApp* app_ = nullptr;
    LayoutChainState ownChain_;
    LayoutChainState* chain_;
    std::vector<RegisteredView> views_;
    bool m_modified = false;
    std::filesystem::path m_pathName;
    std::string m_title;
};

// The project file's first field.
inline constexpr std::string_view kLayoutMagic = "KARSK_CDLAYOUTV4";

// Sectors a data subtree added to the sizes: every node's own sectors,
// nothing for nodes written on an earlier session.
uint64_t CountedSectors(const CFileNode* node);

}  // namespace brislex
