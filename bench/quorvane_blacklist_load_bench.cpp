// Reads a "Blacklist.txt" of many entries, in sorted and in shuffled order
// (a shared or hand-edited list need not be sorted), and a shared list file
// under a user's list. Reports entries per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "quorvane/core/list_files.h"
#include "quorvane/core/shared_blacklist.h"

namespace {

using namespace quorvane;

// `count` distinct lines: addresses over a few thousand domains, every tenth
// a wildcard, with days; sorted or shuffled.
std::string listText(int count, bool shuffled) {
    std::mt19937 rng(42);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const std::string domain = "d" + std::to_string(rng() % 5000) + ".example";
        const std::string local = i % 10 == 0 ? "*" + std::to_string(i) : "user" + std::to_string(i);
        lines.push_back(local + "@" + domain + " " + std::to_string(45000 + rng() % 1000));
    }
    if (shuffled) {
        std::shuffle(lines.begin(), lines.end(), rng);
    } else {
        TBlacklist order;
        std::sort(lines.begin(), lines.end(), [&](const std::string& a, const std::string& b) {
            return order.CompareStrings(a.substr(0, a.find(' ')), b.substr(0, b.find(' '))) < 0;
        });
    }
    std::string text = "[Blacklisted emails]\r\n\r\n";
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

void LoadList(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::string text = listText(count, state.range(1) != 0);
    for (auto _ : state) {
        TBlacklist list;
        list.LoadFromText(text);
        benchmark::DoNotOptimize(list.Count());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(LoadList)
    ->ArgNames({"entries", "shuffled"})
    ->Args({160000, 0})
    ->Args({160000, 1})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void LoadSharedUnderUserList(benchmark::State& state) {
    const int count = int(state.range(0));
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("bench-shared-" + std::to_string(getpid()));
    WriteListFileText(file, listText(count, true));
    const std::string user = listText(count / 10, true);
    for (auto _ : state) {
        TSharedBlacklist list;
        list.LoadFromText(user);
        list.LoadSharedFile(file.string());
        benchmark::DoNotOptimize(list.Count());
    }
    std::filesystem::remove(file);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(LoadSharedUnderUserList)
    ->ArgNames({"entries"})
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
