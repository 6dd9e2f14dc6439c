#pragma once
// A folder of the process's own under the working temporary directory,
// made with mkdtemp (mode 0700) on first use and removed with what is in it
// when the object goes. Files in it are created exclusively (O_CREAT |
// O_EXCL, mode 0600), so no other process can plant or swap one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brislex {

class PrivateTempFolder {
  public:
    PrivateTempFolder() = default;
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // The folder, made under `parent` when there is none yet (a later
    // parent is not looked at); nullopt when it cannot be made.
    std::optional<std::filesystem::path> Folder(const std::filesystem::path& parent);
    // A new empty file "<prefix><suffix>", else "<prefix>-<n><suffix>" with
    // the first free n, in the folder, created exclusively with mode 0600;
    // nullopt when no such file can be made.
    std::optional<std::filesystem::path> CreateFile(const std::filesystem::path& parent,
                                                    std::string_view prefix,
                                                    std::string_view suffix);

  private:
    std::optional<std::filesystem::path> folder_;
};

}  // namespace brislex
