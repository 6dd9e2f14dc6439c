// The volume service: mounts containers for the program of the same user.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--drives" && i + 1 < argc) {
            drives = argv[++i];
        } else {
            LogLine(kName, "usage: vx_nt4 [--drives FOLDER]");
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

    auto log = [](const std::string& line) { LogLine(kName, line); };
    RefusingPresenter presenter;
    std::unique_ptr<VolumeService> service;
    std::unique_ptr<WireServer> server;
    return RunService(
        kName,
        [&](const std::filesystem::path& folder) {
            service = std::make_unique<VolumeService>(presenter, drives, log);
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
            service->closeAll();
        });
}
