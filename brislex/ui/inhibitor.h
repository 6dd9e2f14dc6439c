#pragma once
// Keeping the system awake and the screen saver off while a disc is
// written, over D-Bus: the login manager's sleep inhibitor (mode "block"),
// held as its file descriptor, and the desktop's screen-saver inhibition,
// held as its cookie; both are released when recording ends. Without a bus
// or the services nothing happens, and that is logged once.
#include <QDBusUnixFileDescriptor>
#include <optional>

#include "brislex/document/ui_ports.h"

namespace brislex::ui {

class DBusInhibitor : public InhibitorPort {
  public:
    ~DBusInhibitor() override;
    bool screenSaverActive() override { return !cookie_; }
    void setScreenSaverActive(bool active) override;
    void keepAwake(bool awake) override;
    bool holdsSleepLock() const { return sleepLock_.isValid(); }

  private:
    void logOnce(const std::string& what);
    std::optional<uint32_t> cookie_;
    QDBusUnixFileDescriptor sleepLock_;
    bool logged_ = false;
};

}  // namespace brislex::ui
