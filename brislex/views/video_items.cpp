/*
 * Turns MPEG files into the ordered items of a Video CD layout and shows them as sorted rows. A
 * file is parsed, checked against the current disc standard and handed to the document; the rows
 * are then rebuilt from the document's list, which holds the real order. Rows only point at the
 * document's nodes, so a change to the list has to be followed by FillList or Refresh. The list
 * view and its pane call each other: the pane starts the first fill, and each Refresh makes the
 * pane recompute its summary from the new rows.
 */
#include "brislex/views/video_items.h"

#include <algorithm>
#include <system_error>

#include "brislex/document/log.h"
#include "brislex/document/main_view.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/recording/layout_prompts.h"
#include "brislex/recording/record_routines.h"
#include "brislex/views/adding.h"
#include "brislex/views/data_panes.h"
#include "platform/findfile/findfile.h"

namespace brislex {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;

namespace {

// The standard's name by the whole frame rate; empty when not one of them.
std::string standardName(uint32_t rate, bool super) {
    if (rate == kRateNtsc) return "NTSC";
    if (rate == kRatePal) return "PAL";
    // Film is a name for Video CD only; for Super Video CD the same rate gives an empty string,
    // which the caller replaces with a general text.
    if (rate == kRateFilm && !super) return "Film";
    return {};
}

std::string modeText(uint32_t mode) {
    switch (mode) {
        case 0: return LoadString(IDS_STEREO);
        case 1: return LoadString(IDS_JOINT_STEREO);
        case 2: return LoadString(IDS_DUAL_CHANNEL);
        case 3: return LoadString(IDS_SINGLE_CHANNEL);
        default: return LoadString(IDS_UNKNOWN);
    }
}

std::string emphasisText(uint32_t emphasis) {
    switch (emphasis) {
        case 0: return LoadString(IDS_EMPHASIS_OFF);
        case 1: return "50/15 Microsec";
        case 3: return "CCITT J.17";
        // Value 2 has no text of its own and shows as unknown, like anything above 3.
        default: return LoadString(IDS_UNKNOWN);
    }
}

std::string aspectText(const tagVIDEO_FILE_INFO& info) {
    // Only codes 2 and 3 have fixed names. Other codes show width over height, so 352 by 288 gives
    // "1.22", and a height of zero gives "0.00" instead of a division by zero.
    if (info.AspectRatio() == 2) return "4:3";
    if (info.AspectRatio() == 3) return "16:9";
    const double h = info.VerticalSize();
    return FormatPrintf("%.2f", h > 0 ? double(info.HorizontalSize()) / h : 0.0);
}

std::string itemFileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

void refreshInfoBar() {
    if (MainFramePort* frame = CurrentPorts().frame) frame->updateCDInfoBar();
}

// The layout's items in list order.
std::vector<CVideoNode*> itemsOf(const CBrislexDoc& doc) {
    // The result is a separate vector of pointers, so a caller can reorder it or change the
    // document's list while walking it. Null entries are copied as well, which is why callers test
    // for them.
    std::vector<CVideoNode*> out;
    for (size_t i = 0; i < doc.m_videoList.GetCount(); ++i) out.push_back(doc.m_videoList.NodeAt(i));
    return out;
}

// Puts the layout's items into `order`.
void setOrder(CBrislexDoc& doc, const std::vector<CVideoNode*>& order) {
    // `order` has to name every item that should stay, since the list is emptied first and
    // refilled from it alone. The same nodes go back in, so this relies on RemoveAll unlinking
    // them without destroying them. Numbers are given out last because they follow the new
    // positions.
    doc.m_videoList.RemoveAll();
    for (CVideoNode* node : order) doc.m_videoList.AddTail(node);
    doc.m_videoList.RenumberNodeNum();
}

}  // namespace

// --- The checks ---------------------------------------------------------------------------------

bool PassesVideoCdCheck(const tagVIDEO_FILE_INFO& info) {
    const uint32_t rate = info.FrameRate();
    const uint16_t w = info.HorizontalSize(), h = info.VerticalSize();
    // Rate and size must match as a pair: 352 by 240 passes at the NTSC or film rate but fails at
    // the PAL rate, which needs 288 lines.
    const bool size = ((rate == kRateNtsc || rate == kRateFilm) && w == 352 && h == 240) ||
                      (rate == kRatePal && w == 352 && h == 288);
    // Video CD sound is 44.1 kHz; a stream at another rate breaks the disc.
    const bool sound = !info.HasAudio() || info.AudioFrequencyKHz() == 44.1;
    // Emphasis must be 0 or 1, so the CCITT value 3 is refused. The bit rate and pack limits are
    // inclusive: a largest pack of 2324 passes and 2325 fails.
    return (info.AudioEmphasis() == 0 || info.AudioEmphasis() == 1) && size && sound &&
           info.BitRate() <= kVcdMaxBitRate && info.LargestPack() <= kMaxSectorSize;
}

bool PassesSuperVideoCdCheck(const tagVIDEO_FILE_INFO& info) {
    const uint32_t rate = info.FrameRate();
    const uint16_t w = info.HorizontalSize(), h = info.VerticalSize();
    const uint32_t gop = info.PicturesPerGop();
    // The picture group limit depends on the standard: 480 by 480 at the NTSC rate passes with 36
    // pictures and fails with 37, while 480 by 576 at the PAL rate stops at 30. The film rate
    // matches neither branch and so never passes.
    const bool picture = (rate == kRateNtsc && w == 480 && h == 480 && gop <= kSvcdNtscMaxGop) ||
                         (rate == kRatePal && w == 480 && h == 576 && gop <= kSvcdPalMaxGop);
    return info.AudioFrequencyKHz() == 44.1 && picture && (info.AspectRatio() == 2 || info.AspectRatio() == 3) &&
           info.BitRate() <= kSvcdMaxBitRate && info.VbvBufferKB() <= kSvcdMaxVbvKB &&
           info.LongestBRun() <= kSvcdMaxBRun && info.LargestPack() <= kMaxSectorSize;
}

// Builds what the file has and what the standard asks for as two parallel texts. The `file` member
// stays empty here; checkKind fills it in before asking.
InvalidSourceTexts InvalidSourceTextsFor(const tagVIDEO_FILE_INFO& info, int standard) {
    const bool super = standard == vantry::kSuperVideoCD;
    const uint32_t rate = info.FrameRate();
    const std::string name = standardName(rate, super);
    const std::string shown = name.empty() ? LoadString(IDS_UNKNOWN) : name;
    const int w = info.HorizontalSize(), h = info.VerticalSize();
    const std::string layer = FormatPrintf("Layer %d", int(info.AudioLayer()));
    InvalidSourceTexts t;
    // An oversized pack takes over the source text, whatever else failed, and the stream's other
    // facts are then not listed.
    if (info.LargestPack() > kMaxSectorSize) {
        t.source = FormatPrintf(LoadString(IDS_BAD_SECTOR_SIZE), int(info.LargestPack()));
    } else if (!super) {
        t.source = info.HasAudio()
                       ? FormatPrintf(LoadString(IDS_VCD_SOURCE), shown, w, h, info.BitRate(), layer,
                                      modeText(info.AudioMode()), info.AudioFrequencyKHz(),
                                      emphasisText(info.AudioEmphasis()))
                       : FormatPrintf(LoadString(IDS_VCD_SOURCE_NO_AUDIO), shown, w, h, info.BitRate());
    } else {
        const int bitRate = int(info.BitRate());
        const int vbv = info.VbvBufferKB(), gop = int(info.PicturesPerGop()), bRun = int(info.LongestBRun());
        t.source = info.HasAudio()
                       ? FormatPrintf(LoadString(IDS_SVCD_SOURCE), shown, w, h, bitRate, aspectText(info), vbv, gop,
                                      bRun, layer, std::string(info.AudioProtection() == 1 ? "On" : "Off"),
                                      modeText(info.AudioMode()), info.AudioFrequencyKHz())
                       : FormatPrintf(LoadString(IDS_SVCD_SOURCE_NO_AUDIO), shown, w, h, bitRate, aspectText(info),
                                      vbv, gop, bRun);
    }
    // True picks the smaller height, 240 or 480 lines. Any rate other than NTSC or film, including
    // an unknown one, gets the PAL height of 288 or 576, so a 25 frame Video CD source is told
    // "PAL", 352 by 288.
    const bool tall = rate == kRateNtsc || rate == kRateFilm;
    if (!super)
        t.required = FormatPrintf(LoadString(IDS_VCD_REQUIRED), name.empty() ? std::string("MPEG-1") : name, 352,
                                  tall ? 240 : 288, kVcdMaxBitRate, 44.1);
    else
        t.required = FormatPrintf(LoadString(IDS_SVCD_REQUIRED), name.empty() ? std::string("MPEG-2") : name, 480,
                                  tall ? 480 : 576, std::string("4:3 or 16:9"),
                                  int(rate == kRateNtsc ? kSvcdNtscNamedGop : kSvcdPalMaxGop), int(kSvcdMaxBRun), 44.1);
    t.prompt = LoadString(IDS_INVALID_SOURCE_PROMPT);
    return t;
}

uint32_t DialogInvalidSource::AskInvalidSource(const InvalidSourceTexts& texts) {
    CDlgInvalidSource dialog;
    dialog.m_source = texts.source;
    dialog.m_required = texts.required;
    dialog.m_prompt = texts.prompt;
    dialog.m_file = texts.file;
    // Only an explicit Yes adds the file; every other way of closing the dialog counts as No.
    return RunModal(dialog) == IDYES ? kAnswerYes : kAnswerNo;
}

// --- Rows and sorting ------------------------------------------------------------------------

std::string PlayTimeText(uint32_t seconds) {
    // Minutes are reduced modulo 60 after the division: 3725 seconds give 1 hour, 62 % 60 = 2
    // minutes and 5 seconds, so "01:02:05". Hours are not wrapped at 24.
    return FormatPrintf("%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

VideoRow VideoRowOf(CVideoNode& node) {
    VideoRow row;
    // The row borrows the node, and its texts are copies made now. A later rename, renumbering or
    // new play time shows only after the rows are built again.
    row.node = &node;
    row.texts[0] = FormatPrintf("%02d  %s ", int(node.GetNodeNum()), node.GetFileName().c_str());
    row.texts[1] = LoadString(node.GetMpegVersion() == vantry::kMpeg1 ? IDS_MPEG1 : IDS_MPEG2);
    row.texts[2] = PlayTimeText(node.GetTimeLength());
    row.texts[3] = node.GetSourceFileName();
    return row;
}

// Even keys sort upwards and odd keys downwards. Equal versions or sizes fall back to the item
// number, which stays ascending in both directions because only the main comparison is negated.
int CompareVideoItems(const CVideoNode* a, const CVideoNode* b, int key) {
    auto three = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    const int byNumber = three(a->GetNodeNum(), b->GetNodeNum());
    switch (key) {
        case 18: return StringUpperCmp(a->GetSourceFileName().c_str(), b->GetSourceFileName().c_str());
        case 19: return StringUpperCmp(b->GetSourceFileName().c_str(), a->GetSourceFileName().c_str());
        case 20: return byNumber;
        case 21: return -byNumber;
        case 22:
        case 23: {
            const int c = three(a->GetMpegVersion(), b->GetMpegVersion());
            return c ? (key == 22 ? c : -c) : byNumber;
        }
        case 24:
        case 25: {
            const int c = three(a->GetFileSize(), b->GetFileSize());
            return c ? (key == 24 ? c : -c) : byNumber;
        }
        default: return 0;
    }
}

int VideoSortKeyAfterClick(int key, int column) {
    // Each column owns a pair of keys starting at its base. Clicking column 1 from key 20 gives
    // 22, a second click gives 23 and a third returns to 22; a column outside the table leaves the
    // key alone.
    static constexpr int kBase[kVideoColumns] = {20, 22, 24, 18};
    if (column < 0 || size_t(column) >= kVideoColumns) return key;
    const int base = kBase[column];
    return key == base ? base + 1 : base;
}

// --- The list ----------------------------------------------------------------------------------

CVideoItemView::CVideoItemView(CBrislexDoc& doc, VideoListPort& port)
    : doc_(doc), port_(port), player_(&PlayMediaFile) {
    // The document keeps this pointer until the destructor takes it back, so the document must
    // outlive the view.
    doc_.AddView(ViewClass::VideoItemView, this);
}

CVideoItemView::~CVideoItemView() {
    doc_.RemoveView(this);
}

int CVideoItemView::AddVideoFile(const std::string& path) {
    LayoutChainState& chain = doc_.Chain();
    // The chain state is shared through the document. It is reset here so that an answer left by
    // an earlier file cannot be taken for this one's when it is tested below.
    chain.LastAnswer = kAnswerContinue;
    chain.LastAddResult = 0;
    uint32_t code = 0;
    WIN32_FIND_DATAA data{};
    std::error_code ec;
    // The error_code overloads keep a file system failure from throwing; a path that cannot be
    // examined is reported as not found.
    if (!std::filesystem::exists(path, ec)) {
        ShowMessage(FormatString(IDS_FILE_NOT_FOUND, {path}));
    } else if (std::filesystem::is_directory(path, ec)) {
        ShowMessage(FormatString(IDS_IS_A_FOLDER, {path}));
    } else {
        tagVIDEO_FILE_INFO info;
        {
            // The inner block ends the wait cursor before any message or question comes up.
            WaitCursor wait(CurrentPorts().ui);
            code = Validate_MpegFileFormat(path.c_str(), &info);
        }
        bool add = false;
        // A nonzero code means that the parsed facts are not used at all: the file gets a warning
        // and skips the kind check. Only checkKind can set `add`.
        if (code != 0)
            ShowMessage(MpegCheckWarning(code, path), MsgButtons::Ok, MsgIcon::Warning);
        else if (!checkKind(itemFileName(path), info, add))
            add = false;
        if (add) {
            if (!platform::findfile::FillFindData(path.c_str(), &data)) {
                LogLine("video: no directory entry for " + path);
                ShowMessageId(IDS_NO_NODE);
            } else {
                CVideoNode* node = doc_.AddVideoItem(&data, path.c_str(), &info);
                // The play time comes from the parsed facts and must be set before Refresh, since
                // both the row text and the summary total read it from the node.
                if (node) node->SetTimeLength(info.PlayTime());
                // A Cancel recorded during the add returns at once, without the refresh below.
                // OnAddItems reads the same answer to stop its loop.
                if (chain.LastAnswer == kAnswerCancel) return int(code);
                if (!node) ShowMessageId(IDS_NO_NODE);
            }
        }
    }
    doc_.SetModifiedFlag(true);
    Refresh(true);
    // This is the validation code alone. A missing path, a folder or a file refused by checkKind
    // also returns 0, so 0 does not prove that an item was added.
    return int(code);
}

// The still-picture, kind and standard checks of a parsed file: false when
// it is refused (after its message); `add` true when it goes in.
bool CVideoItemView::checkKind(const std::string& name, const tagVIDEO_FILE_INFO& info, bool& add) {
    add = false;
    const uint8_t type = info.MpegType();
    // Stills are turned away before the standard is looked at, so they are refused for both disc
    // types.
    if (type == vantry::kMpegStill) {
        ShowMessage(FormatString(IDS_MPEG_STILL, {name}), MsgButtons::Ok, MsgIcon::Information);
        return false;
    }
    const int standard = VideoCdType();
    bool passes = true;
    if (standard == vantry::kVideoCD) {
        // A wrong MPEG version is final, with no question asked. Only a file of the right version
        // that misses the limits can still be let in by the user.
        if (type != vantry::kMpeg1) {
            ShowMessage(FormatPrintf(LoadString(IDS_NOT_MPEG1), name), MsgButtons::Ok, MsgIcon::Information);
            return false;
        }
        passes = PassesVideoCdCheck(info);
    } else if (standard == vantry::kSuperVideoCD) {
        if (type != vantry::kMpeg2) {
            ShowMessage(FormatPrintf(LoadString(IDS_NOT_MPEG2), name), MsgButtons::Ok, MsgIcon::Information);
            return false;
        }
        passes = PassesSuperVideoCdCheck(info);
    }
    if (!passes) {
        InvalidSourceTexts texts = InvalidSourceTextsFor(info, standard);
        texts.file = name;
        // With no port to ask through, the answer is No and the file name goes to the log, so a
        // file that misses the limits is never added silently.
        const uint32_t answer = invalidSource_ ? invalidSource_->AskInvalidSource(texts) : kAnswerNo;
        if (!invalidSource_) LogLine("video: no Invalid Source question; " + name + " is left out");
        if (answer != kAnswerYes) return false;
    }
    add = true;
    return true;
}

int CVideoItemView::FillList() {
    WaitCursor wait(CurrentPorts().ui);
    // Numbers must be current before the rows are built, because they appear in the first column
    // and also decide the order under keys 20 and 21.
    doc_.m_videoList.RenumberNodeNum();
    rows_.clear();
    for (CVideoNode* node : itemsOf(doc_))
        if (node) rows_.push_back(VideoRowOf(*node));
    sortRows();
    // Selection and focus are row indexes, which mean nothing once the rows are rebuilt, so both
    // start afresh.
    selected_.assign(rows_.size(), false);
    focused_ = -1;
    port_.SetRows(rows_);
    return 0;
}

void CVideoItemView::sortRows() {
    const int key = sortKey_;
    // The sort is stable, so rows that compare equal, such as two items from the same source path,
    // keep their earlier relative order. Only the rows move; the document's list is untouched.
    std::stable_sort(rows_.begin(), rows_.end(), [key](const VideoRow& a, const VideoRow& b) {
        return CompareVideoItems(a.node, b.node, key) < 0;
    });
}

void CVideoItemView::Refresh(bool updateBar) {
    (void)FillList();
    // The pane reads its count and total from the rows, so it is updated after FillList. There is
    // no pane until CVideoTrackView's constructor has set it.
    if (pane_) pane_->UpdateItemSummary();
    if (updateBar) refreshInfoBar();
}

uint32_t CVideoItemView::GetTotalSeconds() const {
    uint32_t total = 0;
    for (const VideoRow& row : rows_) total += row.node->GetTimeLength();
    return total;
}

int CVideoItemView::MoveItemTo(CVideoNode* node, int position) {
    std::vector<CVideoNode*> order = itemsOf(doc_);
    auto at = std::find(order.begin(), order.end(), node);
    // The position is checked against the full list, before the node is taken out, so with four
    // items 1 to 4 are valid.
    if (position < 1 || size_t(position) > order.size() || at == order.end()) return -1;
    order.erase(at);
    // Moving A to position 3 in A B C D first leaves B C D, then inserts at index 2 for B C A D.
    // The caller refreshes the rows and sets the modified flag.
    order.insert(order.begin() + std::min<ptrdiff_t>(position - 1, ptrdiff_t(order.size())), node);
    setOrder(doc_, order);
    return 0;
}

std::vector<CVideoNode*> CVideoItemView::SelectedItems() const {
    std::vector<CVideoNode*> out;
    for (size_t r = 0; r < rows_.size() && r < selected_.size(); ++r)
        if (selected_[r]) out.push_back(rows_[r].node);
    return out;
}

bool CVideoItemView::anySelected() const {
    return std::find(selected_.begin(), selected_.end(), true) != selected_.end();
}

void CVideoItemView::OnSelectionChanged(const std::vector<bool>& selected) {
    selected_ = selected;
    // Forces one flag for each row: a short report is padded with false and extra flags are
    // dropped.
    selected_.resize(rows_.size(), false);
}

void CVideoItemView::OnColumnClick(int column) {
    sortKey_ = VideoSortKeyAfterClick(sortKey_, column);
    sortRows();
    selected_.assign(rows_.size(), false);
    port_.SetRows(rows_);
}

void CVideoItemView::OnContextMenu() {
    port_.ShowContextMenu(IDR_TRACK_POPUP);
}

void CVideoItemView::AddDroppedFiles(const std::vector<std::filesystem::path>& paths) {
    doc_.Chain().LastAnswer = kAnswerContinue;
    const std::string layoutFile = doc_.GetPathName().string();
    for (const std::filesystem::path& path : paths) {
        // A layout without a path cannot match a dropped file, so the comparison is skipped for
        // it.
        if (!layoutFile.empty() && StringUpperCmp(layoutFile.c_str(), path.c_str()) == 0)
            ShowMessage(FormatString(IDS_LAYOUT_FILE_ITSELF, {layoutFile}));
        else
            (void)AddVideoFile(path.string());
    }
    doc_.SetModifiedFlag(true);
    Refresh(true);
}

void CVideoItemView::OnAddItems() {
    if (!openFiles_) return;
    for (const std::filesystem::path& path : openFiles_->ChooseFiles(IDS_VIDEO_FILTER)) {
        // A file with a broken MPEG structure ends the run, and so does a Cancel. One refused for
        // its kind or limits returns 0, and the next file is still tried.
        if (AddVideoFile(path.string()) != 0) break;
        if (doc_.Chain().LastAnswer == kAnswerCancel) break;
    }
}

DragFeedback CVideoItemView::OnDragMove(const std::optional<RowUnderPointer>& over) {
    return drag_.Move(over, int(std::count(selected_.begin(), selected_.end(), true)));
}

bool CVideoItemView::OnDragDrop(std::optional<InsertionMark>* erase) {
    const std::optional<ReorderDrag::Target> target = drag_.Drop(erase);
    if (!target || target->dropRow < 0 || size_t(target->dropRow) >= rows_.size()) return false;
    // A drop onto one of the selected rows changes nothing, since the target row would itself be
    // among the items being moved.
    if (size_t(target->dropRow) < selected_.size() && selected_[size_t(target->dropRow)]) return false;
    // The move is made in the document's order, not in the order of the rows. With the rows sorted
    // by another key, the dropped items land next to the target's node in the layout and may
    // appear elsewhere on screen.
    std::vector<CVideoNode*> order = itemsOf(doc_);
    if (!MoveSelectionTo(order, SelectedItems(), rows_[size_t(target->dropRow)].node, target->insertBefore))
        return false;
    setOrder(doc_, order);
    doc_.SetModifiedFlag(true);
    Refresh(true);
    return true;
}

bool CVideoItemView::IsCommandEnabled(uint32_t command) const {
    switch (command) {
        case ID_DELETE:
        case ID_PLAY: return anySelected();
        case ID_PROPERTIES: return anySelected() && sheet_ && sheet_->Available();
        default: return false;
    }
}

bool CVideoItemView::OnCommand(uint32_t command) {
    switch (command) {
        case ID_DELETE: OnDelete(); return true;
        case ID_PLAY: OnPlay(); return true;
        case ID_PROPERTIES: OnProperties(); return true;
        default: return false;
    }
}

void CVideoItemView::OnDelete() {
    bool yesToAll = false;
    bool deleted = false;
    const std::string caption = LoadString(IDS_CONFIRM_TRACK_DELETE);
    // The loop walks a copy of the selection, so removals do not disturb it. Cancel stops here but
    // keeps the deletions already made, No skips one item, and Yes to All drops the question for
    // the rest.
    for (CVideoNode* node : SelectedItems()) {
        if (!yesToAll) {
            const int answer = ConfirmDelete(false, node->GetFileName(), caption);
            if (answer == IDCANCEL) break;
            if (answer == int(kAnswerNo)) continue;
            if (answer == int(kAnswerYesToAll)) yesToAll = true;
        }
        doc_.RemoveVideoItem(node);
        deleted = true;
    }
    if (!deleted) return;
    // The rows still point at the removed nodes until this rebuilds them.
    Refresh(true);
    doc_.SetModifiedFlag(true);
}

void CVideoItemView::OnPlay() {
    const std::vector<CVideoNode*> chosen = SelectedItems();
    // With several rows selected, only the topmost one is played.
    if (chosen.empty() || !player_) return;
    (void)player_(chosen.front()->GetSourceFileName(), kMediaTypeVideo, 0);
}

void CVideoItemView::OnProperties() {
    if (focused_ < 0 || size_t(focused_) >= rows_.size() || !sheet_) return;
    // The sheet works on the focused row. The node pointer is taken out of the row because it
    // stays usable through the rename and the move.
    CVideoNode* node = rows_[size_t(focused_)].node;
    const std::optional<ItemSheetValues> choice = sheet_->ShowVideoItemSheet(*node);
    if (!choice) return;
    if (choice->name != node->GetFileName()) {
        node->SetFileName(choice->name);
        doc_.SetModifiedFlag(true);
    }
    // A number beyond the end of the list, such as 7 with three items, is refused by MoveItemTo
    // and leaves the order as it was, while a new name is still kept.
    if (choice->number != node->GetNodeNum() && MoveItemTo(node, int(choice->number)) == 0)
        doc_.SetModifiedFlag(true);
    Refresh(true);
}

void CVideoItemView::OnUpdate(int hint, CFileNode*) {
    // Rebuilds the rows only; the summary and the information bar are left to Refresh.
    if (hint == kHintLayoutChanged) (void)FillList();
}

// --- The pane ---------------------------------------------------------------------------------

int VideoCdType() {
    return IsSuperVideo() ? vantry::kSuperVideoCD : vantry::kVideoCD;
}

void SetVideoCdType(int type) {
    // Any value other than the Super Video CD one selects plain Video CD.
    SetSuperVideo(type == vantry::kSuperVideoCD);
}

std::string VideoSummaryText(size_t items, uint32_t seconds) {
    return LoadString(IDS_ITEM) + ": " + std::to_string(items) + "   " + LoadString(IDS_PLAY_TIME) + ": " +
           PlayTimeText(seconds);
}

CVideoTrackView::CVideoTrackView(CBrislexDoc& doc, CVideoItemView& list, VideoPanePort& port)
    : doc_(doc), list_(list), port_(port) {
    // The list needs this pointer to get its summary updated, so it is linked before the first
    // fill.
    list_.SetPane(this);
}

void CVideoTrackView::OnInitialUpdate() {
    const int type = VideoCdType();
    port_.SelectType(type);
    // A refusal is only logged, and the list is filled all the same.
    if (const uint32_t status = CreateVideoObject(type); status != 0)
        LogLine("video: the video library refused standard " + std::to_string(type));
    list_.OnInitialUpdate();
}

bool CVideoTrackView::layoutHas(uint8_t mpegType) const {
    for (CVideoNode* node : itemsOf(doc_))
        if (node && node->GetMpegVersion() == mpegType) return true;
    return false;
}

void CVideoTrackView::OnTypeChanged(int index) {
    // A layout may not switch to a standard that its items contradict. The box already shows the
    // user's choice at this point, so it is set back by hand, and the stored type stays unchanged.
    if (index == vantry::kVideoCD && layoutHas(vantry::kMpeg2)) {
        ShowMessageId(IDS_LAYOUT_HAS_MPEG2);
        port_.SelectType(vantry::kSuperVideoCD);
        return;
    }
    if (index == vantry::kSuperVideoCD && layoutHas(vantry::kMpeg1)) {
        ShowMessageId(IDS_LAYOUT_HAS_MPEG1);
        port_.SelectType(vantry::kVideoCD);
        return;
    }
    // From here on, checkKind holds new files against the newly chosen standard.
    SetVideoCdType(index);
    if (const uint32_t status = CreateVideoObject(index); status != 0)
        LogLine("video: the video library refused standard " + std::to_string(index));
}

void CVideoTrackView::UpdateItemSummary() {
    port_.SetSummary(VideoSummaryText(list_.Rows().size(), list_.GetTotalSeconds()));
}

}  // namespace brislex
