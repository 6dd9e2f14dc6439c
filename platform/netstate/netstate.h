#pragma once
// The machine's Internet connection as NetworkManager holds it, and the
// dial-up connections (mobile broadband, CDMA, PPPoE, Bluetooth dial-up)
// that it brings up and down on request, over the system bus.
//
// The layer talks to NetworkManager's D-Bus interface through GIO's GDBus on
// a private connection of its own (no Qt: the programs' cores use it). Every
// call is synchronous and bounded by `callTimeout`; a dial waits at most
// `dialTimeout`. Use one object from one thread.
//
// Without a system bus, or without NetworkManager on it (containers, minimal
// machines), the machine counts as connected through no modem, as on a LAN:
// nothing is dialled, and one line says so in the log (once per object).
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace platform::netstate {

struct ConnectionState {
    // NetworkManager reports global connectivity (state "connected global" or
    // connectivity "full").
    bool connected = true;
    // Connected: the primary connection is a dial-up one. Not connected: a
    // dial-up profile is stored, so that one can be dialled.
    bool modem = false;
    // A dial-up connection is being brought up or down, or a modem or
    // Bluetooth device is busy connecting or disconnecting.
    bool modemBusy = false;
};

struct Options {
    // The bus to talk to; empty: the system bus (DBUS_SYSTEM_BUS_ADDRESS or
    // the standard socket).
    std::string busAddress;
    // Bound of each D-Bus call.
    std::chrono::milliseconds callTimeout{5000};
    // How long a dial may take before it is given up (and the half-made
    // connection taken down again).
    std::chrono::milliseconds dialTimeout{60000};
    // How often the dialled connection's state is read while it comes up.
    std::chrono::milliseconds pollInterval{100};
    // Where the layer's log lines go (without a tag); null: standard error,
    // as "[ Connection ] " and the line.
    std::function<void(const std::string&)> log;
};

// One view of NetworkManager, and the dial-up connection this object brought
// up, if any.
class DialUpConnection {
  public:
    explicit DialUpConnection(Options options = {});
    ~DialUpConnection();
    DialUpConnection(const DialUpConnection&) = delete;
    DialUpConnection& operator=(const DialUpConnection&) = delete;

    // The connection as NetworkManager reports it now.
    [[nodiscard]] ConnectionState State();

    // Brings up the dial-up profile NetworkManager would choose on its own:
    // among the stored gsm, cdma, pppoe and Bluetooth dial-up ("dun")
    // profiles that connect automatically, the one of the highest
    // autoconnect priority, then the one used last. True once the connection
    // is activated; false (logged) when there is no such profile, the
    // activation fails, or it is not up within `dialTimeout` (it is then
    // deactivated again). Nothing is asked of the user.
    [[nodiscard]] bool AutoDial();

    // Takes down the connection that AutoDial brought up, and no other one.
    // False when this object dialled none (or it is gone), or NetworkManager
    // refused.
    [[nodiscard]] bool HangUp();

    // AutoDial brought up a connection that HangUp has not taken down.
    [[nodiscard]] bool Dialled() const;

  private:
    struct Bus;
    Options options_;
    std::unique_ptr<Bus> bus_;
    std::string dialled_;  // path of the active connection this object made
    bool absentLogged_ = false;

    void log(const std::string& line) const;
    Bus* bus();
    void noteAbsent(const std::string& why);
};

// Connection profile kinds that NetworkManager dials through a modem or
// phone line.
[[nodiscard]] bool IsDialUpKind(const std::string& connectionType, const std::string& bluetoothType);

}  // namespace platform::netstate
