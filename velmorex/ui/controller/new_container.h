#pragma once
// The new-container wizard's checks and values without Qt: when each page
// lets the user go on, what its fields hold, what it hands to the creation,
// and what the "New container..." command does once the wizard has closed.
#include <array>
#include <cstdint>
#include <string>

#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/mount_commands.h"

namespace velmorex::ui {

// The cipher list's entries in their order, with the cipher each selects.
struct CipherEntry {
    const char* text;
    uint16_t cipherId;
};
extern const std::array<CipherEntry, 4> kCipherEntries;
// The cipher of a list index (the first entry's for an index out of range).
uint16_t CipherIdOf(int index);

// The hash choice: the first button selects the SHA-1 based derivation
// (id 0, the default), the second the MD5 based one (id 1).
inline constexpr uint16_t kHashIdSha1 = 0;
inline constexpr uint16_t kHashIdMd5 = 1;

// The size units of the size page.
inline constexpr int kUnitKb = 0;
inline constexpr int kUnitMb = 1;
inline constexpr int64_t kMinSizeKb = 20;
inline constexpr int64_t kMaxSizeKb = 2097152;  // 2 GB
inline constexpr int64_t kMaxSizeMb = 2048;

// At most the bytes the engine derives keys from.
inline constexpr size_t kMaxWizardPasswordBytes = 100;
inline constexpr size_t kMaxVolumeNameChars = 11;

// Location: an absolute path below the root ("/" and one more character,
// not a second "/").
bool LocationAcceptable(const std::string& location);
// The location page's Next: 0 (go on) when the location contains ".vx"
// (case-sensitive); otherwise ".vx" is appended and the page stays (-1).
int LocationNext(std::string& location);
// The size page's free-space line for the location's folder.
std::string FreeSpaceLine(const std::string& location);

// The size text read as atoi reads it (leading blanks, a sign, digits), in
// 64 bits; a number too large saturates, no number reads 0.
int64_t ReadSizeNumber(const std::string& text);
// Next on the size page: 20 KB to 2,097,152 KB, or 1 MB to 2,048 MB.
bool SizeAcceptable(const std::string& text, int unit);
// The size in bytes (0 when the number is not positive).
uint64_t SizeBytes(const std::string& text, int unit);

// The name as the name edit keeps it: only characters a FAT label holds
// (lower case as typed), at most 11.
std::string FilterVolumeName(const std::string& text);
// Next on the name and password page: a password that is not empty, equals
// the verification exactly and fits the engine's limit.
bool PasswordsAcceptable(const std::string& password, const std::string& verification);

// What the pages hand to the creation.
struct WizardValues {
    std::string location;
    int cipherIndex = 0;
    int hashId = kHashIdSha1;
    std::string sizeText;
    int unit = kUnitMb;
    std::string password;
    std::string volumeName = "Container";
    bool mountAfterCreation = true;
};
ContainerSettings SettingsOf(const WizardValues& values);

// After the wizard has closed: when the creation succeeded and the mount
// box was checked, the location becomes the next mount's container and true
// is returned (the caller runs Mount).
bool PrepareMountAfterCreation(ManagerState& state, bool succeeded, const WizardValues& values);

}  // namespace velmorex::ui
