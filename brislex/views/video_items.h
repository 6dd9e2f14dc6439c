#pragma once
// The Video CD layout's panes without their widgets: the video item list
// CVideoItemView (rows, sorting, adding MPEG files with the Video CD and
// Super Video CD checks, drops, Add, Delete, Play, Properties, renumbering
// and reordering) and the pane CVideoTrackView that holds it (the summary
// line and the disc-standard box). The widgets mirror the rows through the
// ports below and report what the user did; the layout changes through the
// document. Everything runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/layout_document.h"
#include "brislex/document/track_sheets.h"
#include "brislex/document/view_helpers.h"
#include "brislex/views/audio_tracks.h"
#include "brislex/views/explorer.h"
#include "brislex/views/list_reorder.h"
#include "brislex/views/track_lists.h"

namespace brislex {

class CVideoTrackView;

// The Video CD form's "&Track" menu (the list's popup is the audio list's
// 172, its commands and strings are the track lists').
inline constexpr int IDR_VIDEO_TRACK_MENU = 255;

// Strings of the list and the pane.
inline constexpr uint32_t IDS_STEREO = 142;
inline constexpr uint32_t IDS_ITEM = 196;
inline constexpr uint32_t IDS_MPEG1 = 244;
inline constexpr uint32_t IDS_VIDEO_FILTER = 246;
inline constexpr uint32_t IDS_NOT_MPEG1 = 430;
inline constexpr uint32_t IDS_MPEG2 = 431;
inline constexpr uint32_t IDS_NOT_MPEG2 = 434;
inline constexpr uint32_t IDS_LAYOUT_HAS_MPEG2 = 435;
inline constexpr uint32_t IDS_LAYOUT_HAS_MPEG1 = 438;
inline constexpr uint32_t IDS_VCD_SOURCE = 441;
inline constexpr uint32_t IDS_VCD_REQUIRED = 442;
inline constexpr uint32_t IDS_INVALID_SOURCE_PROMPT = 443;
inline constexpr uint32_t IDS_SVCD_SOURCE = 444;
inline constexpr uint32_t IDS_SVCD_REQUIRED = 445;
inline constexpr uint32_t IDS_MPEG_STILL = 450;
inline constexpr uint32_t IDS_SVCD_SOURCE_NO_AUDIO = 453;
inline constexpr uint32_t IDS_VCD_SOURCE_NO_AUDIO = 454;
inline constexpr uint32_t IDS_BAD_SECTOR_SIZE = 455;
inline constexpr uint32_t IDS_FILE_NOT_FOUND = 835;
inline constexpr uint32_t IDS_JOINT_STEREO = 836;
inline constexpr uint32_t IDS_DUAL_CHANNEL = 837;
inline constexpr uint32_t IDS_SINGLE_CHANNEL = 838;
inline constexpr uint32_t IDS_EMPHASIS_OFF = 839;

// The media type PlayMediaFile gets for a video item.
inline constexpr uint8_t kMediaTypeVideo = 2;

// --- The disc standards' checks -------------------------------------------------------
// The limits a file's facts are held against.
inline constexpr double kVcdMaxBitRate = 1151929.1;
inline constexpr double kSvcdMaxBitRate = 2600000;
inline constexpr uint32_t kMaxSectorSize = 2324;
inline constexpr uint32_t kSvcdMaxVbvKB = 224;
inline constexpr uint32_t kSvcdMaxBRun = 2;
inline constexpr uint32_t kSvcdNtscMaxGop = 36;
inline constexpr uint32_t kSvcdPalMaxGop = 30;
// What the requirement text names for NTSC (more than the check takes).
inline constexpr uint32_t kSvcdNtscNamedGop = 39;
// Whole frame rates of the facts.
inline constexpr uint32_t kRateFilm = 23;
inline constexpr uint32_t kRatePal = 25;
inline constexpr uint32_t kRateNtsc = 29;

bool PassesVideoCdCheck(const tagVIDEO_FILE_INFO& info);
bool PassesSuperVideoCdCheck(const tagVIDEO_FILE_INFO& info);

// The three texts of the Invalid Source question for a file that failed
// the check of `standard` (vantry::kVideoCD or kSuperVideoCD).
struct InvalidSourceTexts {
    std::string source, required, prompt;
    std::string file;  // the file's name, for the caption
};
InvalidSourceTexts InvalidSourceTextsFor(const tagVIDEO_FILE_INFO& info, int standard);

// The Invalid Source dialog (325): 6 Yes (add the file) or 7 No.
class InvalidSourcePort {
  public:
    virtual ~InvalidSourcePort() = default;
    virtual uint32_t AskInvalidSource(const InvalidSourceTexts& texts) = 0;
};

// The question asked through the Invalid Source dialog (325).
class DialogInvalidSource : public InvalidSourcePort {
  public:
    uint32_t AskInvalidSource(const InvalidSourceTexts& texts) override;
};

// --- Rows and sorting --------------------------------------------------------------------
inline constexpr size_t kVideoColumns = 4;
// "Item", "Type", "Length", "Source" and their widths.
inline constexpr std::array<uint32_t, kVideoColumns> kVideoColumnHeadings = {196, 138, 192, 239};
inline constexpr std::array<int, kVideoColumns> kVideoColumnWidths = {200, 120, 150, 250};
inline constexpr int kVideoSortAtStart = 20;

struct VideoRow {
    CVideoNode* node = nullptr;
    std::array<std::string, kVideoColumns> texts;
};
VideoRow VideoRowOf(CVideoNode& node);
// "%02d:%02d:%02d" of a number of seconds.
std::string PlayTimeText(uint32_t seconds);

// Negative when `a` goes first under `key` (18-25; any other: equal).
int CompareVideoItems(const CVideoNode* a, const CVideoNode* b, int key);
// The key after a click on `column` (0-3) from `key`.
int VideoSortKeyAfterClick(int key, int column);

// --- Ports of the list -----------------------------------------------------------------------
class VideoListPort {
  public:
    virtual ~VideoListPort() = default;
    // Replaces every row; no row is selected afterwards.
    virtual void SetRows(const std::vector<VideoRow>& rows) = 0;
    virtual void ShowContextMenu(int menu) = 0;
};

// The Item Properties sheet (CPropSheetVideoProp, caption 635): the name
// and the item number (1-99) the user left, or nullopt after Cancel.
class VideoItemSheetPort {
  public:
    virtual ~VideoItemSheetPort() = default;
    // False while no sheet can be shown: Properties is then disabled.
    virtual bool Available() = 0;
    virtual std::optional<ItemSheetValues> ShowVideoItemSheet(CVideoNode& node) = 0;
};

// The Open dialog for several files with a filter string.
class OpenFilesPort {
  public:
    virtual ~OpenFilesPort() = default;
    // The chosen paths in the dialog's order; empty after Cancel.
    virtual std::vector<std::filesystem::path> ChooseFiles(uint32_t filterString) = 0;
};

// The media player: PlayMediaFile unless a test puts its own.
using PlayMediaProc = std::function<int(const std::string& path, uint8_t type, int option)>;

// --- The list ---------------------------------------------------------------------------------
class CVideoItemView : public LayoutView {
  public:
    // Registers itself as the document's Add target for Video CD layouts.
    CVideoItemView(CBrislexDoc& doc, VideoListPort& port);
    ~CVideoItemView() override;
    CVideoItemView(const CVideoItemView&) = delete;
    CVideoItemView& operator=(const CVideoItemView&) = delete;

    void SetPane(CVideoTrackView* pane) { pane_ = pane; }
    void SetInvalidSource(InvalidSourcePort* port) { invalidSource_ = port; }
    void SetItemSheet(VideoItemSheetPort* sheet) { sheet_ = sheet; }
    void SetOpenFiles(OpenFilesPort* dialog) { openFiles_ = dialog; }
    void SetPlayer(PlayMediaProc player) { player_ = std::move(player); }

    // Checks one MPEG file and appends it; the validation code (0 unless
    // the file's MPEG structure is broken).
    int AddVideoFile(const std::string& path);
    // Renumbers the layout's items and rebuilds the rows; 0.
    int FillList();
    void Refresh(bool updateInfoBar);
    uint32_t GetTotalSeconds() const;
    // Moves `node` to the 1-based `position`: 0, or -1 when refused.
    int MoveItemTo(CVideoNode* node, int position);

    const std::vector<VideoRow>& Rows() const { return rows_; }
    const std::vector<bool>& Selection() const { return selected_; }
    int SortKey() const { return sortKey_; }
    // The selected items, top to bottom as the rows show them.
    std::vector<CVideoNode*> SelectedItems() const;

    // --- What the user did ----------------------------------------------------
    void OnSelectionChanged(const std::vector<bool>& selected);
    void OnFocusedRow(int row) { focused_ = row; }
    void OnColumnClick(int column);
    void OnContextMenu();
    // Local paths dropped from the desktop.
    void AddDroppedFiles(const std::vector<std::filesystem::path>& paths);
    // Reordering by drag, as the widget reports it (the track lists' rule).
    bool OnBeginDrag(int row, int grabX, int grabY) { return drag_.Begin(row, grabX, grabY); }
    DragFeedback OnDragMove(const std::optional<RowUnderPointer>& over);
    // The drop; true when the items moved.
    bool OnDragDrop(std::optional<InsertionMark>* erase = nullptr);
    bool Dragging() const { return drag_.Active(); }

    // --- Commands -------------------------------------------------------------
    bool IsCommandEnabled(uint32_t command) const;
    // False for a command the list does not handle.
    bool OnCommand(uint32_t command);
    void OnDelete();
    void OnPlay();
    void OnProperties();

    // The first update: the rows without the information bar.
    void OnInitialUpdate() { Refresh(false); }
    // LayoutView.
    void OnUpdate(int hint, CFileNode* root) override;
    void OnAddItems() override;

  private:
    bool checkKind(const std::string& name, const tagVIDEO_FILE_INFO& info, bool& add);
    void sortRows();
    bool anySelected() const;

    CBrislexDoc& doc_;
    VideoListPort& port_;
    CVideoTrackView* pane_ = nullptr;
    InvalidSourcePort* invalidSource_ = nullptr;
    VideoItemSheetPort* sheet_ = nullptr;
    OpenFilesPort* openFiles_ = nullptr;
    PlayMediaProc player_;
    std::vector<VideoRow> rows_;
    std::vector<bool> selected_;
    int focused_ = -1;
    int sortKey_ = kVideoSortAtStart;
    ReorderDrag drag_;
};

// --- The pane --------------------------------------------------------------------------------
inline constexpr int IDC_VIDEO_SUMMARY = 1118;
inline constexpr int IDC_VIDEO_TYPE = 1303;
inline constexpr uint32_t kHelpVideoTypeBox = 151050;
inline constexpr uint32_t kHelpVideoPane = 152000;

class VideoPanePort {
  public:
    virtual ~VideoPanePort() = default;
    // Control 1118.
    virtual void SetSummary(const std::string& text) = 0;
    // The entry of box 1303: 0 "Video CD", 1 "Super Video CD".
    virtual void SelectType(int index) = 0;
};

// The summary line: "Item: n   Play Time: hh:mm:ss".
std::string VideoSummaryText(size_t items, uint32_t seconds);

class CVideoTrackView {
  public:
    CVideoTrackView(CBrislexDoc& doc, CVideoItemView& list, VideoPanePort& port);
    // The first update: the box from the program-wide type, the video
    // library set to it, the list filled.
    void OnInitialUpdate();
    CVideoItemView& List() { return list_; }
    // The user chose entry `index` of the box.
    void OnTypeChanged(int index);
    void UpdateItemSummary();
    int AddVideoFile(const std::string& path) { return list_.AddVideoFile(path); }
    // Help at a point: inside the type box or elsewhere.
    static uint32_t HelpContextAt(bool inTypeBox) { return inTypeBox ? kHelpVideoTypeBox : kHelpVideoPane; }

  private:
    bool layoutHas(uint8_t mpegType) const;

    CBrislexDoc& doc_;
    CVideoItemView& list_;
    VideoPanePort& port_;
};

// The program-wide Video CD type: 0 Video CD, 1 Super Video CD (the main
// view's Super Video CD flag).
int VideoCdType();
void SetVideoCdType(int type);

}  // namespace brislex
