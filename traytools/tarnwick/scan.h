#pragma once
// The folder scan of the watch pass: every file below a folder with its
// modification time, through a thin seam over the file system so that
// tests can make a folder unlistable or move it to another device.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace traytools::tarnwick {

// Two parallel lists of full paths and modification times (whole seconds).
// Entry 0 of a fresh scan is a placeholder (empty path, time 0).
struct ScanList {
    std::vector<std::string> paths;
    std::vector<int64_t> times;

    void reset();
    void add(std::string path, int64_t time);
    size_t size() const { return paths.size(); }
};

// The file system as the scan sees it.
class FileSystem {
  public:
    enum class Kind { File, Folder, Other };
    struct Entry {
        std::string name;
        Kind kind = Kind::Other;
        int64_t modified = 0;  // whole seconds
    };
    enum class EntryError { None, Missing, Access };

    virtual ~FileSystem() = default;
    // The names in a folder ("." and ".." left out); nullopt when it cannot
    // be listed.
    virtual std::optional<std::vector<std::string>> list(const std::string& folder) = 0;
    // What an entry is. A symbolic link to a file counts as that file; one
    // to a folder (or to nothing) as Other, so the scan never follows it.
    virtual EntryError stat(const std::string& path, Entry& entry) = 0;
    // The device a path lies on; nullopt when it cannot be asked.
    virtual std::optional<dev_t> device(const std::string& path) = 0;
};

// The real one, on readdir and stat.
class RealFileSystem : public FileSystem {
  public:
    std::optional<std::vector<std::string>> list(const std::string& folder) override;
    EntryError stat(const std::string& path, Entry& entry) override;
    std::optional<dev_t> device(const std::string& path) override;
    static RealFileSystem& instance();
};

struct ScanOptions {
    bool reset = true;
    bool skipAccessErrors = true;
    bool skipMissing = true;
    bool noSubfolders = false;
};

// Appends every file below `folder` to `list`: the files of a folder
// before its subfolders, the last listed subfolder first. Names that begin
// with "." or contain "?" are skipped. `yield` runs once after each folder
// is listed. Folders that could not be listed are appended to `unlistable`
// (with their trailing "/"), when given; the scan goes on without them.
void ScanFolder(FileSystem& fs, ScanList& list, std::string folder, const ScanOptions& options,
                const std::function<void()>& yield, std::vector<std::string>* unlistable = nullptr);

// False for "", else whether the folder exists and can be listed.
bool DirExists(FileSystem& fs, const std::string& folder);

}  // namespace traytools::tarnwick
