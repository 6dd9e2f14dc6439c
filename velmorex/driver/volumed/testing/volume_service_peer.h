#pragma once
// The volume service for one test: a private runtime folder (the process's
// XDG_RUNTIME_DIR points at it while the object lives), a folder for the
// drives, and the service program running until the object goes.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/testing/testing.h"

namespace velmorex::testing {

class VolumeServicePeer {
  public:
    // Empty when this user may open /dev/fuse, else why folders cannot be
    // mounted (the test then skips with it).
    static std::optional<std::string> FuseUnavailable();

    // Everything lives under `folder`, which outlives the object.
    explicit VolumeServicePeer(std::filesystem::path folder);
    ~VolumeServicePeer();
    VolumeServicePeer(const VolumeServicePeer&) = delete;
    VolumeServicePeer& operator=(const VolumeServicePeer&) = delete;

    // Starts the service and waits for its socket; false with the reason.
    bool start(std::string* why);
    void stop();

    const std::filesystem::path& runtime() const { return runtime_; }
    const std::filesystem::path& drives() const { return drives_; }
    // The service's request socket.
    std::filesystem::path socket() const;
    std::string log() const { return service_.log(); }

  private:
    std::filesystem::path folder_, runtime_, drives_;
    std::optional<std::string> oldRuntime_;
    platform::testing::PeerProcess service_;
};

}  // namespace velmorex::testing
