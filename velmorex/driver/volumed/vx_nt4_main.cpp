// The volume service: mounts containers for the program of the same user.
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "velmorex/driver/volumed/fuse_presenter.h"
#include "velmorex/driver/volumed/service_runtime.h"
#include "velmorex/driver/volumed/volume_service.h"
#include "velmorex/driver/volumed/wire_server.h"
#include "velmorex/engine/driver_requests.h"

namespace {
constexpr char kName[] = "vx_nt4";
constexpr char kSocketName[] = "vxRoot";
}  // namespace

int main(int argc, char** argv) {
    using namespace velmorex::volumed;
    std::filesystem::path drives;
    // Changes reach the container at the latest this long after they were
    // made.
    long flushSeconds = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--drives" && i + 1 < argc) {
            drives = argv[++i];
        } else if (arg == "--flush-seconds" && i + 1 < argc) {
            char* end = nullptr;
            flushSeconds = std::strtol(argv[++i], &end, 10);
            if (*end || flushSeconds < 1 || flushSeconds > 3600) {
                LogLine(kName, "--flush-seconds takes 1 to 3600");
                return 1;
            }
        } else {
            LogLine(kName, "usage: vx_nt4 [--drives FOLDER] [--flush-seconds N]");
            return 1;
        }
    }
    if (drives.empty()) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            LogLine(kName, "no home folder: give --drives");
            return 1;
        }
        drives = std::filesystem::path(home) / "Velmora";
    }
    DisableCoreDumps();
    // Decrypted sectors stay out of swap where the limit allows; pages are
    // locked as they are touched.
    if (::mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0)
        LogLine(kName, std::string("memory not locked (") + std::strerror(errno) +
                           "): decrypted sectors may reach swap");

    auto log = [](const std::string& line) { LogLine(kName, line); };
    // Made inside the service's start, once SIGTERM and SIGINT are blocked:
    // its threads must not take them.
    std::unique_ptr<FusePresenter> presenter;
    std::unique_ptr<VolumeService> service;
    std::unique_ptr<WireServer> server;
    return RunService(
        kName,
        [&](const std::filesystem::path& folder) {
            presenter = std::make_unique<FusePresenter>(log, std::chrono::seconds(flushSeconds));
            // Folders a killed copy left mounted answer nobody: away with them.
            presenter->clearStaleUnder(drives);
            service = std::make_unique<VolumeService>(*presenter, drives, log);
            server = std::make_unique<WireServer>(*service, log);
            if (!server->listen(folder / kSocketName)) {
                LogLine(kName, "cannot listen at " + (folder / kSocketName).string() + ": " +
                                   std::strerror(errno));
                return false;
            }
            return true;
        },
        [&] {
            server->stop();
            presenter->shutdown();
            service->closeAll();
        });
}
