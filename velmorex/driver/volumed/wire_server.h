#pragma once
// The service's socket: accepts connections of the same user (checked by
// SO_PEERCRED; others are closed without an answer and logged), reads each
// connection's messages on a thread of its own and hands them to the
// volume service. At most kMaxConnections are served at once: further
// callers wait in the listen queue until one ends (logged once). Out of
// descriptors, the listener rests a moment instead of spinning (logged
// once). A connection's descriptor closes when its thread ends.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "velmorex/driver/volumed/volume_service.h"

namespace velmorex::volumed {

class WireServer {
  public:
    static constexpr size_t kMaxConnections = 64;

    WireServer(VolumeService& service, VolumeService::Log log);
    ~WireServer();
    WireServer(const WireServer&) = delete;
    WireServer& operator=(const WireServer&) = delete;

    // Binds and listens at `socketPath` (mode 0600; a file left there is
    // removed first, so the caller must hold the single-copy lock). False
    // with errno set when it cannot.
    bool listen(const std::filesystem::path& socketPath);
    // Stops accepting, ends every connection and joins every thread.
    void stop();

    // The user whose connections are taken (tests change it).
    void setAllowedUid(uid_t uid) { allowedUid_ = uid; }

  private:
    struct Connection {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serve(Connection& connection);
    // Joins finished connections (all of them when `all`, after ending
    // them); the number still served.
    size_t reap(bool all);

    VolumeService& service_;
    VolumeService::Log log_;
    std::filesystem::path socketPath_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int endedPipe_[2] = {-1, -1};  // a byte for each connection that ended
    uid_t allowedUid_;
    std::thread acceptThread_;
    std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace velmorex::volumed
