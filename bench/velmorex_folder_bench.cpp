// A mounted container's folder: a large file written and read back through
// FUSE with ordinary file calls, beside the cipher's own speed on the same
// container (sectors written and read with no file system).
//
// AgainstOpenssl: rounds of, interleaved, a file of random bytes (256 MiB,
// or VX_BENCH_MB) written through the folder of a mounted Blowfish container
// and fsync'ed, read back, "openssl enc -bf-cbc" over the same bytes from
// file to file, and the sector cipher alone on one thread over them in
// memory. Prints the medians and the speed ratios (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

// Leaves 32 MiB beyond the 64 MiB test file for the file system's own structures.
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
        // Sectors are counted from 1 here, so s - 1 is the distance from the start. It is widened
        // to 64 bits before the multiplication, so the byte offset is not computed in 32 bits.
        for (uint32_t s = 1; uint64_t{s - 1} * kSectorSize < kFileBytes; s += perPiece)
            container.writeSectors(s, perPiece, buffer.data());
        // Inside the timed loop, so the cost of the flush counts, and it comes before the first
        // sector is read back.
        container.flush();
        for (uint32_t s = 1; uint64_t{s - 1} * kSectorSize < kFileBytes; s += perPiece)
            benchmark::DoNotOptimize(container.readSectors(s, perPiece, buffer.data()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFileBytes));
}
// Measured by the wall clock: by default the library goes by the CPU time of the benchmark's
// thread, which leaves out waiting for the disk.
BENCHMARK(CipherOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Mounts the container in the service, opens the root device on a new handle and defines the
// letter F through it; after that the volume is reached as an ordinary folder under "drives".
// Without access to /dev/fuse the benchmark is reported as skipped with an error before anything
// is created.
void ThroughTheFolder(benchmark::State& state) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        state.SkipWithError("this user cannot open /dev/fuse");
        return;
    }
    // Declared before the presenter and the service, so it is destroyed after them and the
    // container file and the mount folder outlast both.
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
    // The name goes over as bare bytes: strlen leaves out the terminating zero.
    std::vector<uint8_t> name(kRootDeviceName, kRootDeviceName + std::strlen(kRootDeviceName));
    service.request(root, kWireOpenDevice, name);
    // The request's text is the letter with a colon, followed at once by the device name, which is
    // the prefix and the same letter.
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
        // Reads until the call returns 0 at the end of the file; an error, -1, ends the loop too.
        while (::read(fd, buffer.data(), kPiece) > 0) {
        }
        ::close(fd);
        ::unlink(file.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kFileBytes));
    // The presenter is shut down before the service closes what it has mounted; AgainstOpenssl
    // ends in the same order.
    presenter.shutdown();
    service.closeAll();
}
BENCHMARK(ThroughTheFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// Takes a copy, so the caller's list keeps its order. Five values give the third smallest (index
// 2); an even count gives the upper of the two middle ones, so four values also give index 2. An
// empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Seconds(const std::function<bool()>& fn, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    // fn() stands first so that it runs even after an earlier failure; the other way round, &&
    // would skip it and the time would be that of nothing. Once false, ok stays false.
    ok = fn() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void AgainstOpenssl(benchmark::State& state) {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        state.SkipWithError("this user cannot open /dev/fuse");
        return;
    }
    const char* mb = std::getenv("VX_BENCH_MB");
    // atoi gives 0 for text that is no number, and max raises that to 1, so the size is at least 1
    // MiB. The shift turns MiB into bytes: 256 becomes 268,435,456.
    const uint64_t bytes = uint64_t(mb ? std::max(1, std::atoi(mb)) : 256) << 20;
    platform::testing::TempDir dir("folder-bench");
    const auto path = dir.path() / "bench.vx";
    {
        FormatRecord record;
        record.volumeName = "BENCH";
        // Room for the file, an eighth more and another 8 MiB: for 256 MiB that is 256 + 32 + 8 =
        // 296 MiB.
        CreateVolumeFile(path, 0, bytes + (bytes >> 3) + (8u << 20), kVolumeTypeContainer,
                         "bench", kCipherBlowfish, 0, record, {});
    }
    // The same random bytes for every road.
    std::vector<uint8_t> data(bytes);
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        random.read(reinterpret_cast<char*>(data.data()), std::streamsize(bytes));
    }
    const auto plainFile = dir.path() / "plain.bin";
    const auto opensslOut = dir.path() / "openssl.bin";
    // The input of the openssl run, written once before the timed rounds.
    platform::testing::WriteFile(plainFile, std::string(data.begin(), data.end()));

    FusePresenter presenter(nullptr);
    VolumeService service(presenter, dir / "drives", nullptr);
    std::string password = "bench";
    if (service.mount(path.string(), password, 5) != 0) {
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
    // The sector cipher alone: Blowfish under some key (its speed does not
    // depend on the key).
    uint8_t keyBlock[kKeyBlockLength] = {1, 2, 3, 4, 5, 6, 7, 8};
    const CipherContextPtr sectorCipher = SectorCipherFromKeyBlock(kCipherBlowfish, keyBlock);
    const auto file = dir / "drives" / "F" / "large.bin";
    std::vector<double> writes, reads, openssl, cipher;
    std::vector<uint8_t> buffer(kPiece);
    bool ok = true;
    for (auto _ : state) {
        writes.push_back(Seconds([&] {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            bool good = fd >= 0;
            // The size is a whole number of MiB and so a multiple of the 128 KiB piece, eight to
            // the MiB; the last write therefore ends exactly at the end of data. A short write
            // counts as a failure.
            for (uint64_t at = 0; good && at < bytes; at += kPiece)
                good = ::write(fd, data.data() + at, kPiece) == ssize_t(kPiece);
            // Has the written data forced out within the measured time, so the figure is not
            // merely that of filling a cache.
            good = good && ::fsync(fd) == 0;
            // close comes first in the expression so that the descriptor is released even when a
            // write or the fsync failed.
            return ::close(fd) == 0 && good;
        }, ok));
        reads.push_back(Seconds([&] {
            const int fd = ::open(file.c_str(), O_RDONLY);
            uint64_t got = 0;
            // Short reads are fine here; only the sum has to match the size of the file.
            for (ssize_t n; (n = ::read(fd, buffer.data(), kPiece)) > 0;) got += uint64_t(n);
            ::close(fd);
            return got == bytes;
        }, ok));
        openssl.push_back(Seconds([&] {
            // OpenSSL 3 keeps Blowfish in its legacy provider, and naming one provider stops the
            // default one from loading by itself, so both are named. With -K and -iv given in hex,
            // no key is derived from a passphrase. The time includes starting the process and its
            // reading and writing of files; an exit code other than 0 fails the round.
            return platform::testing::RunProgram(
                       {"openssl", "enc", "-provider", "legacy", "-provider", "default",
                        "-bf-cbc", "-K", "00112233445566778899aabbccddeeff", "-iv",
                        "0011223344556677", "-in", plainFile.string(), "-out",
                        opensslOut.string()},
                       nullptr, std::chrono::minutes(10)) == 0;
        }, ok));
        cipher.push_back(Seconds([&] {
            // The cipher works in place, so it gets a copy: data has to stay as it is, because the
            // next round writes it again. The copy is at most 64 MiB; 256 MiB are done as four
            // passes over it.
            std::vector<uint8_t> copy(data.begin(), data.begin() + std::min<uint64_t>(bytes, 64u << 20));
            const uint64_t rounds = bytes / copy.size();
            for (uint64_t r = 0; r < rounds; ++r)
                sectorCipher->EncryptSectors(
                    copy.data(), 1, static_cast<uint32_t>(copy.size() / kSectorSize));
            benchmark::DoNotOptimize(copy.data());
            return true;
        }, ok));
        ::unlink(file.c_str());
    }
    // Marks the result as failed but does not leave the function, so the shutdown below still
    // runs.
    if (!ok) state.SkipWithError("a road failed");
    presenter.shutdown();
    service.closeAll();
    const double mib = double(bytes) / (1 << 20);
    const double w = Median(writes), r = Median(reads), o = Median(openssl), c = Median(cipher);
    // All times are for the same bytes, so a ratio of speeds is the inverse ratio of times: with
    // openssl at 4 s and the write at 2 s, o / w is 2.00.
    state.counters["write_vs_openssl"] = o / w;
    state.counters["read_vs_openssl"] = o / r;
    std::printf("%.0f MiB, medians of %zu rounds: write %.0f MiB/s, read %.0f MiB/s, "
                "openssl enc -bf-cbc %.0f MiB/s, cipher alone (one thread) %.0f MiB/s\n"
                "write / openssl = %.2f, read / openssl = %.2f, write / cipher alone = %.2f\n",
                mib, writes.size(), mib / w, mib / r, mib / o, mib / c, o / w, o / r, c / w);
}
// The count is fixed at five rounds, since each one includes whole files and a child process; the
// medians are then the third smallest times.
BENCHMARK(AgainstOpenssl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
