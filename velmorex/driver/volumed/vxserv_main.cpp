// The companion service: it runs beside the volume service and speaks no
// protocol.
#include "velmorex/driver/volumed/service_runtime.h"

int main(int argc, char**) {
    if (argc > 1) {
        velmorex::volumed::LogLine("vxserv", "usage: vxserv");
        return 1;
    }
    return velmorex::volumed::RunService(
        "vxservice", [](const std::filesystem::path&) { return true; }, [] {});
}
