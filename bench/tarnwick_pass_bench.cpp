// A watch pass over a large unchanged tree and the baseline scan, in files
// per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "platform/testing/testing.h"
#include "traytools/common/app.h"
#include "traytools/tarnwick/engine.h"
#include "traytools/tarnwick/tests/null_ports.h"

namespace {

// Measures the cost of finding that nothing has changed, in a tree of 2,000 × 15 = 30,000 small
// files. One bench runs ScanFolder alone into an empty list, the other a whole RunWatchPass of an
// engine. Both share a tree made on first use, and neither alters it, so every iteration meets the
// same files.
constexpr int Folders = 2000;
constexpr int FilesPerFolder = 15;

using traytools::tarnwick::testing::NoFtp;
using traytools::tarnwick::testing::NoLoop;
using traytools::tarnwick::testing::NoSound;
using traytools::tarnwick::testing::NullView;

// The tree, made once for every benchmark.
struct Tree {
    platform::testing::TempDir dir{"tarnwick-bench"};
    // Ends with a slash and is used in this form both as the scan root and as the engine's local
    // folder. It is built from dir, which therefore has to be declared first.
    std::string root = dir.path().string() + "/site/";
    Tree() {
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        traytools::SetAppIdentity("Tarnwick", {1, 0, 0});
        for (int f = 0; f < Folders; ++f) {
            // Fifty e folders share one d folder: f = 0 to 49 go under d0 and f = 1999 under d39,
            // which makes 40 outer folders.
            const auto folder = std::filesystem::path(root) / ("d" + std::to_string(f / 50)) /
                                ("e" + std::to_string(f));
            std::filesystem::create_directories(folder);
            for (int i = 0; i < FilesPerFolder; ++i)
                platform::testing::WriteFile(folder / ("f" + std::to_string(i) + ".htm"), "x");
        }
    }
};
Tree& tree() {
    static Tree t;
    return t;
}

void BM_BaselineScan(benchmark::State& state) {
    traytools::tarnwick::RealFileSystem& fs = traytools::tarnwick::RealFileSystem::instance();
    const std::string root = tree().root;  // made before the clock runs
    for (auto _ : state) {
        // A new list for each iteration, so that entries of an earlier scan don't add to the work.
        traytools::tarnwick::ScanList list;
        traytools::tarnwick::ScanFolder(fs, list, root, {}, {});
        benchmark::DoNotOptimize(list.size());
    }
    state.SetItemsProcessed(state.iterations() * Folders * FilesPerFolder);
}
BENCHMARK(BM_BaselineScan)->Unit(benchmark::kMillisecond);

void BM_PassOverUnchangedTree(benchmark::State& state) {
    NullView view;
    // With no file changed there is nothing to upload, so no server is needed.
    NoFtp ftp;
    NoSound sound;
    NoLoop loop;
    traytools::tarnwick::MirrorEngine engine({view, ftp, sound, loop, platform::ports::SystemClock::instance(),
                                   traytools::tarnwick::RealFileSystem::instance()});
    engine.setBox(traytools::tarnwick::BoxServer, "host");
    engine.setBox(traytools::tarnwick::BoxLocalFolder, tree().root);
    engine.setBox(traytools::tarnwick::BoxExcluded, "\\backups");
    // Switched on before the loop, which keeps the first look at the tree out of the measured
    // passes.
    engine.watchSwitchChanged(true);
    for (auto _ : state) engine.RunWatchPass();
    state.SetItemsProcessed(state.iterations() * Folders * FilesPerFolder);
}
BENCHMARK(BM_PassOverUnchangedTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
