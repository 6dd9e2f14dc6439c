/*
 * Keeps an audio layout's track list and the rows that show it. Paths from the command line,
 * dialogs, drops and play lists meet in addChecked, which looks the source up, settles its type
 * and has the document make the node. The document's list holds the track order; rows_ is a sorted
 * copy pointing at the same nodes, so FillList or Refresh must follow a change to the list before
 * the rows are used again. Commands work on the selected or focused rows and reach dialogs, player
 * and converter through the services.
 */
#include "brislex/views/audio_tracks.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <system_error>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/convert_audio.h"
#include "brislex/views/adding.h"
#include "brislex/views/data_panes.h"
#include "brislex/views/explorer.h"
#include "disclibs/corvel/mp3_decoder.h"
#include "disclibs/corvel/mpeg_source.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/audio/riff.h"
#include "platform/findfile/findfile.h"
#include "platform/shell/shell.h"

namespace brislex {

namespace fs = std::filesystem;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

namespace {

// CD audio plays 75 sectors a second, so 4500 sectors are one minute.
constexpr uint32_t kAudioSectorsPerSecond = 75;
// Play lists within play lists are followed this deep.
constexpr int kMostPlaylistDepth = 16;

bool audioPathHasExtension(const std::string& path, std::string_view extension) {
    // Without this test the unsigned subtraction below would wrap for a path shorter than the
    // extension.
    if (path.size() < extension.size()) return false;
    const std::string tail = path.substr(path.size() - extension.size());
    return StringUpperCmp(tail.c_str(), std::string(extension).c_str()) == 0;
}

// "X:\TrackNN.cda" (either separator): a track of the disc in drive X.
bool isCdaTrackPath(const std::string& path) {
    // More than three characters keep path[2] in range and leave a name for the substr(3) in
    // lookUpAudioSource.
    return path.size() > 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/') &&
           audioPathHasExtension(path, ".cda");
}

// The find data of a path: the file system's, or for a ".cda" track of a
// disc its record's.
bool lookUpAudioSource(const std::string& path, WIN32_FIND_DATAA& data) {
    // Cleared first, so that the fields a disc track does not fill, such as the times, read as
    // zero.
    data = WIN32_FIND_DATAA{};
    if (isCdaTrackPath(path)) {
        const std::optional<std::vector<uint8_t>> record = Sonwick_ReadCdaRecord(path.c_str());
        if (!record) return false;
        // No directory bit is set, so a disc track passes addChecked's folder test. The size below
        // is that of the record, not of the audio.
        data.dwFileAttributes = FILE_ATTRIBUTE_READONLY;
        data.nFileSizeLow = uint32_t(record->size());
        const std::string name = path.substr(3);
        (void)CopyToBuffer(data.cFileName, sizeof data.cFileName, name);
        return true;
    }
    return platform::findfile::FillFindData(path.c_str(), &data);
}

std::string audioFileNameOf(const std::string& path) {
    std::string folder, name;
    if (isCdaTrackPath(path))
        SplitPathName(path, folder, name);
    else
        SplitNativePathName(path, folder, name);
    return name;
}

// An answer other than Yes counts as a refusal.
bool askYesNoForTrack(const std::string& text) {
    return ShowMessage(text, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes;
}

// The MP3 check: the first frame header must be readable, and the audio
// the decoder gives must be CD audio. False after the message.
bool mp3GivesCdAudio(const std::string& path) {
    corvel::CMpegSource source(path, [](const std::string& text) { ShowMessage(text); });
    if (!source.HeaderValid()) return false;
    corvel::Mp3Handle decoder = corvel::Mp3Open(path.c_str());
    // The zeros stay when the decoder does not open; format tag 0 then fails the test below, and
    // the user gets the same message as for audio of the wrong format.
    uint8_t format[16] = {};
    if (decoder) corvel::MPEG_Args::GetHeaderInfo(decoder, format);
    corvel::Mp3Close(decoder);
    const auto f = platform::audio::PcmWaveFormat::fromBytes(format);
    // Uncompressed PCM (tag 1), stereo, 44100 Hz, 16 bits. A mono file at 44100 Hz is refused,
    // since nothing here resamples or mixes.
    if (f.formatTag == 1 && f.channels == 2 && f.samplesPerSec == 44100 && f.bitsPerSample == 16) return true;
    ShowMessage(FormatString(IDS_AUDIO_INVALID_WAVE, {path}));
    return false;
}

// Source "E:" and track 3 give "E: \(track3\)". OnConvert takes the drive letter from the first
// character of this text, so the source name has to stay in front.
std::string discTrackSourceText(const CAudioNode& node) {
    return FormatPrintf("%s \\(track%d\\)", node.m_sourceFileName, int(node.m_sourceTrack));
}

std::string discTrackTitle(int number) {
    return FormatPrintf("%s %02d", LoadString(IDS_TRACK), number);
}

// The list in `order` (the same nodes), numbered 1..n.
void setAudioTrackOrder(CAudioNodeList& list, const std::vector<CAudioNode*>& order) {
    // The nodes are only unlinked here and linked again below, so `order` must name each node of
    // the list exactly once; one left out would drop out of the layout.
    list.RemoveAll();
    for (CAudioNode* node : order) list.AddTail(node);
    list.RenumberNodeNum();
}

// Brings different spellings of one file to the same path, so that importPlaylist can recognise a
// list it is already reading. If the path cannot be resolved, it is compared as written.
fs::path playlistIdentity(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(p, ec);
    return ec ? p : c;
}

}  // namespace

// --- Rows and sorting --------------------------------------------------------------------

std::string AudioTypeText(uint8_t type) {
    switch (type) {
        case audiotype::CdaTrack:
        case audiotype::DiscTrack: return LoadString(240);
        case audiotype::Wave: return LoadString(241);
        case audiotype::Mp3: return LoadString(242);
        case audiotype::Wma: return LoadString(465);
        default: return LoadString(243);
    }
}

// The texts stand in column order: number and name, type, length, source. AudioSortKeyAfterClick
// counts the columns the same way, so the two must change together. The row points at the node
// without owning it.
AudioRow AudioRowOf(CAudioNode& node) {
    AudioRow row;
    row.node = &node;
    row.texts[0] = FormatPrintf("%02d  %s", int(node.GetNodeNum()), node.GetTrackName());
    row.texts[1] = AudioTypeText(node.GetType());
    row.texts[2] = FormatPrintf("%02lu:%02lu", static_cast<unsigned long>(node.m_lengthMinutes),
                                static_cast<unsigned long>(node.m_lengthSeconds));
    const bool discTrack = node.GetType() == audiotype::DiscTrack;
    row.texts[3] = discTrack ? discTrackSourceText(node) : node.m_sourceFileName;
    // Disc tracks and tracks without a source file have no file name to take an icon from, so they
    // borrow the ".cda" extension.
    row.iconName = discTrack || node.m_sourceFileName.empty() ? ".cda" : node.m_sourceFileName;
    return row;
}

// Even keys sort upwards and the odd key after each sorts downwards. Types and lengths that tie
// fall back to the track number, upwards in both directions: with key 25, tracks 2 and 5 of 180
// seconds each still show 2 first. Sources that tie give 0 and keep the order they had, as does an
// unknown key.
int CompareAudioTracks(const CAudioNode* a, const CAudioNode* b, int key) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    const int byNumber = cmp(a->GetNodeNum(), b->GetNodeNum());
    auto orNumber = [&](int r) { return r ? r : byNumber; };
    switch (key) {
        case 18: return StringUpperCmp(a->m_sourceFileName.c_str(), b->m_sourceFileName.c_str());
        case 19: return -StringUpperCmp(a->m_sourceFileName.c_str(), b->m_sourceFileName.c_str());
        case 20: return byNumber;
        case 21: return -byNumber;
        case 22: return orNumber(cmp(a->GetType(), b->GetType()));
        case 23: return orNumber(-cmp(a->GetType(), b->GetType()));
        case 24: return orNumber(cmp(a->GetLengthInSeconds(), b->GetLengthInSeconds()));
        case 25: return orNumber(-cmp(a->GetLengthInSeconds(), b->GetLengthInSeconds()));
        default: return 0;
    }
}

// The first click on a column sorts upwards, the next one downwards, and so on: from key 20,
// column 0 gives 21, then 20 again, while column 2 gives 24. A column outside 0 to 3 leaves the
// key alone.
int AudioSortKeyAfterClick(int key, int column) {
    static constexpr int kBase[] = {20, 22, 24, 18};
    if (column < 0 || column > 3) return key;
    const int base = kBase[column];
    return key == base ? base + 1 : base;
}

// Minutes do not roll over into hours: 3725 seconds show as 62:05.
std::string TrackSummaryText(size_t tracks, uint32_t seconds) {
    return LoadString(IDS_TRACK) + ": " + std::to_string(tracks) + "   " + LoadString(IDS_PLAY_TIME) +
           FormatPrintf(": %02d:%02d", int(seconds / 60), int(seconds % 60));
}

// False only when the user cancelled, which makes OnConvert drop the jobs still waiting. A
// conversion that ended in another way returns true, and the next job runs.
bool DialogConversionRunner::RunConversion(const ConversionJob& job, CDrive* drive) {
    CDlgConvertAudio dialog(job.source, job.target, job.setting1, job.setting2, job.sourceType,
                            uint8_t(job.format), ApplicationBuffer(app_));
    if (job.sourceType == audiotype::DiscTrack)
        dialog.SetSourceTrack(drive, job.start, job.length, CDlgConvertAudio::kCdBlock, 0);
    (void)RunModal(dialog);
    return dialog.Status() != ConvertStatus::Cancelled;
}

// --- The list ----------------------------------------------------------------------------

CAudioTrackListView::CAudioTrackListView(CBrislexApp& app, CBrislexDoc& doc, AudioListPort& port,
                                         const AudioListServices& services)
    : app_(app), doc_(doc), port_(port), services_(services) {
    doc_.AddView(ViewClass::AudioTrackListView, this);
}

// Takes back the registration made in the constructor, so the document keeps no pointer to a view
// that is gone.
CAudioTrackListView::~CAudioTrackListView() {
    doc_.RemoveView(this);
}

bool CAudioTrackListView::liveAudio() const {
    return doc_.m_layoutType == kLayoutLiveAudio;
}

bool CAudioTrackListView::wmaSupported() const {
    return app_.m_wmaSupported != 0;
}

bool CAudioTrackListView::AcceptsShellDrops() const {
    return !liveAudio();
}

// Sorts the rows alone; the document's track order does not change. The sort is stable, so rows
// that compare equal keep their previous order.
void CAudioTrackListView::sortRows() {
    const int key = sortKey_;
    std::stable_sort(rows_.begin(), rows_.end(), [key](const AudioRow& a, const AudioRow& b) {
        return CompareAudioTracks(a.node, b.node, key) < 0;
    });
}

// Rebuilds the rows from the document's list. Renumbering comes first because the number is part
// of the row text. Selection and focus are cleared, as the old row indexes may now mean other
// tracks; selected_ is left with one flag per row.
void CAudioTrackListView::FillList() {
    WaitCursor wait(CurrentPorts().ui);
    doc_.m_audioList.RenumberNodeNum();
    rows_.clear();
    for (CAudioNode* node : doc_.m_audioList.Nodes()) rows_.push_back(AudioRowOf(*node));
    sortRows();
    selected_.assign(rows_.size(), false);
    focused_ = -1;
    port_.SetRows(rows_);
}

void CAudioTrackListView::updateInfoBar() {
    if (MainFramePort* frame = CurrentPorts().frame) frame->updateCDInfoBar();
}

void CAudioTrackListView::Refresh(bool updateInfoBar) {
    FillList();
    // Must come after FillList, since the summary counts and adds up the rows.
    if (pane_) pane_->UpdateTrackSummary();
    // The parameter hides the method of the same name, hence the explicit this.
    if (updateInfoBar) this->updateInfoBar();
}

// Adds up sectors and divides once, so that fractions of a second are not lost per track: two
// tracks of 40 sectors give 80 / 75 = 1 second, where rounding each would give 0. The 64-bit sum
// cannot overflow in the addition.
uint32_t CAudioTrackListView::GetTotalSeconds() const {
    uint64_t sectors = 0;
    for (const AudioRow& row : rows_) sectors += row.node->GetSectors();
    return uint32_t(sectors / kAudioSectorsPerSecond);
}

// Moves a track to a position counted from 1 and returns 0, or returns -1 and changes nothing for
// a null or foreign node or a position outside the list. The rows are not rebuilt; that is left to
// the caller.
int CAudioTrackListView::MoveTrackTo(CAudioNode* node, int position) {
    CAudioNodeList& list = doc_.m_audioList;
    if (!node || position < 1 || position > int(list.GetCount()) || list.Find(node) == list.end()) return -1;
    std::vector<CAudioNode*> order = list.Nodes();
    order.erase(std::find(order.begin(), order.end(), node));
    // The node is already out, so the index counts the others: moving A to 3 in A B C D inserts at
    // index 2 of B C D and gives B C A D.
    order.insert(order.begin() + std::min<long>(position - 1, long(order.size())), node);
    setAudioTrackOrder(list, order);
    return 0;
}

// Replaces the layout's tracks by the audio tracks of a disc; null or an empty track list leaves
// the layout empty.
void CAudioTrackListView::AddTracksFromDisc(const DISC_SESSION_TRACK_INFO* info) {
    doc_.m_layoutSize = 0;
    doc_.m_dataSize = 0;
    // The nodes are freed here while rows_ still points at them, so the rows must not be read
    // before FillList below.
    doc_.m_audioList.RemoveFreeAll();
    if (info && info->TrackCount() > 0) {
        for (size_t e = 0; e < DISC_SESSION_TRACK_INFO::kMaxEntries; ++e) {
            const uint8_t number = info->TrackNumber(e);
            // Entries without a number are unused, and 0xAA is the lead-out in a CD's table of
            // contents, not a track.
            if (number == 0 || number == 0xAA) continue;
            if (info->TrackFlags(e) & 0x04) continue;  // a data track
            (void)doc_.AddAudioTrack(discTrackTitle(number).c_str(), nullptr, info->DiscId(), number,
                                     info->TrackStart(e), uint8_t(info->TrackFlags(e) & 0x0F),
                                     info->TrackLength(e), 0, audiotype::CdaTrack);
        }
    }
    FillList();
    // Read after the tracks are in, so that what is already on the disc counts as earlier
    // sessions.
    doc_.m_previousSessionsSize = doc_.m_layoutSize;
    updateInfoBar();
}

// --- Adding ------------------------------------------------------------------------------

CAudioNode* CAudioTrackListView::AddAudioFile(const std::string& path) {
    return addChecked(path, 0);
}

// Returns the new node, or null when nothing was found, the user refused or the document made no
// node. A play list also returns null, even when its entries were added. `depth` is 0 for a path
// given directly and otherwise the depth of the play list that named it.
CAudioNode* CAudioTrackListView::addChecked(const std::string& path, int depth) {
    WaitCursor wait(CurrentPorts().ui);
    LayoutChainState& chain = doc_.Chain();
    // Callers look at LastAnswer after each path, so an answer left by an earlier one must not
    // remain.
    chain.LastAnswer = kAnswerContinue;
    chain.LastAddResult = 0;

    WIN32_FIND_DATAA data;
    if (!lookUpAudioSource(path, data)) {
        ShowMessage(FormatPrintf("Failed to find file: %s", path));
        return nullptr;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ShowMessage(FormatString(IDS_IS_A_FOLDER, {path}));
        return nullptr;
    }
    if (audioPathHasExtension(path, ".m3u")) {
        importPlaylist(path, depth + 1);
        Refresh(true);
        return nullptr;
    }
    uint8_t type = audiotype::Raw;
    // A file that fails validation can still go in as raw data if the user agrees; the question's
    // wording depends on WMA support.
    if (Sonwick_ValidateAudioFile(path.c_str(), &type) != 0) {
        const uint32_t question = wmaSupported() ? IDS_AUDIO_UNSUPPORTED_WMA : IDS_AUDIO_UNSUPPORTED;
        if (!askYesNoForTrack(FormatString(question, {audioFileNameOf(path)}))) return nullptr;
        type = audiotype::Raw;
    }
    // An MP3 file that does not decode to CD audio is refused outright, with no offer to add it as
    // raw data.
    if (type == audiotype::Mp3 && !mp3GivesCdAudio(path)) return nullptr;
    // The file is recognised as WMA but cannot be decoded here, so it too becomes raw data or is
    // left out.
    if (type == audiotype::Wma && !wmaSupported()) {
        if (!askYesNoForTrack(FormatString(IDS_AUDIO_UNSUPPORTED, {audioFileNameOf(path)}))) return nullptr;
        type = audiotype::Raw;
    }
    CAudioNode* node = doc_.AddAudioFile(&data, path.c_str(), type);
    if (!node) {
        ShowMessageId(IDS_NO_NODE);
        return nullptr;
    }
    doc_.SetModifiedFlag(true);
    Refresh(true);
    return node;
}

void CAudioTrackListView::ImportPlaylist(const std::string& path) {
    importPlaylist(path, 1);
}

// Adds the entries of a play list through addChecked, which comes back here for a list named
// inside it.
void CAudioTrackListView::importPlaylist(const std::string& path, int depth) {
    // A list that includes itself, directly or through others, is read
    // once; nesting stops at a fixed depth.
    const fs::path self = playlistIdentity(path);
    // importing_ holds the lists open at this moment. If A names B and B names A, the second A is
    // skipped; but if A names B twice, B is read twice, as it was closed in between. The outermost
    // list has depth 1, so depth 16 is read and 17 is not.
    if (depth > kMostPlaylistDepth ||
        std::find(importing_.begin(), importing_.end(), self) != importing_.end()) {
        LogLine("play list " + path + " is already being read; skipped");
        return;
    }
    std::ifstream in(path);
    // Leaves before the push, so that each push is matched by the pop at the end.
    if (!in) return;
    importing_.push_back(self);
    const fs::path listFolder = fs::path(path).parent_path();
    bool extended = false;
    std::string line;
    // On hosts that do not translate line ends, a CRLF file leaves a carriage return on each line;
    // stripping white space from the end keeps it out of the file name.
    while (std::getline(in, line)) {
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        // Either tag marks an extended list from this line on. Only then are entries that were not
        // added searched for in the folders below.
        if (line.find("#EXTM3U") != std::string::npos || line.find("#EXTINF") != std::string::npos) {
            extended = true;
            continue;
        }
        // Blank lines and comments name no file.
        if (line.empty() || line[0] == '#') continue;
        if (addChecked(line, depth) || !extended) continue;
        if (fs::path(line).is_absolute()) continue;
        // Relative to the list's folder, then each folder above it.
        for (fs::path folder = listFolder;; folder = folder.parent_path()) {
            // For a list in /music/rock, the entry a.mp3 is tried as /music/rock/a.mp3,
            // /music/a.mp3 and /a.mp3, stopping at the first that gives a node.
            const fs::path candidate = folder / line;
            WIN32_FIND_DATAA data;
            // addChecked returns null for a play list, so its being found has to be established
            // separately; otherwise the search would go on upwards after reading it.
            const bool playList = audioPathHasExtension(line, ".m3u") && lookUpAudioSource(candidate.string(), data);
            if (addChecked(candidate.string(), depth) || playList) break;
            // A root folder is its own parent, and a relative folder ends up empty; without this
            // test the loop would not end.
            if (folder.empty() || folder == folder.parent_path()) break;
        }
    }
    importing_.pop_back();
}

void CAudioTrackListView::AddDroppedFiles(const std::vector<std::string>& paths) {
    doc_.Chain().LastAnswer = kAnswerContinue;
    const std::string layout = doc_.GetPathName().string();
    for (const std::string& path : paths) {
        // The layout cannot contain its own file. A layout without a path yet has nothing to
        // compare with.
        if (!layout.empty() && StringUpperCmp(path.c_str(), layout.c_str()) == 0)
            ShowMessage(FormatString(IDS_LAYOUT_FILE_ITSELF, {layout}));
        else
            (void)AddAudioFile(path);
    }
    doc_.SetModifiedFlag(true);
    Refresh(true);
}

// Adds rows dragged from the Explorer. Disc tracks are first handed to the cdTracks service as a
// group, which may give other paths for them; without that service they are added by their ".cda"
// paths.
void CAudioTrackListView::DropExplorerRows(const std::vector<std::string>& paths) {
    LayoutChainState& chain = doc_.Chain();
    chain.LastAddResult = 0;
    chain.LastAnswer = kAnswerContinue;
    std::vector<std::string> toAdd = paths;
    std::vector<std::string> tracks;
    for (const std::string& p : paths)
        if (isCdaTrackPath(p)) tracks.push_back(p);
    if (!tracks.empty() && services_.cdTracks) {
        const std::optional<std::vector<std::string>> replaced = services_.cdTracks->TracksToAdd(tracks);
        // No answer gives up the whole drop, ordinary files included.
        if (!replaced) return;
        size_t next = 0;
        // The new paths take the places of the disc tracks in turn, which keeps the drop order:
        // a.wav, D:\Track01.cda, b.wav with the answer x.wav becomes a.wav, x.wav, b.wav. If fewer
        // come back, the remaining tracks keep their own paths.
        for (std::string& p : toAdd)
            if (isCdaTrackPath(p) && next < replaced->size()) p = (*replaced)[next++];
    }
    for (const std::string& p : toAdd) (void)AddAudioFile(p);
}

void CAudioTrackListView::OnAddFiles() {
    if (!services_.addFiles) return;
    const std::string filter = LoadString(wmaSupported() ? IDS_AUDIO_FILTER_WMA : IDS_AUDIO_FILTER);
    for (const std::string& path : services_.addFiles->ChooseAudioFiles(filter)) {
        (void)AddAudioFile(path);
        // addChecked resets the answer for each file, so a Cancel seen here belongs to the file
        // just handled; the files after it are not tried.
        if (doc_.Chain().LastAnswer == kAnswerCancel) break;
    }
}

// --- What the user did -------------------------------------------------------------------

void CAudioTrackListView::OnSelectionChanged(const std::vector<bool>& selected) {
    selected_ = selected;
    // OnDragDrop indexes selected_ by row without testing its size, so it must have a flag for
    // each row.
    selected_.resize(rows_.size(), false);
}

void CAudioTrackListView::OnColumnClick(int column) {
    sortKey_ = AudioSortKeyAfterClick(sortKey_, column);
    // Selection and focus are remembered as nodes because sorting changes the row indexes. They
    // are turned back into indexes below, and the port gets the selection after the new rows.
    std::vector<CAudioNode*> chosen = selectedNodes();
    CAudioNode* focused = focusedNode();
    sortRows();
    port_.SetRows(rows_);
    selected_.assign(rows_.size(), false);
    focused_ = -1;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (std::find(chosen.begin(), chosen.end(), rows_[r].node) != chosen.end()) selected_[r] = true;
        if (rows_[r].node == focused) focused_ = int(r);
    }
    port_.SetSelected(selected_);
}

void CAudioTrackListView::OnDoubleClick() {
    if (!liveAudio()) OnProperties();
}

void CAudioTrackListView::OnContextMenu() {
    port_.ShowContextMenu(IDR_TRACK_POPUP);
}

bool CAudioTrackListView::OnBeginDrag(int row, int grabX, int grabY) {
    if (liveAudio()) return false;
    return drag_.Begin(row, grabX, grabY);
}

DragFeedback CAudioTrackListView::OnDragMove(const std::optional<RowUnderPointer>& over) {
    const int count = int(std::count(selected_.begin(), selected_.end(), true));
    return drag_.Move(over, count);
}

// Moves the selected tracks next to the row they were dropped on. False means the order is
// unchanged: no usable target, a drop on a selected row, or a move that MoveSelectionTo turned
// down.
bool CAudioTrackListView::OnDragDrop(std::optional<InsertionMark>* erase) {
    const std::optional<ReorderDrag::Target> target = drag_.Drop(erase);
    if (!target || target->dropRow < 0 || size_t(target->dropRow) >= rows_.size()) return false;
    if (selected_[size_t(target->dropRow)]) return false;
    // The move is made in the document's order, not in the order shown, so with another sort key
    // the tracks land beside the target track in number order.
    std::vector<CAudioNode*> order = doc_.m_audioList.Nodes();
    if (!MoveSelectionTo(order, selectedNodes(), rows_[size_t(target->dropRow)].node, target->insertBefore))
        return false;
    setAudioTrackOrder(doc_.m_audioList, order);
    doc_.SetModifiedFlag(true);
    Refresh(true);
    return true;
}

// --- Commands ----------------------------------------------------------------------------

CAudioNode* CAudioTrackListView::focusedNode() const {
    // Covers both no focus (-1) and an index beyond the present rows.
    return focused_ >= 0 && size_t(focused_) < rows_.size() ? rows_[size_t(focused_)].node : nullptr;
}

CAudioNode* CAudioTrackListView::firstSelectedNode() const {
    for (size_t r = 0; r < rows_.size() && r < selected_.size(); ++r)
        if (selected_[r]) return rows_[r].node;
    return nullptr;
}

std::vector<CAudioNode*> CAudioTrackListView::selectedNodes() const {
    std::vector<CAudioNode*> out;
    for (size_t r = 0; r < rows_.size() && r < selected_.size(); ++r)
        if (selected_[r]) out.push_back(rows_[r].node);
    return out;
}

namespace {
// Null gives false, so the result of focusedNode or firstSelectedNode can be passed straight in.
bool audioTypePlayable(const CAudioNode* node) {
    if (!node) return false;
    switch (node->GetType()) {
        case audiotype::CdaTrack:
        case audiotype::Wave:
        case audiotype::Mp3:
        case audiotype::DiscTrack:
        case audiotype::Wma: return true;
        default: return false;
    }
}
bool imageRecorderIsCurrent(const CBrislexApp& app) {
    return app.m_currentWriter &&
           app.m_currentWriter->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
}
}  // namespace

bool CAudioTrackListView::IsCommandEnabled(uint32_t command) const {
    const bool anySelected = std::find(selected_.begin(), selected_.end(), true) != selected_.end();
    switch (command) {
        // In a live audio layout, tracks can be deleted only while the current recorder writes to
        // an image file.
        case ID_DELETE: return anySelected && (!liveAudio() || imageRecorderIsCurrent(app_));
        case ID_TRACK_PLAY: return audioTypePlayable(firstSelectedNode());
        case ID_CONVERT_AUDIO: return !liveAudio() && audioTypePlayable(focusedNode());
        case ID_PROPERTIES: return !liveAudio() && anySelected;
        case ID_TRACK_FILTER: {
            const CAudioNode* node = focusedNode();
            return node && node->GetType() == audiotype::Wave;
        }
        default: return false;
    }
}

// True means the command is one of this list's, not that it changed anything. Whether it is
// enabled is not tested here.
bool CAudioTrackListView::OnCommand(uint32_t command) {
    switch (command) {
        case ID_DELETE: OnDelete(); return true;
        case ID_TRACK_PLAY: OnPlay(); return true;
        case ID_CONVERT_AUDIO: OnConvert(); return true;
        case ID_PROPERTIES: OnProperties(); return true;
        case ID_TRACK_FILTER: OnFilter(); return true;
        default: return false;
    }
}

void CAudioTrackListView::OnDelete() {
    bool yesToAll = false;
    bool deleted = false;
    const std::string caption = LoadString(IDS_CONFIRM_TRACK_DELETE);
    // The loop runs over a copy of the node pointers, so removing tracks does not disturb it.
    // rows_ still points at removed nodes until the Refresh at the end.
    for (CAudioNode* node : selectedNodes()) {
        if (!yesToAll) {
            const int answer = ConfirmDelete(false, node->GetTrackName(), caption);
            // No keeps this track and goes on to the next. An answer other than Yes or Yes to All
            // ends the loop, but tracks already removed stay removed and are still refreshed.
            if (answer == int(kAnswerNo)) continue;
            if (answer == int(kAnswerYesToAll))
                yesToAll = true;
            else if (answer != int(kAnswerYes))
                break;
        }
        doc_.RemoveAudioTrack(node);
        deleted = true;
    }
    if (!deleted) return;
    doc_.SetModifiedFlag(true);
    Refresh(true);
}

void CAudioTrackListView::OnProperties() {
    const std::vector<CAudioNode*> chosen = selectedNodes();
    // Several tracks have no common sheet, so only their total is shown: 3725 seconds give 1 hour,
    // 3725 / 60 % 60 = 2 minutes and 5 seconds.
    if (chosen.size() >= 2) {
        uint32_t seconds = 0;
        for (const CAudioNode* node : chosen) seconds += node->GetLengthInSeconds();
        ShowMessage(FormatPrintf(LoadString(IDS_TRACKS_TOTAL), unsigned(chosen.size()), seconds / 3600,
                                 seconds / 60 % 60, seconds % 60),
                    MsgButtons::Ok, MsgIcon::Information);
        return;
    }
    CAudioNode* node = focusedNode();
    if (!node && chosen.size() == 1) node = chosen[0];
    if (!node || !services_.sheet) return;
    AudioTrackSheet sheet;
    sheet.caption = LoadString(IDS_TRACK_PROPERTIES);
    sheet.node = node;
    const AudioTrackSheetValues values = AudioTrackSheetValuesOf(*node);
    sheet.name = values.name;
    sheet.number = int(values.number);
    sheet.cdText = values.cdText;
    sheet.cdTextPage = AudioSheetHasCdText(doc_.m_layoutType);
    sheet.filterPage = openFilterPage_;
    const std::optional<AudioTrackSheet> result = services_.sheet->RunAudioTrackSheet(sheet);
    if (!result) return;
    bool refill = false;
    // An empty name is ignored, so a track cannot lose its name here.
    if (!result->name.empty() && result->name != node->GetTrackName()) {
        node->SetTrackName(result->name);
        doc_.SetModifiedFlag(true);
        // Only the changed text is replaced, which keeps the row order and the selection; a full
        // refill would clear the selection.
        for (AudioRow& row : rows_)
            if (row.node == node) row.texts[0] = FormatPrintf("%02d  %s", int(node->GetNodeNum()), result->name);
        port_.SetRows(rows_);
        port_.SetSelected(selected_);
    }
    // A number outside the list makes MoveTrackTo return -1, and the track stays where it is.
    if (result->number != int(node->GetNodeNum()) && MoveTrackTo(node, result->number) == 0) {
        doc_.SetModifiedFlag(true);
        refill = true;
    }
    if (StoreTrackCdText(*node, result->cdText)) doc_.SetModifiedFlag(true);
    // Refilling waits until the sheet's values are stored, and happens only after a move, which
    // changes the numbers of other rows too.
    if (refill) Refresh(true);
}

void CAudioTrackListView::OnFilter() {
    // OnProperties reads this flag to open the sheet on its filter page; it is reset so that the
    // next plain Properties does not.
    openFilterPage_ = true;
    OnProperties();
    openFilterPage_ = false;
}

void CAudioTrackListView::OnPlay() {
    CAudioNode* node = focusedNode();
    if (!node) node = firstSelectedNode();
    if (!node) return;
    const uint8_t type = node->GetType();
    // A CdaTrack with no source file has no path to put in a play list, so it is played from its
    // sectors, as a DiscTrack is.
    const bool onDisc = (type == audiotype::CdaTrack && node->m_sourceFileName.empty()) ||
                        type == audiotype::DiscTrack;
    if (onDisc) {
        // A track still on a disc plays in the drive itself.
        const char letter = type == audiotype::DiscTrack && !node->m_sourceFileName.empty()
                                ? node->m_sourceFileName[0]
                                : '\0';
        if (services_.player)
            services_.player->PlayDiscTrack(discTrackTitle(node->GetNodeNum()), letter, node->m_startSector,
                                            node->GetSectors());
        return;
    }
    if (!audioTypePlayable(node)) {
        ShowMessageId(IDS_UNKNOWN_PLAY_FORMAT);
        return;
    }
    // The selected tracks go to the player together, in row order. If none is selected, the
    // focused track goes alone.
    std::vector<std::string> entries;
    for (CAudioNode* chosen : selectedNodes()) entries.push_back(chosen->m_sourceFileName);
    if (entries.empty()) entries.push_back(node->m_sourceFileName);
    const fs::path folder = services_.playListFolder.empty() ? platform::shell::runtimeDir() : services_.playListFolder;
    (void)HandPlaylistToPlayer(entries, folder);
}

// Works in two passes: first the user chooses a target for each selected track, then the collected
// jobs run, so the questions are not spread between conversions.
void CAudioTrackListView::OnConvert() {
    const bool wma = wmaSupported();
    const std::string wave = LoadString(IDS_WAVE_FILTER), mp3 = LoadString(IDS_MP3_FILTER),
                      wmaFilter = wma ? LoadString(IDS_WMA_FILTER) : std::string();
    std::vector<ConversionJob> jobs;
    for (CAudioNode* node : selectedNodes()) {
        const uint8_t type = node->GetType();
        ConvertRequest request;
        request.sourceType = type;
        ConversionJob job;
        job.sourceType = type;
        if (type == audiotype::DiscTrack) {
            job.source = discTrackSourceText(*node);
            request.proposedName = node->GetTrackName();
            job.start = node->m_startSector;
            job.length = node->GetSectors();
        } else {
            job.source = node->m_sourceFileName;
            request.proposedName = fs::path(audioFileNameOf(node->m_sourceFileName)).stem().string();
        }
        // The filters leave out the track's own format. The default extension is wav, except for a
        // wave source, which gets wma when supported and mp3 otherwise.
        switch (type) {
            case audiotype::CdaTrack:
            case audiotype::DiscTrack:
                request.defaultExtension = "wav";
                request.filter = wave + mp3 + wmaFilter;
                break;
            case audiotype::Wave:
                request.defaultExtension = wma ? "wma" : "mp3";
                request.filter = mp3 + wmaFilter;
                break;
            case audiotype::Mp3:
                request.defaultExtension = "wav";
                request.filter = wave + wmaFilter;
                break;
            case audiotype::Wma:
                // No WMA decoder without WMA support: nothing is converted.
                if (!wma) return;
                request.defaultExtension = "wav";
                request.filter = wave + mp3;
                break;
            default: continue;  // raw tracks have no format to convert from
        }
        request.filter += "|";
        if (!services_.convert) return;
        const std::optional<ConvertChoice> choice = services_.convert->ChooseConversion(request);
        // Declining the choice skips this track only; the remaining ones are still asked about.
        if (!choice || choice->format < 0) continue;
        job.target = choice->path;
        job.format = choice->format;
        job.setting1 = choice->setting1;
        // The second setting is passed on for MP3 and WMA targets only; other formats get 0.
        job.setting2 = job.format == audiotype::Mp3 || job.format == audiotype::Wma ? choice->setting2 : 0;
        jobs.push_back(job);
    }
    DialogConversionRunner dialogs(app_);
    // The conversion service replaces the dialogs when one is given. `dialogs` is declared outside
    // the expression so that the reference stays valid through the loop.
    ConversionRunnerPort& runner = services_.conversions ? *services_.conversions : dialogs;
    for (const ConversionJob& job : jobs) {
        // A disc track is read from its drive, found by the letter that starts its source text;
        // the other types pass null.
        CDrive* drive = job.sourceType == audiotype::DiscTrack && !job.source.empty()
                            ? CDReader_GetDriveFromDriveLetter(job.source[0])
                            : nullptr;
        if (!runner.RunConversion(job, drive)) break;
    }
}

void CAudioTrackListView::OnUpdate(int hint, CFileNode*) {
    // Other hints leave rows and selection untouched.
    if (hint == kHintLayoutChanged) FillList();
}

// --- The pane ----------------------------------------------------------------------------

void CAudioTrackView::OnCreate(CAudioTrackListView* list) {
    list_ = list;
    // The list gets a pointer back to the pane, through which Refresh updates the summary.
    if (list_) list_->SetPane(this);
    if (MainFramePort* frame = CurrentPorts().frame) (void)frame->replaceMenuPopup(LoadString(198), IDR_TRACK_MENU);
}

void CAudioTrackView::OnDestroy() {
    // Cuts the link from the list's side too, or a later Refresh would call a destroyed pane.
    if (list_) list_->SetPane(nullptr);
    list_ = nullptr;
}

void CAudioTrackView::UpdateTrackSummary() {
    if (!list_) return;
    // Both figures come from the rows, so they are as current as the last FillList.
    port_.SetSummary(TrackSummaryText(list_->Rows().size(), list_->GetTotalSeconds()));
}

CAudioNode* CAudioTrackView::AddAudioFile(const std::string& path) {
    return list_ ? list_->AddAudioFile(path) : nullptr;
}

}  // namespace brislex
