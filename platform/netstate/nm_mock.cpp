/*
 * Sets up a private message bus for tests and, on top of it, python-dbusmock posing as
 * NetworkManager with a chosen scenario. EmptySystemBus starts dbus-daemon and learns its address
 * from the output; NetworkManagerMock builds on that, starts the mock on the bus and loads the
 * scenario once the mock owns its name. A step that fails writes its reason to skip_ and ends the
 * set-up, so an empty skip_ means ready. Afterwards profile() asks the mock over the bus, and
 * calls() reads the log file it writes.
 */
#include "platform/netstate/nm_mock.h"

#include <gio/gio.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace platform::netstate::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Applies to each wait by itself: once for the bus address and once more for the mock's name.
constexpr auto kStartLimit = 30s;
constexpr auto kPollStep = 20ms;
constexpr const char* kService = "org.freedesktop.NetworkManager";

// Places the socket under `dir`, so each test bus has its own. The open policy matters: the mock
// has to own NetworkManager's name, and tests have to reach it, without further rules.
std::string busConfig(const fs::path& dir) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=" +
           dir.string() +
           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
}

// A connection of the test's own to the bus; null when none can be made.
GDBusConnection* connect(const std::string& address, std::string& why) {
    // GLib fills this in on failure only; it is freed here after its text is copied to `why`.
    GError* e = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (!c) {
        why = e ? e->message : "cannot connect";
        if (e) g_error_free(e);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(c, FALSE);
    return c;
}

// Closes the connection on every way out of a function, early returns included. It has no copy
// protection, so it must not be copied: two copies would release the same connection twice.
struct Connection {
    GDBusConnection* c = nullptr;
    ~Connection() {
        if (!c) return;
        g_dbus_connection_close_sync(c, nullptr, nullptr);
        g_object_unref(c);
    }
};

// Calls a method; the reply (to be unreffed) or null with `why` set.
GVariant* call(GDBusConnection* c, const char* dest, const std::string& path, const char* iface,
               const char* method, GVariant* params, std::string& why) {
    // Floating `params` are consumed by the call. No reply type is requested, so callers must
    // unpack with the format the method is known to return.
    GError* e = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(c, dest, path.c_str(), iface, method, params,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, 10000,
                                                  nullptr, &e);
    if (!reply) {
        why = e ? e->message : "call failed";
        if (e) g_error_free(e);
    }
    return reply;
}

bool nameHasOwner(GDBusConnection* c, const char* name) {
    std::string why;
    GVariant* reply = call(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name), why);
    // A failed question counts as "not owned", so the caller that polls simply asks again until
    // its own limit.
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace

EmptySystemBus::EmptySystemBus() {
    if (platform::testing::FindProgram("dbus-daemon").empty()) {
        skip_ = "dbus-daemon is not installed";
        return;
    }
    // Must be on disk before the daemon starts, since the command line points to it.
    platform::testing::WriteFile(dir_ / "bus.conf", busConfig(dir_.path()));
    std::string why;
    // --nofork keeps the daemon as the process that was started, so running() can tell whether it
    // is still alive. --print-address sends the address to the output, which is read back through
    // log().
    if (!daemon_.start({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                        "--nofork", "--nopidfile", "--print-address"},
                       dir_.path(), dir_ / "bus.log", &why)) {
        skip_ = "dbus-daemon did not start: " + why;
        return;
    }
    // The daemon prints its address once it listens.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Reads the whole log anew each round. It also stops when the daemon exits, so a failed start
    // is reported without waiting out the limit.
    while (address_.empty() && std::chrono::steady_clock::now() < deadline && daemon_.running()) {
        std::istringstream lines(daemon_.log());
        std::string line;
        // getline sets eof when a line has no newline yet, so a half-written address is left for
        // the next round and not taken as complete.
        while (std::getline(lines, line))
            if (line.rfind("unix:", 0) == 0 && !lines.eof()) address_ = line;
        if (address_.empty()) std::this_thread::sleep_for(kPollStep);
    }
    if (address_.empty()) skip_ = "dbus-daemon printed no address: " + daemon_.log();
}

EmptySystemBus::~EmptySystemBus() = default;

NetworkManagerMock::NetworkManagerMock(const std::string& scenario) {
    // The base constructor has already run; without a bus there is nothing to attach the mock to.
    if (!skip_.empty()) return;
    callLog_ = dir_ / "calls.log";
    std::string why;
    // The variable is set through env for the mock alone, so --system leads it to the test bus
    // while the environment of the test process stays as it was.
    if (!mock_.start({"env", "DBUS_SYSTEM_BUS_ADDRESS=" + address(), "/usr/bin/python3", "-m",
                      "dbusmock", "--system", "--template", "networkmanager", "-l",
                      callLog_.string()},
                     dir_.path(), dir_ / "mock.log", &why)) {
        skip_ = "python3-dbusmock did not start: " + why;
        return;
    }
    Connection bus{connect(address(), why)};
    if (!bus.c) {
        skip_ = "cannot reach the test bus: " + why;
        return;
    }
    // The mock is ready once it owns NetworkManager's name.
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!nameHasOwner(bus.c, kService)) {
        // An exited mock can no longer take the name, so this gives up at once and puts its log in
        // the reason.
        if (!mock_.running() || std::chrono::steady_clock::now() >= deadline) {
            skip_ = "python3-dbusmock's NetworkManager did not come up: " + mock_.log();
            return;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    // The builder lives on the stack and is used up by the "a{sv}" in g_variant_new below, so it
    // needs no clearing.
    GVariantBuilder parameters;
    g_variant_builder_init(&parameters, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&parameters, "{sv}", "scenario", g_variant_new_string(scenario.c_str()));
    // Loads the scenario script into the running mock, which gets the scenario's name as a
    // parameter. Tests must not look at the mock before this has returned.
    GVariant* reply = call(bus.c, kService, "/org/freedesktop", "org.freedesktop.DBus.Mock",
                           "AddTemplate",
                           g_variant_new("(sa{sv})", NM_SCENARIO_SCRIPT, &parameters), why);
    if (!reply) {
        skip_ = "the scenario " + scenario + " did not load: " + why + "\n" + mock_.log();
        return;
    }
    g_variant_unref(reply);
}

NetworkManagerMock::~NetworkManagerMock() = default;

// Finds the object path of the profile with the given id by reading the settings of each listed
// one. Returns "" when there is none, and also when the bus or the listing fails.
std::string NetworkManagerMock::profile(const std::string& id) const {
    std::string why;
    Connection bus{connect(address(), why)};
    if (!bus.c) return "";
    GVariant* list = call(bus.c, kService, "/org/freedesktop/NetworkManager/Settings",
                          "org.freedesktop.NetworkManager.Settings", "ListConnections", nullptr,
                          why);
    if (!list) return "";
    std::string found;
    GVariantIter* paths = nullptr;
    g_variant_get(list, "(ao)", &paths);
    const char* path = nullptr;
    // Stops at the first match. `path` is borrowed from the list, so the list is released only
    // after the loop.
    while (found.empty() && g_variant_iter_next(paths, "&o", &path)) {
        GVariant* settings =
            call(bus.c, kService, path, "org.freedesktop.NetworkManager.Settings.Connection",
                 "GetSettings", nullptr, why);
        if (!settings) continue;
        const char* name = nullptr;
        GVariant* dict = g_variant_get_child_value(settings, 0);
        GVariant* connection = g_variant_lookup_value(dict, "connection", G_VARIANT_TYPE_VARDICT);
        // `name` points into `connection`, so it has to be compared before the unref below.
        if (connection && g_variant_lookup(connection, "id", "&s", &name) && id == name)
            found = path;
        if (connection) g_variant_unref(connection);
        g_variant_unref(dict);
        g_variant_unref(settings);
    }
    g_variant_iter_free(paths);
    g_variant_unref(list);
    return found;
}

// Gives one entry per logged call of `method`, in log order, holding its arguments as text; a call
// without arguments gives an empty string. A log that does not exist yet means no calls.
std::vector<std::string> NetworkManagerMock::calls(const std::string& method) const {
    std::vector<std::string> found;
    std::error_code ec;
    if (!fs::exists(callLog_, ec)) return found;
    // Each line: a time stamp, a blank, the method's name and its arguments.
    std::istringstream lines(platform::testing::ReadFile(callLog_));
    std::string line;
    while (std::getline(lines, line)) {
        // These lines mention a method too but are not calls.
        if (line.find(" raised:") != std::string::npos) continue;
        const auto blank = line.find(' ');
        if (blank == std::string::npos || line.compare(blank + 1, method.size(), method) != 0)
            continue;
        // The character after the name decides whether it matched in full. Asking for "Activate"
        // on a line with "ActivateConnection" leaves "C" here, so the line is dropped.
        const auto rest = blank + 1 + method.size();
        if (rest == line.size())
            found.emplace_back();
        else if (line[rest] == ' ')
            found.push_back(line.substr(rest + 1));
    }
    return found;
}

}  // namespace platform::netstate::testing
