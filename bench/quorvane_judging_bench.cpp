// Judges a few thousand message tops (the judging fixtures repeated) as the
// mail check does: parse, filters, blacklist and friends list, status,
// suggestions and visibility. Reports messages per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane/core/filters.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/shared_blacklist.h"

namespace {

using namespace quorvane;

// Reads a directory of mail fixtures once into a shared Corpus, then judges the tops in turn, each
// in a fresh THeuristicEmail. SetMessage comes first, then the filters and the lists, and the
// verdicts are asked for last, so that they reflect both. The loaded filters and lists are reused
// by every iteration, and reading them stays outside the timed loop.
class BenchAccount : public TMailSessionAccountInfo {
  public:
    std::unique_ptr<TAccountInfo> Create() const override {
        return std::make_unique<BenchAccount>();
    }
    const TMailSessionClass* GetSessionClass() const override { return nullptr; }
};

std::vector<std::string> readLines(const std::filesystem::path& file) {
    // Read in binary so that line ends arrive as stored, and the CR is taken off below: "a\r\n"
    // gives "a". A file that can't be opened gives no lines and no error.
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> lines;
    std::string text = ss.str(), line;
    std::istringstream s(text);
    while (std::getline(s, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct Corpus {
    std::vector<std::vector<std::string>> tops;
    TSharedBlacklist lists;
    TMessageFilterList filters;

    Corpus() {
        const std::filesystem::path dir = JUDGING_DATA_DIR;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            if (e.path().extension() == ".eml") files.push_back(e.path());
        }
        // A directory is listed in no fixed order; sorting ties each index to the same top on
        // every machine.
        std::sort(files.begin(), files.end());
        for (const auto& f : files) tops.push_back(readLines(f));
        lists.LoadSharedFile((dir / "shared_blacklist.txt").string());
        lists.LoadFromFile(dir / "Blacklist.txt");
        filters.LoadFromFile(dir / "filters.txt");
    }
};

void BM_JudgeMessageTops(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles the
    // iteration count.
    static Corpus corpus;
    const int count = static_cast<int>(state.range(0));
    BenchAccount account;
    account.AccountKey = "bench";
    int64_t judged = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            THeuristicEmail m;
            // Numbered by i, so a repeated top still counts as a different message.
            m.SetUIDL("uidl-" + std::to_string(i));
            // The tops are used in rotation: with 7 of them, message 7 takes top 0 again. There
            // must be at least one .eml file for the remainder to exist.
            m.SetMessage(account, i + 1, 2000,
                         corpus.tops[static_cast<size_t>(i) % corpus.tops.size()]);
            m.ApplyFilters(corpus.filters);
            m.CheckBlacklist(corpus.lists);
            benchmark::DoNotOptimize(m.GetStatusText());
            benchmark::DoNotOptimize(m.UpdateSuggestedActions());
            benchmark::DoNotOptimize(m.IsVisible());
        }
        judged += count;
    }
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(judged), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_JudgeMessageTops)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
