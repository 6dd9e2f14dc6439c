#pragma once
// The Custom CD track list without its widget (CAdvancedTrackListView):
// one row per track of the document's custom track list, the sort keys
// 18-27, adding image files (one path, a drop, the Add command), the
// delete confirmation loop, the Track Properties sheet with renaming and
// renumbering, and moving a track to another position. The widget mirrors
// the rows through CustomTrackListPort and reports what the user did.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/layout_document.h"
#include "brislex/document/track_sheets.h"
#include "brislex/views/list_reorder.h"
#include "brislex/views/track_lists.h"

namespace brislex {

// Strings and menus of the list.
inline constexpr uint32_t IDS_TRACK_IMAGE_FILTER = 222;
inline constexpr int IDR_CUSTOM_TRACK_POPUP = 257;
inline constexpr int IDR_CUSTOM_TRACK_MENU = 256;

// Track, Mode, Length, Block Size, Source.
inline constexpr size_t kCustomColumns = 5;
inline constexpr std::array<uint32_t, kCustomColumns> kCustomColumnHeadings{191, 216, 192, 299, 239};
inline constexpr std::array<int, kCustomColumns> kCustomColumnWidths{200, 120, 150, 150, 250};
// The sort key at construction (Track ascending) and each column's base key.
inline constexpr int kCustomSortInitial = 20;
inline constexpr std::array<int, kCustomColumns> kCustomColumnKeys{20, 22, 24, 26, 18};

struct CustomTrackRow {
    CTrackNode* node = nullptr;
    std::array<std::string, kCustomColumns> texts;
};

class CustomTrackListPort {
  public:
    virtual ~CustomTrackListPort() = default;
    // Replaces every row; no row is selected afterwards.
    virtual void SetRows(const std::vector<CustomTrackRow>& rows) = 0;
    virtual void ShowContextMenu(int menu) = 0;
};

// The Track Properties sheet of a custom track; true after OK (`values`
// then holds the page's name and number).
class CustomTrackSheetPort {
  public:
    virtual ~CustomTrackSheetPort() = default;
    virtual bool RunCustomTrackSheet(CTrackNode& node, ItemSheetValues& values) = 0;
};

// The open dialog for several image files; empty after Cancel.
class TrackFilesDialogPort {
  public:
    virtual ~TrackFilesDialogPort() = default;
    virtual std::vector<std::filesystem::path> ChooseTrackFiles(uint32_t filterString) = 0;
};

// The Mode column's text: 340, 338, 355, 356, 357, empty for another mode.
std::string CustomModeText(uint16_t mode);
// Negative when `a` goes first under `key`.
int CompareCustomTracks(const CTrackNode* a, const CTrackNode* b, int key);
// The key after a click on `column`: that column's base key, or the other
// direction of it when the column already sorts.
int CustomSortKeyAfterClick(int key, int column);

class CAdvancedTrackListView : public LayoutView {
  public:
    CAdvancedTrackListView(CBrislexDoc& doc, CustomTrackListPort& port);
    ~CAdvancedTrackListView() override;
    CAdvancedTrackListView(const CAdvancedTrackListView&) = delete;
    CAdvancedTrackListView& operator=(const CAdvancedTrackListView&) = delete;

    void SetSheets(CustomTrackSheetPort* sheets) { sheets_ = sheets; }
    void SetFilesDialog(TrackFilesDialogPort* dialog) { files_ = dialog; }
    // Where the list's tracks are made (the document's AddCustomTrack).
    using TrackMaker = std::function<CTrackNode*(WIN32_FIND_DATAA*, const char*)>;
    void SetTrackMaker(TrackMaker maker) { makeTrack_ = std::move(maker); }

    // Renumbers, sets the layout size to the tracks' pregaps and lengths,
    // rebuilds and sorts the rows; 0.
    int FillList();
    // FillList, and the information bar with `updateInfoBar`.
    void Refresh(bool updateInfoBar);
    void OnInitialUpdate() { Refresh(false); }
    const std::vector<CustomTrackRow>& Rows() const { return rows_; }
    const std::vector<bool>& Selection() const { return selected_; }
    int SortKey() const { return sortKey_; }

    // --- Adding -------------------------------------------------------------
    // One image file as a track; always 0.
    int AddTrackFile(const std::filesystem::path& path);
    void AddDroppedFiles(const std::vector<std::filesystem::path>& paths);
    // The Add command (WM_USER+3): the open dialog, then each path.
    void OnAddItems() override;

    // --- Editing ------------------------------------------------------------
    void OnDelete();
    void OnProperties();
    // Moves `node` to `position` (1-based) and renumbers; -1 when refused.
    int MoveTrackTo(CTrackNode* node, int position);
    // Reordering by drag, as the widget reports it (the audio list's rule):
    // the selection moves next to the drop row; true when the order changed.
    bool OnBeginDrag(int row, int grabX, int grabY) { return drag_.Begin(row, grabX, grabY); }
    DragFeedback OnDragMove(const std::optional<RowUnderPointer>& over);
    bool OnDragDrop(std::optional<InsertionMark>* erase = nullptr);
    bool Dragging() const { return drag_.Active(); }

    // --- What the user did --------------------------------------------------
    void OnSelectionChanged(const std::vector<bool>& selected);
    void OnFocusedRow(int row) { focused_ = row; }
    void OnColumnClick(int column);
    void OnContextMenu() { port_.ShowContextMenu(IDR_CUSTOM_TRACK_POPUP); }
    void OnDoubleClick() { OnProperties(); }

    // --- Commands -----------------------------------------------------------
    bool IsCommandEnabled(uint32_t command) const;
    bool OnCommand(uint32_t command);

    // LayoutView.
    void OnUpdate(int hint, CFileNode* root) override;

  private:
    // The outcome of one path of an add: added, passed over, or a node
    // that could not be made (149 shown).
    enum class PathOutcome { Added, Skipped, Failed };
    PathOutcome addOnePath(const std::filesystem::path& path);
    CustomTrackRow rowOf(CTrackNode* node) const;
    void sortRows();
    bool anySelected() const;

    CBrislexDoc& doc_;
    CustomTrackListPort& port_;
    CustomTrackSheetPort* sheets_ = nullptr;
    TrackFilesDialogPort* files_ = nullptr;
    TrackMaker makeTrack_;
    std::vector<CustomTrackRow> rows_;
    std::vector<bool> selected_;
    int focused_ = -1;
    int sortKey_ = kCustomSortInitial;
    ReorderDrag drag_;
};

}  // namespace brislex
