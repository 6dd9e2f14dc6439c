#pragma once
// Per-user services: records in the settings store, each started as a
// process of its own (a process group, standard input from /dev/null, its
// output appended to a log file), its state read from the pid file the
// program writes once it runs. Answers use the service manager's states and
// codes.
//
// Running: the pid file names a live process whose command line starts with
// the service's image (a reused pid does not fool it). Start pending: this
// manager spawned it, it is alive and no pid file names it yet.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/registry/registry.h"

namespace platform::services {

constexpr int kStopped = 1;
constexpr int kStartPending = 2;
constexpr int kStopPending = 3;
constexpr int kRunning = 4;

constexpr int kAlreadyRunning = 1056;
constexpr int kDoesNotExist = 1060;
constexpr int kExists = 1073;

constexpr int kAutomaticStart = 2;

struct Record {
    std::string name;
    std::string displayName;
    std::filesystem::path image;
    int kind = 0;
    int startType = 3;
    std::filesystem::path pidFile;  // written by the program once it runs
};

class Manager {
  public:
    // Records live under `key` in `store`; service output goes to
    // `logFolder`/<name>.log.
    Manager(std::shared_ptr<platform::registry::Store> store, std::string key,
            std::filesystem::path logFolder,
            std::chrono::milliseconds stopWait = std::chrono::seconds(10));
    ~Manager();

    // False when the store cannot be written: only reading is possible.
    bool writable() const;

    // 0, kExists, or an errno value (EACCES when read-only). A service of
    // automatic start gets an autostart entry named after it.
    int create(const Record& record);
    // 0, kDoesNotExist, kAlreadyRunning, or an errno value.
    int start(const std::string& name);
    // 0 with the state, or kDoesNotExist.
    int query(const std::string& name, int& state);
    // SIGTERM and a bounded wait: 0, kDoesNotExist, ETIMEDOUT.
    int stop(const std::string& name);
    // Removes the record and its autostart entry: 0, kDoesNotExist, EACCES.
    int remove(const std::string& name);

  private:
    [[nodiscard]] bool load(const std::string& name, Record& out) const;
    pid_t runningPid(const Record& record) const;
    bool spawnedAlive(const std::string& name);

    std::shared_ptr<platform::registry::Store> store_;
    std::string key_;
    std::filesystem::path logFolder_;
    std::chrono::milliseconds stopWait_;
    std::map<std::string, pid_t> spawned_;
};

}  // namespace platform::services
