/*
 * A free function turns the lists of recent and mounted containers into a menu description with
 * fixed command numbers, and a class keeps one icon in the tray through a port. Create stores the
 * icon's data and settles whether the class is enabled; while it is not, restoring, taking out and
 * deleting the icon do nothing. The stored data lets a hidden icon be added again without the
 * caller. Mouse events are matched by icon number and handed to two callbacks the owner may set.
 */
#include "velmorex/ui/controller/system_tray.h"

#include <algorithm>

namespace velmorex {
namespace {

constexpr size_t kMaxTrayEntries = 10;
constexpr int kRecentIcon = 195;
constexpr int kDismountIcon = 203;

}  // namespace

TrayMenu BuildTrayMenu(const std::vector<std::string>& recent,
                       const std::vector<std::string>& mountedPaths,
                       const std::vector<std::string>& mountedDrives) {
    TrayMenu menu;
    auto& e = menu.entries;
    e.push_back({TrayMenuEntry::SideBar, "Velmora", 0, 0, false});
    // The limit of ten keeps these ids within 32825 to 32834, just below the dismount ids that
    // start at 32835.
    const size_t recentShown = std::min(recent.size(), kMaxTrayEntries);
    for (size_t i = 0; i < recentShown; ++i) {
        const bool mounted =
            std::find(mountedPaths.begin(), mountedPaths.end(), recent[i]) != mountedPaths.end();
        e.push_back({TrayMenuEntry::Text, std::to_string(i + 1) + " Mount " + recent[i],
                     static_cast<int>(32825 + i), kRecentIcon, mounted});
    }
    if (!recent.empty()) e.push_back({TrayMenuEntry::Separator, "", 0, 0, false});
    // The two lists are paired by index, so the shorter one bounds the loop: index 2 joins the
    // third path with the third drive under id 32837.
    const size_t mountedShown =
        std::min({mountedDrives.size(), mountedPaths.size(), kMaxTrayEntries});
    for (size_t i = 0; i < mountedShown; ++i)
        e.push_back({TrayMenuEntry::Text,
                     "Dismount " + mountedPaths[i] + " (" + mountedDrives[i] + ")",
                     static_cast<int>(32835 + i), kDismountIcon, false});
    const bool anyMounted = !mountedDrives.empty();
    if (anyMounted) e.push_back({TrayMenuEntry::Separator, "", 0, 0, false});
    if (!recent.empty())
        e.push_back({TrayMenuEntry::Text, "Empty recently mounted list", 113, 0, false});
    e.push_back({TrayMenuEntry::Text, "Velmora Main Program", 114, 0, false});
    if (anyMounted)
        e.push_back({TrayMenuEntry::Text, "Dismount all Velmora containers", 115, 0, false});
    e.push_back({TrayMenuEntry::Separator, "", 0, 0, false});
    e.push_back({TrayMenuEntry::Text, "Help", 32775, 0, false});
    e.push_back({TrayMenuEntry::Separator, "", 0, 0, false});
    e.push_back({TrayMenuEntry::Text, "Exit", 32821, 0, false});
    return menu;
}

CSystemTray::CSystemTray(platform::ports::TrayPort& port) : port_(port) {}

CSystemTray::~CSystemTray() {
    DeleteIcon();
    // Unhooked last, so that the port keeps no pointer to the handlers once this object is gone.
    port_.hook(nullptr);
}

bool CSystemTray::Create(platform::ports::TrayHandlers* handlers, int callbackMessage,
                         const std::string& tip, const std::string& icon, int iconId) {
    iconId_ = iconId;
    callbackMessage_ = callbackMessage;
    tip_ = tip.substr(0, 63);  // 64 characters with the terminating zero
    icon_ = icon;
    if (!port_.available()) {
        enabled_ = false;
        return false;
    }
    port_.hook(handlers);
    port_.add(iconId_, icon_, tip_);
    // The port is asked whether the icon is really there; the add alone does not enable the class.
    enabled_ = port_.hasIcon(iconId_);
    return enabled_;
}

void CSystemTray::RestoreIcon() {
    if (!enabled_) return;
    port_.add(iconId_, icon_, tip_);
    hidden_ = false;
}

void CSystemTray::TakeOutIcon() {
    if (!enabled_ || hidden_) return;
    port_.remove(iconId_);
    hidden_ = true;
}

void CSystemTray::DeleteIcon() {
    if (!enabled_) return;
    port_.remove(iconId_);
    // A second call, such as the destructor's after an explicit delete, then removes nothing.
    enabled_ = false;
}

int CSystemTray::OnIconEvent(int iconId, int mouseMessage) {
    if (iconId != iconId_) return 0;
    if (mouseMessage == WM_LBUTTONDBLCLK) {
        if (onDoubleClick) onDoubleClick();
    } else if (mouseMessage == WM_RBUTTONUP) {
        if (onRightClick) onRightClick();
    }
    // Other mouse messages over this icon also count as handled.
    return 1;
}

}  // namespace velmorex
