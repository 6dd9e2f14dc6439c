/*
 * Turns a selection into a flat list of files and then copies, moves, or moves and wipes them.
 * CollectSelectedFiles fills the records, folders and totals that a CopyMoveRun carries.
 * CopyMoveFiles takes the records in order, checks each target path, settles overwriting, lets
 * CopyOneFile rename or copy, and then disposes of the source. The run's atomic members are shared
 * with the dialog: cancelRequested is polled between steps and bytesDone feeds the total bar. A
 * run empties its lists at the end, so another one needs a new collection.
 */
#include "velmorex/ui/controller/copy_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/save_file.h"
#include "velmorex/engine/driver_client.h"

namespace velmorex {

namespace fs = std::filesystem;
using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

namespace {

constexpr size_t kCopyChunk = 30720;

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test must come first, since the subtraction would wrap around for a text shorter
    // than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string LowerAscii(std::string text) {
    // Changes only the ASCII letters, so the bytes of UTF-8 names stay intact whatever the locale.
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// "::{...}" names and shortcuts are never collected as files.
bool SkippedFileName(const std::string& name) {
    if (name.rfind("::{", 0) == 0 && EndsWith(name, "}")) return true;
    return EndsWith(name, ".lnk");
}

void AddFile(const std::string& path, const std::string& relative, uint64_t size, FileRecordList& records,
             uint64_t& totalSize, uint64_t& fileCount) {
    auto record = std::make_unique<FileRecord>();
    record->sourcePath = path;
    record->relativePath = relative;
    record->size = size;
    records.push_back(std::move(record));
    // The count and total grow together with the list, so the question and the total bar match the
    // records.
    ++fileCount;
    totalSize += size;
}

void CollectFolder(const fs::path& folder, const std::string& prefix, FileRecordList& records,
                   FolderList& folders, uint64_t& totalSize, uint64_t& fileCount) {
    // The folder is listed before its contents are read, so it is in the list even when it is
    // empty or unreadable.
    folders.push_back(folder.string());
    std::error_code ec;
    // The error_code overloads do not throw; a folder that cannot be opened or read further just
    // ends the loop.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // hidden
        struct stat st{};
        // lstat does not follow links, so a symbolic link is neither folder nor regular file below
        // and is left out. This also keeps the recursion from running in circles.
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        // A folder displayed as "Docs" that holds a/b.txt yields "Docs/a/b.txt".
        const std::string relative = prefix + "/" + name;
        if (S_ISDIR(st.st_mode)) {
            CollectFolder(it->path(), relative, records, folders, totalSize, fileCount);
        } else if (S_ISREG(st.st_mode) && !SkippedFileName(name)) {
            AddFile(it->path().string(), relative, static_cast<uint64_t>(st.st_size), records, totalSize,
                    fileCount);
        }
    }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// No existing folder on the way from `destination` to the target is a link.
bool NoLinkOnTheWay(const std::string& destination, const std::string& relative) {
    std::string path = destination;
    size_t start = 0;
    // Checks only the parts followed by a slash: for "Docs/a/b.txt" these are "Docs" and "Docs/a",
    // while the file itself is left to the caller. A part that does not exist yet passes, and
    // `destination` must already end in "/".
    for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
        path += relative.substr(start, slash - start);
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
        path += "/";
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // Keeps the slash: "/m/a.txt" gives "/m/", and a bare name gives an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void FileError(CopyMoveDialogPort& dialog, const std::string& text, MsgIcon icon) {
    MessageBoxRequest request;
    request.text = text;
    request.caption = "File error";
    request.icon = icon;
    dialog.Message(request);
}

bool ReadAll(int fd, unsigned char* buffer, size_t size, size_t& got) {
    got = 0;
    // Repeats short reads until the buffer is full or the file ends. Success with `got` at 0
    // therefore means the end of the file, and a smaller `got` its last piece.
    while (got < size) {
        const ssize_t n = ::read(fd, buffer + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const unsigned char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, buffer + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            // A write that takes nothing would repeat forever; EIO gives the caller an error to
            // show.
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Owns a file descriptor and closes it on every way out of CopyOneFile. It cannot be copied,
// because two owners would close the same number twice.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false with errno set when the close reports an error.
    bool close() {
        const int fd = fd_;
        // Forgotten before the close, so the destructor does not close the number again, even when
        // this close fails.
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_;
};

}  // namespace

void CollectSelectedFiles(const std::vector<ui::ShellItem>& selected, FileRecordList& records, FolderList& folders,
                          uint64_t& totalSize, uint64_t& fileCount) {
    totalSize = 0;
    fileCount = 0;
    for (const auto& item : selected) {
        if (!item || !item->isFileSystem() || item->path.empty()) continue;
        const std::string path = item->parsingName();
        struct stat st{};
        const bool found = ::lstat(item->path.c_str(), &st) == 0;
        if (found && S_ISLNK(st.st_mode)) continue;
        const std::string lower = LowerAscii(path);
        // Archives that the item reports as folders are handled as single files, not walked into.
        const bool archive = EndsWith(lower, ".zip") || EndsWith(lower, ".cab");
        if (item->isFolder && !archive) {
            if (found && S_ISDIR(st.st_mode))
                CollectFolder(item->path, item->displayName, records, folders, totalSize, fileCount);
            continue;
        }
        if (SkippedFileName(path)) continue;
        if (found && !S_ISREG(st.st_mode)) continue;
        const size_t slash = path.rfind('/');
        // An item whose lstat failed is still recorded, with size 0, so the failure shows up as an
        // error when the file is processed.
        AddFile(path, slash == std::string::npos ? path : path.substr(slash + 1),
                found ? static_cast<uint64_t>(st.st_size) : 0, records, totalSize, fileCount);
    }
    // Parents come before their contents, as "/a" before "/a/b"; CopyMoveFiles relies on this when
    // it removes folders from the back.
    folders.Sort();
}

std::string CopyMoveQuestion(uint64_t fileCount, uint64_t totalSize, int mode, const std::string& destination) {
    // The size is in whole megabytes, rounded down: 3000000 bytes show as 2 MB, and anything below
    // 1048576 as 0 MB.
    return std::to_string(fileCount) + " files (" + std::to_string(totalSize / 1048576) + " MB) will be " +
           (mode == kModeCopy ? "copied" : "moved") + " to \"" + destination + "\". Are you sure? " +
           (mode == kModeMoveWipe ? "(Source files will be WIPED)" : "");
}

bool IsContainedRelativePath(const std::string& relativePath) {
    if (relativePath.empty() || relativePath[0] == '/') return false;
    size_t start = 0;
    while (true) {
        const size_t slash = relativePath.find('/', start);
        const std::string part = relativePath.substr(start, slash == std::string::npos ? std::string::npos
                                                                                     : slash - start);
        // Refuses "a/../b" at its second part, and "a//b" or "a/" because of the empty part.
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

bool EnsureDirectory(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return true;
    std::string full = path;
    // The added slash makes the loop reach the last folder too: "/m/x" is tried as "/m" and then
    // "/m/x". The search starts at 1 to pass over the root's slash.
    if (full.empty() || full.back() != '/') full += '/';
    for (size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1)) {
        const std::string prefix = full.substr(0, slash);
        if (::stat(prefix.c_str(), &st) == 0) continue;
        // EEXIST is no failure: the folder may have appeared between stat and mkdir.
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool CopyOneFile(const std::string& source, const std::string& target, CopyMoveRun& run,
                 CopyMoveDialogPort& dialog, bool& renamed, bool& createdTarget) {
    renamed = false;
    createdTarget = false;
    const std::string folder = FolderOf(target);
    (void)EnsureDirectory(folder);

    // O_NOFOLLOW refuses a source that is now a symbolic link, and O_NONBLOCK keeps the open from
    // waiting on a named pipe. The size and mode come from the opened file, not from the collected
    // record.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st{};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        dialog.ShowLastError(errno);
        FileError(dialog, "Unable to read " + source, MsgIcon::None);
        return false;
    }
    const uint64_t length = static_cast<uint64_t>(st.st_size);

    struct stat folderStat{};
    // A rename works only within one file system, so the source's device is compared with that of
    // the target's folder.
    const bool sameDrive = ::stat(folder.c_str(), &folderStat) == 0 && folderStat.st_dev == st.st_dev;
    if (sameDrive && run.mode != kModeCopy) {
        // Counted in one step, whether or not the rename succeeds, since a rename has no progress
        // of its own.
        run.bytesDone += length;
        in.close();
        // A target that appeared since the question is never replaced.
        renamed = platform::files::RenameNoReplace(source, target);
        return renamed;
    }

    Descriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                          st.st_mode & 07777));
    if (out.get() < 0) {
        FileError(dialog, "Unable to write to " + target, MsgIcon::None);
        return false;
    }
    // Set only after the open succeeded; from here on a failure can leave an incomplete target.
    createdTarget = true;
    // Takes the error as a value because later calls may change errno, and returns false so that
    // callers can return its result directly.
    auto writeError = [&](int error) {
        std::string text = LastErrorText(error);
        if (text.size() > 256) text.resize(256);
        FileError(dialog, "Unable to write data to " + target + " : " + text, MsgIcon::Error);
        return false;
    };

    std::vector<unsigned char> buffer(kCopyChunk);
    uint64_t copied = 0;
    while (true) {
        // Tested before each read and after each write, so a cancel waits for one chunk of 30720
        // bytes at most.
        if (run.cancelRequested) return false;
        size_t got = 0;
        if (!ReadAll(in.get(), buffer.data(), buffer.size(), got)) {
            FileError(dialog, "Unable to read " + source, MsgIcon::Error);
            return false;
        }
        if (got == 0) break;
        if (!WriteAll(out.get(), buffer.data(), got)) return writeError(errno);
        copied += got;
        run.bytesDone += got;
        if (run.cancelRequested) return false;
        dialog.SetFileBar(BarPercent(copied, length));
        dialog.SetTotalBar(BarPercent(run.bytesDone, run.totalSize));
    }
    // The source may go only once its copy is on the disk.
    if (::fsync(out.get()) != 0 || !out.close()) return writeError(errno);
    return true;
}

bool CopyMoveFiles(CopyMoveRun& run, CopyMoveDialogPort& dialog) {
    dialog.EnableInputs(false);
    run.running = true;
    run.bytesDone = 0;
    std::string destination = run.destination;
    // NoLinkOnTheWay and the joined target path both need this slash.
    if (destination.empty() || destination.back() != '/') destination += '/';

    // These answers hold for the rest of this run only.
    bool yesToAll = false, noToAll = false;
    for (const auto& record : run.records) {
        if (!run.cancelRequested) dialog.SetStatusText(record->sourcePath);
        const std::string target = destination + record->relativePath;
        bool ok = false, renamed = false, created = false;
        // Must come before the block below, which changes and deletes whatever stands at the
        // target path.
        if (!IsContainedRelativePath(record->relativePath) ||
            !NoLinkOnTheWay(destination, record->relativePath)) {
            FileError(dialog, "Unable to write to " + target, MsgIcon::None);
        } else {
            // Device and inode are compared because paths can differ for one file; without this
            // test, a file sent onto itself would be unlinked as the old target before it is read.
            struct stat targetStat{}, sourceStat{};
            if (::lstat(target.c_str(), &targetStat) == 0) {
                // The file is already where it should go.
                if (::lstat(record->sourcePath.c_str(), &sourceStat) == 0 && SameFile(targetStat, sourceStat))
                    continue;
                // An earlier "to all" answer replaces the question, so the dialog asks no more in
                // this run.
                int answer = yesToAll ? kOverwriteYes : noToAll ? kOverwriteNo : dialog.AskOverwrite(target);
                if (answer == kOverwriteYesToAll) yesToAll = true;
                if (answer == kOverwriteNoToAll) noToAll = true;
                // A refused file keeps its source and adds nothing to bytesDone.
                if (answer == kOverwriteNo || answer == kOverwriteNoToAll) continue;
                // chmod follows symbolic links and would change the file behind one, so links are
                // left out; unlink removes the link itself.
                if (!S_ISLNK(targetStat.st_mode)) (void)::chmod(target.c_str(), targetStat.st_mode | S_IWUSR);
                (void)::unlink(target.c_str());
            }
            ok = CopyOneFile(record->sourcePath, target, run, dialog, renamed, created);
        }
        // After a cancel no question is asked; the test at the end of the loop body leaves the
        // loop.
        if (!ok && !run.cancelRequested) {
            MessageBoxRequest question;
            question.text = "Error occured. Would you like to process other files?";
            question.caption = "Question";
            question.buttons = MsgButtons::YesNo;
            question.icon = MsgIcon::Question;
            if (dialog.Message(question) != MsgResult::Yes) {
                run.stopAfterError = true;
                break;
            }
            // `created` limits this to a target that CopyOneFile opened itself; after a failed
            // rename or open, whatever stands there is kept.
            if (created) (void)::unlink(target.c_str());
            continue;
        }
        // After a rename the source path is already gone, so only real copies need the source
        // removed.
        if (ok && !renamed) {
            if (run.mode == kModeMove) {
                (void)::unlink(record->sourcePath.c_str());
            } else if (run.mode == kModeMoveWipe && run.shred && run.random) {
                dialog.ShowWipeBar(true);
                (void)WipeFileWithProgress(dialog, record->sourcePath, *run.shred, *run.random);
                dialog.ShowWipeBar(false);
            }
        }
        if (run.cancelRequested) break;
    }

    run.records.clear();
    // rmdir removes only empty folders, so those still holding skipped, refused or failed files
    // stay. Going backwards takes "/a/b" before "/a", which could not be removed otherwise.
    if (run.mode != kModeCopy)
        for (auto it = run.folders.rbegin(); it != run.folders.rend(); ++it) (void)::rmdir(it->c_str());
    run.folders.clear();
    dialog.Refresh();
    // Cleared after the lists are emptied and the main dialog is refreshed, so a thread that sees
    // it false after a run finds that work finished.
    run.running = false;
    return !run.cancelRequested && !run.stopAfterError;
}

}  // namespace velmorex
