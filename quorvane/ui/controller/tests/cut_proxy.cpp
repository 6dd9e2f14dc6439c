/*
 * Relays POP3 lines between clients and a server on the loopback address, and can cut a connection
 * or hold back a reply at a chosen command. One thread accepts clients and each connection gets
 * its own thread, which passes on one command and then its whole reply before it takes the next
 * command. Commands are numbered from 1 across all connections. The settings, records and counters
 * are shared under one mutex, and changes that callers wait for are announced through a condition
 * variable. Pipes wake threads that sleep in poll, for a release or for the shutdown.
 */
#include "quorvane/ui/controller/tests/cut_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace controller_peers {

namespace {

constexpr size_t kReadChunk = 16384;

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return s;
}

// Removes every CR and LF at the end, so commands and replies compare the same with either line
// ending.
std::string stripEnd(const std::string& raw) {
    size_t n = raw.size();
    while (n > 0 && (raw[n - 1] == '\n' || raw[n - 1] == '\r')) --n;
    return raw.substr(0, n);
}

// The first word of a command, upper case, and whether an argument follows.
std::string verbOf(const std::string& line, bool* hasArgument = nullptr) {
    const size_t space = line.find(' ');
    if (hasArgument) {
        *hasArgument =
            space != std::string::npos && line.find_first_not_of(' ', space) != std::string::npos;
    }
    // Without a space, find gives npos and substr returns the whole line. "uidl 3" gives "UIDL"
    // with an argument; "LIST " gives "LIST" without one.
    return upper(line.substr(0, space));
}

// LIST and UIDL answer with a listing when they stand alone, but with a single line when they name
// a message. A wrong answer here would end the reply too early or wait for a "." that never comes.
bool multiLineCommand(const std::string& verb, bool hasArgument) {
    if (verb == "CAPA" || verb == "RETR" || verb == "TOP") return true;
    return (verb == "LIST" || verb == "UIDL") && !hasArgument;
}

// Takes one whole line (with its line end) off the front of `buffer`.
bool takeLine(std::string& buffer, std::string& line) {
    const size_t end = buffer.find('\n');
    // An unfinished line stays in the buffer until a later read completes it.
    if (end == std::string::npos) return false;
    line = buffer.substr(0, end + 1);
    buffer.erase(0, end + 1);
    return true;
}

bool sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole test program. A send may take just part of the bytes, hence the
        // loop.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Appends what is waiting on `fd`; false on end of stream or an error.
bool readInto(int fd, std::string& buffer) {
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            buffer.append(chunk, static_cast<size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        // Nothing waiting is not an end of stream, so the connection goes on.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Owns its four descriptors and closes them when destroyed. The thread must be joined before that,
// since destroying a joinable std::thread terminates the program.
struct CutProxy::Connection {
    int client = -1, server = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    bool finished = false;  // under the proxy's mutex
    bool holdThis = false;  // under the proxy's mutex

    // The connection's own thread only.
    std::string fromClient, fromServer;
    bool awaiting = true;  // the greeting first
    // These defaults fit the greeting: one line, after which the client's first command is taken.
    bool multiLineAllowed = false, firstLine = true, multiLine = false;
    enum class Action { None, Drop, CutAfterFirst } action = Action::None;

    ~Connection() {
        for (int fd : {client, server, wake[0], wake[1]})
            if (fd >= 0) ::close(fd);
    }
};

CutProxy::CutProxy(uint16_t serverPort) : serverPort_(serverPort) {
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cut proxy: no pipe");
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        // Taken before the closes, which may change errno.
        const std::string why = std::strerror(errno);
        for (int fd : {listener_, stopPipe_[0], stopPipe_[1]})
            if (fd >= 0) ::close(fd);
        throw std::runtime_error("cut proxy: cannot listen: " + why);
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

CutProxy::~CutProxy() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so that the acceptor, which checks it under the same lock, adds no
        // connection after this loop has run.
        stopping_ = true;
        // Unblocks a connection thread that waits in a send.
        for (auto& c : connections_) {
            ::shutdown(c->client, SHUT_RDWR);
            ::shutdown(c->server, SHUT_RDWR);
        }
    }
    // The byte is never read, so the pipe stays readable and this one write wakes the acceptor and
    // every connection thread.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], "x", 1);
    acceptor_.join();
    // No thread adds connections any more.
    for (auto& c : connections_) c->thread.join();
    connections_.clear();
    for (int fd : {listener_, stopPipe_[0], stopPipe_[1]}) ::close(fd);
}

// The number counts from the proxy's start, not from this call: with two commands already seen, 3
// means the next one. A number already passed never cuts.
void CutProxy::CutAt(int command, Cut where) {
    std::lock_guard<std::mutex> lock(mutex_);
    cutCommand_ = command;
    cutWhere_ = where;
    cutDone_ = false;
}

bool CutProxy::CutDone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cutDone_;
}

void CutProxy::HideUidl(bool hide) {
    std::lock_guard<std::mutex> lock(mutex_);
    hideUidl_ = hide;
}

// Replaces a hold waiting for a verb; the two kinds exclude each other.
void CutProxy::HoldReply(int command) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdCommand_ = command;
    holdVerb_.clear();
}

void CutProxy::HoldReplyOf(const std::string& verb) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Command numbers start at 1, so 0 matches none.
    holdCommand_ = 0;
    holdVerb_ = upper(verb);
}

bool CutProxy::WaitHeld(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // True once the command has been sent to the server and its reply is being held; false if the
    // limit passes first.
    return changed_.wait_for(lock, limit, [&] { return holding_; });
}

bool CutProxy::Held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
}

// Also cancels a hold that no command has met yet. The lock is given up before wakeAll, which
// takes the same mutex.
void CutProxy::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        holdCommand_ = 0;
        holdVerb_.clear();
        for (auto& c : connections_) c->holdThis = false;
    }
    wakeAll();
}

int CutProxy::CommandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(commands_.size());
}

std::vector<std::string> CutProxy::Commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::string> CutProxy::ReachedServer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reached_;
}

bool CutProxy::Reached(const std::string& verb) const {
    const std::string wanted = upper(verb);
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(reached_.begin(), reached_.end(),
                       [&](const std::string& line) { return verbOf(line) == wanted; });
}

int CutProxy::Accepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accepted_;
}

int CutProxy::Open() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

bool CutProxy::WaitAllClosed(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_ == 0; });
}

// A held reply may already be in the connection's buffer, where no socket event would announce it,
// so the thread is woken through its own pipe. A full pipe refuses the byte, but then it is
// already readable.
void CutProxy::wakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_) {
        [[maybe_unused]] const ssize_t n = ::write(c->wake[1], "x", 1);
    }
}

// Joins ended threads and closes their descriptors. It runs when a new client is accepted; what
// has ended since then is left to the destructor.
void CutProxy::reapFinished() {
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) c->thread.join();
}

void CutProxy::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        reapFinished();
        auto c = std::make_unique<Connection>();
        c->client = client;
        c->server = connectLoopback(serverPort_);
        // Leaving the loop body destroys the connection, which closes the client's socket; it is
        // not counted as accepted.
        if (c->server < 0 || ::pipe2(c->wake, O_CLOEXEC | O_NONBLOCK) != 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        ++accepted_;
        ++open_;
        // The object stays at the same address when its unique_ptr moves into the list, so the
        // thread can keep this reference.
        Connection& raw = *c;
        connections_.push_back(std::move(c));
        // Assigned while the mutex is held. The new thread needs that mutex to mark itself
        // finished, so a finished connection always has a thread to join.
        raw.thread = std::thread([this, &raw] { serve(raw); });
        changed_.notify_all();
    }
}

void CutProxy::serve(Connection& c) {
    bool clientEnded = false, serverEnded = false, closed = false;
    while (!closed) {
        // Every line that can go on now.
        bool held = false;
        // While a reply is due, only server lines are taken; otherwise only client lines. Commands
        // sent ahead by the client therefore wait in fromClient until the current reply is
        // complete.
        for (std::string line; !closed;) {
            if (c.awaiting) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    held = c.holdThis && holding_;
                }
                if (held || !takeLine(c.fromServer, line)) break;
                closed = !handleReplyLine(c, line);
            } else {
                if (!takeLine(c.fromClient, line)) break;
                closed = !handleCommand(c, line);
            }
        }
        if (closed) break;
        // A server gone ends the connection once what it sent has gone on;
        // a client gone ends it once the reply it waited for is in.
        if ((serverEnded && !held) || (clientEnded && !c.awaiting)) break;

        // poll skips negative descriptors. An ended socket would otherwise report an event each
        // time and keep the loop spinning.
        pollfd fds[4] = {{clientEnded ? -1 : c.client, POLLIN, 0},
                         {serverEnded ? -1 : c.server, POLLIN, 0},
                         {c.wake[0], POLLIN, 0},
                         {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 4, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[3].revents) break;
        if (fds[2].revents) {
            char drain[64];
            // The pipe does not block, so the read fails once it is empty and the loop ends.
            while (::read(c.wake[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents && !readInto(c.client, c.fromClient)) clientEnded = true;
        if (fds[1].revents && !readInto(c.server, c.fromServer)) serverEnded = true;
    }
    ::shutdown(c.client, SHUT_RDWR);
    ::shutdown(c.server, SHUT_RDWR);
    // Counted down after both shutdowns, so whoever sees no open connections knows that both sides
    // were shut. The descriptors stay open until the connection is destroyed.
    std::lock_guard<std::mutex> lock(mutex_);
    c.finished = true;
    --open_;
    changed_.notify_all();
}

// Returns false when the connection must end. With a cut at command 3, BeforeCommand ends it here
// with nothing sent on; the other places send the command and leave the cut to handleReplyLine.
bool CutProxy::handleCommand(Connection& c, const std::string& raw) {
    const std::string line = stripEnd(raw);
    bool hasArgument = false;
    const std::string verb = verbOf(line, &hasArgument);
    bool answerHere = false, cut = false;
    Cut where = Cut::BeforeCommand;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before any cut, so a command cut here appears in Commands() but not in
        // ReachedServer().
        commands_.push_back(line);
        const int number = static_cast<int>(commands_.size());
        changed_.notify_all();
        if (cutCommand_ == number && !cutDone_) {
            cut = true;
            where = cutWhere_;
        }
        if (cut && where == Cut::BeforeCommand) {
            cutDone_ = true;
            return false;
        }
        answerHere = hideUidl_ && verb == "UIDL";
        // A command answered by the proxy itself never claims the hold, and a second hold cannot
        // start while one is running.
        if (!answerHere && !holding_ &&
            (holdCommand_ == number || (!holdVerb_.empty() && holdVerb_ == verb))) {
            // Claimed now, held once the command has reached the server.
            holdCommand_ = 0;
            holdVerb_.clear();
            c.holdThis = true;
        }
    }
    c.awaiting = true;
    c.firstLine = true;
    c.multiLineAllowed = multiLineCommand(verb, hasArgument);
    c.multiLine = false;
    c.action = !cut                        ? Connection::Action::None
               : where == Cut::BeforeReply ? Connection::Action::Drop
                                           : Connection::Action::CutAfterFirst;
    if (answerHere) {
        // Put in front of the server's buffer so that it takes the usual reply path, where a
        // pending cut still applies to it.
        c.fromServer.insert(0, "-ERR command not passed on\r\n");
        return true;
    }
    // Sent without the lock, because a send can block and the destructor needs the mutex to shut
    // the socket down and unblock it.
    if (!sendAll(c.server, raw)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    reached_.push_back(line);
    // Read again under the lock: a Release during the send has cleared holdThis, and then no hold
    // begins.
    if (c.holdThis) holding_ = true;
    changed_.notify_all();
    return true;
}

bool CutProxy::handleReplyLine(Connection& c, const std::string& raw) {
    const std::string line = stripEnd(raw);
    if (c.firstLine) {
        c.firstLine = false;
        // A refused RETR or TOP has just its status line, so the list form is expected only after
        // "+OK".
        c.multiLine = c.multiLineAllowed && line.compare(0, 3, "+OK") == 0;
        // The reply has arrived, so the server has answered the command, but the client sees the
        // connection close without any of it.
        if (c.action == Connection::Action::Drop) {
            std::lock_guard<std::mutex> lock(mutex_);
            cutDone_ = true;
            return false;
        }
        if (!sendAll(c.client, raw)) return false;
        // For a RETR the client gets the "+OK" line and then the end of the connection, with no
        // message text.
        if (c.action == Connection::Action::CutAfterFirst) {
            std::lock_guard<std::mutex> lock(mutex_);
            cutDone_ = true;
            return false;
        }
        if (!c.multiLine) c.awaiting = false;
        return true;
    }
    if (!sendAll(c.client, raw)) return false;
    // A lone dot ends a multi-line reply. POP3 doubles a leading dot in message text, so a text
    // line "." arrives as ".." and does not end it early.
    if (line == ".") c.awaiting = false;
    return true;
}

}  // namespace controller_peers
