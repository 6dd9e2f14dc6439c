#include "brislex/document/view_helpers.h"

#include <algorithm>
#include <string_view>

#include "brislex/document/string_table.h"
#include "brislex/document/ui_ports.h"

namespace brislex {
namespace {

constexpr size_t kMaxShortName = 12;
constexpr size_t kMaxBase = 8;
constexpr size_t kMaxExtension = 4;  // with its dot

bool isShortNameCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

}  // namespace

bool IsShortFileName(const char* name) {
    std::string_view s(name ? name : "");
    if (s.empty() || s.size() > kMaxShortName) return false;
    size_t dot = s.rfind('.');
    size_t base = dot == std::string_view::npos ? s.size() : dot;
    if (base > kMaxBase || s.size() - base > kMaxExtension) return false;
    return std::all_of(s.begin(), s.end(), isShortNameCharacter);
}

bool IsShortFileNameString(const std::string& name) {
    return IsShortFileName(name.c_str());
}

bool IsCDPlayerRunning() {
    DriveBusyPort* drives = CurrentPorts().drives;
    if (!drives) return false;
    for (char letter : drives->driveLetters()) {
        if (drives->isDeviceBusy(letter)) {
            ShowMessageId(IDS_CD_PLAYER_RUNNING);
            return true;
        }
    }
    return false;
}

}  // namespace brislex
