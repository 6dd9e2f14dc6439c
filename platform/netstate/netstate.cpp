/*
 * Reads NetworkManager's state over D-Bus and activates or deactivates its dial-up profiles. Each
 * public call first gets the bus connection, opened on first use and then kept, and sends its
 * requests through Bus, whose helpers unpack replies into owned GVariants and Profile records.
 * State only reads, while AutoDial picks a profile, activates it and polls until it is up or has
 * failed. The path of a finished dial is kept in dialled_, which is what HangUp later takes down.
 */
#include "platform/netstate/netstate.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <thread>
#include <vector>

namespace platform::netstate {

namespace {

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManagerIface = "org.freedesktop.NetworkManager";
constexpr const char* kSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kSettingsIface = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kProfileIface = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr const char* kActiveIface = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kDeviceIface = "org.freedesktop.NetworkManager.Device";
constexpr const char* kPropertiesIface = "org.freedesktop.DBus.Properties";
// D-Bus has no null object path, so NetworkManager uses "/" for "none", both in its properties and
// as an argument.
constexpr const char* kNoObject = "/";

// NMState and NMConnectivityState.
constexpr uint32_t kStateConnectedGlobal = 70;
constexpr uint32_t kConnectivityFull = 4;
// NMActiveConnectionState.
constexpr uint32_t kActiveActivating = 1;
constexpr uint32_t kActiveActivated = 2;
constexpr uint32_t kActiveDeactivating = 3;
constexpr uint32_t kActiveDeactivated = 4;
// NMDeviceType.
constexpr uint32_t kDeviceBluetooth = 5;
constexpr uint32_t kDeviceModem = 8;
// NMDeviceState: from "prepare" to "secondaries" a device is connecting;
// "deactivating" is the way down.
constexpr uint32_t kDevicePrepare = 40;
constexpr uint32_t kDeviceSecondaries = 90;
constexpr uint32_t kDeviceDeactivating = 110;

// Gives up one reference. unique_ptr does not call its deleter on null, so an empty Variant is
// fine.
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Takes ownership of `error`: the message is copied before the error is freed, and the caller must
// not use the pointer again.
std::string takeError(GError* error) {
    if (!error) return "unknown error";
    std::string text = error->message ? error->message : "unknown error";
    g_error_free(error);
    return text;
}

// The value of `key` in an a{sv} dictionary, when it has `type`.
Variant lookup(GVariant* dict, const char* key, const GVariantType* type) {
    // Accepting null lets lookups be chained: a missing section gives a null dictionary, and each
    // key read from it falls back to its default.
    if (!dict) return nullptr;
    return Variant(g_variant_lookup_value(dict, key, type));
}

// The fallback also covers a value of another type, since the typed lookup finds nothing then.
uint32_t lookupU32(GVariant* dict, const char* key, uint32_t fallback) {
    auto v = lookup(dict, key, G_VARIANT_TYPE_UINT32);
    return v ? g_variant_get_uint32(v.get()) : fallback;
}

std::string lookupString(GVariant* dict, const char* key) {
    auto v = lookup(dict, key, G_VARIANT_TYPE_STRING);
    // Properties such as "PrimaryConnection" are object paths, not strings, and a typed lookup
    // does not convert between the two. Missing under both types gives "".
    if (!v) v = lookup(dict, key, G_VARIANT_TYPE_OBJECT_PATH);
    return v ? g_variant_get_string(v.get(), nullptr) : "";
}

std::vector<std::string> lookupPaths(GVariant* dict, const char* key) {
    std::vector<std::string> paths;
    auto v = lookup(dict, key, G_VARIANT_TYPE_OBJECT_PATH_ARRAY);
    if (!v) return paths;
    GVariantIter it;
    g_variant_iter_init(&it, v.get());
    // "&o" lends a pointer into `v` without copying; emplace_back makes the copy that outlives it.
    const char* path = nullptr;
    while (g_variant_iter_next(&it, "&o", &path)) paths.emplace_back(path);
    return paths;
}

// A stored profile as far as dialling cares.
struct Profile {
    // bluetoothType stays empty for a profile without a "bluetooth" section.
    std::string path, id, type, bluetoothType;
    bool autoconnect = true;  // NetworkManager's default
    int32_t priority = 0;
    uint64_t timestamp = 0;  // last use; 0 never
    bool dialUp() const { return IsDialUpKind(type, bluetoothType); }
};

// `settings` is the a{sa{sv}} dictionary of GetSettings: section names, each with its own keys.
// Keys that are absent leave the defaults of Profile in place, so a profile that says nothing
// about autoconnect counts as connecting automatically.
Profile readProfile(const std::string& path, GVariant* settings) {
    Profile p;
    p.path = path;
    auto connection = lookup(settings, "connection", G_VARIANT_TYPE_VARDICT);
    p.id = lookupString(connection.get(), "id");
    p.type = lookupString(connection.get(), "type");
    if (auto v = lookup(connection.get(), "autoconnect", G_VARIANT_TYPE_BOOLEAN))
        p.autoconnect = g_variant_get_boolean(v.get());
    if (auto v = lookup(connection.get(), "autoconnect-priority", G_VARIANT_TYPE_INT32))
        p.priority = g_variant_get_int32(v.get());
    if (auto v = lookup(connection.get(), "timestamp", G_VARIANT_TYPE_UINT64))
        p.timestamp = g_variant_get_uint64(v.get());
    auto bluetooth = lookup(settings, "bluetooth", G_VARIANT_TYPE_VARDICT);
    p.bluetoothType = lookupString(bluetooth.get(), "type");
    return p;
}

}  // namespace

// Bluetooth needs both arguments: "bluetooth" with "dun" is dial-up, "bluetooth" with "panu" or ""
// is not. For the other types the second argument is ignored.
bool IsDialUpKind(const std::string& connectionType, const std::string& bluetoothType) {
    if (connectionType == "gsm" || connectionType == "cdma" || connectionType == "pppoe") return true;
    return connectionType == "bluetooth" && bluetoothType == "dun";
}

// The private bus connection and the calls made on it.
struct DialUpConnection::Bus {
    GDBusConnection* connection = nullptr;
    int timeoutMs = 5000;

    // The connection is private to this object, so closing it disturbs no other user of the bus in
    // the process.
    ~Bus() {
        if (!connection) return;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }

    // Calls `method` on NetworkManager; null with `error` set on failure.
    // `params` (floating) is consumed.
    Variant call(const std::string& path, const char* iface, const char* method, GVariant* params,
                 const GVariantType* replyType, std::string& error) {
        // `error` is written on failure only and never cleared, so a caller that tests it instead
        // of the reply must pass it in empty. GIO also fails a call whose reply does not match
        // `replyType`, which lets the helpers below take child 0 without checking. NO_AUTO_START
        // keeps a mere question from starting NetworkManager through the bus.
        GError* e = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, kService, path.c_str(), iface, method, params, replyType,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &e);
        if (!reply) error = takeError(e);
        return Variant(reply);
    }

    // The dictionary is child 0 of the reply tuple and holds its own reference, so it stays valid
    // after the reply is released.
    Variant properties(const std::string& path, const char* iface, std::string& error) {
        auto reply = call(path, kPropertiesIface, "GetAll", g_variant_new("(s)", iface),
                          G_VARIANT_TYPE("(a{sv})"), error);
        return reply ? Variant(g_variant_get_child_value(reply.get(), 0)) : nullptr;
    }

    Variant property(const std::string& path, const char* iface, const char* name,
                     std::string& error) {
        auto reply = call(path, kPropertiesIface, "Get", g_variant_new("(ss)", iface, name),
                          G_VARIANT_TYPE("(v)"), error);
        if (!reply) return nullptr;
        // The value is wrapped twice, in the reply tuple and in a variant, and both layers come
        // off here. Its type is not checked, so that is left to the caller.
        Variant boxed(g_variant_get_child_value(reply.get(), 0));
        return Variant(g_variant_get_variant(boxed.get()));
    }

    // An empty list means either that nothing is stored or that ListConnections failed; only
    // `error` tells them apart.
    std::vector<Profile> profiles(std::string& error) {
        std::vector<Profile> list;
        auto reply = call(kSettingsPath, kSettingsIface, "ListConnections", nullptr,
                          G_VARIANT_TYPE("(ao)"), error);
        if (!reply) return list;
        Variant paths(g_variant_get_child_value(reply.get(), 0));
        GVariantIter it;
        g_variant_iter_init(&it, paths.get());
        const char* path = nullptr;
        while (g_variant_iter_next(&it, "&o", &path)) {
            std::string ignored;  // a profile that vanished meanwhile is left out
            auto settings = call(path, kProfileIface, "GetSettings", nullptr,
                                 G_VARIANT_TYPE("(a{sa{sv}})"), ignored);
            if (!settings) continue;
            Variant dict(g_variant_get_child_value(settings.get(), 0));
            list.push_back(readProfile(path, dict.get()));
        }
        return list;
    }

    // Whether the active connection at `path` is a dial-up one (for
    // Bluetooth, its profile decides between dial-up and a network link).
    bool activeIsDialUp(const std::string& path, GVariant* active) {
        const std::string type = lookupString(active, "Type");
        // Other types are decided by the name alone, which saves a second call to the bus.
        if (type != "bluetooth") return IsDialUpKind(type, "");
        std::string error;
        // "Connection" is the path of the stored profile behind the active connection. If its
        // settings cannot be read, the link counts as not dial-up.
        auto settings = call(lookupString(active, "Connection"), kProfileIface, "GetSettings",
                             nullptr, G_VARIANT_TYPE("(a{sa{sv}})"), error);
        if (!settings) return false;
        Variant dict(g_variant_get_child_value(settings.get(), 0));
        return readProfile(path, dict.get()).dialUp();
    }
};

DialUpConnection::DialUpConnection(Options options) : options_(std::move(options)) {}

DialUpConnection::~DialUpConnection() = default;

void DialUpConnection::log(const std::string& line) const {
    if (options_.log)
        options_.log(line);
    else
        std::cerr << "[ Connection ] " << line << "\n";
}

void DialUpConnection::noteAbsent(const std::string& why) {
    // The flag is shared by all the callers, so a missing bus and a later silent NetworkManager
    // together give one line.
    if (absentLogged_) return;
    absentLogged_ = true;
    log("NetworkManager does not answer (" + why +
        "): the computer counts as connected, without dial-up");
}

// Opens the connection on first use. A failure stores nothing in bus_, so the next public call
// tries again, while the log line is not repeated. The pointer returned stays owned by bus_.
DialUpConnection::Bus* DialUpConnection::bus() {
    if (bus_) return bus_.get();
    GError* e = nullptr;
    std::string address = options_.busAddress;
    if (address.empty()) {
        gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &e);
        if (!system) {
            noteAbsent("no system bus: " + takeError(e));
            return nullptr;
        }
        address = system;
        g_free(system);
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &e);
    if (!connection) {
        noteAbsent("no system bus: " + takeError(e));
        return nullptr;
    }
    // Losing the bus must not end the whole process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    bus_ = std::make_unique<Bus>();
    bus_->connection = connection;
    // GIO takes an int in which -1 means its own default, so zero and negative settings become 1
    // ms and counts beyond G_MAXINT are cut to it; 5000 passes unchanged.
    bus_->timeoutMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(
        options_.callTimeout.count(), 1, G_MAXINT));
    return bus_.get();
}

// Takes several calls one after another, so the result is not a snapshot of one instant. Objects
// that vanish between two calls are passed over, not treated as errors.
ConnectionState DialUpConnection::State() {
    ConnectionState state;  // connected, no modem: the answer without NetworkManager
    Bus* b = bus();
    if (!b) return state;
    std::string error;
    auto manager = b->properties(kManagerPath, kManagerIface, error);
    if (!manager) {
        noteAbsent(error);
        return state;
    }
    // Either property is enough: State 60 with Connectivity 4 is connected, State 60 with
    // Connectivity 3 is not. A missing property reads as 0 and satisfies neither test.
    state.connected = lookupU32(manager.get(), "State", 0) >= kStateConnectedGlobal ||
                      lookupU32(manager.get(), "Connectivity", 0) == kConnectivityFull;
    if (state.connected) {
        // Without a primary connection, or when it can no longer be read, `active` is null and
        // modem stays false.
        const std::string primary = lookupString(manager.get(), "PrimaryConnection");
        auto active = primary.empty() || primary == kNoObject
                          ? nullptr
                          : b->properties(primary, kActiveIface, error);
        state.modem = active && b->activeIsDialUp(primary, active.get());
    } else {
        // A failed listing gives an empty list here and so reports no modem.
        const auto profiles = b->profiles(error);
        state.modem = std::any_of(profiles.begin(), profiles.end(),
                                  [](const Profile& p) { return p.dialUp(); });
    }
    // Looks at every active connection, as one that is still coming up need not be the primary
    // one.
    for (const auto& path : lookupPaths(manager.get(), "ActiveConnections")) {
        auto active = b->properties(path, kActiveIface, error);
        if (!active) continue;  // gone meanwhile
        const uint32_t s = lookupU32(active.get(), "State", 0);
        if ((s == kActiveActivating || s == kActiveDeactivating) &&
            b->activeIsDialUp(path, active.get()))
            state.modemBusy = true;
    }
    // The devices can be busy when no active connection shows it. With state 50 or 110 a modem is
    // busy, with 100 it is not; both ends of the range 40 to 90 count.
    for (const auto& path : lookupPaths(manager.get(), "Devices")) {
        auto device = b->properties(path, kDeviceIface, error);
        if (!device) continue;
        const uint32_t type = lookupU32(device.get(), "DeviceType", 0);
        const uint32_t s = lookupU32(device.get(), "State", 0);
        if ((type == kDeviceModem || type == kDeviceBluetooth) &&
            ((s >= kDevicePrepare && s <= kDeviceSecondaries) || s == kDeviceDeactivating))
            state.modemBusy = true;
    }
    return state;
}

// Blocks the calling thread until the dial has succeeded, failed or run out of time. dialled_ is
// set on success only, so a dial that failed leaves HangUp nothing new to take down.
bool DialUpConnection::AutoDial() {
    Bus* b = bus();
    if (!b) return false;
    std::string error;
    if (!b->properties(kManagerPath, kManagerIface, error)) {
        noteAbsent(error);
        return false;
    }
    const auto profiles = b->profiles(error);
    // `error` is still empty at this point unless the listing failed, because the successful
    // properties call above did not touch it. Profiles that could not be read one by one do not
    // count as an error.
    if (!error.empty()) {
        log("Cannot read the stored connections: " + error);
        return false;
    }
    // NetworkManager's own choice among the profiles that may connect on
    // their own: the highest priority, then the one used last.
    const Profile* chosen = nullptr;
    // Timestamps matter only between equal priorities. With priority/timestamp pairs 0/900, 5/100
    // and 5/200 the third wins: 5 beats 0, then 200 beats 100. On a full tie the one listed first
    // stays. `chosen` points into `profiles`, which must not change until the end.
    for (const Profile& p : profiles) {
        if (!p.dialUp() || !p.autoconnect) continue;
        if (!chosen || p.priority > chosen->priority ||
            (p.priority == chosen->priority && p.timestamp > chosen->timestamp))
            chosen = &p;
    }
    if (!chosen) {
        log("No dial-up connection is set to connect automatically");
        return false;
    }
    // The two "/" arguments name no device and no specific object, which leaves both to
    // NetworkManager. The reply comes when activation has begun, not when it is finished, hence
    // the polling below.
    auto reply = b->call(kManagerPath, kManagerIface, "ActivateConnection",
                         g_variant_new("(ooo)", chosen->path.c_str(), kNoObject, kNoObject),
                         G_VARIANT_TYPE("(o)"), error);
    if (!reply) {
        log("Dialling \"" + chosen->id + "\" failed: " + error);
        return false;
    }
    const char* activePath = nullptr;
    g_variant_get(reply.get(), "(&o)", &activePath);
    // Copied because activePath points into `reply`.
    const std::string active = activePath;

    const auto deadline = std::chrono::steady_clock::now() + options_.dialTimeout;
    for (;;) {
        auto state = b->property(active, kActiveIface, "State", error);
        // An active connection's object disappears once it is down, so a failed read counts as a
        // failed dial.
        if (!state || !g_variant_is_of_type(state.get(), G_VARIANT_TYPE_UINT32)) {
            log("Dialling \"" + chosen->id + "\" failed: the connection went away");
            return false;
        }
        const uint32_t s = g_variant_get_uint32(state.get());
        if (s == kActiveActivated) {
            dialled_ = active;
            log("Dialled \"" + chosen->id + "\"");
            return true;
        }
        if (s == kActiveDeactivating || s == kActiveDeactivated) {
            log("Dialling \"" + chosen->id + "\" failed");
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked after the state is read, so the state is read at least once even with a
        // dialTimeout of zero.
        if (now >= deadline) break;
        // The sleep is cut to the time left: with a 100 ms interval and 30 ms to go it lasts 30
        // ms, and one last read follows at the deadline.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(options_.pollInterval, deadline - now));
    }
    log("Dialling \"" + chosen->id + "\" did not finish in time; hanging up");
    // Without this the unfinished connection could still come up later with no one to hang it up,
    // as dialled_ does not hold it. Success gives an empty tuple, not null, so the test works
    // although no reply type is asked for.
    if (!b->call(kManagerPath, kManagerIface, "DeactivateConnection",
                 g_variant_new("(o)", active.c_str()), nullptr, error))
        log("Hanging up \"" + chosen->id + "\" failed: " + error);
    return false;
}

// Clears dialled_ when the connection is down or turns out to be gone, and otherwise keeps it so
// that the caller can try again. The result is true only if this call took the connection down.
bool DialUpConnection::HangUp() {
    if (dialled_.empty()) return false;
    Bus* b = bus();
    if (!b) return false;
    std::string error;
    if (b->call(kManagerPath, kManagerIface, "DeactivateConnection",
                g_variant_new("(o)", dialled_.c_str()), nullptr, error)) {
        dialled_.clear();
        return true;
    }
    log("Hanging up failed: " + error);
    // A connection taken down elsewhere is no longer ours to hang up.
    std::string ignored;
    // Uses its own error string, as the reason for the refusal is already logged. If
    // NetworkManager cannot be read, `manager` is null, the list is empty and dialled_ is kept: an
    // empty list proves nothing then.
    auto manager = b->properties(kManagerPath, kManagerIface, ignored);
    const auto active = lookupPaths(manager.get(), "ActiveConnections");
    if (manager && std::find(active.begin(), active.end(), dialled_) == active.end())
        dialled_.clear();
    return false;
}

bool DialUpConnection::Dialled() const {
    return !dialled_.empty();
}

}  // namespace platform::netstate
