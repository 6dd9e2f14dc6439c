// FAT volume throughput: a large file written and read in 128 KiB pieces,
// and a folder of a few thousand files, on a memory image and through a
// container's cipher.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/testing.h"
#include "velmorex/driver/fat/sector_device.h"
#include "velmorex/driver/fat/volume.h"
#include "velmorex/engine/container_file.h"

using namespace velmorex;
using namespace velmorex::fat;

namespace {

constexpr uint64_t kVolumeBytes = 64ull << 20;
constexpr size_t kPiece = 128 << 10;
constexpr uint64_t kFileBytes = 32ull << 20;

// A fresh volume of the layout the container creation makes.
std::vector<uint8_t> FreshImage() {
    FormatRecord record;
    record.volumeName = "BENCH";
    // 67,108,864 bytes are 131,072 sectors of 512 bytes; the record gets one less, 131,071.
    record.totalSectors = static_cast<uint32_t>(kVolumeBytes / 512 - 1);
    FormatComputeLayout(record, 1);
    // Appends each sector it is handed, so a sector's place in the image follows from the order of
    // the calls alone.
    struct Sink : VolumeSectorSink {
        std::vector<uint8_t> image;
        bool writeSector(uint8_t s[512]) override {
            image.insert(image.end(), s, s + 512);
            return true;
        }
    } sink;
    EmitFatVolume(record, sink, {});
    // A member of a local object is not moved implicitly on return; without std::move the whole
    // image would be copied.
    return std::move(sink.image);
}

// A device of either kind, alive for one benchmark.
struct Bed {
    // Members are destroyed in reverse order: the device goes before the container it was built
    // on, and the container before the folder that holds its file. Keep this order when adding
    // members.
    std::unique_ptr<platform::testing::TempDir> dir;
    std::unique_ptr<ContainerVolume> container;
    std::unique_ptr<SectorDevice> device;
};

Bed MakeBed(bool cipher) {
    Bed bed;
    if (!cipher) {
        bed.device = std::make_unique<MemoryDevice>(FreshImage());
        return bed;
    }
    bed.dir = std::make_unique<platform::testing::TempDir>("fat-bench");
    const auto path = *bed.dir / "bench.vx";
    FormatRecord record;
    record.volumeName = "BENCH";
    CreateVolumeFile(path, 0, kVolumeBytes, kVolumeTypeContainer, "bench", kCipherBlowfish, 0,
                     record, {});
    // Lives on the heap, so the address given to the device stays the same when the Bed is moved
    // to the caller.
    bed.container = std::make_unique<ContainerVolume>();
    bed.container->open(path, "bench", true);
    bed.device = std::make_unique<ContainerDevice>(*bed.container);
    return bed;
}

void SequentialWriteRead(benchmark::State& state) {
    Bed bed = MakeBed(state.range(0) != 0);
    const std::string piece(kPiece, 'x');
    std::string buffer(kPiece, '\0');
    for (auto _ : state) {
        // Opening and closing the volume are part of the timed round. The unlink at the end lets
        // the next round create the same name again on the same device.
        auto v = Volume::Open(*bed.device, VolumeOptions());
        Handle h = 0;
        v->create("/large.bin", h);
        // 32 MiB in pieces of 128 KiB makes 256 calls in each direction.
        for (uint64_t at = 0; at < kFileBytes; at += kPiece) v->write(h, at, piece.data(), kPiece);
        v->release(h);
        v->flush();
        v->open("/large.bin", false, h);
        for (uint64_t at = 0; at < kFileBytes; at += kPiece)
            benchmark::DoNotOptimize(v->read(h, at, buffer.data(), kPiece));
        v->release(h);
        v->unlink("/large.bin");
        v->close();
    }
    // A round moves the file twice, once out and once back, so it counts as 64 MiB.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFileBytes));
}
BENCHMARK(SequentialWriteRead)->Arg(0)->Arg(1)->ArgName("cipher")->Unit(benchmark::kMillisecond);

void FolderOfManyFiles(benchmark::State& state) {
    Bed bed = MakeBed(state.range(0) != 0);
    const int files = 3000;
    for (auto _ : state) {
        auto v = Volume::Open(*bed.device, VolumeOptions());
        v->makeDirectory("/many");
        for (int i = 0; i < files; ++i) {
            Handle h = 0;
            // Names such as "file number 12.txt" do not fit the 8.3 form, so on FAT they need
            // long-name entries besides the short one.
            v->create("/many/file number " + std::to_string(i) + ".txt", h);
            v->release(h);
        }
        NodeInfo info;
        // Every seventh name is looked up: 0, 7 and so on to 2996, which is 429 lookups spread
        // over the folder.
        for (int i = 0; i < files; i += 7)
            v->stat("/many/file number " + std::to_string(i) + ".txt", info);
        std::vector<NodeInfo> listed;
        v->list("/many", listed);
        benchmark::DoNotOptimize(listed.size());
        // The folder is emptied before it is removed, and the next round can make it anew.
        for (int i = 0; i < files; ++i) v->unlink("/many/file number " + std::to_string(i) + ".txt");
        v->removeDirectory("/many");
        v->close();
    }
    // Counts files, not calls: 3,000 per round, though each file is both created and unlinked in
    // it.
    state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(FolderOfManyFiles)->Arg(0)->Arg(1)->ArgName("cipher")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
