/*
 * Runs a service program from start to end in one call. SIGTERM and SIGINT are blocked, the
 * private folder is checked, the one-copy lock is taken in it, and only then does the caller's
 * start function get the folder, so a second copy gives up before it runs any of its own start
 * code. The calling thread then sleeps until a signal comes, and the caller's stop function runs
 * before the pid file and the lock go.
 */
#include "velmorex/driver/volumed/service_runtime.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/save_file.h"
#include "platform/shell/shell.h"
#include "platform/threads/single_instance.h"

namespace velmorex::volumed {
namespace fs = std::filesystem;

fs::path ServiceFolder() {
    return platform::shell::runtimeDir() / "velmorex";
}

bool PrepareServiceFolder(const fs::path& folder, std::string& why) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        why = "cannot make " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    // mkdir() gives EEXIST for a file or a symbolic link too, so the kind is checked here. lstat()
    // does not follow a link, so even a link to a real folder is refused.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = folder.string() + " is not a folder";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        why = folder.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
        return false;
    }
    // The mask takes in the set-id and sticky bits as well: 0755 and 01700 are both reset, while
    // 0700 needs no chmod().
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        why = "cannot set the mode of " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void LogLine(const std::string& program, const std::string& line) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
    std::fflush(stderr);
}

void DisableCoreDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Soft and hard limit are both 0, so the process cannot raise the limit again without
    // privileges.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

int RunService(const std::string& name, const std::function<bool(const fs::path&)>& start,
               const std::function<void()>& stop) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked before any thread starts, so that only sigwait() takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    const fs::path folder = ServiceFolder();
    std::string why;
    if (!PrepareServiceFolder(folder, why)) {
        LogLine(name, "refusing to start: " + why);
        return 1;
    }
    platform::threads::SingleInstance instance(name, folder);
    switch (instance.acquire("", std::chrono::milliseconds(200))) {
        case platform::threads::SingleInstance::Outcome::Primary:
            break;
        case platform::threads::SingleInstance::Outcome::Unavailable:
            LogLine(name, "cannot take the lock in " + folder.string());
            return 1;
        default:
            LogLine(name, "another copy is already running for this user");
            return 1;
    }
    if (!start(folder)) return 1;

    const fs::path pidFile = folder / (name + ".pid");
    platform::files::SaveFile pid(pidFile, 0600);
    // Written only after start() has succeeded, so the file tells a waiting program that the
    // service is up. A failed write is logged and the service runs on.
    if (!pid.open() || !pid.write(std::to_string(::getpid()) + "\n") || !pid.commit())
        LogLine(name, "cannot write " + pidFile.string() + ": " + pid.error().message());
    LogLine(name, "running");

    int received = 0;
    // sigwait() returns an error number instead of setting errno; anything but 0 repeats the wait.
    while (sigwait(&signals, &received) != 0) {
    }
    LogLine(name, std::string("stopping on ") + (received == SIGTERM ? "SIGTERM" : "SIGINT"));
    // The lock is released last: a new copy cannot start while stop() runs, nor have its fresh pid
    // file removed by this one.
    stop();
    ::unlink(pidFile.c_str());
    instance.release();
    return 0;
}

}  // namespace velmorex::volumed
