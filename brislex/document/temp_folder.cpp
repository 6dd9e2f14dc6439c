/*
 * Makes one private folder on demand and creates empty files in it. CreateFile gets the folder
 * through Folder, so the first successful call fixes its place for the object's life; the
 * destructor deletes the whole tree.
 */
#include "brislex/document/temp_folder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "brislex/document/log.h"

namespace brislex {

namespace fs = std::filesystem;

namespace {
// Names tried before giving up.
constexpr int kMaxNameTries = 1000;
}  // namespace

PrivateTempFolder::~PrivateTempFolder() {
    if (!folder_) return;
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(*folder_, ec);
    if (ec) LogLine("temp: cannot remove " + folder_->string() + ": " + ec.message());
}

std::optional<fs::path> PrivateTempFolder::Folder(const fs::path& parent) {
    if (folder_) return folder_;
    std::string pattern = (parent / "brislex-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        LogLine("temp: no private folder in " + parent.string());
        return std::nullopt;
    }
    // mkdtemp has filled in the X's inside pattern's own buffer. After a failure folder_ stays
    // empty, so a later call tries again.
    folder_ = fs::path(pattern);
    return folder_;
}

std::optional<fs::path> PrivateTempFolder::CreateFile(const fs::path& parent, std::string_view prefix,
                                                      std::string_view suffix) {
    const auto folder = Folder(parent);
    if (!folder) return std::nullopt;
    for (int n = 0; n < kMaxNameTries; ++n) {
        std::string name(prefix);
        // Prefix "a" and suffix ".wav" give a.wav, a-1.wav, up to a-999.wav.
        if (n) name += "-" + std::to_string(n);
        name += suffix;
        const fs::path path = *folder / name;
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is cured by another number.
        if (errno != EEXIST) break;
    }
    LogLine("temp: cannot create a file " + std::string(prefix) + "..." + std::string(suffix));
    return std::nullopt;
}

}  // namespace brislex
