// The checks before recording: CBrislexDoc's ValidateLayout with its data,
// audio, video and custom checks, the ISO name conformation, the track
// conversion, the disc checks and the write-method choice; CBrislexApp's
// PromptForDisc and CanRetryAtLowerSpeed; the disc acceptance rule.
#include "brislex/document/layout_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/view_helpers.h"
#include "disclibs/ferrow/drive_list.h"

namespace brislex {

namespace fs = std::filesystem;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

namespace {

// Statuses after which a lower speed would not help.
constexpr uint32_t kStatusNoRoomOnDisc = 1018;
constexpr uint32_t kStatusDiscFull = 1019;
// The read check reads at most this much of each data source.
constexpr size_t kReadCheckBytes = 512;
// Raw audio sector; free space from this much on is always enough.
constexpr uint64_t kRawSector = 2352;
// This is 4294967296 bytes, or about 1.8 million raw sectors, far more than a CD track can hold.
// ConvertTrackToWave skips the exact comparison from here on.
constexpr uint64_t kAlwaysEnoughRoom = uint64_t(4) << 30;
// Looks for a source disc before asking, one second apart.
constexpr int kSourceDiscLooks = 5;
// The pause falls between looks, not before the first, so a round of five looks waits four
// seconds.
constexpr std::chrono::milliseconds kSourceDiscPause{1000};
// Bit of a track's control byte that marks a data track.
constexpr uint8_t kControlData = 0x04;
// Track modes of the disc information.
constexpr uint8_t kTrackMode1 = 1;
constexpr uint8_t kTrackMode2 = 2;
// SessionAtOnceValid's kinds.
constexpr int kSaoAudio = 0;
constexpr int kSaoData = 1;
constexpr int kSaoVideo = 2;

// Stands in when a document has no application, so portsOf can return a reference in every case.
const LayoutCheckPorts kNoCheckPorts;

// Opens the Validating window for its lifetime.
class ValidateWindow {
  public:
    explicit ValidateWindow(ValidateProgressPort* port) : port_(port) {
        if (port_) port_->Open();
    }
    ~ValidateWindow() {
        if (port_) port_->Close();
    }
    ValidateWindow(const ValidateWindow&) = delete;
    ValidateWindow& operator=(const ValidateWindow&) = delete;
    uint32_t update(const std::string& text, uint64_t done, uint64_t total) {
        // Without a port the answer is 0, which differs from kResultCancelled, so a check without
        // a window runs on.
        return port_ ? port_->UpdateProgress(text, done, total) : 0;
    }

  private:
    ValidateProgressPort* port_;
};

bool askOkCancel(const std::string& text) {
    return ShowMessage(text, MsgButtons::OkCancel, MsgIcon::Question) == MsgResult::Ok;
}

bool sameTextNoCase(std::string_view a, std::string_view b) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 127 can be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The disc serial of a ".cda" track file when the file can be found (its
// record is there only while its disc is in the drive).
std::optional<uint32_t> discOfTrackFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    CCdaFile cda;
    cdaformat_tag info;
    if (cda.GetCdaInfo(path.c_str(), &info) != 0) return std::nullopt;
    return info.discSerial;
}

bool isDiscTrackType(uint8_t type) {
    return type == audiotype::CdaTrack || type == audiotype::DiscTrack;
}

bool contains(const std::vector<CAudioNode*>& list, const CAudioNode* node) {
    return std::find(list.begin(), list.end(), node) != list.end();
}

void pumpOnce() {
    if (UiHost* ui = CurrentPorts().ui) ui->runPendingEvents();
}

}  // namespace

// --- The acceptance rule -----------------------------------------------------

bool SourceNamesDrive(const std::string& source, char letter) {
    // Drive letter, colon and a slash must all be there. "e:\a.wav" names drive E, while "E:"
    // alone and "/home/a.wav" name none.
    const auto upper = [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); };
    return letter != 0 && source.size() >= 3 && source[1] == ':' &&
           (source[2] == '\\' || source[2] == '/') && upper(source[0]) == upper(letter);
}

// The track count is tested before the first track's control byte is read. Only that first track
// decides, so a disc that begins with audio and has data later still passes.
bool IsMusicDisc(const DISC_SESSION_TRACK_INFO& info) {
    return info.DiscType() == kDiscTypeAudio && info.TrackCount() > 0 &&
           (info.TrackControl(0) & kControlData) == 0;
}

// Judges a look without touching the drive. The musicDisc and discId fields are filled by
// LookAtDisc for kinds 20 and 21 alone, so both calls must be given the same kind. An id that
// could not be read never matches.
bool DiscFitsKind(uint32_t kind, const DiscLook& look, uint32_t wantedId) {
    const bool blank = look.status == kDiscBlank;
    const bool recordable = blank || look.status == kDiscAppendable;
    switch (kind) {
        case 1:
        case 10: return blank;
        case 2:
        case 11: return recordable;
        case 3: return recordable && !look.rewritable;
        case 4: return recordable && look.rewritable;
        case 20: return look.musicDisc;
        case 21: return look.discId && *look.discId == wantedId;
        default: return false;
    }
}

DiscLook LookAtDisc(CDrive& drive, uint32_t kind) {
    DiscLook look;
    int rewritable = 0;
    // A failed status query is turned into status 0 instead of being reported, so the caller sees
    // only a disc that does or does not fit.
    if (drive.GetDiscStatus(&look.status, &rewritable) == 0)
        look.rewritable = rewritable != 0;
    else
        look.status = 0;
    uint32_t id = 0;
    if (kind == 21 && drive.GetDiscID(&id) == 0) look.discId = id;
    if (kind == 20) {
        DISC_SESSION_TRACK_INFO info;
        int changed = 0;
        look.musicDisc = drive.GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1) == 0 &&
                         IsMusicDisc(info);
    }
    return look;
}

// --- The application's part --------------------------------------------------

bool CBrislexApp::PromptForDisc(CDrive* drive, uint32_t kind, uint32_t id) {
    WaitCursor wait(CurrentPorts().ui);
    if (!drive) return false;
    // A fitting disc is accepted without a question. Otherwise the tray is opened, where a failure
    // is only logged, and the Insert Disc window decides; any answer but IDOK counts as no.
    if (DiscFitsKind(kind, LookAtDisc(*drive, kind), id)) return true;
    if (drive->OpenTray(0) != 0) LogLine("checks: the tray did not open");
    if (!m_checkPorts.insertDisc) {
        LogLine("checks: no Insert Disc window");
        return false;
    }
    return m_checkPorts.insertDisc->RunInsertDisc(drive, kind, id) == IDOK;
}

// The listed statuses rule out another try whatever the user has set. Every other status,
// including ones added later, follows the TryLowerSpeed option.
bool CBrislexApp::CanRetryAtLowerSpeed(uint32_t status) const {
    switch (status) {
        case 0:
        case 1:
        case 2:
        case kResultCancelled:
        case kMediumNotPresent:
        case kStatusNoRoomOnDisc:
        case kStatusDiscFull: return false;
        default: return m_settings.TryLowerSpeed != 0;
    }
}

// A port set for the checks comes first, then the plugged-in converter. The last resort is the
// unplugged_ object, so callers always get something they can call.
ConversionPort& CBrislexApp::Conversion() {
    if (m_checkPorts.conversion) return *m_checkPorts.conversion;
    if (pluggedConversion_) return *pluggedConversion_;
    return unplugged_;
}

// --- The document's checks ---------------------------------------------------

struct CBrislexDoc::CheckRun {
    // The window opens with the run and closes when the run goes out of scope, on every return
    // path.
    explicit CheckRun(ValidateProgressPort* port) : window(port) {}
    ValidateWindow window;
    uint64_t counter = 0;
    uint64_t total = 0;
    // Set when a check takes an item out of the layout; finishCheck acts on it.
    bool removed = false;
};

namespace {
const LayoutCheckPorts& portsOf(CBrislexApp* app) {
    return app ? app->m_checkPorts : kNoCheckPorts;
}
}  // namespace

// A source counts as lying on the recorder if its path starts with the recorder's drive letter or
// if the drive list places the path on that drive. A true result implies that app_ is set, which
// checkFile relies on.
bool CBrislexDoc::liesOnRecorder(const std::string& source) const {
    if (source.empty() || !app_ || !app_->m_currentWriter) return false;
    const CDriveEx* recorder = app_->m_currentWriter;
    return SourceNamesDrive(source, recorder->DriveLetter()) ||
           ferrow::DriveList::instance().DriveOnPath(source) == recorder;
}

// Called after failed and cancelled checks too: items removed before the cancel are gone from the
// layout, so the document has to be marked modified and the views redrawn.
void CBrislexDoc::finishCheck(CheckRun& run) {
    if (MainFramePort* frame = CurrentPorts().frame) frame->updateCDInfoBar();
    if (run.removed) {
        SetModifiedFlag();
        UpdateAllViews(nullptr);
    }
}

uint32_t CBrislexDoc::ValidateLayout() {
    // Cleared at the start of each validation, so a result from an earlier layout does not linger;
    // checkFile sets it again.
    if (app_) app_->m_sourceOnRecorder = 0;
    switch (m_layoutType) {
        case kLayoutData: {
            CheckRun run(portsOf(app_).progress);
            const uint32_t status = checkData(run);
            finishCheck(run);
            return status;
        }
        case kLayoutAudio: {
            CheckRun run(portsOf(app_).progress);
            const uint32_t status = checkAudio(run);
            finishCheck(run);
            return status;
        }
        case kLayoutMixedMode:
        case kLayoutCDExtra: {
            const bool dataFirst = m_layoutType == kLayoutMixedMode;
            uint32_t status = 0;
            for (int part = 0; part < 2 && status == 0; ++part) {
                CheckRun run(portsOf(app_).progress);
                // Mixed-Mode checks data first, CD Extra audio first. For CD Extra, part 0
                // compares true with false and picks audio, and part 1 compares false with false
                // and picks data. A status other than 0 from the first part skips the second.
                status = (part == 0) == dataFirst ? checkData(run) : checkAudio(run);
                finishCheck(run);
            }
            return status;
        }
        case kLayoutVideo:
        case kLayoutCustom: {
            CheckRun run(portsOf(app_).progress);
            const bool custom = m_layoutType == kLayoutCustom;
            const uint32_t status = checkItems(run, custom ? m_customList : m_videoList, custom);
            finishCheck(run);
            return status;
        }
        // Layout kinds without a check of their own count as valid.
        default: return 0;
    }
}

// --- Data check --------------------------------------------------------------

uint32_t CBrislexDoc::checkData(CheckRun& run) {
    // Both collections start empty. walkFolder gathers the surviving nodes in the tree, and the
    // ordered list is filled only after the whole walk has succeeded, so a failed check leaves no
    // half-built list for the writers.
    m_orderedNodes.RemoveAll();
    m_nodeTree.RemoveAll();
    run.total = m_root.GetTotalDirs() + m_root.GetTotalFiles();
    const uint32_t status = walkFolder(run, &m_root);
    if (status == 0) {
        m_orderedNodes.RemoveAll();
        m_nodeTree.FillList(&m_orderedNodes);
    }
    m_nodeTree.RemoveAll();
    return status;
}

// Takes a folder before its files and its files before its subfolders. That order governs only the
// questions and the progress display, because the tree sorts the nodes by number. The first status
// other than 0 ends the whole recursion.
uint32_t CBrislexDoc::walkFolder(CheckRun& run, CFileNode* folder) {
    // The root folder has no name of its own to conform, so it is left out.
    if (!folder->IsRootDirNode() && FileNameFormat == quillan::kFormatIso9660) {
        if (const uint32_t status = ConformIsoFileName(folder)) return status;
    }
    m_nodeTree.Insert(int32_t(folder->GetNodeNum()), folder);
    if (run.window.update(folder->GetSourceFileName(), ++run.counter, run.total) == kResultCancelled)
        return kResultCancelled;

    // Files first; a deleted file leaves the list, so the walk goes by a copy.
    std::vector<CFileNode*> files, folders;
    for (auto* object : *folder->GetChildListPtr()) {
        auto* child = static_cast<CFileNode*>(object);
        (child->IsDirNode() ? folders : files).push_back(child);
    }
    for (CFileNode* file : files) {
        // Files already on the disc are neither checked nor put in the tree, so they do not reach
        // the ordered list. They are not counted either, and the progress may end below its total.
        if (file->IsWrittenInCD()) continue;
        bool removed = false;
        if (const uint32_t status = checkFile(run, file, removed)) return status;
        if (removed) run.removed = true;
    }
    for (CFileNode* child : folders) {
        if (const uint32_t status = walkFolder(run, child)) return status;
    }
    return 0;
}

// Settles the name, the source and the read test before the file enters the tree. A return of 0
// with removed set means the node has been deleted, so the caller must not use the pointer again.
uint32_t CBrislexDoc::checkFile(CheckRun& run, CFileNode* file, bool& removed) {
    if (FileNameFormat == quillan::kFormatIso9660) {
        if (const uint32_t status = ConformIsoFileName(file)) return status;
    }
    if (liesOnRecorder(file->GetSourceFileName())) {
        // This changes the loaded setting itself, not a copy for this recording. The flag beside
        // it records that this layout made the change necessary.
        app_->m_settings.CopyFromRemovable = 1;
        app_->m_sourceOnRecorder = 1;
    }
    // Repeats until the source is found or the user gives up. Yes drops the file from the layout,
    // OK tries the replacement path, and any other answer cancels the check.
    while (!file->UpdateFileInfo()) {
        FileNotFoundPort* port = portsOf(app_).fileNotFound;
        const FileNotFoundPort::Answer answer =
            port ? port->AskFileNotFound(file->GetSourceFileName()) : FileNotFoundPort::Answer{};
        if (answer.result == IDYES) {
            DeleteFileNode(file);
            removed = true;
            return 0;
        }
        if (answer.result != IDOK) return kResultCancelled;
        file->SetSourceFileName(answer.replacement);
    }
    if (!readable(*file)) {
        if (!askOkCancel(FormatString(IDS_READ_DENIED, {file->GetSourceFileName()})))
            return kResultCancelled;
        DeleteFileNode(file);
        removed = true;
        return 0;
    }
    // Placed after every path that deletes the file, so the tree never holds a deleted node.
    m_nodeTree.Insert(int32_t(file->GetNodeNum()), file);
    if (run.window.update(file->GetSourceFileName(), ++run.counter, run.total) == kResultCancelled)
        return kResultCancelled;
    return 0;
}

// Opens the source and reads its first bytes, because a file can be listed and still refuse to be
// read. The bytes go into the application's write buffer, whose contents are lost, so this must
// not run while that buffer is in use. Without a buffer only the opening is tested.
bool CBrislexDoc::readable(const CFileNode& file) {
    const std::string& source = file.GetSourceFileName();
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    uint8_t* buffer = app_ ? app_->m_writeBuffer1 : nullptr;
    if (buffer) {
        // Small files are asked only for what they have: 100 bytes for a file of 100, and nothing
        // for an empty one, which therefore passes.
        const size_t want = size_t(std::min<uint64_t>(kReadCheckBytes, file.GetFileSize64()));
        size_t got = 0;
        while (got < want) {
            const ssize_t n = ::read(fd, buffer + got, want - got);
            // A signal can interrupt a read without any fault in the file, so the read is simply
            // repeated.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                LogLine("checks: reading " + source + ": " + std::generic_category().message(errno));
                ShowMessageId(IDS_CHECK_FILE_IO_ERROR);
                ok = false;
                break;
            }
            // The file ended before its recorded size, which the comparison after the loop turns
            // into a refusal.
            if (n == 0) break;
            got += size_t(n);
        }
        if (got < want) ok = false;
    }
    ::close(fd);
    // The program's own log is refused as a source while logging is on, since it can still grow
    // after its size was taken.
    if (app_ && app_->m_settings.UseLogFile && sameTextNoCase(source, app_->m_settings.LogFileName))
        ok = false;
    return ok;
}

// --- ISO names ---------------------------------------------------------------

uint32_t CBrislexDoc::ConformIsoFileName(CFileNode* node) {
    // Proposes names until one is legal and not taken in the parent folder, or until the user
    // stops. The node keeps its old name during the loop and is changed once at the end, so a
    // cancel leaves it as it was.
    const std::string start = node->GetShortFileName();
    std::string candidate = start;
    const CFileNode* parent = node->GetParent();
    for (;;) {
        const bool taken = parent && parent->IsShortFileNameExist(candidate, node, 1);
        if (IsShortFileNameString(candidate) && !taken) break;
        IsoNamePort::Request request;
        request.invalidName = candidate;
        // The message is filled only for a name clash; an illegal name is shown with an empty one.
        request.message = taken ? FormatString(IDS_ISO_NAME_EXISTS, {candidate}) : std::string();
        request.prompt = LoadString(node->IsDirNode() ? IDS_ISO_FOLDER_PROMPT : IDS_ISO_FILE_PROMPT);
        std::string plain = candidate;
        // Lower-case letters are replaced as well: "Read me.TXT" becomes "R______.TXT".
        for (char& c : plain) {
            const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
            if (!keep) c = '_';
        }
        // Room for eight characters, a dot, three more and the closing zero.
        char proposal[13] = {};
        GenShortFileName(plain, proposal, sizeof proposal, parent, node, 1);
        request.proposal = proposal;

        // This prepared answer takes the proposal as it is. It is used unasked once the last
        // answer was Yes to All, which Chain() remembers from one node to the next.
        IsoNamePort::Answer answer{kAnswerIsoYesToAll, request.proposal};
        const bool shown = Chain().LastAnswer != kAnswerIsoYesToAll;
        if (shown) {
            IsoNamePort* port = portsOf(app_).isoName;
            answer = port ? port->AskIsoName(request) : IsoNamePort::Answer{};
            Chain().LastAnswer = answer.result;
        }
        if (answer.result == IDOK || answer.result == kAnswerIsoYesToAll) {
            // An empty reply keeps the candidate, so the loop comes round and asks about the same
            // name again.
            const std::string next = answer.name.empty() ? candidate : answer.name;
            // Without a dialog nothing else could change the name: a
            // proposal that does not help would be proposed for ever.
            if (!shown && next == candidate) {
                LogLine("checks: no ISO name for " + candidate);
                break;
            }
            candidate = next;
            continue;
        }
        if (answer.result == IDCANCEL) return kResultCancelled;
        // Any other answer leaves the name as it stands and lets the check go on, so a return of 0
        // does not prove that the name is legal.
        break;
    }
    if (candidate != start && !candidate.empty()) {
        node->SetISOFileName(candidate);
        SetModifiedFlag();
    }
    return 0;
}

// --- Audio check -------------------------------------------------------------

uint32_t CBrislexDoc::checkAudio(CheckRun& run) {
    // Tracks settled along with another track of the same disc are noted here, so that the user is
    // not asked for one disc several times.
    std::vector<CAudioNode*> done;
    bool askedTao = false;
    run.total = m_audioList.GetTotalSectors();
    run.counter = 0;
    for (CAudioNode* track : m_audioList.Nodes()) {
        // A track with a temporary wave file no longer needs its source, so it is passed over.
        if (contains(done, track) || !track->m_tempWavePath.empty()) continue;
        run.counter += track->GetSectors();
        (void)run.window.update(LoadString(IDS_TRACK) + " " + std::to_string(track->GetNodeNum()) +
                                    ": " + track->GetTrackName(),
                                run.counter, run.total);
        const uint8_t type = track->GetType();
        if (type == audiotype::CdaTrack) {
            const std::string source = track->GetSourceFileName();
            // A source in the recorder counts as absent even if its disc is there, because the
            // recorder has to take the target disc. Such a track is sent on to askForSourceDisc.
            const std::optional<uint32_t> disc =
                liesOnRecorder(source) ? std::nullopt : discOfTrackFile(source);
            // The right disc is in a drive other than the recorder, so the track needs no
            // temporary copy.
            if (disc && *disc == track->m_discSerial) {
                done.push_back(track);
                continue;
            }
            if (disc) {
                // Another disc is in: its tracks are read now, while it is.
                for (CAudioNode* other : m_audioList.Nodes()) {
                    if (!isDiscTrackType(other->GetType()) || !other->m_tempWavePath.empty() ||
                        other->m_discSerial != *disc)
                        continue;
                    if (const uint32_t status = ConvertTrackToWave(other)) return status;
                    done.push_back(other);
                }
            }
            // Reached when no disc was found or a different one was in. If the track needs disc A
            // and B is in the drive, B's tracks have just been converted, so the user can now swap
            // it for A.
            if (const uint32_t status = askForSourceDisc(track, done)) return status;
            continue;
        }
        if (type != audiotype::DiscTrack) {
            if (track->UpdateFileInfo()) continue;
            if (!askOkCancel(FormatString(IDS_SOURCE_NOT_FOUND, {track->GetSourceFileName()})))
                return kResultCancelled;
            // OK means going on without the track; the removal is noted so that finishCheck
            // refreshes the views.
            RemoveAudioTrack(track);
            run.removed = true;
            continue;
        }
        if (const uint32_t status = checkDiscTrack(track, done, askedTao)) return status;
    }
    return 0;
}

// Waits for the track's disc and then converts all the tracks that come from it, so the disc is
// not needed again. Only this track and later ones are collected, since the main loop has already
// dealt with those before it.
uint32_t CBrislexDoc::askForSourceDisc(CAudioNode* track, std::vector<CAudioNode*>& done) {
    std::vector<CAudioNode*> collected;
    bool later = false;
    for (CAudioNode* other : m_audioList.Nodes()) {
        if (other == track) later = true;
        if (later && isDiscTrackType(other->GetType()) && other->m_discSerial == track->m_discSerial)
            collected.push_back(other);
    }
    const std::string source = track->GetSourceFileName();
    const char letter = source.empty() ? '\0' : source[0];
    CDrive* reader = CDReader_GetDriveFromDriveLetter(letter);
    platform::ports::Sleeper& sleeper = portsOf(app_).sleeper
                                            ? *portsOf(app_).sleeper
                                            : platform::ports::SystemSleeper::instance();
    for (;;) {
        bool found = false;
        for (int look = 0; look < kSourceDiscLooks && !found; ++look) {
            if (look) {
                // Pending events are run between looks so that the windows keep responding during
                // the wait.
                pumpOnce();
                sleeper.sleepFor(kSourceDiscPause);
            }
            const std::optional<uint32_t> disc = discOfTrackFile(source);
            found = disc && *disc == track->m_discSerial;
        }
        if (found) break;
        // The tray opens only after a whole round of looks has failed, just before the message
        // asks for the disc. Retry starts another round.
        if (reader && reader->OpenTray(1) != 0) LogLine("checks: the source tray did not open");
        const MsgResult answer =
            ShowMessage(FormatString(IDS_INSERT_SOURCE_DISC, {track->GetTrackName(), std::string(1, letter)}),
                        MsgButtons::RetryCancel, MsgIcon::Information);
        if (answer != MsgResult::Retry) return kResultCancelled;
    }
    for (CAudioNode* other : collected) {
        // A track may have been converted already while another disc was in, and is not converted
        // twice.
        if (!other->m_tempWavePath.empty()) continue;
        if (const uint32_t status = ConvertTrackToWave(other)) return status;
        done.push_back(other);
    }
    return 0;
}

// Makes sure that a track read straight from a disc has that disc in its drive. If not, the user
// is offered Track-At-Once once for the whole recording. The write method is changed in the
// application, where later steps see it.
uint32_t CBrislexDoc::checkDiscTrack(CAudioNode* track, std::vector<CAudioNode*>& done,
                                     bool& askedTao) {
    // With Track-At-Once the disc need not be present at this point. This also ends the check
    // early for later tracks once the user has agreed to the offer below.
    if (!app_ || app_->m_writeMethod == kTrackAtOnce) return 0;
    const std::string source = track->GetSourceFileName();
    const char letter = source.empty() ? '\0' : source[0];
    CDrive* reader = CDReader_GetDriveFromDriveLetter(letter);
    bool present = false;
    if (reader) {
        DISC_SESSION_TRACK_INFO info;
        int changed = 0;
        const uint32_t status = reader->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1);
        // A failed query is not the check's result (the user may still
        // agree to Track-At-Once below).
        if (status == 0 && info.DiscId() == track->m_discSerial) {
            present = true;
            // One query answers for each track with the same type, drive letter and disc serial.
            // They are marked done so that the drive is not asked again for each of them.
            for (CAudioNode* other : m_audioList.Nodes()) {
                const std::string otherSource = other->GetSourceFileName();
                if (other->GetType() == audiotype::DiscTrack && !otherSource.empty() &&
                    std::toupper(static_cast<unsigned char>(otherSource[0])) ==
                        std::toupper(static_cast<unsigned char>(letter)) &&
                    other->m_discSerial == info.DiscId())
                    done.push_back(other);
            }
        } else if (status != 0) {
            LogLine("checks: disc query of drive " + std::string(1, letter) + " gave " +
                    std::to_string(status));
        }
    }
    if (present || askedTao) return 0;
    askedTao = true;
    if (!askOkCancel(FormatString(IDS_OFFER_TRACK_AT_ONCE, {std::to_string(track->GetNodeNum())})))
        return kResultCancelled;
    app_->m_writeMethod = kTrackAtOnce;
    return 0;
}

// Makes a private wave file and records its path only after the conversion has succeeded. A path
// in m_tempWavePath therefore marks a finished copy, which is how the checks above read it. A
// conversion that fails, or a lack of room, removes the file again.
uint32_t CBrislexDoc::ConvertTrackToWave(CAudioNode* node) {
    if (!node || !app_) return kStatusNoTempFile;
    const fs::path parent = app_->GetTempDirString();
    const std::string prefix = FormatPrintf("T%02u", unsigned(node->GetNodeNum()));
    const std::optional<fs::path> target = app_->PrivateTemp().CreateFile(parent, prefix, ".wav");
    if (!target) return kStatusNoTempFile;
    const LayoutCheckPorts& ports = portsOf(app_);
    // Measured on the folder of the file just created, because that volume is the one that will
    // fill up.
    const uint64_t room = ports.freeSpace ? ports.freeSpace(target->parent_path())
                                          : MyGetDiskFreeSpace(target->parent_path().c_str());
    // Widened to 64 bits before multiplying. A four-minute track has 18000 sectors and needs
    // 42336000 bytes; having exactly that much free is still refused below.
    const uint64_t need = uint64_t(node->GetSectors()) * kRawSector;
    std::error_code ec;
    if (room < kAlwaysEnoughRoom && room <= need) {
        fs::remove(*target, ec);
        return kStatusNoRoom;
    }
    const uint32_t status = app_->Conversion().ConvertToWave(*node, *target);
    if (status == 0)
        node->m_tempWavePath = target->string();
    else
        fs::remove(*target, ec);
    return status;
}

// --- Video and custom checks -------------------------------------------------

uint32_t CBrislexDoc::checkItems(CheckRun& run, CFileNodeList& list, bool custom) {
    // The walk goes over a copy, because RemoveCustomTrack and RemoveVideoItem take items out of
    // the layout on the way.
    std::vector<CFileNode*> items;
    for (auto* object : list) items.push_back(static_cast<CFileNode*>(object));
    run.total = items.size();
    for (CFileNode* item : items) {
        (void)run.window.update(item->GetSourceFileName(), ++run.counter, run.total);
        // Stays 0 for a usable item. A source on the recorder is asked about first, and its file
        // information is then not refreshed.
        uint32_t question = 0;
        if (liesOnRecorder(item->GetSourceFileName()))
            question = IDS_SOURCE_ON_RECORDER;
        else if (!item->UpdateFileInfo())
            question = IDS_SOURCE_NOT_FOUND;
        if (!question) continue;
        if (!askOkCancel(FormatString(question, {item->GetSourceFileName()}))) return kResultCancelled;
        // The caller passes the list and the flag together, and they must agree, or the item would
        // be removed from the wrong list.
        if (custom)
            RemoveCustomTrack(item);
        else
            RemoveVideoItem(item);
        run.removed = true;
    }
    return 0;
}

// --- Sources on the recorder -------------------------------------------------

bool CBrislexDoc::sourcesOnRecorderIn(CheckRun& run, CFileNode* folder, bool& cancelled) {
    // Looks through a folder's own files before going down and stops at the first source on the
    // recorder. False means either that none was found or that the user cancelled; the cancelled
    // flag tells the two apart and ends the recursion in the callers.
    std::vector<CFileNode*> folders;
    for (auto* object : *folder->GetChildListPtr()) {
        auto* child = static_cast<CFileNode*>(object);
        if (child->IsDirNode()) {
            folders.push_back(child);
            continue;
        }
        if (run.window.update(child->GetSourceFileName(), ++run.counter, run.total) == kResultCancelled) {
            cancelled = true;
            return false;
        }
        if (!child->IsWrittenInCD() && liesOnRecorder(child->GetSourceFileName())) return true;
    }
    for (CFileNode* child : folders) {
        if (sourcesOnRecorderIn(run, child, cancelled)) return true;
        if (cancelled) return false;
    }
    return false;
}

bool CBrislexDoc::HasSourcesOnRecorder() {
    // Only these layouts have a data part whose files can be searched.
    if (m_layoutType != kLayoutData && m_layoutType != kLayoutMixedMode && m_layoutType != kLayoutCDExtra)
        return false;
    CheckRun run(portsOf(app_).progress);
    // Files alone are counted here, to match a search that advances the counter for files and not
    // for folders, unlike the data check.
    run.total = m_root.GetTotalFiles();
    bool cancelled = false;
    // A cancelled search also returns false, so false does not prove that the recorder holds no
    // sources.
    return sourcesOnRecorderIn(run, &m_root, cancelled);
}

// --- CD-Text, boot floppy, disc modes ---------------------------------------

bool CBrislexDoc::CheckCDTextComplete() {
    if (m_discCdText[0].empty() || m_discCdText[2].empty()) {
        ShowMessageId(IDS_DISC_CDTEXT_INCOMPLETE);
        // The properties window gives the user a chance to fill in the texts, but the result is
        // still false, so the check has to be started again afterwards.
        runLayoutProperties();
        return false;
    }
    int number = 0;
    for (CAudioNode* track : m_audioList.Nodes()) {
        // Counts positions in the list from 1, and the message shows that number. The first
        // incomplete track ends the check, so several gaps are reported one at a time.
        ++number;
        if (track->m_cdTextTitle.empty() || track->m_cdTextPerformer.empty()) {
            ShowMessage(FormatString(IDS_TRACK_CDTEXT_INCOMPLETE, {std::to_string(number)}));
            return false;
        }
    }
    return true;
}

uint32_t CBrislexDoc::PrepareBootFloppyImage() {
    BootFloppyPort* port = portsOf(app_).bootFloppy;
    const std::optional<int> drive = port ? port->ChooseFloppy() : std::nullopt;
    // No port and no chosen drive both count as a cancel. Without an application there is no port
    // either, so app_ can be used freely from here on.
    if (!drive) return kResultCancelled;
    const std::optional<fs::path> image =
        app_->PrivateTemp().CreateFile(app_->GetTempDirString(), "~floppy", ".img");
    if (!image) return kStatusNoTempFile;
    m_bootImagePath = image->string();
    return port->CopyFloppyImage(*drive, *image);
}

// Compares the layout's data mode with the tracks already on the recorder's disc. It works from
// the stored m_recorderDiscInfo without asking the drive, so that record has to be up to date.
bool CBrislexDoc::CheckDataModeAgainstDisc() {
    if (!app_) return true;
    const DISC_SESSION_TRACK_INFO& info = app_->m_recorderDiscInfo;
    // No tracks means that there is nothing to conflict with.
    if (info.TrackCount() == 0) return true;
    bool mode1 = false, mode2 = false;
    // Bounded by the table's size as well as by the last track, so a strange count from the drive
    // cannot read past the entries. Both flags are collected, so a disc holding both modes is
    // refused for either data mode.
    for (size_t e = 0; e < info.LastTrack() && e < DISC_SESSION_TRACK_INFO::kMaxEntries; ++e) {
        mode1 |= info.TrackMode(e) == kTrackMode1;
        mode2 |= info.TrackMode(e) == kTrackMode2;
    }
    if (m_dataMode == kTrackMode1 && mode2) {
        ShowMessageId(IDS_MODE1_ON_MODE2_DISC);
        return false;
    }
    if (m_dataMode == kTrackMode2 && mode1) {
        ShowMessageId(IDS_MODE2_ON_MODE1_DISC);
        return false;
    }
    return true;
}

// One data track of either mode on the disc is enough to refuse the audio session. Like the data
// mode check, it relies on the stored disc information.
bool CBrislexDoc::CheckDiscForAudioSession() {
    if (!app_) return true;
    const DISC_SESSION_TRACK_INFO& info = app_->m_recorderDiscInfo;
    if (info.TrackCount() == 0) return true;
    for (size_t e = 0; e < info.LastTrack() && e < DISC_SESSION_TRACK_INFO::kMaxEntries; ++e) {
        const uint8_t mode = info.TrackMode(e);
        if (mode == kTrackMode1 || mode == kTrackMode2) {
            ShowMessageId(IDS_SESSION_INCOMPATIBLE);
            return false;
        }
    }
    return true;
}

// --- Write method ------------------------------------------------------------

void CBrislexDoc::SelectWriteMethod(uint8_t* method, int* closeDisc) {
    // Layout kinds not handled below, such as Data, keep these values: Track-At-Once with the disc
    // left open.
    uint8_t m = kTrackAtOnce;
    int close = 0;
    const DISC_SESSION_TRACK_INFO empty;
    const DISC_SESSION_TRACK_INFO& target = app_ ? app_->m_recorderDiscInfo : empty;
    const DISC_SESSION_TRACK_INFO& source = app_ ? app_->m_readerDiscInfo : empty;
    DRIVE_INFO drive;
    // Without a recorder the default record stays in place and its answers steer the choice, so no
    // separate branch is needed.
    if (app_ && app_->m_currentWriter) drive = app_->m_currentWriter->m_DriveInfo;
    const bool dao = drive.DiscAtOnce();
    const bool sao = drive.SessionAtOnce();
    const bool chipset220 = drive.ChipsetId() == kChipset220;
    const bool blank = target.TrackCount() == 0;

    if (target.DiscType() == kDiscTypeDvd) {
        const bool copy = m_layoutType == kLayoutCDCopy;
        // A DVD never gets Track-At-Once from this branch, but Session-At-Once still has to pass
        // the recorder's check further down.
        m = copy ? kDiscAtOnce : kSessionAtOnce;
        close = copy ? 1 : 0;
    } else {
        switch (m_layoutType) {
            case kLayoutCDCopy:
                // Disc-At-Once suits a source with at most one session, unless this chipset meets
                // an XA disc. A source with more sessions has to be written session by session.
                if (source.SessionCount() <= 1)
                    m = dao && !(chipset220 && source.DiscType() == kDiscTypeXa) ? kDiscAtOnce
                                                                                 : kTrackAtOnce;
                else
                    m = sao ? kSessionAtOnce : kTrackAtOnce;
                close = 1;
                break;
            case kLayoutAudio:
                if (blank) {
                    // On a blank disc either ability of the drive leads to Disc-At-Once, which
                    // closes the disc. Track-At-Once leaves it open, so more tracks can be added
                    // later.
                    m = sao || dao ? kDiscAtOnce : kTrackAtOnce;
                    close = m == kDiscAtOnce ? 1 : 0;
                } else {
                    m = sao ? kSessionAtOnce : kTrackAtOnce;
                }
                break;
            case kLayoutMixedMode:
                // Picks the method as for an audio layout, but closes the disc in each case.
                m = blank ? (sao || dao ? kDiscAtOnce : kTrackAtOnce)
                          : (sao ? kSessionAtOnce : kTrackAtOnce);
                close = 1;
                break;
            case kLayoutCDExtra:
                // Audio and data go into separate sessions here, so Disc-At-Once is not
                // considered.
                m = sao ? kSessionAtOnce : kTrackAtOnce;
                close = 1;
                break;
            case kLayoutVideo:
                m = dao && !chipset220 ? kDiscAtOnce : kTrackAtOnce;
                close = 1;
                break;
            case kLayoutCustom:
                m = dao ? kDiscAtOnce : kTrackAtOnce;
                close = 1;
                break;
            default: break;  // Data, Live Audio, Session Explorer, unknown kinds
        }
    }
    // The choice so far rests on the drive's general abilities; now the recorder is asked about
    // this very disc and kind of session. If it refuses, or there is no recorder, the method falls
    // back to Track-At-Once and the disc stays open. A CD Extra layout that asked for closing thus
    // ends with close at 0.
    if (m == kSessionAtOnce) {
        const int kind = m_layoutType == kLayoutAudio   ? kSaoAudio
                         : m_layoutType == kLayoutVideo ? kSaoVideo
                                                        : kSaoData;
        const bool valid = app_ && app_->m_currentWriter &&
                           app_->m_currentWriter->SessionAtOnceValid(&target, kind) != 0;
        if (!valid) {
            m = kTrackAtOnce;
            close = 0;
        }
    }
    // Either pointer may be null when the caller wants only the other value.
    if (method) *method = m;
    if (closeDisc) *closeDisc = close;
}

}  // namespace brislex
