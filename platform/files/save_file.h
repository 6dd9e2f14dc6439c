#pragma once
// Saving a file so that a crash, a full disk or a power cut leaves either
// the old file or the new one, never half of either.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace platform::files {

// SaveFile writes to a temporary file in the target's folder; commit()
// flushes it, renames it over the target and syncs the folder. A SaveFile
// that is never committed removes its temporary file. Writes retry short
// writes and EINTR; the first failure sticks, and commit() then fails
// without touching the target.
class SaveFile {
  public:
    // The file is created with `mode` (not masked by the umask).
    explicit SaveFile(std::filesystem::path target, mode_t mode = 0600);
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Creates the temporary file (the folder must exist).
    [[nodiscard]] bool open();
    [[nodiscard]] bool write(const void* data, size_t size);
    [[nodiscard]] bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
    // The temporary file's descriptor, for callers that write by offset
    // (pwrite) or set the length; -1 before open().
    int handle() const { return fd_; }

    // Flush, rename over the target, sync the folder.
    [[nodiscard]] bool commit();
    // Flush and rename to `name` (in the same folder) only where no file of
    // that name exists. EEXIST leaves the temporary file for another name.
    [[nodiscard]] bool commitNoReplace(const std::filesystem::path& name);
    // Remove the temporary file without touching the target.
    void discard();

    bool committed() const { return committed_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& tempPath() const { return temp_; }
    // The first failure, or no error.
    std::error_code error() const { return error_; }

    // Tests replace the write call to produce short writes and EINTR.
    using WriteFunction = ssize_t (*)(int fd, const void* data, size_t size);
    static void SetWriteFunctionForTesting(WriteFunction fn);

  private:
    bool fail(int err);
    bool flushAndClose();
    bool finish(const std::filesystem::path& name, bool replace);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    mode_t mode_;
    int fd_ = -1;
    bool committed_ = false;
    std::error_code error_;
};

// The whole of `bytes` saved as `file` through a SaveFile; the folder is
// created where missing.
[[nodiscard]] bool SaveFileContents(const std::filesystem::path& file, std::string_view bytes,
                                    mode_t mode = 0600, std::error_code* error = nullptr);

// Renames `from` to `to` only where no file of that name exists: the
// exclusive rename, or a hard link and an unlink where the file system has
// none. False with errno set (EEXIST for a taken name).
[[nodiscard]] bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// fsync of a folder, so that a rename in it survives a power cut. File
// systems that cannot sync folders count as success.
[[nodiscard]] bool SyncFolder(const std::filesystem::path& folder);

}  // namespace platform::files
