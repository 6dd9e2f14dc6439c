/*
 * Collects the files below a folder with their modification times, walking it through the
 * FileSystem interface, whose real version sits on readdir, lstat and stat. ScanFolder asks for
 * the names of a folder, then for the kind of each; files go into the ScanList, folders onto a
 * stack. Folders that cannot be listed are reported apart, so a caller can tell them from empty
 * ones. The two vectors of a ScanList share their indexes and must grow together.
 */
#include "traytools/tarnwick/scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace traytools::tarnwick {

// Leaves the placeholder at index 0, so the first file of a fresh scan has index 1 and size() is
// one more than the number of files.
void ScanList::reset() {
    paths.assign(1, std::string());
    times.assign(1, 0);
}

void ScanList::add(std::string path, int64_t time) {
    paths.push_back(std::move(path));
    times.push_back(time);
}

std::optional<std::vector<std::string>> RealFileSystem::list(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    // readdir returns null at the end and on an error alike; errno tells them apart, so it must be
    // 0 before each call.
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
        errno = 0;
    }
    // Taken before closedir, which may change errno.
    const bool failed = errno != 0;
    ::closedir(dir);
    // A listing that broke off is given up whole; handed on in part, it would make the remaining
    // files look deleted.
    if (failed) return std::nullopt;
    return names;
}

FileSystem::EntryError RealFileSystem::stat(const std::string& path, Entry& entry) {
    struct stat st {};
    // lstat sees the link itself, so links can be told from real folders.
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? EntryError::Missing : EntryError::Access;
    entry.kind = Kind::Other;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
            entry.kind = Kind::File;
            // The target's time, so that an edit of the linked file shows as a change.
            entry.modified = target.st_mtim.tv_sec;
        }
        return EntryError::None;
    }
    entry.modified = st.st_mtim.tv_sec;
    if (S_ISREG(st.st_mode)) entry.kind = Kind::File;
    if (S_ISDIR(st.st_mode)) entry.kind = Kind::Folder;
    return EntryError::None;
}

std::optional<dev_t> RealFileSystem::device(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

RealFileSystem& RealFileSystem::instance() {
    static RealFileSystem fs;
    return fs;
}

void ScanFolder(FileSystem& fs, ScanList& list, std::string folder, const ScanOptions& options,
                const std::function<void()>& yield, std::vector<std::string>* unlistable) {
    if (options.reset) list.reset();
    if (folder.empty() || folder.back() != '/') folder += '/';
    // Walked with an explicit stack of pending folders: each folder's files
    // first, then its subfolders from the last listed to the first.
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        const auto names = fs.list(current);
        if (!names) {
            if (unlistable) unlistable->push_back(current);
            if (yield) yield();
            continue;
        }
        std::vector<std::string> subfolders;
        for (const auto& name : *names) {
            if (name.empty() || name[0] == '.' || name.find('?') != std::string::npos) continue;
            const std::string path = current + name;
            FileSystem::Entry entry;
            const auto error = fs.stat(path, entry);
            if (error == FileSystem::EntryError::Access && options.skipAccessErrors) continue;
            if (error == FileSystem::EntryError::Missing && options.skipMissing) continue;
            if (error != FileSystem::EntryError::None) continue;  // not settled otherwise: skipped
            if (entry.kind == FileSystem::Kind::File)
                list.add(path, entry.modified);
            else if (entry.kind == FileSystem::Kind::Folder && !options.noSubfolders)
                subfolders.push_back(path + "/");
        }
        if (yield) yield();
        // The last listed subfolder is scanned first.
        for (auto& sub : subfolders) pending.push_back(std::move(sub));
    }
}

bool DirExists(FileSystem& fs, const std::string& folder) {
    if (folder.empty()) return false;
    FileSystem::Entry entry;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // A symbolic link to a folder counts as the folder it names.
    if (fs.stat(path, entry) != FileSystem::EntryError::None) return false;
    // Other passes here because a link to a folder is reported that way; a dangling link is Other
    // too and fails at the listing below.
    if (entry.kind == FileSystem::Kind::File) return false;
    return fs.list(folder).has_value();
}

}  // namespace traytools::tarnwick
