#pragma once
// Installing and removing the volume driver and its companion service, and
// the program's autostart entry.
//
// Both are per-user services of a service manager (the port below): nothing
// runs as another user and nothing needs root. Every failure message has no
// owner window.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ports/ports.h"
#include "platform/services/services.h"
#include "velmorex/engine/driver_client.h"

namespace velmorex {

// Service states, as the manager reports them.
constexpr int kServiceStopped = 1;
constexpr int kServiceStartPending = 2;
constexpr int kServiceStopPending = 3;
constexpr int kServiceRunning = 4;
constexpr int kServiceContinuePending = 5;

constexpr int kServiceKindDriver = 1;
constexpr int kServiceKindOwnProcess = 0x10;
constexpr int kServiceAutoStart = 2;

struct ServiceRecord {
    std::string name;
    std::string displayName;
    std::filesystem::path image;
    int kind = kServiceKindOwnProcess;
    int startType = kServiceAutoStart;
};

// The service manager. Every call answers 0 or a last error: an errno value
// or one of 1056 (already running), 1060 (does not exist), 1073 (exists).
class ServiceManagerPort {
  public:
    virtual ~ServiceManagerPort() = default;
    // Opens the manager; without `allAccess` only reading is asked for.
    // EACCES when all access is refused.
    virtual int open(bool allAccess) = 0;
    virtual int create(const ServiceRecord& record) = 0;
    virtual int start(const std::string& name) = 0;
    virtual int query(const std::string& name, int& state) = 0;
    virtual int stop(const std::string& name) = 0;
    virtual int remove(const std::string& name) = 0;
};

// The port on the per-user service manager. Each service's pid file is
// `pidFolder`/<name>.pid, where the driver and its companion write theirs.
class SystemServiceManager : public ServiceManagerPort {
  public:
    SystemServiceManager(platform::services::Manager& manager, std::filesystem::path pidFolder);
    // All access is refused (EACCES) when the settings store cannot be
    // written.
    int open(bool allAccess) override;
    int create(const ServiceRecord& record) override;
    int start(const std::string& name) override;
    int query(const std::string& name, int& state) override;
    int stop(const std::string& name) override;
    int remove(const std::string& name) override;

  private:
    platform::services::Manager& manager_;
    std::filesystem::path pidFolder_;
};

// Where the driver and its companion are installed.
struct InstallationPaths {
    std::filesystem::path programFolder;  // holds vx_nt4, vxserv and velmorex
    std::filesystem::path systemFolder;   // $XDG_DATA_HOME/velmorex/system by default
    std::filesystem::path driverImage() const { return systemFolder / "Drivers" / "vx_nt4"; }
    std::filesystem::path companionImage() const { return systemFolder / "vxserv"; }
};

// $XDG_DATA_HOME/velmorex/system.
std::filesystem::path DefaultSystemFolder();

constexpr char kDriverServiceName[] = "vx_nt4";
constexpr char kCompanionServiceName[] = "vxservice";
constexpr char kAutostartId[] = "velmora";

class DriverInstallation {
  public:
    DriverInstallation(ServiceManagerPort& manager, platform::ports::MessageBoxPort& boxes,
                       std::function<void(std::chrono::milliseconds)> wait,
                       InstallationPaths paths);

    // Copies vxserv and vx_nt4 from the program folder into the system
    // folder, each through a temporary file and a rename (mode 0700), so a
    // running service keeps its old image. Failures are not reported.
    void CopyDriverFiles();
    // Deletes the companion image, then the driver image; not reported.
    void DeleteDriverFiles();
    bool InstallDriver();
    bool StartHelperService();
    bool InstallService();
    // Always true: shows why the driver does not open, then closes the root.
    bool VerifyDriver(DriverClient& client);
    bool RemoveService(const std::string& name);
    // The autostart entry "velmora": the program and "/T". Not reported.
    void AddToAutoStart();
    void RemoveFromAutoStart();

  private:
    ServiceRecord driverRecord() const;
    ServiceRecord companionRecord() const;
    // Up to three one-second waits for `name` to run: 0, or a last error
    // (ETIMEDOUT when it never ran).
    int waitRunning(const std::string& name);
    void box(const std::string& text, const std::string& caption, platform::ports::MsgIcon icon);

    ServiceManagerPort& manager_;
    platform::ports::MessageBoxPort& boxes_;
    std::function<void(std::chrono::milliseconds)> wait_;
    InstallationPaths paths_;
};

}  // namespace velmorex
