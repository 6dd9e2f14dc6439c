// A mounted container's folder: a large file written and read back through
// FUSE with ordinary file calls, beside the cipher's own speed on the same
// container (sectors written and read with no file system).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "velmorex/driver/volumed/fuse_presenter.h"
#include "velmorex/driver/volumed/volume_service.h"
#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/container_file.h"
#include "velmorex/engine/driver_requests.h"

using namespace velmorex;
using namespace velmorex::volumed;

namespace {

constexpr uint64_t kVolumeBytes = 96ull << 20;
constexpr size_t kPiece = 128 << 10;
constexpr uint64_t kFileBytes = 64ull << 20;

std::filesystem::path MakeContainer(const std::filesystem::path& folder) {
    const auto path = folder / "bench.vx";
    FormatRecord record;
    record.volumeName = "BENCH";
    CreateVolumeFile(path, 0, kVolumeBytes, kVolumeTypeContainer, "bench", kCipherBlowfish, 0,
                     record, {});
    return path;
}

void CipherOnly(benchmark::State& state) {
    platform::testing::TempDir dir("folder-bench");
    ContainerVolume container;
    container.open(MakeContainer(dir.path()), "bench", true);
    std::vector<uint8_t> buffer(kPiece, 'x');
    const uint32_t perPiece = kPiece / kSectorSize;
    for (auto _ : state) {
        for (uint32_t s = 1; uint64_t{s - 1} * kSectorSize < kFileBytes; s += perPiece)
            container.writeSectors(s, perPiece, buffer.data());
        container.flush();
        for (uint32_t s = 1; uint64_t{s - 1} * kSectorSize < kFileBytes; s += perPiece)
            benchmark::DoNotOptimize(container.readSectors(s, perPiece, buffer.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFileBytes));
}
BENCHMARK(CipherOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void ThroughTheFolder(benchmark::State& state) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        state.SkipWithError("this user cannot open /dev/fuse");
        return;
    }
    platform::testing::TempDir dir("folder-bench");
    const auto container = MakeContainer(dir.path());
    FusePresenter presenter(nullptr);
    VolumeService service(presenter, dir / "drives", nullptr);
    std::string password = "bench";
    if (service.mount(container.string(), password, 5) != 0) {
        state.SkipWithError("the container did not mount");
        return;
    }
    DeviceHandle root = service.newHandle();
    std::vector<uint8_t> name(kRootDeviceName, kRootDeviceName + std::strlen(kRootDeviceName));
    service.request(root, kWireOpenDevice, name);
    const std::string define = std::string("F:") + kVolumeDevicePrefix + "F";
    std::vector<uint8_t> payload(define.begin(), define.end());
    if (service.request(root, kWireDefineLetter, payload).result != 0) {
        state.SkipWithError("the folder could not be mounted");
        return;
    }
    const auto file = dir / "drives" / "F" / "large.bin";
    std::vector<char> buffer(kPiece, 'x');
    for (auto _ : state) {
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (uint64_t at = 0; at < kFileBytes; at += kPiece)
            benchmark::DoNotOptimize(::write(fd, buffer.data(), kPiece));
        ::fsync(fd);
        ::close(fd);
        fd = ::open(file.c_str(), O_RDONLY);
        while (::read(fd, buffer.data(), kPiece) > 0) {
        }
        ::close(fd);
        ::unlink(file.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFileBytes));
    presenter.shutdown();
    service.closeAll();
}
BENCHMARK(ThroughTheFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
