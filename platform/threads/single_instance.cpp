/*
 * Lets one copy of a program run per name and folder, and lets later copies hand it a message. A
 * lock on a file decides which copy is first; a Unix socket beside it carries one line and the
 * answer "ok". The first copy calls acquire and then listen, which starts a thread that serves
 * connections until release stops it through a pipe. Both files are found through `folder_`, so
 * the folder must be settled before acquire.
 */
#include "platform/threads/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::threads {
namespace {

constexpr size_t kMaxLine = 1024;

bool socketAddress(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    // The path must leave room for its closing zero byte.
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

// Reads one line (without its LF) within `timeoutMs`; false on time-out,
// error, or a line longer than kMaxLine.
bool readLine(int fd, std::string& line, int timeoutMs) {
    line.clear();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r <= 0) return false;
        char c;
        // Reading byte by byte takes nothing from the socket beyond the line end.
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return false;
        if (c == '\n') return true;
        if (line.size() >= kMaxLine) return false;
        line += c;
    }
}

bool writeAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the process. A send may take only part of the text, hence the loop.
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

SingleInstance::SingleInstance(std::string name, std::filesystem::path folder)
    : name_(std::move(name)), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() { release(); }

// `message` should be a single line of at most 1024 bytes, since the other side reads up to the
// first LF and gives up on a longer line.
SingleInstance::Outcome SingleInstance::acquire(const std::string& message,
                                                std::chrono::milliseconds answerWait) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    const auto lockPath = folder_ / (name_ + ".lock");
    const auto sockPath = folder_ / (name_ + ".sock");
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return Outcome::Unavailable;
    // The descriptor stays open on success, because the lock lasts only as long as it does.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return Outcome::Primary;
    // Saved at once, because close may change errno.
    const int lockError = errno;
    ::close(lockFd_);
    lockFd_ = -1;
    // Only a lock another process holds means another copy runs.
    if (lockError != EWOULDBLOCK) return Outcome::Unavailable;

    sockaddr_un addr;
    if (!socketAddress(sockPath, addr)) return Outcome::NoAnswer;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Outcome::NoAnswer;
    Outcome outcome = Outcome::NoAnswer;
    std::string reply;
    // Connecting is not enough: without the "ok" the outcome stays NoAnswer.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        writeAll(fd, message + "\n") &&
        readLine(fd, reply, static_cast<int>(answerWait.count())) && reply == "ok")
        outcome = Outcome::Forwarded;
    ::close(fd);
    return outcome;
}

bool SingleInstance::usePrivateFolder(const std::filesystem::path& tempRoot, std::string* why) {
    const auto folder = tempRoot / (name_ + "-" + std::to_string(::getuid()));
    // An existing folder is accepted here and judged by the checks that follow.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (why) *why = "cannot make " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails the directory test. Mode 0700 passes;
    // 0750 leaves 050 under the mask and is refused.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        if (why) *why = folder.string() + " is not a private folder of this user";
        return false;
    }
    folder_ = folder;
    return true;
}

// Does nothing unless acquire has returned Primary, and nothing when already listening. A failed
// setup is not reported; the lock is still held then.
void SingleInstance::listen(std::function<void(const std::string&)> onMessage) {
    if (lockFd_ < 0 || listenFd_ >= 0) return;
    const auto sockPath = folder_ / (name_ + ".sock");
    sockaddr_un addr;
    if (!socketAddress(sockPath, addr)) return;
    // We hold the lock, so a socket file left here belongs to a dead copy.
    ::unlink(sockPath.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return;
    // Leaves the socket file with at most mode 0600. The mask belongs to the whole process, so it
    // is put back right after bind.
    mode_t old = ::umask(0177);
    int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::listen(listenFd_, 4) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return;
    }
    // Set before the thread starts, as serve reads it without a lock.
    onMessage_ = std::move(onMessage);
    listener_ = std::thread([this] { serve(); });
}

void SingleInstance::serve() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Looked at before the listening socket, so a stop goes ahead of waiting connections.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ucred cred{};
        socklen_t len = sizeof cred;
        std::string line;
        // A peer running as another user is disconnected without an answer.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid() &&
            readLine(fd, line, 1000)) {
            // Runs on the listener thread, and "ok" goes out only after it returns, so a slow
            // callback uses up the sender's waiting time.
            if (onMessage_) onMessage_(line);
            writeAll(fd, "ok\n");
        }
        ::close(fd);
    }
}

// Stops the thread before closing the descriptors it polls. It must not be called from the message
// callback, because the thread would then join itself.
void SingleInstance::release() {
    if (listener_.joinable()) {
        char c = 0;
        [[maybe_unused]] auto n = ::write(stopPipe_[1], &c, 1);
        listener_.join();
    }
    for (int* fd : {&listenFd_, &stopPipe_[0], &stopPipe_[1]})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    // The socket file is removed while the lock is still held; after the close a new first copy
    // could already have made its own. The lock file stays in place.
    if (lockFd_ >= 0) {
        ::unlink((folder_ / (name_ + ".sock")).c_str());
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

}  // namespace platform::threads
