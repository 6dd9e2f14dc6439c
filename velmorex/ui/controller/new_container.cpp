/*
 * Checks what the wizard's pages hold and converts it for the creation. The page checks and
 * SettingsOf are separate: SettingsOf converts whatever it is given without running the checks, so
 * the pages have to apply them first. Size texts take one path, as SizeAcceptable and SizeBytes
 * both read the number through ReadSizeNumber and therefore agree on it.
 */
#include "velmorex/ui/controller/new_container.h"

#include <sys/statvfs.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "velmorex/engine/fat_format.h"

namespace velmorex::ui {

// The position is the list index that CipherIdOf looks up, so reordering the entries changes which
// cipher a stored index selects.
const std::array<CipherEntry, 4> kCipherEntries = {{
    {"Blowfish (256 bits)", 38},
    {"Cast   (128 bits)", 40},
    {"3DES (168 bits)", 36},
    {"DES   (56 bits)", 39},
}};

uint16_t CipherIdOf(int index) {
    if (index < 0 || index >= static_cast<int>(kCipherEntries.size()))
        return kCipherEntries[0].cipherId;
    return kCipherEntries[static_cast<size_t>(index)].cipherId;
}

bool LocationAcceptable(const std::string& location) {
    return location.size() >= 2 && location[0] == '/' && location[1] != '/';
}

int LocationNext(std::string& location) {
    // The text counts anywhere in the location, not just at its end. After the append below, a
    // second call finds it and returns 0.
    if (location.find(".vx") != std::string::npos) return 0;
    location += ".vx";
    return -1;
}

std::string FreeSpaceLine(const std::string& location) {
    const std::string folder = std::filesystem::path(location).parent_path().string();
    struct statvfs info {};
    if (folder.empty() || ::statvfs(folder.c_str(), &info) != 0)
        return "Cannot retrieve free space";
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; widening before
    // the multiplication keeps the product in 64 bits. 262144 blocks of 4096 bytes show as 1024.00
    // MB.
    const uint64_t freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    char line[600];
    std::snprintf(line, sizeof line, "Drive %s has %.2f MB available", folder.c_str(),
                  static_cast<double>(freeBytes) / 1048576.0);
    return line;
}

int64_t ReadSizeNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // The test runs before the multiplication, so nothing overflows: 922337203685477580
        // followed by 7 still fits, followed by 8 it saturates. A saturated value stays at the
        // maximum for all further digits, and its negation is still in range.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

bool SizeAcceptable(const std::string& text, int unit) {
    const int64_t n = ReadSizeNumber(text);
    if (unit == kUnitKb) return n >= kMinSizeKb && n <= kMaxSizeKb;
    return n >= 1 && n <= kMaxSizeMb;
}

uint64_t SizeBytes(const std::string& text, int unit) {
    const int64_t n = ReadSizeNumber(text);
    // Negative numbers have to leave before the cast to unsigned, which would turn them into huge
    // sizes.
    if (n <= 0) return 0;
    const uint64_t factor = unit == kUnitKb ? 1024u : 1024u * 1024u;
    const uint64_t value = static_cast<uint64_t>(n);
    if (value > std::numeric_limits<uint64_t>::max() / factor)
        return std::numeric_limits<uint64_t>::max();
    return value * factor;
}

std::string FilterVolumeName(const std::string& text) {
    std::string name;
    for (char c : text) {
        // Only kept characters count towards the limit; a rejected one takes no place.
        if (name.size() == kMaxVolumeNameChars) break;
        if (VolumeNameCharacter(c)) name += c;
    }
    return name;
}

bool PasswordsAcceptable(const std::string& password, const std::string& verification) {
    // The limit is in bytes, so a character that UTF-8 encodes in two bytes counts twice.
    return !password.empty() && password == verification &&
           password.size() <= kMaxWizardPasswordBytes;
}

ContainerSettings SettingsOf(const WizardValues& values) {
    ContainerSettings settings;
    settings.path = values.location;
    settings.cipherId = CipherIdOf(values.cipherIndex);
    settings.hashId = static_cast<uint16_t>(values.hashId);
    settings.sizeBytes = SizeBytes(values.sizeText, values.unit);
    settings.password = values.password;
    settings.volumeName = values.volumeName;
    return settings;
}

bool PrepareMountAfterCreation(ManagerState& state, bool succeeded, const WizardValues& values) {
    // On false the state keeps the mount path it had.
    if (!succeeded || !values.mountAfterCreation) return false;
    state.g_strMountPath = values.location;
    return true;
}

}  // namespace velmorex::ui
