#pragma once
// The audio track list CAudioTrackListView and its pane CAudioTrackView
// without their widgets. The list shows the document's audio tracks one
// row each, checks every file before it becomes a track (waves, MP3, WMA,
// ".cda" tracks, m3u play lists), deletes, reorders, renumbers and sorts
// tracks, edits a track's name, number and CD-Text through the track sheet,
// plays tracks, converts them to other formats and can rebuild itself from
// the audio tracks of a disc. The document owns the tracks; the list only
// shows and edits them. The widgets mirror the rows and report what the
// user did; the windows the list opens are ports.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/layout_checks.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/track_sheets.h"
#include "brislex/views/data_panes.h"
#include "brislex/views/list_reorder.h"
#include "brislex/views/track_lists.h"

class CDrive;

namespace brislex {

class CBrislexApp;
class CAudioTrackView;

// Commands of the track menu (173).
inline constexpr uint32_t ID_TRACK_PLAY = 32804;
inline constexpr uint32_t ID_TRACK_FILTER = 32815;
inline constexpr int IDR_TRACK_MENU = 173;
// The add message the document sends the list (WM_USER + 3).
inline constexpr uint32_t WM_ADD_ITEMS = 1027;

// Strings of the list.
inline constexpr uint32_t IDS_AUDIO_UNSUPPORTED_WMA = 145;
inline constexpr uint32_t IDS_AUDIO_INVALID_WAVE = 146;
inline constexpr uint32_t IDS_LENGTH = 192;
inline constexpr uint32_t IDS_AUDIO_FILTER_WMA = 221;
inline constexpr uint32_t IDS_TRACKS_TOTAL = 420;
inline constexpr uint32_t IDS_AUDIO_FILTER = 440;
inline constexpr uint32_t IDS_AUDIO_UNSUPPORTED = 451;
inline constexpr uint32_t IDS_WAVE_FILTER = 467;
inline constexpr uint32_t IDS_MP3_FILTER = 468;
inline constexpr uint32_t IDS_WMA_FILTER = 469;

// The four columns: "Track", "Type", "Length", "Source" with their widths.
inline constexpr std::array<uint32_t, 4> kAudioColumnHeadings = {191, 138, 192, 239};
inline constexpr std::array<int, 4> kAudioColumnWidths = {200, 120, 150, 250};

// One row as the list shows it.
struct AudioRow {
    CAudioNode* node = nullptr;
    // "%02d  %s" number and name, the type text, "%02lu:%02lu", the source.
    std::array<std::string, 4> texts;
    // The name whose icon the row shows (".cda" for disc tracks).
    std::string iconName;
};
// The type text of a track type: "CD-DA", "Wave", "MP3", "WMA" or "Raw".
std::string AudioTypeText(uint8_t type);
AudioRow AudioRowOf(CAudioNode& node);
// Negative when `a` goes first under sort key 18-25 (any other key: 0).
int CompareAudioTracks(const CAudioNode* a, const CAudioNode* b, int key);
// The key after a click on column 0-3: its base key (20, 22, 24, 18), or
// the base + 1 when the base is the key now.
int AudioSortKeyAfterClick(int key, int column);
// The pane's summary line: "Track: n   Play Time: mm:ss".
std::string TrackSummaryText(size_t tracks, uint32_t seconds);

// --- The windows the list opens ---------------------------------------------------------
// The list's widget.
class AudioListPort {
  public:
    virtual ~AudioListPort() = default;
    // Replaces every row; no row is selected afterwards.
    virtual void SetRows(const std::vector<AudioRow>& rows) = 0;
    virtual void SetSelected(const std::vector<bool>& selected) = 0;
    virtual void ShowContextMenu(int menu) = 0;
};

// The pane's summary line.
class AudioPanePort {
  public:
    virtual ~AudioPanePort() = default;
    virtual void SetSummary(const std::string& text) = 0;
};

// The Track Properties sheet (CPropSheetAudioProp). The CD-Text strings go
// in and come back as the track keeps them (Windows-1252 bytes).
struct AudioTrackSheet {
    std::string caption;
    CAudioNode* node = nullptr;
    std::string name;
    int number = 0;
    bool cdTextPage = false;  // Audio CD and CD Extra layouts
    bool filterPage = false;  // opened by the Filter command
    std::array<std::string, 5> cdText;  // title, songwriter, performer, composer, arranger
};
class AudioTrackSheetPort {
  public:
    virtual ~AudioTrackSheetPort() = default;
    // Runs the sheet; the edited values after OK, nullopt after Cancel.
    virtual std::optional<AudioTrackSheet> RunAudioTrackSheet(const AudioTrackSheet& sheet) = 0;
};

// The Convert save dialog (CCustomFileDialog): the target path, the output
// format and the two encoding settings, nullopt after Cancel.
struct ConvertRequest {
    uint8_t sourceType = 0;
    std::string filter;
    std::string defaultExtension;
    std::string proposedName;
};
struct ConvertChoice {
    std::string path;
    int format = -1;
    int setting1 = 0;
    int setting2 = 0;
};
class ConvertDialogPort {
  public:
    virtual ~ConvertDialogPort() = default;
    virtual std::optional<ConvertChoice> ChooseConversion(const ConvertRequest& request) = 0;
};

// One conversion the Convert command runs, in the Converting audio dialog.
struct ConversionJob {
    std::string source;
    std::string target;
    uint8_t sourceType = 0;
    int format = 0;
    int setting1 = 0;
    int setting2 = 0;
    uint32_t start = 0;   // disc tracks
    uint32_t length = 0;  // disc tracks
};
// Runs one job (SetSourceTrack with `drive` for a disc track); false when
// the user cancelled it.
class ConversionRunnerPort {
  public:
    virtual ~ConversionRunnerPort() = default;
    virtual bool RunConversion(const ConversionJob& job, CDrive* drive) = 0;
};
// The Converting audio dialog through the program's dialog host.
class DialogConversionRunner : public ConversionRunnerPort {
  public:
    explicit DialogConversionRunner(CBrislexApp& app) : app_(app) {}
    bool RunConversion(const ConversionJob& job, CDrive* drive) override;

  private:
    CBrislexApp& app_;
};

// The CD player dialog for a track still on a disc: the title, the drive
// letter of its disc (0: the current drive), its start and its length in
// blocks.
class CdPlayerPort {
  public:
    virtual ~CdPlayerPort() = default;
    virtual void PlayDiscTrack(const std::string& title, char driveLetter, uint32_t start,
                               uint32_t length) = 0;
};

// The add dialog (Open, several files) with an MFC filter; empty after
// Cancel.
class AddAudioFilesPort {
  public:
    virtual ~AddAudioFilesPort() = default;
    virtual std::vector<std::string> ChooseAudioFiles(const std::string& filter) = 0;
};

// CD tracks (".cda" rows) dropped from the Explorer list: the paths to add
// in their place, in order (extracted waves, or the tracks themselves),
// nullopt when the user cancelled (the drop ends).
class CdTrackDropPort {
  public:
    virtual ~CdTrackDropPort() = default;
    virtual std::optional<std::vector<std::string>> TracksToAdd(const std::vector<std::string>& cdaPaths) = 0;
};

struct AudioListServices {
    AudioTrackSheetPort* sheet = nullptr;
    ConvertDialogPort* convert = nullptr;
    ConversionRunnerPort* conversions = nullptr;  // null: the dialog host's
    CdPlayerPort* player = nullptr;
    AddAudioFilesPort* addFiles = nullptr;
    CdTrackDropPort* cdTracks = nullptr;
    // The play list's folder (empty: the program's runtime folder).
    std::filesystem::path playListFolder;
};

// --- The list ----------------------------------------------------------------------------
class CAudioTrackListView : public LayoutView {
  public:
    CAudioTrackListView(CBrislexApp& app, CBrislexDoc& doc, AudioListPort& port,
                        const AudioListServices& services = {});
    ~CAudioTrackListView() override;
    CAudioTrackListView(const CAudioTrackListView&) = delete;
    CAudioTrackListView& operator=(const CAudioTrackListView&) = delete;

    void SetPane(CAudioTrackView* pane) { pane_ = pane; }
    void SetServices(const AudioListServices& services) { services_ = services; }
    // Files dropped from the desktop are taken, except in Live Audio.
    bool AcceptsShellDrops() const;

    // --- Building ---------------------------------------------------------------------
    void FillList();
    // FillList, the pane's summary, and the information bar when asked.
    void Refresh(bool updateInfoBar);
    void OnInitialUpdate() { Refresh(false); }
    uint32_t GetTotalSeconds() const;
    // Moves `node` to the 1-based `position`: 0, or -1 when refused.
    int MoveTrackTo(CAudioNode* node, int position);
    // Replaces every track by the audio tracks of a disc (none without
    // `info`).
    void AddTracksFromDisc(const DISC_SESSION_TRACK_INFO* info);

    // --- Adding -----------------------------------------------------------------------
    // Checks one path and appends it as a track; a play list is imported.
    CAudioNode* AddAudioFile(const std::string& path);
    void ImportPlaylist(const std::string& path);
    // Paths dropped from the desktop.
    void AddDroppedFiles(const std::vector<std::string>& paths);
    // Rows of the Explorer list dropped here: ".cda" rows through the
    // CD-track port, the others added as they are.
    void DropExplorerRows(const std::vector<std::string>& paths);
    // The Add command: the add dialog, then each chosen file.
    void OnAddFiles();

    // --- What the user did --------------------------------------------------------------
    void OnSelectionChanged(const std::vector<bool>& selected);
    void OnFocusedRow(int row) { focused_ = row; }
    void OnColumnClick(int column);
    void OnDoubleClick();
    void OnContextMenu();
    // Reordering by drag, as the widget reports it.
    bool OnBeginDrag(int row, int grabX, int grabY);
    DragFeedback OnDragMove(const std::optional<RowUnderPointer>& over);
    // The drop; true when the tracks moved.
    bool OnDragDrop(std::optional<InsertionMark>* erase = nullptr);
    bool Dragging() const { return drag_.Active(); }

    // --- Commands -----------------------------------------------------------------------
    bool IsCommandEnabled(uint32_t command) const;
    // False for a command the list does not handle.
    bool OnCommand(uint32_t command);
    void OnDelete();
    void OnProperties();
    void OnFilter();
    void OnPlay();
    void OnConvert();

    // --- Queries ------------------------------------------------------------------------
    const std::vector<AudioRow>& Rows() const { return rows_; }
    const std::vector<bool>& Selection() const { return selected_; }
    int SortKey() const { return sortKey_; }
    int FocusedRow() const { return focused_; }
    bool FilterPageOpen() const { return openFilterPage_; }

    // LayoutView.
    void OnUpdate(int hint, CFileNode* root) override;
    void OnAddItems() override { OnAddFiles(); }

  private:
    bool liveAudio() const;
    bool wmaSupported() const;
    CAudioNode* focusedNode() const;
    CAudioNode* firstSelectedNode() const;
    std::vector<CAudioNode*> selectedNodes() const;
    void sortRows();
    void updateInfoBar();
    CAudioNode* addChecked(const std::string& path, int depth);
    void importPlaylist(const std::string& path, int depth);

    CBrislexApp& app_;
    CBrislexDoc& doc_;
    AudioListPort& port_;
    AudioListServices services_;
    CAudioTrackView* pane_ = nullptr;
    std::vector<AudioRow> rows_;
    std::vector<bool> selected_;
    int focused_ = -1;
    int sortKey_ = 20;
    bool openFilterPage_ = false;
    ReorderDrag drag_;
    // The play lists being imported (a list that includes itself is read
    // once).
    std::vector<std::filesystem::path> importing_;
};

// --- The pane ----------------------------------------------------------------------------
class CAudioTrackView {
  public:
    explicit CAudioTrackView(AudioPanePort& port) : port_(port) {}
    // The list is created: the Edit menu gives way to the Track menu.
    void OnCreate(CAudioTrackListView* list);
    void OnDestroy();
    void UpdateTrackSummary();
    CAudioNode* AddAudioFile(const std::string& path);
    CAudioTrackListView* List() const { return list_; }

  private:
    AudioPanePort& port_;
    CAudioTrackListView* list_ = nullptr;
};

}  // namespace brislex
