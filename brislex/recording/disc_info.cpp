/*
 * Turns the session and track table of a compact disc into display texts and runs the dialogs that
 * act on it. CDlgDiscInfo reads the table from the selected recorder into m_info, DescribeDisc
 * makes the strings and rows from it, and a selected row leads back to the table through its entry
 * index. The track and close-session commands work from that stored state, so m_info, m_rows and
 * m_selection have to be emptied or replaced together. Commands that change the disc read it again
 * afterwards or blank the display. The smaller dialogs at the end collect a choice or show texts
 * for their callers.
 */
#include "brislex/recording/disc_info.h"

#include <filesystem>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/recording/compare_tools.h"
#include "brislex/recording/convert_audio.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/view_helpers.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {
namespace {

using DiscRecord = DISC_SESSION_TRACK_INFO;

// Blocks are counted at 75 a second, so a minute is 60 * 75 = 4500 blocks.
constexpr uint32_t kInfoBlocksPerMinute = 4500;
constexpr uint32_t kInfoBlocksPerSecond = 75;
constexpr double kBlockBytes = 2048.0;
constexpr double kInfoMegabyte = 1048576.0;
constexpr uint8_t kControlDataBit = 0x04;
constexpr uint8_t kSessionFormatCdi = 0x10;
constexpr uint8_t kInfoSessionFormatXa = 0x20;
constexpr uint16_t kCookedBlockSize = 2048;
constexpr uint16_t kInfoRawBlockSize = 2352;
constexpr uint32_t kImageFilter = 222;
// Two seconds at 75 blocks a second; OnReadTrack cuts this much off a track that runs straight
// into one of another mode.
constexpr uint32_t kPregapBlocks = 150;
constexpr std::chrono::milliseconds kBetweenConversions{500};

// The track-table entries of the disc's tracks (lead-outs left out).
std::vector<size_t> infoTrackEntries(const DiscRecord& info) {
    // The results are table indexes, not track numbers. The loop is bounded by the table's
    // capacity as well as by the count the record reports, so a count that is too large cannot
    // lead past the table.
    std::vector<size_t> entries;
    for (size_t e = 0; e < info.TrackCount() && e < DiscRecord::kMaxEntries; ++e) {
        const uint8_t number = info.TrackNumber(e);
        if (number != 0 && number != DiscRecord::kLeadOut) entries.push_back(e);
    }
    return entries;
}

// The session entry whose track range holds track `number`, or -1.
int sessionOf(const DiscRecord& info, uint8_t number) {
    // Both ends of a session's range belong to it, and the first session that matches wins. The
    // result is a zero-based index; the number shown to the user comes from SessionNumber.
    for (size_t s = 0; s < info.SessionCount() && s < DiscRecord::kMaxSessions; ++s) {
        if (number >= info.SessionFirstTrack(s) && number <= info.SessionLastTrack(s)) return int(s);
    }
    return -1;
}

// True for a single session whose first track is data and whose other tracks are all audio. The
// size test comes before tracks[0] is touched, so an empty list is handled.
bool isMixedMode(const DiscRecord& info, const std::vector<size_t>& tracks) {
    if (info.SessionCount() != 1 || tracks.size() < 2 || !IsDataMode(info.TrackMode(tracks[0]))) return false;
    for (size_t i = 1; i < tracks.size(); ++i)
        if (!IsAudioMode(info.TrackMode(tracks[i]))) return false;
    return true;
}

// True for exactly two sessions, the first holding only audio and the second only data, with at
// least one track in each. A track that belongs to neither session rules the layout out.
bool isCdExtra(const DiscRecord& info, const std::vector<size_t>& tracks) {
    if (info.SessionCount() != 2 || tracks.empty()) return false;
    bool firstSeen = false, secondSeen = false;
    for (size_t e : tracks) {
        const int session = sessionOf(info, info.TrackNumber(e));
        const uint8_t mode = info.TrackMode(e);
        if (session == 0) {
            if (!IsAudioMode(mode)) return false;
            firstSeen = true;
        } else if (session == 1) {
            if (!IsDataMode(mode)) return false;
            secondSeen = true;
        } else {
            return false;
        }
    }
    return firstSeen && secondSeen;
}

std::string yesNo(bool yes) { return LoadString(yes ? 219 : 220); }

}  // namespace

// For types 0 to 2 the track layout is looked at first and may replace the plain type text; higher
// type values go straight to the switch.
std::string DiscTypeText(const DISC_SESSION_TRACK_INFO& info) {
    const uint8_t type = info.DiscType();
    if (type <= 2) {
        const std::vector<size_t> tracks = infoTrackEntries(info);
        if (isMixedMode(info, tracks)) return LoadString(605);
        if (isCdExtra(info, tracks)) return LoadString(606);
    }
    switch (type) {
        case 0: return LoadString(240);
        case 1: return LoadString(350);
        case 2: return LoadString(328);
        case 3: return LoadString(327);
        case 10: return LoadString(464);
        default: return LoadString(341);
    }
}

std::string TrackModeText(uint8_t mode) {
    if (mode == 1) return LoadString(338);
    if (mode == 2) return LoadString(339);
    if (IsAudioMode(mode)) return LoadString(340);
    return LoadString(341);
}

std::string TrackStatusText(uint8_t status) {
    switch (status) {
        case 0: return LoadString(332);
        case 1: return LoadString(333);
        case 2: return LoadString(334);
        case 3: return LoadString(335);
        case 4: return LoadString(336);
        case 8: return LoadString(337);
        default: return LoadString(341);
    }
}

std::string DiscStatusText(uint8_t statusByte) {
    // The same byte also carries the erasable flag and the state of the last session, so the disc
    // state has to be masked out before it is compared.
    switch (statusByte & DiscRecord::kDiscStateMask) {
        case 0: return LoadString(329);
        case 1: return LoadString(330);
        case 2: return LoadString(331);
        default: return LoadString(341);
    }
}

// Shows minutes, seconds and leftover blocks, then the size at 2048 bytes a block. For example,
// 333000 blocks give "74:00:00 (650.39 MB)".
std::string DiscSpaceText(uint32_t blocks) {
    return FormatPrintf("%02u:%02u:%02u (%.2f MB)", blocks / kInfoBlocksPerMinute,
                        (blocks % kInfoBlocksPerMinute) / kInfoBlocksPerSecond, blocks % kInfoBlocksPerSecond,
                        double(blocks) * kBlockBytes / kInfoMegabyte);
}

// Audio is shown as playing time with the leftover blocks dropped, other modes as megabytes; both
// add the block count. So 13575 audio blocks give "03:01 (13575)" and 51200 data blocks give
// "100.00 MB (51200)".
std::string TrackLengthText(uint8_t mode, uint32_t blocks) {
    if (IsAudioMode(mode))
        return FormatPrintf("%02u:%02u (%lu)", blocks / kInfoBlocksPerMinute,
                            (blocks % kInfoBlocksPerMinute) / kInfoBlocksPerSecond, static_cast<unsigned long>(blocks));
    return FormatPrintf("%.2f MB (%lu)", double(blocks) * kBlockBytes / kInfoMegabyte,
                        static_cast<unsigned long>(blocks));
}

DiscInfoDisplay DescribeDisc(const DISC_SESSION_TRACK_INFO& info) {
    DiscInfoDisplay shown;
    const uint8_t status = info.Status();
    shown.type = DiscTypeText(info);
    shown.status = DiscStatusText(status);
    shown.rewritable = yesNo((status & DiscRecord::kErasable) != 0);
    shown.used = DiscSpaceText(info.UsedBlocks());
    shown.free = DiscSpaceText(info.FreeBlocks());
    for (size_t e : infoTrackEntries(info)) {
        DiscInfoRow row;
        // Lead-outs have no row, so a row's position can differ from its table index; the index is
        // kept for later lookups in the table.
        row.entry = e;
        const uint8_t number = info.TrackNumber(e);
        const int session = sessionOf(info, number);
        // Only the first track of a session carries the session number; the other rows leave that
        // column empty. The sign test must come first because sessionOf returns -1 for a track
        // outside the known sessions.
        if (session >= 0 && info.SessionFirstTrack(size_t(session)) == number)
            row.session = std::to_string(info.SessionNumber(size_t(session)));
        row.track = std::to_string(number);
        row.mode = TrackModeText(info.TrackMode(e));
        row.status = TrackStatusText(info.TrackStatus(e));
        row.address = std::to_string(info.TrackStart(e));
        row.length = TrackLengthText(info.TrackMode(e), info.TrackLength(e));
        shown.rows.push_back(std::move(row));
    }
    // Closing is offered for one value of the last-session state only, which is shifted down to be
    // compared with 1.
    shown.closeSession = ((status & DiscRecord::kLastSessionStateMask) >> DiscRecord::kLastSessionStateShift) == 1;
    shown.erase = (status & DiscRecord::kErasable) != 0;
    return shown;
}

// Derives the kind passed to CloseSession from the last session: 3 or 2 by its format byte,
// otherwise 1 or 0 by the data bit of its first track. A record without sessions, or a last
// session without a usable first track, counts as 1.
int LastSessionKind(const DISC_SESSION_TRACK_INFO& info) {
    const size_t count = info.SessionCount();
    if (count == 0) return 1;
    // The count is capped at the table's size before the last index is taken; the zero case has
    // already returned, so the subtraction cannot wrap.
    const size_t last = std::min<size_t>(count, DiscRecord::kMaxSessions) - 1;
    const uint8_t format = info.SessionFormat(last);
    if (format == kSessionFormatCdi) return 3;
    if (format == kInfoSessionFormatXa) return 2;
    const uint8_t first = info.SessionFirstTrack(last);
    // A first track of 0 would make the index below wrap around, and the lead-out marker is not a
    // track number.
    if (first == 0 || first == DiscRecord::kLeadOut) return 1;
    return (info.TrackFlags(size_t(first) - 1) & kControlDataBit) ? 1 : 0;
}

// --- CDlgDiscInfo -------------------------------------------------------------

CDlgDiscInfo::CDlgDiscInfo(std::vector<CDrive*> recorders, CDrive* current, DiscInfoPorts ports)
    : ports_(std::move(ports)) {
    for (CDrive* drive : recorders) {
        if (drive == nullptr || drive->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder) continue;
        // The index is taken before the push, so it points into the filtered list; a position in
        // the caller's list would be off after a skipped drive.
        if (drive == current) m_selected = int(m_recorders.size());
        m_recorders.push_back(drive);
        m_items.push_back(DriveDescription(drive->m_DriveInfo.Name(), drive->m_DriveInfo.Firmware()) + " (" +
                          drive->DriveLetter() + ":)");
    }
    // Falls back to the first recorder when the current drive is not in the list. With an empty
    // list there is no selection and SelectedRecorder returns null.
    if (m_selected < 0 && !m_recorders.empty()) m_selected = 0;
}

CDrive* CDlgDiscInfo::SelectedRecorder() const {
    return m_selected >= 0 && size_t(m_selected) < m_recorders.size() ? m_recorders[size_t(m_selected)] : nullptr;
}

// The first read happens without the user asking for it, so a failure goes to the log and not into
// a message box.
void CDlgDiscInfo::onInitDialog(DialogView& /*view*/) { Refresh(false); }

void CDlgDiscInfo::onCommand(int control, int /*notification*/) {
    switch (control) {
        case kDiscInfoRefresh: Refresh(true); break;
        case kDiscInfoCloseSession: OnCloseSession(); break;
        case kDiscInfoEject: OnEject(); break;
        case kDiscInfoCompareTrack: OnCompareTrack(); break;
        case kDiscInfoErase: OnErase(); break;
        case kDiscInfoReadTrack: (void)OnReadTrack(); break;  // the requests are for tests
        case kDiscInfoCDText: OnCDText(); break;
        default: break;  // Recover (1144) does nothing: it stays disabled
    }
}

void CDlgDiscInfo::SelectRecorder(int index) {
    if (index < 0 || size_t(index) >= m_recorders.size()) return;
    m_selected = index;
    Refresh(true);
}

// Resets the stored disc and, when a window exists, the texts and the buttons that need a disc or
// a selection. The state is reset even without a window.
void CDlgDiscInfo::clear() {
    m_info = DISC_SESSION_TRACK_INFO{};
    m_rows.clear();
    m_selection.clear();
    if (DialogView* v = view()) {
        for (int text : {kDiscInfoType, kDiscInfoStatus, kDiscInfoUsed, kDiscInfoFree, kDiscInfoRewritable})
            v->setText(text, "");
        for (int button : {kDiscInfoRecover, kDiscInfoReadTrack, kDiscInfoCompareTrack, kDiscInfoCloseSession,
                           kDiscInfoErase})
            v->setEnabled(button, false);
    }
}

void CDlgDiscInfo::Refresh(bool report) {
    WaitCursor wait(CurrentPorts().ui);
    // Clearing before the read means that a missing drive or a failed read leaves nothing of the
    // previous disc on display.
    clear();
    CDrive* drive = SelectedRecorder();
    if (drive == nullptr) return;
    int changed = 0;
    const uint32_t status = drive->GetDiscSessionTrackInfo(&m_info, nullptr, nullptr, changed, 1);
    if (status != 0) {
        // Drops whatever the failed read may have put into the record, so that later commands do
        // not work from it.
        m_info = DISC_SESSION_TRACK_INFO{};
        if (report) ShowStatusMessage(status, kContextNone);
        else LogLine("Disc Info: reading the disc information failed with status " + std::to_string(status));
        return;
    }
    ShowDisc(m_info);
}

void CDlgDiscInfo::ShowDisc(const DISC_SESSION_TRACK_INFO& info) {
    // Refresh passes m_info itself, in which case there is nothing to copy.
    if (&info != &m_info) m_info = info;
    DiscInfoDisplay shown = DescribeDisc(m_info);
    m_rows = std::move(shown.rows);
    // Selected row numbers refer to the old rows and would point at other tracks, or past the end,
    // in the new list.
    m_selection.clear();
    if (DialogView* v = view()) {
        v->setText(kDiscInfoType, shown.type);
        v->setText(kDiscInfoStatus, shown.status);
        v->setText(kDiscInfoRewritable, shown.rewritable);
        v->setText(kDiscInfoUsed, shown.used);
        v->setText(kDiscInfoFree, shown.free);
        v->setEnabled(kDiscInfoCloseSession, shown.closeSession);
        v->setEnabled(kDiscInfoErase, shown.erase);
    }
}

void CDlgDiscInfo::OnSelectionChanged(const std::vector<size_t>& rows) {
    m_selection.clear();
    // Row numbers beyond the list are dropped here. The track commands index m_rows without a
    // check and rely on this, and on the selection being emptied wherever m_rows is replaced.
    for (size_t row : rows)
        if (row < m_rows.size()) m_selection.push_back(row);
    DialogView* v = view();
    if (v == nullptr) return;
    if (m_selection.empty()) {
        for (int button : {kDiscInfoRecover, kDiscInfoReadTrack, kDiscInfoCompareTrack}) v->setEnabled(button, false);
        return;
    }
    // The first selected row alone decides which buttons are switched on, whatever else is
    // selected.
    const uint8_t mode = m_info.TrackMode(m_rows[m_selection.front()].entry);
    if (IsDataMode(mode)) {
        v->setEnabled(kDiscInfoReadTrack, true);
        v->setEnabled(kDiscInfoCompareTrack, true);
    } else if (IsAudioMode(mode)) {
        v->setEnabled(kDiscInfoReadTrack, true);
    }
}

void CDlgDiscInfo::OnEject() {
    if (CDrive* drive = SelectedRecorder()) {
        const uint32_t status = drive->OpenTray(1);
        if (status != 0) LogLine("Disc Info: opening the tray failed with status " + std::to_string(status));
    }
    // The display is blanked even when the tray did not open; it stays empty until the next
    // Refresh.
    clear();
}

void CDlgDiscInfo::OnCloseSession() {
    CDrive* drive = SelectedRecorder();
    if (drive == nullptr) return;
    CDlgCloseSession ask;
    if (RunModal(ask) != IDOK) return;
    DialogHost* host = CurrentPorts().dialogs;
    CDlgPleaseWait wait(LoadString(226));
    // The window is modeless so that the call below can run while it is up. It is destroyed only
    // if it was really created, and before the result is shown.
    const bool waitShown = host != nullptr && host->createModeless(wait);
    // The session kind comes from the disc as last read, so this has to run before Refresh
    // replaces m_info.
    const uint32_t status = drive->CloseSession(LastSessionKind(m_info), ask.m_closeDisc ? 1 : 0, nullptr);
    if (waitShown) host->destroy(wait);
    if (status != 0) ShowStatusMessage(status, kContextDiscTools);
    else ShowMessageId(265);
    // The disc is read again after a failure too, since the attempt may have changed its state.
    Refresh(true);
}

platform::ports::Sleeper& CDlgDiscInfo::sleeper() {
    return ports_.sleeper ? *ports_.sleeper : platform::ports::SystemSleeper::instance();
}

void CDlgDiscInfo::OnCompareTrack() {
    CDrive* drive = SelectedRecorder();
    FileChooser* chooser = CurrentPorts().chooser;
    if (drive == nullptr || m_selection.empty() || ports_.app == nullptr || chooser == nullptr) return;
    // Only the first selected track is compared, even when several rows are selected.
    const size_t entry = m_rows[m_selection.front()].entry;
    // Mode 1 tracks are compared by their 2048 bytes of user data, all others as raw blocks of
    // 2352 bytes.
    const uint16_t blockSize = m_info.TrackMode(entry) == 1 ? kCookedBlockSize : kInfoRawBlockSize;
    FileChoice choice;
    choice.defaultExtension = "iso";
    choice.fileName = "*.iso";
    choice.filterString = kImageFilter;
    const std::optional<std::filesystem::path> file = chooser->chooseFile(choice);
    if (!file) return;
    CDlgCompareTrack window(*ports_.app, ports_.sleeper);
    DialogHost* host = CurrentPorts().dialogs;
    const bool shown = host != nullptr && host->createModeless(window);
    const uint32_t status = CompareTrackWithFile(&window, drive, m_info.TrackStart(entry), m_info.TrackLength(entry),
                                                 blockSize, file->string());
    if (shown) host->destroy(window);
    // Statuses other than equal and different bring up no message here.
    if (status == 0) ShowMessageId(266);
    else if (status == kCompareDifferent) ShowMessageId(267);
}

void CDlgDiscInfo::OnErase() {
    if (ports_.app == nullptr) return;
    CBrislexApp& app = *ports_.app;
    // Polling stays off and recording stays marked active for as long as the erase dialog runs;
    // both are undone in reverse order below.
    app.EnableDiscPolling(false);
    (void)SetRecordingActive(true);  // the previous state is not needed
    CDrive* drive = SelectedRecorder();
    if (drive == nullptr) drive = app.m_currentWriter;
    {
        CDlgEraseDisc erase(app, std::vector<CDrive*>(app.m_writers.begin(), app.m_writers.end()), drive,
                            ports_.erase);
        if (RunModal(erase) == IDOK) Refresh(false);
    }
    (void)SetRecordingActive(false);
    app.EnableDiscPolling(true);
}

// Works in two passes: first it asks for a target for each selected track, then it converts them
// one after another, so the questions do not interrupt the conversions. The returned list holds
// all accepted requests, including those not run after a cancel.
std::vector<ReadTrackRequest> CDlgDiscInfo::OnReadTrack() {
    std::vector<ReadTrackRequest> requests;
    CDrive* drive = SelectedRecorder();
    if (drive == nullptr || ports_.saveDialog == nullptr) return requests;
    bool audioSeen = false;
    for (size_t i = 0; i < m_selection.size(); ++i) {
        const size_t row = m_selection[i];
        const size_t entry = m_rows[row].entry;
        ReadTrackRequest request;
        request.start = m_info.TrackStart(entry);
        request.length = m_info.TrackLength(entry);
        request.blockSize = m_info.TrackBlockSize(entry);
        // A table entry without a block size gets one from its mode: 2048 for mode 1, otherwise
        // 2352.
        if (request.blockSize == 0) request.blockSize = m_info.TrackMode(entry) == 1 ? kCookedBlockSize : kInfoRawBlockSize;
        request.modeCode = GetTrackModeCode(&m_info.bytes[DISC_SESSION_TRACK_INFO::TrackOffset(entry)]);
        if (row + 1 < m_rows.size()) {
            const size_t next = m_rows[row + 1].entry;
            // Looks at the next track on the disc, whether selected or not. If it starts exactly
            // where this one ends and has another mode, the last 150 blocks are left out: a track
            // at 0 with 10000 blocks, followed by one of another mode at 10000, is read as 9850.
            // The sum is widened to 64 bits so it cannot wrap, and the length test keeps the
            // result above zero.
            if (uint64_t(request.start) + request.length == m_info.TrackStart(next) &&
                m_info.TrackMode(next) != m_info.TrackMode(entry) && request.length > kPregapBlocks)
                request.length -= kPregapBlocks;
        }
        request.audio = IsAudioMode(m_info.TrackMode(entry));
        audioSeen = audioSeen || request.audio;
        TrackSaveRequest save;
        save.fileTitle = FormatPrintf("%s%02d", LoadString(191), int(m_info.TrackNumber(entry)));
        if (audioSeen) {
            save.filter = LoadString(467) + LoadString(468) + LoadString(469);
            save.defaultExtension = "wav";
        } else {
            save.filter = LoadString(kImageFilter);
            save.defaultExtension = "iso";
        }
        const std::optional<TrackSaveChoice> chosen = ports_.saveDialog->chooseTarget(save);
        // Cancelling the save dialog, or a choice without an output format, skips this track only;
        // the remaining ones are still asked for.
        if (!chosen || chosen->outputFormat == 0) continue;
        request.title = save.fileTitle;
        request.target = *chosen;
        // A bit rate has a meaning only for the two compressed formats, so it is zeroed for the
        // others.
        if (request.target.outputFormat != AudioSourceKind::Mp3 && request.target.outputFormat != AudioSourceKind::Wma)
            request.target.bitRate = 0;
        requests.push_back(std::move(request));
    }
    for (size_t i = 0; i < requests.size(); ++i) {
        if (i > 0) sleeper().sleepFor(kBetweenConversions);
        const ReadTrackRequest& request = requests[i];
        // Starting from Cancelled ends the loop at once when there is neither a convert port nor
        // an application to run the dialog with.
        uint32_t status = ConvertStatus::Cancelled;
        if (ports_.convert) {
            status = ports_.convert(drive, request);
        } else if (ports_.app != nullptr) {
            CDlgConvertAudio convert(request.title, request.target.path.string(), request.target.bitRate,
                                     request.target.channelMode, AudioSourceKind::BlockRange,
                                     request.target.outputFormat, ApplicationBuffer(*ports_.app));
            convert.SetSourceTrack(drive, request.start, request.length, request.blockSize, request.modeCode);
            (void)RunModal(convert);  // its status tells how it ended
            status = convert.Status();
        }
        // A cancel stops all remaining tracks, while any other failure lets the next one go ahead.
        if (status == ConvertStatus::Cancelled) break;
    }
    return requests;
}

void CDlgDiscInfo::OnCDText() {
    CDrive* drive = SelectedRecorder();
    if (drive == nullptr) return;
    CD_TEXT_INFO text;
    // Reads the texts once just to see whether the disc yields them, so that a failure gives a
    // message and not an empty viewer. The viewer reads them again for itself.
    if (drive->ReadCDTextInfo(&text) != 0) {
        ShowMessageId(448);
        return;
    }
    CDlgCDTextView viewer(drive);
    (void)RunModal(viewer);  // a view only: nothing to read back
}

void CDlgCDTextView::onInitDialog(DialogView& /*view*/) {
    m_rows.clear();
    CD_TEXT_INFO text;
    // A viewer without a drive takes the same path as a failed read: the status is shown and the
    // list stays empty.
    const uint32_t status = drive_ ? drive_->ReadCDTextInfo(&text) : kIllegalRequest;
    if (status != 0) {
        ShowStatusMessage(status, kContextNone);
        return;
    }
    // The loop below includes its upper bound, because entry 0 stands for the whole disc; 12
    // tracks make 13 rows. Hence the cap is one less than the table's size.
    const size_t tracks = std::min<size_t>(text.TrackCount(), CD_TEXT_INFO::kMaxEntries - 1);
    for (size_t entry = 0; entry <= tracks; ++entry) {
        std::vector<std::string> row;
        row.push_back(entry == 0 ? LoadString(427) : FormatPrintf("%s %02d", LoadString(191), int(entry)));
        for (CD_TEXT_INFO::TextKind kind : {CD_TEXT_INFO::Title, CD_TEXT_INFO::Performer, CD_TEXT_INFO::Songwriter,
                                            CD_TEXT_INFO::Composer, CD_TEXT_INFO::Arranger})
            row.push_back(text.Text(entry, kind));
        m_rows.push_back(std::move(row));
    }
}

void CDlgCloseSession::onInitDialog(DialogView& view) {
    m_closeDisc = false;
    view.setCheck(kCloseDisc, 0);
}

void CDlgCloseSession::onOk() {
    if (DialogView* v = view()) {
        // The choice is stored before the dialog ends, because OnCloseSession reads it once
        // RunModal has returned.
        m_closeDisc = v->check(kCloseDisc) == 1;
        v->endDialog(IDOK);
    }
}

// --- CDlgCompareFolders ---------------------------------------------------------

void CDlgCompareFolders::onInitDialog(DialogView& view) {
    view.setText(kFirstEdit, m_firstFolder);
    view.setText(kSecondEdit, m_secondFolder);
}

void CDlgCompareFolders::onCommand(int control, int /*notification*/) {
    if (control != kFirstBrowse && control != kSecondBrowse) return;
    const std::optional<std::string> folder = BrowseForFolder();
    // A cancelled folder choice leaves the edit field as it was.
    if (folder && view()) view()->setText(control == kFirstBrowse ? kFirstEdit : kSecondEdit, *folder);
}

void CDlgCompareFolders::onOk() {
    DialogView* v = view();
    if (v == nullptr) return;
    const std::string first = v->text(kFirstEdit), second = v->text(kSecondEdit);
    if (first.empty() || second.empty()) {
        ShowMessageId(252);
        return;
    }
    // Stops at the first path that is not a folder, names it in the message and leaves the dialog
    // open for correction. With the error_code form, a path that cannot be examined counts as no
    // folder and does not throw.
    for (const std::string& folder : {first, second}) {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) {
            ShowMessage(FormatString(253, {folder}));
            return;
        }
    }
    // The members change only after both folders have passed, so a refused or cancelled dialog
    // keeps the earlier pair.
    m_firstFolder = first;
    m_secondFolder = second;
    v->endDialog(IDOK);
}

}  // namespace brislex
