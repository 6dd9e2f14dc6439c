/*
 * Gives tests their files, loopback ports, child processes and environment changes. RunProgram and
 * PeerProcess both start programs through spawn(), which makes each child the leader of its own
 * process group with its output in a log file, and both watch it through waitUntil(). RunProgram
 * reaps the child as soon as it ends, while PeerProcess first leaves it a zombie so that the group
 * can still be killed by number. Ports are only probed and released again, so a peer can still
 * lose its port before it binds; PortWasTaken recognises that from the peer's log.
 */
#include "platform/testing/testing.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace platform::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int RunUnprivileged(const std::function<int()>& fn) {
    constexpr uid_t kNobody = 65534;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. A failed step ends the child before fn runs, so fn is not run with root's
        // rights.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(255);
        ::_exit(fn() & 0xFF);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // 255 stands for a failed change of user only when the caller is root; for any other caller it
    // is an ordinary result of fn.
    if (!WIFEXITED(status) || (::geteuid() == 0 && WEXITSTATUS(status) == 255)) return -1;
    return WEXITSTATUS(status);
}

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the six X in the string itself, so tmpl holds the real name afterwards.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a temporary folder: " +
                                 std::string(std::strerror(errno)));
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    // One read of the whole file: images of many megabytes are read this
    // way, and a character at a time is slow under the sanitizers.
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    // The file was opened at its end so that tellg gave its size; reading has to start from the
    // front.
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw std::runtime_error("cannot read " + file.string());
    return bytes;
}

void WriteFile(const fs::path& file, std::string_view bytes) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail only when they reach the disk. Flushing here brings that error out,
    // where the stream's destructor would swallow it. A failed open is caught by the same test.
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

namespace {

// Binds a socket of the type to the loopback port (0: one the kernel picks)
// and gives the port bound, or 0 when it is taken.
uint16_t bindLoopback(int type, uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // getsockname reads back the real port, which matters when the caller passed 0.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    return bound ? ntohs(addr.sin_port) : 0;
}

// A port for a peer a test starts. The kernel's own choice comes from the
// range it also gives outgoing connections and, just released, the next
// test process asking may get the same one: two peers then race for it.
// Ports are drawn at random below that range instead, where no connection
// takes them, each test process drawing its own.
uint16_t freePort(int type) {
    // Gives 20000 to 31999: a draw of 25000 leaves 1000 after the remainder and so becomes port
    // 21000.
    constexpr uint16_t kLowest = 20000, kCount = 12000;  // below 32768
    static std::mutex lock;
    static std::mt19937 draw(std::random_device{}() ^ uint32_t(::getpid()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        uint16_t candidate;
        {
            // Guards only the generator; the probe below runs outside the lock.
            std::lock_guard<std::mutex> hold(lock);
            candidate = uint16_t(kLowest + draw() % kCount);
        }
        if (bindLoopback(type, candidate) == candidate) return candidate;
    }
    if (const uint16_t port = bindLoopback(type, 0)) return port;
    throw std::runtime_error("no free port");
}

pid_t spawn(const std::vector<std::string>& argv, const fs::path& workDir, const fs::path& log,
            bool ownGroup, std::string* why) {
    if (argv.empty()) {
        if (why) *why = "no program";
        return -1;
    }
    const fs::path program = FindProgram(argv[0]);
    if (program.empty()) {
        if (why) *why = argv[0] + " is not installed";
        return -1;
    }
    // posix_spawn wants writable char pointers. They point into this copy, which must not change
    // or go away before the call.
    std::vector<std::string> storage = argv;
    storage[0] = program.string();
    std::vector<char*> args;
    for (auto& a : storage) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group numbered like the child, so kill(-pid, ...) reaches the child
        // and the descendants that stay in its group.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so a relative log path would be resolved
    // inside workDir; callers should pass a full one.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Standard error shares the open file of standard output, so both streams land in the log in
    // the order written.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, storage[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        if (why) *why = argv[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

// Waits for pid until the deadline; the exit status, or -1 when it is still
// running at the deadline or was killed. With `reap` false an ended process
// is left a zombie: its number, and so its process group's, cannot be given
// to another process until the caller has killed the group and reaped it.
int waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, bool* ended,
              bool reap = true) {
    for (;;) {
        // With WNOHANG, waitid also returns 0 when the child is still running, and then si_pid
        // stays 0; that is what the test below tells apart.
        siginfo_t info{};
        const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                               WEXITED | WNOHANG | (reap ? 0 : WNOWAIT));
        // An error other than EINTR, such as no such child, counts as ended with status -1, so
        // that callers do not wait for nothing.
        if ((r == 0 && info.si_pid == pid) || (r < 0 && errno != EINTR)) {
            *ended = true;
            return r == 0 && info.si_code == CLD_EXITED ? info.si_status : -1;
        }
        // Checked after the wait, so a deadline of now still gives one look at the process;
        // running() relies on that.
        if (std::chrono::steady_clock::now() >= deadline) {
            *ended = false;
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace

uint16_t FreeTcpPort() {
    return freePort(SOCK_STREAM);
}
uint16_t FreeUdpPort() {
    return freePort(SOCK_DGRAM);
}

bool PortWasTaken(const std::string& peerLog) {
    // "Address already in use" from C, "address already in use" from Python.
    return peerLog.find("ddress already in use") != std::string::npos ||
           peerLog.find("EADDRINUSE") != std::string::npos;
}

bool WaitForTcpPort(uint16_t port, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Tries at least once, even with a limit of 0. Each try takes a new socket, and a successful
    // one is closed at once, so the peer sees a connection without data.
    do {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok =
            fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (fd >= 0) ::close(fd);
        if (ok) return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

fs::path FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0 ? fs::path(name) : fs::path();
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // Servers often live in the sbin folders, which an ordinary user's PATH may lack.
    path += ":/usr/sbin:/sbin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const fs::path candidate = fs::path(path.substr(start, end - start)) / name;
        // Empty entries are skipped, not read as the current folder: in "/opt/bin::/bin" the
        // second entry has start and end both 9.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

int RunProgram(const std::vector<std::string>& argv, std::string* output,
               std::chrono::milliseconds limit) {
    TempDir dir("run");
    const fs::path log = dir / "output";
    // Passing output as `why` puts the reason there when the program cannot start.
    const pid_t pid = spawn(argv, {}, log, true, output);
    if (pid < 0) return -1;
    bool ended = false;
    int status = waitUntil(pid, std::chrono::steady_clock::now() + limit, &ended);
    if (!ended) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        status = -1;
    }
    // The log lies in `dir`, which is removed on return, so it has to be read before that.
    if (output) {
        std::error_code ec;
        *output = fs::exists(log, ec) ? ReadFile(log) : std::string();
    }
    return status;
}

PeerProcess::~PeerProcess() {
    stop();
}

bool PeerProcess::start(const std::vector<std::string>& argv, const fs::path& workDir,
                        const fs::path& logFile, std::string* why) {
    // Without this a second start would lose the pid of the first program and leave it running.
    stop();
    log_ = logFile;
    pid_ = spawn(argv, workDir, logFile, true, why);
    return pid_ > 0;
}

bool PeerProcess::running() {
    if (pid_ <= 0) return false;
    bool ended = false;
    waitUntil(pid_, std::chrono::steady_clock::now(), &ended, false);
    // The ended program is still a zombie here, so its group number is still its own and the kill
    // cannot hit strangers.
    if (!ended) return true;
    ::kill(-pid_, SIGKILL);  // children left behind
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
}

void PeerProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    bool ended = false;
    // This waits for the first process only. The group gets KILL in either case, since children
    // may outlive it or ignore TERM, and only then is the zombie reaped.
    waitUntil(pid_, std::chrono::steady_clock::now() + 5s, &ended, false);
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string PeerProcess::log() const {
    std::error_code ec;
    return !log_.empty() && fs::exists(log_, ec) ? ReadFile(log_) : std::string();
}

ScopedEnvironment::~ScopedEnvironment() {
    // Undone newest first, so a name set twice ends at its oldest value: with UTC changed to A and
    // then B, the saved values UTC, A are put back as A, then UTC.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->had)
            ::setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            ::unsetenv(it->name.c_str());
    }
    tzset();
}

void ScopedEnvironment::set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before the change, because setenv may invalidate the pointer from
    // getenv. `had` keeps an empty variable apart from one that was not set.
    saved_.push_back({name, old != nullptr, old ? old : ""});
    if (value)
        ::setenv(name.c_str(), value, 1);
    else
        ::unsetenv(name.c_str());
    tzset();
}

}  // namespace platform::testing
