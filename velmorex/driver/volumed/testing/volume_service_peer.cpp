/*
 * Runs the service program for a test with XDG_RUNTIME_DIR pointing at a folder of the test's own,
 * under which the socket and the pid file are looked for. The variable changes for the whole
 * process as soon as the object is constructed. The destructor stops the program first and then
 * puts the old value back.
 */
#include "velmorex/driver/volumed/testing/volume_service_peer.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace velmorex::testing {
namespace {
namespace fs = std::filesystem;
// 1000 polls of 20 ms: start() waits about 20 seconds at most.
constexpr int kStartPolls = 1000;
constexpr auto kPoll = std::chrono::milliseconds(20);
}  // namespace

std::optional<std::string> VolumeServicePeer::FuseUnavailable() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "this user cannot open /dev/fuse: no folders can be mounted";
    return std::nullopt;
}

VolumeServicePeer::VolumeServicePeer(fs::path folder)
    : folder_(std::move(folder)), runtime_(folder_ / "run"), drives_(folder_ / "drives") {
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    // Copied, because setenv() may invalidate the pointer from getenv(). It stays empty when the
    // variable was unset, and the destructor then unsets it again.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
}

VolumeServicePeer::~VolumeServicePeer() {
    stop();
    if (oldRuntime_)
        ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

fs::path VolumeServicePeer::socket() const { return runtime_ / "velmorex" / "vxRoot"; }

bool VolumeServicePeer::start(std::string* why) {
    if (!service_.start({VX_NT4_PATH, "--drives", drives_.string()}, folder_, folder_ / "service.log", why))
        return false;
    // RunService() writes the pid file after its start function has returned, so one look for the
    // socket is enough once the file is there.
    for (int i = 0; i < kStartPolls && !fs::exists(runtime_ / "velmorex" / "vx_nt4.pid"); ++i)
        std::this_thread::sleep_for(kPoll);
    if (fs::exists(socket())) return true;
    if (why) *why = "the service made no socket: " + service_.log();
    return false;
}

void VolumeServicePeer::stop() { service_.stop(); }

}  // namespace velmorex::testing
