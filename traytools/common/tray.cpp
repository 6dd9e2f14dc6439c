/*
 * Forwards icon requests to whichever tray port is installed at the moment of each call. The add,
 * modify and delete helpers meet in one dispatcher, which shortens tips on the way to the port.
 * The installed pointer is the only shared state; while it is null, a do-nothing port answers, so
 * callers need no check of their own.
 */
#include "traytools/common/tray.h"

#include <atomic>

namespace traytools {
namespace {

// Without an installed tray: no notification area, nothing shown.
class NoTray : public TrayPort {
  public:
    bool available() const override { return false; }
    void add(int, const std::string&, const std::string&) override {}
    void modify(int, const std::string&, const std::string&) override {}
    void remove(int) override {}
    bool hasIcon(int) const override { return false; }
    void hook(TrayHandlers*) override {}
};

std::atomic<TrayPort*> installed{nullptr};

}  // namespace

void SetTrayPort(TrayPort* port) {
    installed = port;
}

TrayPort& Tray() {
    static NoTray none;
    // Read once into a local, so the null test and the returned reference use the same pointer
    // even if another thread installs a port in between.
    TrayPort* port = installed;
    return port ? *port : none;
}

std::string TrayTip(const std::string& tip) {
    size_t characters = 0;
    for (size_t i = 0; i < tip.size(); ++i) {
        // Count lead bytes only, so a character is never split.
        if ((static_cast<unsigned char>(tip[i]) & 0xC0) != 0x80) {
            // Cuts at the lead byte of character 64, so 63 whole characters remain. An "ä" (C3 A4)
            // counts once, because A4 & C0 gives 80.
            if (characters == TrayTipLength) return tip.substr(0, i);
            ++characters;
        }
    }
    return tip;
}

void NotifyTrayIcon(TrayAction action, int iconNumber, const std::string& icon,
                    const std::string& tip) {
    switch (action) {
        case TrayAction::Add:
            Tray().add(iconNumber, icon, TrayTip(tip));
            break;
        case TrayAction::Modify:
            Tray().modify(iconNumber, icon, TrayTip(tip));
            break;
        case TrayAction::Delete:
            Tray().remove(iconNumber);
            break;
    }
}

void AddTrayIcon(int iconNumber, const std::string& icon, const std::string& tip) {
    NotifyTrayIcon(TrayAction::Add, iconNumber, icon, tip);
}

void ModifyTrayIcon(int iconNumber, const std::string& icon, const std::string& tip) {
    NotifyTrayIcon(TrayAction::Modify, iconNumber, icon, tip);
}

void DeleteTrayIcon(int iconNumber) {
    // The delete branch passes on the number alone, so icon and tip stay empty.
    NotifyTrayIcon(TrayAction::Delete, iconNumber, "", "");
}

void HookTrayWindow(TrayHandlers& handlers) {
    Tray().hook(&handlers);
}

void UnhookTrayWindow() {
    Tray().hook(nullptr);
}

bool CanHideIntoTray(int iconNumber) {
    return Tray().available() && Tray().hasIcon(iconNumber);
}

}  // namespace traytools
