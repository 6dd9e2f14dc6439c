/*
 * Writes new content under a temporary name and gives it the final name only after its bytes are
 * synced. The order is open, write, then commit or commitNoReplace; both commits go through
 * finish, which flushes, closes, renames and syncs the folder. The first error is kept in the
 * object and makes later writes and commits fail, except that a taken name may be followed by
 * another commitNoReplace.
 */
#include "platform/files/save_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace platform::files {

namespace fs = std::filesystem;

namespace {

std::atomic<SaveFile::WriteFunction> g_write{&::write};

fs::path folderOf(const fs::path& file) {
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

}  // namespace

void SaveFile::SetWriteFunctionForTesting(WriteFunction fn) { g_write = fn ? fn : &::write; }

SaveFile::SaveFile(fs::path target, mode_t mode) : target_(std::move(target)), mode_(mode) {}

SaveFile::~SaveFile() {
    if (!committed_) discard();
}

bool SaveFile::fail(int err) {
    if (!error_) error_ = std::error_code(err, std::generic_category());
    return false;
}

bool SaveFile::open() {
    if (fd_ >= 0 || committed_) return fail(EBUSY);
    // The temporary file sits beside the target because a rename cannot cross file systems.
    // mkostemp fills in the X's in place, so temp_ is set only after it succeeds.
    std::string tmpl = (folderOf(target_) / ("." + target_.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno);
    fd_ = fd;
    temp_ = tmpl;
    // mkostemp creates the file with mode 0600; fchmod then sets the wanted mode, which the umask
    // does not touch.
    if (::fchmod(fd_, mode_) != 0) return fail(errno);
    return true;
}

bool SaveFile::write(const void* data, size_t size) {
    if (error_) return false;
    if (fd_ < 0) return fail(EBADF);
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = g_write.load()(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) return fail(EIO);
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SaveFile::flushAndClose() {
    if (fd_ < 0) return fail(EBADF);
    // Without this sync a power cut after the rename could leave the new name with missing
    // content. The close runs even after an error, so the descriptor is not leaked.
    if (!error_ && ::fsync(fd_) != 0) fail(errno);
    if (::close(fd_) != 0) fail(errno);
    fd_ = -1;
    return !error_;
}

bool SaveFile::finish(const fs::path& name, bool replace) {
    if (committed_) return fail(EBUSY);
    // After a taken name the descriptor is already closed and the temporary file complete, so a
    // second try goes straight to the rename.
    if (fd_ >= 0 && !flushAndClose()) {
        discard();
        return false;
    }
    if (error_ || temp_.empty()) {
        discard();
        return fail(EBADF);
    }
    int rc;
    if (replace) {
        rc = ::rename(temp_.c_str(), name.c_str());
    } else {
        rc = RenameNoReplace(temp_, name) ? 0 : -1;
    }
    if (rc != 0) {
        // Saved first because discard calls unlink, which may change errno.
        const int err = errno;
        // A taken name leaves the temporary file for the caller's next try.
        if (replace || err != EEXIST) discard();
        return fail(err);
    }
    // Set before the folder sync: if that fails, the result is false but the new name is already
    // in place.
    committed_ = true;
    temp_.clear();
    return SyncFolder(folderOf(name)) || fail(errno);
}

bool RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exclusive rename: a hard link never replaces
    // a name either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool SaveFile::commit() { return finish(target_, true); }

bool SaveFile::commitNoReplace(const fs::path& name) {
    // A name taken on an earlier try is not a failure of the content.
    if (error_ == std::errc::file_exists) error_.clear();
    return finish(name, false);
}

void SaveFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool SaveFileContents(const fs::path& file, std::string_view bytes, mode_t mode,
                      std::error_code* error) {
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    SaveFile out(file, mode);
    const bool ok = out.open() && out.write(bytes) && out.commit();
    if (error) *error = out.error();
    return ok;
}

bool SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    // Kept over the close, as finish reads errno when this returns false.
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

}  // namespace platform::files
