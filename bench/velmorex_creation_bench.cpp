// Creates a container with the writer alone, with every progress step
// waiting for the UI thread (as each step once did), with steps posted
// without waiting, and through the creator the wizard uses. The bench thread
// is the UI thread and serves the worker meanwhile. Reports bytes per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/engine/container_creation.h"
#include "velmorex/engine/container_file.h"

namespace {

using namespace velmorex;
namespace fs = std::filesystem;

enum Mode { kWriterAlone, kBlockingSteps, kPostedSteps, kCreator };

fs::path BenchFile() {
    return fs::temp_directory_path() / ("bench-container-" + std::to_string(getpid()) + ".vx");
}

// The page's work per step: a counter, as a progress bar's position.
struct CountingPage : CreationPage {
    uint64_t steps = 0;
    void setProgressVisible(bool) override {}
    void setProgressRange(uint32_t, uint32_t) override {}
    void stepProgress() override { ++steps; }
    void setTitle(const std::string&) override {}
    void enableButtons(bool, bool, bool) override {}
    void setCancelText(const std::string&) override {}
};

struct NoBoxes : platform::ports::MessageBoxPort {
    platform::ports::MsgResult show(const platform::ports::MessageBoxRequest&) override {
        return platform::ports::MsgResult::Ok;
    }
};

void Create(benchmark::State& state) {
    const Mode mode = Mode(state.range(0));
    const uint64_t size = uint64_t(state.range(1)) << 20;
    const fs::path path = BenchFile();
    for (auto _ : state) {
        platform::threads::TestUiInvoker ui;
        CountingPage page;
        if (mode == kCreator) {
            NoBoxes boxes;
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
            std::atomic<bool> done{false};
            int result = -1;
            uint64_t stepsDone = 0;
            CreationProgress progress;
            if (mode == kBlockingSteps)
                progress.step = [&] { return ui.invoke([&] { ++page.steps; }); };
            if (mode == kPostedSteps)
                progress.step = [&] {
                    const uint64_t n = ++stepsDone;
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
            ui.pumpUntil([&] { return done.load(); },
                         platform::threads::UiInvoker::Clock::now() + std::chrono::hours(1));
            worker.join();
            if (result != kCreateOk) state.SkipWithError("creation failed");
        }
        benchmark::DoNotOptimize(page.steps);
        state.PauseTiming();
        fs::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(Create)
    ->ArgNames({"mode", "MB"})
    ->Args({kWriterAlone, 256})
    ->Args({kBlockingSteps, 256})
    ->Args({kPostedSteps, 256})
    ->Args({kCreator, 256})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
