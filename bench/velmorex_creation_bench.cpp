// Creates a container with the writer alone, with every progress step
// waiting for the UI thread (as each step once did), with steps posted
// without waiting, and through the creator the wizard uses. The bench thread
// is the UI thread and serves the worker meanwhile. Reports bytes per second.
//
// AgainstOpenssl: rounds of, interleaved, a Blowfish container of 256 MiB
// (or VX_BENCH_MB) created by the writer alone (its file flushed to the
// disk before the rename, as always), "openssl enc -bf-cbc" over as many
// zero bytes from file to file, with and without an fsync of its output,
// and the sector cipher alone on one thread over them in memory. Prints the
// medians and the speed ratios (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/container_file.h"

namespace {

using namespace velmorex;
namespace fs = std::filesystem;

// Times CreateVolumeFile under different ways of reporting progress, then against other programs'
// work on as many bytes. In Create the writer runs on a worker thread while the bench thread pumps
// the UI invoker, and the mode decides which step callback the writer gets; kCreator leaves
// threads and callbacks to ContainerCreator. AgainstOpenssl calls the writer directly with empty
// progress and keeps the seconds of each road for a median. Both delete each container before the
// next is made.
enum Mode { kWriterAlone, kBlockingSteps, kPostedSteps, kCreator };

// The process id keeps two runs at the same time from writing to one file.
fs::path BenchFile() {
    return fs::temp_directory_path() / ("bench-container-" + std::to_string(getpid()) + ".vx");
}

// The page's work per step: a counter, as a progress bar's position.
struct CountingPage : CreationPage {
    // A plain integer is enough for the step callbacks below: they change it only in work handed
    // to the UI invoker, which the bench thread runs.
    uint64_t steps = 0;
    void setProgressVisible(bool) override {}
    void setProgressRange(uint32_t, uint32_t) override {}
    void stepProgress() override { ++steps; }
    void setTitle(const std::string&) override {}
    void enableButtons(bool, bool, bool) override {}
    void setCancelText(const std::string&) override {}
};

struct NoBoxes : platform::ports::MessageBoxPort {
    // Answers at once, so that a message box can't hold up a run with nobody at the screen.
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest&) override {
        return platform::ports::MsgResult::Ok;
    }
};

void Create(benchmark::State& state) {
    const Mode mode = Mode(state.range(0));
    // The shift turns MiB into bytes: 256 becomes 268,435,456.
    const uint64_t size = uint64_t(state.range(1)) << 20;
    const fs::path path = BenchFile();
    for (auto _ : state) {
        platform::threads::TestUiInvoker ui;
        CountingPage page;
        if (mode == kCreator) {
            NoBoxes boxes;
            // Declared after the invoker, the page and the boxes it is given, so it is destroyed
            // before them.
            ContainerCreator creator(ui, page, boxes);
            ContainerSettings s;
            s.path = path;
            s.sizeBytes = size;
            s.password = "bench password";
            creator.start(s);
            creator.waitUntilDone(platform::threads::UiInvoker::Clock::now() +
                                  std::chrono::hours(1));
            if (!creator.succeeded()) state.SkipWithError("creation failed");
        } else {
            // Atomic because the bench thread polls it while the worker sets it. The plain result
            // needs no such care, as it is read only after the join.
            std::atomic<bool> done{false};
            int result = -1;
            uint64_t stepsDone = 0;
            CreationProgress progress;
            // The worker waits here until the bench thread has run the step, so every step costs a
            // round trip between the threads.
            if (mode == kBlockingSteps)
                progress.step = [&] { return ui.invoke([&] { ++page.steps; }); };
            if (mode == kPostedSteps)
                progress.step = [&] {
                    // The running count is copied into the post, since stepsDone may have moved on
                    // by the time the post runs.
                    const uint64_t n = ++stepsDone;
                    // Brings the page up to step n instead of adding one, so the count comes right
                    // even if earlier posts did not run: with the page at 3 and n at 7 it adds
                    // four. A post that is already overtaken adds nothing.
                    return ui.post(&page, [&page, n] {
                        while (page.steps < n) ++page.steps;
                    });
                };
            std::thread worker([&] {
                FormatRecord record;
                record.volumeName = "Bench";
                result = CreateVolumeFile(path, 0, size, kVolumeTypeContainer, "bench password",
                                          kCipherBlowfish, 0, record, progress);
                done = true;
            });
            // Pumping has to come before the join: with blocking steps the worker waits for this
            // thread, and joining first would leave each waiting for the other.
            ui.pumpUntil([&] { return done.load(); },
                         platform::threads::UiInvoker::Clock::now() + std::chrono::hours(1));
            worker.join();
            if (result != kCreateOk) state.SkipWithError("creation failed");
        }
        benchmark::DoNotOptimize(page.steps);
        // Deleting a large file takes time of its own, which is kept out of the measurement.
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
// Real time, because the writer works on another thread and the bench thread's CPU time would miss
// it.
BENCHMARK(Create)
    ->ArgNames({"mode", "MB"})
    ->Args({kWriterAlone, 256})
    ->Args({kBlockingSteps, 256})
    ->Args({kPostedSteps, 256})
    ->Args({kCreator, 256})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename Fn>
double Seconds(Fn fn, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    // fn() stands first so that it runs even after an earlier failure; the other way round, &&
    // would skip it. Once false, ok stays false.
    ok = fn() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void AgainstOpenssl(benchmark::State& state) {
    const char* mb = std::getenv("VX_BENCH_MB");
    // Unset gives 256 MiB. Text that is not a number reads as 0 and is raised to 1 MiB, so size is
    // never zero.
    const uint64_t size = uint64_t(mb ? std::max(1, std::atoi(mb)) : 256) << 20;
    platform::testing::TempDir dir("creation-bench");
    const fs::path container = dir.path() / "bench.vx";
    const fs::path zeros = dir.path() / "zeros.bin";
    const fs::path out = dir.path() / "openssl.bin";
    {
        const int fd = ::open(zeros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // size is a whole number of MiB, so blocks of 1 MiB fill the file exactly.
        const std::vector<char> block(1 << 20, 0);
        for (uint64_t at = 0; fd >= 0 && at < size; at += block.size())
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size())) break;
        ::close(fd);
    }
    // Blowfish is in OpenSSL's legacy provider, and naming one provider stops the default one from
    // loading by itself, so both are named. Key and IV are given directly, which leaves no
    // password derivation in the time.
    const std::vector<std::string> openssl = {
        "openssl", "enc", "-provider", "legacy", "-provider", "default", "-bf-cbc", "-K",
        "00112233445566778899aabbccddeeff", "-iv", "0011223344556677", "-in", zeros.string(),
        "-out", out.string()};
    uint8_t keyBlock[kKeyBlockLength] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Made once before the rounds, so the key setup is not part of the cipher's time.
    const CipherContextPtr sectorCipher = SectorCipherFromKeyBlock(kCipherBlowfish, keyBlock);
    std::vector<double> ours, plain, synced, cipher;
    bool ok = true;
    // One iteration is one round of all four roads, so a slow spell of the machine touches them
    // alike. The library's own time covers the whole round with its deletions; the figures for
    // each road come from Seconds.
    for (auto _ : state) {
        ours.push_back(Seconds([&] {
            FormatRecord record;
            record.volumeName = "Bench";
            return CreateVolumeFile(container, 0, size, kVolumeTypeContainer, "bench password",
                                    kCipherBlowfish, 0, record, {}) == kCreateOk;
        }, ok));
        fs::remove(container);
        plain.push_back(Seconds([&] {
            return platform::testing::RunProgram(openssl, nullptr, std::chrono::minutes(10)) == 0;
        }, ok));
        fs::remove(out);
        synced.push_back(Seconds([&] {
            if (platform::testing::RunProgram(openssl, nullptr, std::chrono::minutes(10)) != 0)
                return false;
            // openssl has exited by now, so its output is opened again; fsync flushes the file's
            // data whichever descriptor wrote it.
            const int fd = ::open(out.c_str(), O_RDONLY);
            const bool good = fd >= 0 && ::fsync(fd) == 0;
            if (fd >= 0) ::close(fd);
            return good;
        }, ok));
        fs::remove(out);
        cipher.push_back(Seconds([&] {
            // At most 64 MiB is held in memory and encrypted in place repeatedly: 256 MiB takes
            // four passes over the same piece.
            std::vector<uint8_t> piece(std::min<uint64_t>(size, 64u << 20), 0);
            for (uint64_t r = 0; r < size / piece.size(); ++r)
                sectorCipher->EncryptSectors(piece.data(), 1,
                                             static_cast<uint32_t>(piece.size() / kSectorSize));
            benchmark::DoNotOptimize(piece.data());
            return true;
        }, ok));
    }
    if (!ok) state.SkipWithError("a road failed");
    const double mib = double(size) / (1 << 20);
    // Medians keep one disturbed round from shifting the result, as it would shift a mean.
    const double c = Median(ours), o = Median(plain), os = Median(synced), a = Median(cipher);
    // Both times are for the same number of bytes, so the speed ratio is the times turned over:
    // openssl at 2 s and creation at 1.6 s give 1.25.
    state.counters["vs_openssl"] = o / c;
    std::printf("%.0f MiB, medians of %zu rounds: creation %.0f MiB/s, openssl enc -bf-cbc %.0f "
                "MiB/s (with fsync %.0f MiB/s), cipher alone (one thread) %.0f MiB/s\n"
                "creation / openssl = %.2f (with its fsync %.2f), creation / cipher alone = %.2f\n",
                mib, ours.size(), mib / c, mib / o, mib / os, mib / a, o / c, os / c, a / c);
}
// Five rounds, an odd number, so each median is a time that was really measured.
BENCHMARK(AgainstOpenssl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
