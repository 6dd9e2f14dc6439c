/*
 * Puts the driver and its companion in place as two per-user services and takes them away again.
 * CopyDriverFiles places the images that both service records point at, so it has to run before a
 * service is first started. Installing and removing open the manager, then carry a last error from
 * step to step, going on only while it allows. Their failures end as boxes without an owner and a
 * false result, while file copies, deletions and the autostart entry stay silent.
 */
#include "velmorex/engine/driver_installation.h"

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/files/save_file.h"
#include "platform/shell/shell.h"

namespace velmorex {
namespace fs = std::filesystem;
using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgOwner;

namespace {

// Bounds the polling in both waitRunning and RemoveService; with one-second pauses each wait gives
// up after about three seconds.
constexpr int kStatusWaits = 3;

// A copy through a temporary file and a rename: a running program keeps the
// image it started from.
void CopyImage(const fs::path& from, const fs::path& to) {
    // The source is read whole before the target is touched, so a missing or unreadable source
    // leaves the installed image as it was.
    std::ifstream in(from, std::ios::binary);
    if (!in) return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    platform::files::SaveFile out(to, 0700);
    if (!out.open() || !out.write(bytes) || !out.commit()) return;
}

}  // namespace

SystemServiceManager::SystemServiceManager(platform::services::Manager& manager, fs::path pidFolder)
    : manager_(manager), pidFolder_(std::move(pidFolder)) {}

int SystemServiceManager::open(bool allAccess) {
    // Only a request for full access can fail, which lets StartHelperService fall back to reading.
    return allAccess && !manager_.writable() ? EACCES : 0;
}

int SystemServiceManager::create(const ServiceRecord& record) {
    return manager_.create({record.name, record.displayName, record.image, record.kind,
                            record.startType, pidFolder_ / (record.name + ".pid")});
}

int SystemServiceManager::start(const std::string& name) {
    return manager_.start(name);
}

int SystemServiceManager::query(const std::string& name, int& state) {
    return manager_.query(name, state);
}

int SystemServiceManager::stop(const std::string& name) {
    return manager_.stop(name);
}

int SystemServiceManager::remove(const std::string& name) {
    return manager_.remove(name);
}

fs::path DefaultSystemFolder() {
    return platform::shell::dataHome() / "velmorex" / "system";
}

DriverInstallation::DriverInstallation(ServiceManagerPort& manager,
                                       platform::ports::MessageBoxPort& boxes,
                                       std::function<void(std::chrono::milliseconds)> wait,
                                       InstallationPaths paths)
    : manager_(manager), boxes_(boxes), wait_(std::move(wait)), paths_(std::move(paths)) {}

ServiceRecord DriverInstallation::driverRecord() const {
    return {kDriverServiceName, kDriverServiceName, paths_.driverImage(), kServiceKindDriver,
            kServiceAutoStart};
}

ServiceRecord DriverInstallation::companionRecord() const {
    return {kCompanionServiceName, "vx service", paths_.companionImage(), kServiceKindOwnProcess,
            kServiceAutoStart};
}

void DriverInstallation::box(const std::string& text, const std::string& caption, MsgIcon icon) {
    MessageBoxRequest request{text, caption, MsgButtons::Ok, icon};
    request.owner = MsgOwner::None;
    boxes_.show(request);
}

void DriverInstallation::CopyDriverFiles() {
    CopyImage(paths_.programFolder / "vxserv", paths_.companionImage());
    CopyImage(paths_.programFolder / "vx_nt4", paths_.driverImage());
}

void DriverInstallation::DeleteDriverFiles() {
    std::error_code ec;
    fs::remove(paths_.companionImage(), ec);
    fs::remove(paths_.driverImage(), ec);
}

int DriverInstallation::waitRunning(const std::string& name) {
    // The pause comes before the query, so even a service that runs at once costs one second. A
    // service seen as stopped is polled again, while a failing query ends the wait with its own
    // error.
    for (int i = 0; i < kStatusWaits; ++i) {
        if (wait_) wait_(std::chrono::seconds(1));
        int state = 0;
        if (const int r = manager_.query(name, state); r != 0) return r;
        if (state == kServiceRunning) return 0;
    }
    return ETIMEDOUT;
}

bool DriverInstallation::InstallDriver() {
    int error = manager_.open(true);
    if (error == 0) {
        // The stand-in listens a moment after its start, where a driver's
        // start returned once it was loaded: every start is waited for, so
        // that the driver opens right after the installation.
        error = manager_.create(driverRecord());
        if (error == 0) {
            error = manager_.start(kDriverServiceName);
            if (error == 0) error = waitRunning(kDriverServiceName);
        } else if (error == kErrorServiceExists) {
            // An existing driver that is not running is started: nothing
            // else starts it on this platform.
            int state = 0;
            // A service already running leaves error at 0 and goes straight to success. One in
            // start pending is not started a second time but is waited for, as is one whose start
            // answers 1056.
            error = manager_.query(kDriverServiceName, state);
            if (error == 0 && state != kServiceRunning) {
                if (state != kServiceStartPending) error = manager_.start(kDriverServiceName);
                if (error == 0 || error == kErrorServiceAlreadyRunning)
                    error = waitRunning(kDriverServiceName);
            }
        }
    }
    // 1056 from the start after a create gets here without a wait and counts as success; the
    // branch for an existing service replaces it with the result of waitRunning.
    if (error == 0 || error == kErrorServiceAlreadyRunning) return true;
    ShowLastError(boxes_, MsgOwner::None, error);
    box("The installation of the device driver has failed", "Error", MsgIcon::Error);
    return false;
}

bool DriverInstallation::StartHelperService() {
    bool readOnly = false;
    int error = manager_.open(true);
    if (error != 0) {
        readOnly = true;
        error = manager_.open(false);
    }
    auto fail = [&](int lastError) {
        if (lastError != 0) ShowLastError(boxes_, MsgOwner::None, lastError);
        return false;
    };
    if (error != 0) return fail(error);
    int state = 0;
    error = manager_.query(kCompanionServiceName, state);
    // With full access any query error leads to a create, not just 1060. The second query fills
    // state for the new service, which decides whether it still has to be started.
    if (error != 0) {
        if (readOnly) return fail(error);
        if (const int r = manager_.create(companionRecord()); r != 0) return fail(r);
        if (const int r = manager_.query(kCompanionServiceName, state); r != 0) return fail(r);
    }
    // A pending start is taken as success without waiting for the running state.
    if (state == kServiceRunning || state == kServiceStartPending) return true;
    if (readOnly) {
        box("Service is not running", "Error", MsgIcon::None);
        return false;
    }
    error = manager_.start(kCompanionServiceName);
    if (error != 0 && error != kErrorServiceAlreadyRunning) return fail(error);
    error = waitRunning(kCompanionServiceName);
    // A timeout is passed on as 0, so no error text appears for it and InstallService's own box is
    // the one shown.
    return error == 0 ? true : fail(error == ETIMEDOUT ? 0 : error);
}

bool DriverInstallation::InstallService() {
    if (StartHelperService()) return true;
    box("The installation of the service has failed", "", MsgIcon::Error);
    return false;
}

bool DriverInstallation::VerifyDriver(DriverClient& client) {
    int error = 0;
    const uint32_t result = client.OpenDriver(error);
    // ENOENT means there is no driver to open and passes without a message. Another open or
    // version error shows two boxes, and so does result 16, whose text comes from the status code.
    if (result == 1 && error != ENOENT) {
        ShowLastError(boxes_, MsgOwner::None, error);
        box("Driver not found", "error", MsgIcon::None);
    } else if (result != 0 && result != 1) {
        ShowDriverError(boxes_, MsgOwner::None, result, error);
        box("Driver not found", "error", MsgIcon::None);
    }
    // Needed after result 16 as well, where OpenDriver leaves the root open.
    client.CloseDriver();
    return true;
}

bool DriverInstallation::RemoveService(const std::string& name) {
    auto pending = [](int state) {
        return state == kServiceStartPending || state == kServiceStopPending ||
               state == kServiceContinuePending;
    };
    int state = 0;
    // Up to three one-second waits while the service is between states.
    auto settle = [&]() -> int {
        // The query comes first, so a settled service costs no pause. Running out of tries also
        // returns 0, with state still pending, so the code after a call has to look at state and
        // not just at the result.
        for (int i = 0; i < kStatusWaits; ++i) {
            if (const int r = manager_.query(name, state); r != 0) return r;
            if (!pending(state)) return 0;
            if (wait_) wait_(std::chrono::seconds(1));
        }
        return 0;
    };
    int error = manager_.open(true);
    if (error == 0) error = manager_.query(name, state);
    if (error == 0) error = settle();
    if (error == 0 && state != kServiceStopped) {
        // A refused stop leaves error at 0, so the removal below is still tried. After an accepted
        // stop, a service in stop pending may be removed too, but one still running after the
        // waits becomes ETIMEDOUT and is kept.
        if (manager_.stop(name) == 0) {
            error = settle();
            if (error == 0 && state != kServiceStopped && state != kServiceStopPending)
                error = ETIMEDOUT;
        }
    }
    if (error == 0) error = manager_.remove(name);
    // 1060 from any step counts as success, since a service that does not exist needs no removal.
    if (error == 0 || error == kErrorServiceDoesNotExist) return true;
    ShowLastError(boxes_, MsgOwner::None, error);
    box("The uninstallation of the device driver has failed", "", MsgIcon::Error);
    return false;
}

void DriverInstallation::AddToAutoStart() {
    // Reports nothing, as the registry write it stands for: without the
    // entry the program only does not start at logon.
    (void)platform::shell::setAutostart(kAutostartId, "Velmora", paths_.programFolder / "velmorex",
                                        {"/T"});
}

void DriverInstallation::RemoveFromAutoStart() {
    platform::shell::removeAutostart(kAutostartId);
}

}  // namespace velmorex
