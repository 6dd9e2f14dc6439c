/*
 * Serves the volume requests over a Unix socket, with one accept thread and one thread for each
 * connection. A connection's thread reads a header and its payload, passes both to the volume
 * service and writes the answer back before it reads the next message. Two pipes do the waking:
 * the stop pipe ends the waits for input, and the ended pipe tells the accept loop that a finished
 * thread can be joined. The connection list is shared under connectionsMutex_. The threads use the
 * pipes until they end, so stop() joins them before it closes anything.
 */
#include "velmorex/driver/volumed/wire_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "velmorex/engine/driver_requests.h"

namespace velmorex::volumed {
namespace {

// How long the listener rests when the process is out of descriptors.
constexpr int kDescriptorRestMs = 100;

// Reads exactly `size` bytes, waiting on `fd` and the stop pipe; false at
// the end of the connection, on an error, or when the server stops.
bool ReadExactly(int fd, int stopFd, uint8_t* data, size_t size) {
    // recv may deliver less than was asked for, so a message can take several rounds. A size of 0,
    // as for a request without payload, succeeds without waiting.
    while (size > 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The stop byte is never read out of the pipe, so this one byte stays visible to every
        // thread that polls it. Stopping wins over data that is ready.
        if (fds[1].revents != 0) return false;
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

WireServer::WireServer(VolumeService& service, VolumeService::Log log)
    : service_(service), log_(std::move(log)), allowedUid_(::getuid()) {}

WireServer::~WireServer() {
    stop();
}

bool WireServer::listen(const std::filesystem::path& socketPath) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string s = socketPath.string();
    // The terminating zero must fit too: with the 108 bytes Linux gives sun_path, 107 characters
    // pass and 108 are refused.
    if (s.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    // The caller holds the single-copy lock: a socket here is a dead copy's.
    ::unlink(s.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    // bind creates the socket file under this mask, which leaves read and write for the owner
    // only. The mask belongs to the whole process, so it is put back right after.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    // Each step runs only if those before it succeeded. The ended pipe is non-blocking so that
    // draining it stops when it is empty and a finishing thread never waits on a full one.
    if (bound != 0 || ::listen(listenFd_, 16) != 0 || ::pipe2(stopPipe_, O_CLOEXEC) != 0 ||
        ::pipe2(endedPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The cleanup calls may change errno, and the caller reports it.
        const int error = errno;
        ::close(listenFd_);
        listenFd_ = -1;
        for (int* pipe : {stopPipe_, endedPipe_})
            for (int i = 0; i < 2; ++i) {
                if (pipe[i] >= 0) ::close(pipe[i]);
                pipe[i] = -1;
            }
        if (bound == 0) ::unlink(s.c_str());
        errno = error;
        return false;
    }
    socketPath_ = socketPath;
    // Started last, because the loop uses the listener and both pipes without a lock.
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void WireServer::stop() {
    if (stopPipe_[1] >= 0) {
        const char c = 's';
        [[maybe_unused]] ssize_t n = ::write(stopPipe_[1], &c, 1);
    }
    // Once the accept thread is gone no connection can be added, so the reap that follows gets
    // them all.
    if (acceptThread_.joinable()) acceptThread_.join();
    reap(true);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(socketPath_.c_str());
    }
    for (int* pipe : {stopPipe_, endedPipe_})
        for (int i = 0; i < 2; ++i) {
            if (pipe[i] >= 0) ::close(pipe[i]);
            pipe[i] = -1;
        }
}

void WireServer::acceptLoop() {
    bool loggedLimit = false;
    bool loggedDescriptors = false;
    bool rest = false;
    for (;;) {
        const bool full = reap(false) >= kMaxConnections;
        if (full && !loggedLimit) {
            loggedLimit = true;
            if (log_)
                log_("serving " + std::to_string(kMaxConnections) +
                     " connections; further callers wait until one ends");
        }
        // At the bound, or out of descriptors, the listener is not watched:
        // callers wait in its queue until a connection ends (or, out of
        // descriptors, for a moment at least).
        const bool listening = !full && !rest;
        pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {endedPipe_[0], POLLIN, 0},
                         {listenFd_, POLLIN, 0}};
        // A count of 2 leaves the listener out. Polling it while callers queue and none can be
        // taken would return at once, again and again.
        const int ready = ::poll(fds, listening ? 3 : 2, rest ? kDescriptorRestMs : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents != 0) break;
        rest = false;
        if (fds[1].revents != 0) {
            char drained[64];
            // The bytes only wake the loop; which connections ended is read from their done flags
            // by the reap at the top of the next pass.
            while (::read(endedPipe_[0], drained, sizeof drained) > 0) {
            }
        }
        if (!listening || fds[2].revents == 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                rest = true;
                if (!loggedDescriptors && log_)
                    log_(std::string("cannot take a connection now: ") + std::strerror(errno));
                loggedDescriptors = true;
            }
            continue;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != allowedUid_) {
            if (log_)
                log_("refused a caller of another user: uid " + std::to_string(peer.uid) +
                     ", pid " + std::to_string(peer.pid));
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        // The reference stays valid while the list changes, since the object itself is on the heap
        // and only its pointer moves.
        Connection& c = *connection;
        std::lock_guard lock(connectionsMutex_);
        connections_.push_back(std::move(connection));
        try {
            c.thread = std::thread([this, &c] { serve(c); });
        } catch (const std::system_error& e) {
            if (log_) log_(std::string("cannot serve a connection: ") + e.what());
            ::close(c.fd);
            // No thread started, so none would close the descriptor or set done. The lock is still
            // held, so the last entry is the one just added.
            connections_.pop_back();
        }
    }
}

// Takes finished connections, or all of them, off the list and joins their threads after the lock
// is released. Returns how many remain: with 5 listed and 2 done, reap(false) gives 3.
size_t WireServer::reap(bool all) {
    std::list<std::unique_ptr<Connection>> finished;
    size_t served = 0;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        served = connections_.size();
    }
    for (auto& c : finished)
        if (c->thread.joinable()) c->thread.join();
    return served;
}

void WireServer::serve(Connection& connection) {
    DeviceHandle handle = service_.newHandle();
    std::vector<uint8_t> payload;
    for (;;) {
        uint8_t header[kWireHeaderSize];
        if (!ReadExactly(connection.fd, stopPipe_[0], header, sizeof header)) break;
        const WireHeader message = DecodeWireHeader(header);
        // A message over the limit ends the connection.
        if (message.length > kMaxWireMessage) break;
        // Sized only after the limit check, so a caller's length cannot force a larger allocation.
        payload.assign(message.length, 0);
        if (!ReadExactly(connection.fd, stopPipe_[0], payload.data(), payload.size())) break;
        Answer answer = service_.request(handle, message.code, payload);
        const auto bytes = EncodeWireMessage(answer.result, answer.data.data(), answer.data.size());
        if (!WriteAll(connection.fd, bytes)) break;
    }
    std::fill(payload.begin(), payload.end(), 0);
    // Every way out of the loop comes through here, so a volume lock held by this connection is
    // given up even when the caller just disappears.
    service_.closeHandle(handle);
    ::close(connection.fd);
    // Set before the wake-up byte is written: in the other order the accept loop could drain the
    // byte, find the connection unfinished and, when full, sleep on without freeing its place.
    connection.done.store(true);
    const char ended = 'e';
    // A full pipe already wakes the accept loop.
    [[maybe_unused]] const ssize_t n = ::write(endedPipe_[1], &ended, 1);
}

}  // namespace velmorex::volumed
