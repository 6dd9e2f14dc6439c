/*
 * Copies selected nodes of a disc's file tree into a target folder, and separately lets the user
 * choose whether and where audio tracks are extracted. A copy descends from the selection through
 * folders to single files, whose blocks are read from the drive in chunks and written at matching
 * offsets. Progress reporting runs the pending window events, which is how a cancel gets in: it
 * sets a flag that the next progress report turns into a result, and that result unwinds the
 * recursion. The extraction dialog keeps its answers in members that are refreshed from the
 * controls.
 */
#include "brislex/recording/copying_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "brislex/document/log.h"
#include "brislex/document/name_utils.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "platform/findfile/findfile.h"

namespace brislex {
namespace {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kEpochTicks = 116'444'736'000'000'000ull;  // 1601-01-01 to 1970-01-01

// Ticks are 100 ns units, so 15,000,000 ticks past the epoch offset give 1 s and 500,000,000 ns.
// Times before 1970 come out as zero, because the unsigned subtraction would otherwise wrap.
timespec unixTime(const FILETIME& t) {
    const uint64_t ticks = platform::findfile::FileTimeTicks(t);
    timespec out{};
    if (ticks >= kEpochTicks) {
        out.tv_sec = time_t((ticks - kEpochTicks) / kTicksPerSecond);
        out.tv_nsec = long((ticks - kEpochTicks) % kTicksPerSecond * 100);
    }
    return out;
}

// Whether something at `path` is a symbolic link (never followed).
bool isSymlink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Whether `path` stays lexically under `root` (both as given).
bool liesUnder(const std::string& path, const std::string& root) {
    // An empty root sets no limit. Normalising first resolves inner dots: "/out/../etc" against
    // "/out" becomes "../etc" and is refused. An empty relative path, as when one path is absolute
    // and the other is not, is refused too.
    if (root.empty()) return true;
    const std::filesystem::path p = std::filesystem::path(path).lexically_normal();
    const std::filesystem::path r = std::filesystem::path(root).lexically_normal();
    const std::filesystem::path rel = p.lexically_relative(r);
    return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

}  // namespace

bool IsSafeDiscName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // 0x20, so accented names would be refused without this cast.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F || c == '/';
    });
}

// --- Copying files -----------------------------------------------------------

CDlgCopyingFiles::CDlgCopyingFiles(CDrive* drive, const DISC_SESSION_TRACK_INFO* disc,
                                   platform::ports::Sleeper* sleeper)
    : drive_(drive), disc_(disc), sleeper_(sleeper) {}

// `end` is the address just past the last block, so a value equal to a track's start belongs to
// the track before it. With a track at 1000 of length 500, 1001 to 1500 match. The first matching
// track decides, and without disc information no block counts as run-out.
bool CDlgCopyingFiles::inRunOut(uint32_t end) const {
    if (!disc_) return false;
    for (size_t e = 0; e < std::min<size_t>(disc_->LastTrack(), DISC_SESSION_TRACK_INFO::kMaxEntries - 1); ++e) {
        const uint64_t start = disc_->TrackStart(e);
        const uint64_t trackEnd = start + disc_->TrackLength(e);
        if (end > start && end <= trackEnd) return uint64_t{end} + kRunOutBlocks >= trackEnd;
    }
    return false;
}

void CDlgCopyingFiles::onInitDialog(DialogView& view) {
    view.setText(kPercentText, "0 %");
}

void CDlgCopyingFiles::onCancel() {
    if (ShowMessageId(IDS_CANCEL_OPERATION, MsgButtons::YesNo, MsgIcon::Question) != MsgResult::Yes) return;
    // Only a flag: the running copy notices it in UpdateProgress after the chunk in hand has been
    // written.
    m_cancel = true;
    if (view()) view()->endDialog(IDCANCEL);
}

uint32_t CDlgCopyingFiles::CopySelection() {
    uint32_t result = CopyResult::Ok;
    if (m_selection.empty() || m_targetFolder.empty()) return result;
    // Nested calls check their paths against this root, not just against their immediate parent
    // folder. It is cleared afterwards, so a direct CopyNode call falls back to its own folder.
    root_ = m_targetFolder;
    for (CFileNode* node : m_selection) {
        result = CopyNode(node, m_targetFolder);
        // Only a cancel ends the loop. Other failures let the remaining nodes be copied, and the
        // returned code is that of the last node handled.
        if (result == CopyResult::Cancelled) break;
    }
    root_.clear();
    return result;
}

uint32_t CDlgCopyingFiles::CopyNode(CFileNode* node, const std::string& folder) {
    if (!node) return CopyResult::Ok;
    const std::string name = node->GetFileName();
    const std::string path = joinPath(folder, name);
    // Names come from the disc, so both the name and the joined path are checked before anything
    // is created.
    if (!IsSafeDiscName(name) || !liesUnder(path, root_.empty() ? folder : root_)) {
        LogLine("Copying files: the name \"" + name + "\" from the disc is not copied");
        return CopyResult::FileError;
    }
    if (!node->IsDirNode()) return CopyFile(node, path);
    // A link standing where the folder belongs would redirect everything copied below it, so it is
    // refused before the folder is made.
    if (isSymlink(path) || !CreateDirectoryPath(path.c_str())) {
        LogLine("Copying files: cannot make the folder \"" + path + "\"");
        return CopyResult::FileError;
    }
    uint32_t result = CopyResult::Ok;
    for (auto* o : *node->GetChildListPtr()) {
        result = CopyNode(static_cast<CFileNode*>(o), path);
        if (result == CopyResult::Cancelled) break;
    }
    return result;
}

uint32_t CDlgCopyingFiles::CopyFile(CFileNode* node, const std::string& path) {
    const uint32_t sectors = node->GetSectors();
    if (DialogView* v = view()) {
        v->setText(kTargetText, CompactPath(path, kTargetShownLength));
        v->setText(kTotalText, InsertThousandsSeparators(std::to_string(node->GetFileSize64())));
        v->setText(kCopiedText, "0");
    }
    (void)UpdateProgress(0, sectors);  // a cancel shows after the first chunk

    uint32_t result = CopyResult::Ok;
    std::vector<uint8_t> buffer;
    int fd = -1;
    bool refused = false;
    try {
        // Must hold kChunkBlocks blocks of kBlock bytes, the largest read copyBlocks makes.
        buffer.assign(kBufferBytes, 0);
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            // O_NOFOLLOW makes open fail with ELOOP on a link. This is noted before logging, which
            // may change errno.
            refused = errno == ELOOP;
            LogLine("Copying files: cannot create \"" + path + "\": " + std::strerror(errno));
            result = CopyResult::FileError;
        } else {
            result = copyBlocks(node, fd, buffer);
            // Whole blocks were written, so this trims the padding of the last one. If run-out
            // blocks were left unwritten it extends the file with zeros instead. It also runs
            // after a cancel or read error, so a partial file that is kept has full length.
            if (result != CopyResult::FileError && ::ftruncate(fd, off_t(node->GetFileSize64())) != 0)
                result = CopyResult::FileError;
            // Access time comes first, as futimens expects. The times are set after the last
            // write, which would otherwise change them; a failure here is logged without failing
            // the copy.
            const timespec times[2] = {unixTime(node->GetLastAccessTime()), unixTime(node->GetLastWriteTime())};
            if (result != CopyResult::FileError && ::futimens(fd, times) != 0)
                LogLine("Copying files: cannot set the times of \"" + path + "\"");
        }
    } catch (const std::bad_alloc&) {
        ShowMessageId(IDS_OUT_OF_MEMORY_TEXT);
        result = CopyResult::OutOfMemory;
    }
    // Some file systems report a failed write only on close. An earlier error or cancel keeps its
    // own code.
    if (fd >= 0 && ::close(fd) != 0 && result == CopyResult::Ok) result = CopyResult::FileError;
    // A refused symbolic link was never opened: it stays as it is.
    if (result != CopyResult::Ok && !refused) offerDelete(path);
    return result;
}

uint32_t CDlgCopyingFiles::copyBlocks(CFileNode* node, int fd, std::vector<uint8_t>& buffer) {
    const uint32_t sectors = node->GetSectors();
    const uint64_t size = node->GetFileSize64();
    uint32_t done = 0;
    while (done < sectors) {
        uint32_t n = std::min(kChunkBlocks, sectors - done);
        const bool last = done + n == sectors;
        const uint32_t address = node->GetLBA() + done;
        if (!drive_) return CopyResult::ReadError;
        uint32_t rc = drive_->Read(address, buffer.data(), n, kBlock, nullptr, -1);
        if (rc != 0) {
            // Only the run-out at a file's end may stay unwritten.
            if (n < kShortChunk && last && inRunOut(address + n)) break;
            // Only a last chunk of at least kShortChunk blocks earns a second try; any other
            // failed read ends the file.
            if (!last || n < kShortChunk) return CopyResult::ReadError;
            (sleeper_ ? *sleeper_ : platform::ports::SystemSleeper::instance()).sleepFor(kRetryWait);
            if (CurrentPorts().ui) CurrentPorts().ui->runPendingEvents();
            // The retry leaves out the tail, which may be unreadable run-out. Those blocks stay
            // uncounted in `done`, so the next pass tries them alone and may accept their loss.
            // kShortChunk must stay greater than kRetryDrop, or n would reach zero or wrap.
            n -= kRetryDrop;
            rc = drive_->Read(address, buffer.data(), n, kBlock, nullptr, -1);
            if (rc != 0) return CopyResult::ReadError;
        }
        const size_t bytes = size_t{n} * kBlock;
        // The offset is computed in 64 bits so that large files do not wrap. A short write counts
        // as a failure.
        if (::lseek(fd, off_t(uint64_t{done} * kBlock), SEEK_SET) < 0 ||
            ::write(fd, buffer.data(), bytes) != ssize_t(bytes))
            return CopyResult::FileError;
        done += n;
        if (DialogView* v = view())
            v->setText(kCopiedText, InsertThousandsSeparators(std::to_string(std::min<uint64_t>(
                                        uint64_t{done} * kBlock, size))));
        if (UpdateProgress(done, sectors) == CopyResult::Cancelled) return CopyResult::Cancelled;
    }
    return CopyResult::Ok;
}

void CDlgCopyingFiles::offerDelete(const std::string& path) {
    if (ShowMessage(FormatString(IDS_DELETE_OUTPUT_FILE, {path}), MsgButtons::YesNo, MsgIcon::Question) !=
        MsgResult::Yes)
        return;
    struct stat st {};
    // lstat looks at the entry itself, so only a regular file is removed; a folder, link or
    // missing file is passed over silently.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) != 0)
        LogLine("Copying files: cannot delete \"" + path + "\"");
}

uint32_t CDlgCopyingFiles::UpdateProgress(uint64_t done, uint64_t total) {
    // Avoids dividing by zero for an empty file; no events run and no cancel is reported in that
    // case.
    if (total == 0) return CopyResult::Ok;
    // Rounds down: 50 of 200 blocks give 25, while 1 of 200 gives 0 and sets the bar's range again
    // below.
    const int percent = int(std::min(done, total) * 100 / total);
    if (DialogView* v = view()) {
        v->setText(kPercentText, std::to_string(percent) + "%");
        if (percent == 0)
            v->setProgressRange(kProgressBar, 0, 100);
        else
            v->setProgressPos(kProgressBar, percent);
    }
    m_percent = percent;
    // Lets a click on Cancel reach onCancel, so the flag must be tested after this call, not
    // before.
    if (CurrentPorts().ui) CurrentPorts().ui->runPendingEvents();
    return m_cancel ? CopyResult::Cancelled : CopyResult::Ok;
}

// --- Audio Track Extraction ----------------------------------------------------

void CDlgTrackExtraction::onInitDialog(DialogView& view) {
    if (owner_) {
        m_choice = owner_->extract ? 0 : 1;
        m_folder = owner_->folder;
    }
    view.setCheck(kYes, m_choice == 0 ? 1 : 0);
    view.setCheck(kNo, m_choice == 1 ? 1 : 0);
    view.setText(kFolderEdit, m_folder);
    view.setCheck(kDontAsk, m_dontAsk);
    // Must come last: it reads all the controls back into the members, so one not yet filled would
    // overwrite its member.
    OnChoice();
}

void CDlgTrackExtraction::onCommand(int control, int) {
    if (control == kYes || control == kNo) OnChoice();
    if (control == kBrowse) OnBrowse();
}

void CDlgTrackExtraction::readControls() {
    DialogView* v = view();
    if (!v) return;
    // 0 means extract, 1 means do not, and -1 means neither button is checked. Without a view the
    // members keep their earlier values.
    m_choice = v->check(kYes) ? 0 : v->check(kNo) ? 1 : -1;
    m_folder = v->text(kFolderEdit);
    m_dontAsk = v->check(kDontAsk);
}

void CDlgTrackExtraction::OnChoice() {
    readControls();
    if (DialogView* v = view()) {
        v->setEnabled(kFolderEdit, m_choice == 0);
        v->setEnabled(kBrowse, m_choice == 0);
    }
}

void CDlgTrackExtraction::OnBrowse() {
    // Changes only the edit field; m_folder follows at the next readControls. A cancelled browse
    // leaves the field alone.
    if (auto folder = BrowseForFolder(); folder && view()) view()->setText(kFolderEdit, *folder);
}

void CDlgTrackExtraction::onOk() {
    readControls();
    // Drops one trailing slash, so "/music/" is kept as "/music".
    if (!m_folder.empty() && m_folder.back() == '/') m_folder.pop_back();
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined is treated like a missing
    // folder.
    if (!std::filesystem::is_directory(m_folder, ec)) {
        if (ShowMessageId(IDS_CREATE_MISSING_FOLDER, MsgButtons::YesNo) != MsgResult::Yes ||
            !CreateDirectoryPath(m_folder.c_str())) {
            // Reached both when the user declines and when creation fails. The dialog stays open
            // so another folder can be entered.
            ShowMessage(kFailCreateDirectoryText);
            return;
        }
    }
    if (view()) view()->endDialog(IDOK);
}

}  // namespace brislex
