/*
 * Keeps service records in a registry store and starts, watches and stops the processes they
 * describe. Each operation loads the record by name first, so an unregistered service is reported
 * as not existing even if its process still runs. Whether a service runs is judged from two
 * sources: the pid file it writes, and the children this manager launched itself, remembered in
 * spawned_. The second covers the time between launch and the pid file appearing.
 */
#include "platform/services/services.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/shell/shell.h"

namespace platform::services {
namespace fs = std::filesystem;
using platform::registry::Value;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);

// Signal 0 only tests for existence, and EPERM means the process exists but belongs to someone
// else. The pid > 0 check matters because kill() treats zero and negative values as process
// groups.
bool Alive(pid_t pid) {
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

}  // namespace

Manager::Manager(std::shared_ptr<platform::registry::Store> store, std::string key,
                 fs::path logFolder, std::chrono::milliseconds stopWait)
    : store_(std::move(store)),
      key_(std::move(key)),
      logFolder_(std::move(logFolder)),
      stopWait_(stopWait) {}

Manager::~Manager() = default;

bool Manager::writable() const {
    return store_ && !store_->readOnly();
}

// A missing or wrongly typed value reads as an empty string or 0, so a record with gaps still
// loads. When the key is absent, out is left untouched.
bool Manager::load(const std::string& name, Record& out) const {
    const std::string key = key_ + "\\" + name;
    if (!store_ || !store_->keyExists(key)) return false;
    auto text = [&](const char* value) {
        auto v = store_->read(key, value);
        return v ? v->asString().value_or("") : std::string();
    };
    auto number = [&](const char* value) {
        auto v = store_->read(key, value);
        return v ? static_cast<int>(v->asDWord().value_or(0)) : 0;
    };
    out.name = name;
    out.displayName = text("DisplayName");
    out.image = text("ImagePath");
    out.pidFile = text("PidFile");
    out.kind = number("Type");
    out.startType = number("Start");
    return true;
}

int Manager::create(const Record& record) {
    if (!writable()) return EACCES;
    Record existing;
    if (load(record.name, existing)) return kExists;
    const std::string key = key_ + "\\" + record.name;
    if (!store_->createKey(key) ||
        !store_->write(key, "DisplayName", Value::string(record.displayName)) ||
        !store_->write(key, "ImagePath", Value::string(record.image.string())) ||
        !store_->write(key, "PidFile", Value::string(record.pidFile.string())) ||
        !store_->write(key, "Type", Value::dword(static_cast<uint32_t>(record.kind))) ||
        !store_->write(key, "Start", Value::dword(static_cast<uint32_t>(record.startType))))
        return EIO;
    // The service is registered whether or not the desktop takes its
    // autostart entry; create()'s codes speak of the record only.
    if (record.startType == kAutomaticStart)
        (void)platform::shell::setAutostart(record.name, record.displayName, record.image, {});
    return 0;
}

// Returns 0 unless the pid file's process has the record's image as its first argument, compared
// exactly. This keeps a stale pid file, whose number now belongs to another program, from passing
// as the service.
pid_t Manager::runningPid(const Record& record) const {
    std::ifstream pidFile(record.pidFile);
    long pid = 0;
    if (!(pidFile >> pid) || pid <= 0) return 0;
    // The command line, not /proc/<pid>/exe: a program that turns its core
    // dumps off hides the latter even from its own user.
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string argv0;
    if (!std::getline(cmdline, argv0, '\0')) return 0;
    return argv0 == record.image.string() ? static_cast<pid_t>(pid) : 0;
}

bool Manager::spawnedAlive(const std::string& name) {
    auto it = spawned_.find(name);
    if (it == spawned_.end()) return false;
    int status = 0;
    // Zero means the child is still running. Otherwise this call has reaped it, or it can't be
    // waited for, and the entry is dropped so that its pid is not used again.
    if (::waitpid(it->second, &status, WNOHANG) == 0) return true;
    spawned_.erase(it);
    return false;
}

int Manager::start(const std::string& name) {
    Record record;
    if (!load(name, record)) return kDoesNotExist;
    // The second check stops a repeated start while the first process has yet to write its pid
    // file.
    if (runningPid(record) != 0 || spawnedAlive(name)) return kAlreadyRunning;
    std::error_code ec;
    fs::create_directories(logFolder_, ec);
    platform::shell::LaunchOptions options;
    options.newProcessGroup = true;
    options.outputFile = logFolder_ / (name + ".log");
    const int pid = platform::shell::launch(record.image, {}, options);
    if (pid < 0) return ENOENT;
    spawned_[name] = pid;
    return 0;
}

int Manager::query(const std::string& name, int& state) {
    Record record;
    if (!load(name, record)) return kDoesNotExist;
    // The pid file decides first: a launched child without a matching pid file is only
    // start-pending.
    if (runningPid(record) != 0) {
        state = kRunning;
    } else if (spawnedAlive(name)) {
        state = kStartPending;
    } else {
        state = kStopped;
    }
    return 0;
}

int Manager::stop(const std::string& name) {
    Record record;
    if (!load(name, record)) return kDoesNotExist;
    pid_t pid = runningPid(record);
    if (pid == 0 && spawnedAlive(name)) pid = spawned_[name];
    // Nothing to stop counts as success.
    if (pid == 0) return 0;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + stopWait_;
    for (;;) {
        // An exited child stays a zombie that kill() still finds, so our own child must be checked
        // through waitpid() or the loop would run to the deadline. A process known only from its
        // pid file is not in spawned_ and is probed by signal.
        const bool ours = spawned_.count(name) && spawned_[name] == pid;
        const bool alive = ours ? spawnedAlive(name) : Alive(pid);
        if (!alive) return 0;
        // No stronger signal follows: the process may still be running, and the caller can ask
        // again.
        if (std::chrono::steady_clock::now() >= deadline) return ETIMEDOUT;
        std::this_thread::sleep_for(kPoll);
    }
}

int Manager::remove(const std::string& name) {
    Record record;
    if (!load(name, record)) return kDoesNotExist;
    if (!writable()) return EACCES;
    // Only the registration goes; a running process is not signalled. Call stop() beforehand if it
    // should end, because stop() needs the record.
    if (!store_->deleteTree(key_ + "\\" + name)) return EIO;
    platform::shell::removeAutostart(name);
    return 0;
}

}  // namespace platform::services
