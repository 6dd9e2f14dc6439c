#pragma once
// A POP3 line proxy for the road tests, placed between the controller's
// sessions and the real server (dovecot on loopback). It listens on a port
// of its own on 127.0.0.1, connects every client it accepts to the server
// and passes lines (ended by CR LF) both ways, one command and its reply at
// a time. On the way it
//   - numbers the client's command lines from 1, over all its connections
//     in the order they arrive, and records which of them reached the server;
//   - cuts one connection at a chosen point (both sockets shut down, so the
//     server sees the client go without QUIT and the client sees the
//     connection closed): before a command (not passed on), before its reply
//     (passed on, the server's answer awaited and dropped), or after the
//     first line of its reply;
//   - can answer every UIDL itself with "-ERR", so that the server also
//     serves the clients that go by message number;
//   - can hold a reply (of a numbered command, or of the next command with a
//     given verb) until the test releases it.
// A reply is multi-line when it starts with "+OK" and answers CAPA, RETR,
// TOP, or LIST or UIDL without argument; it then ends with a line ".".
//
// Threads: one accepting thread and one per connection, all stopped and
// joined by the destructor. Every member may be called from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace controller_peers {

class CutProxy {
  public:
    enum class Cut {
        BeforeCommand,        // the command is not passed on
        BeforeReply,          // the command is passed on, its reply dropped once it begins
        AfterFirstReplyLine,  // the first line of the reply reaches the client, nothing more
    };

    // Listens at once; passes connections on to 127.0.0.1:serverPort.
    // Throws std::runtime_error when it cannot listen.
    explicit CutProxy(uint16_t serverPort);
    ~CutProxy();
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;

    uint16_t port() const { return port_; }

    // Cuts at `command` (numbered from 1), once; replaces an earlier cut.
    void CutAt(int command, Cut where);
    // Whether the cut has happened.
    bool CutDone() const;
    // Answers UIDL (with or without argument) with "-ERR" from now on.
    void HideUidl(bool hide);
    // Holds the reply of `command`, or of the next command whose verb is
    // `verb` (case ignored), until Release(). The command itself is passed
    // on; what the server answers waits in the proxy.
    void HoldReply(int command);
    void HoldReplyOf(const std::string& verb);
    // Waits until a reply is held (false after `limit`).
    bool WaitHeld(std::chrono::milliseconds limit) const;
    bool Held() const;
    // Lets a held reply go on and ends the hold.
    void Release();

    // How many command lines the clients sent, every line in order, and
    // those that were passed on to the server.
    int CommandCount() const;
    std::vector<std::string> Commands() const;
    std::vector<std::string> ReachedServer() const;
    // Whether a command with this verb (case ignored) reached the server.
    bool Reached(const std::string& verb) const;
    // Connections accepted so far, and those still open.
    int Accepted() const;
    int Open() const;
    // Waits until every accepted connection has ended (false after `limit`).
    bool WaitAllClosed(std::chrono::milliseconds limit) const;

  private:
    struct Connection;

    void acceptLoop();
    void serve(Connection& c);
    bool handleCommand(Connection& c, const std::string& raw);
    bool handleReplyLine(Connection& c, const std::string& raw);
    void wakeAll();
    void reapFinished();

    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    uint16_t serverPort_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::string> commands_, reached_;
    int cutCommand_ = 0;
    Cut cutWhere_ = Cut::BeforeCommand;
    bool cutDone_ = false;
    bool hideUidl_ = false;
    int holdCommand_ = 0;
    std::string holdVerb_;
    bool holding_ = false;
    int accepted_ = 0, open_ = 0;
    std::list<std::unique_ptr<Connection>> connections_;
    std::thread acceptor_;
};

}  // namespace controller_peers
