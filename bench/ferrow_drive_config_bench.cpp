// Reads a drive table of many sections, each with a kind (about 500 KB for
// 40,000 sections, under the layer's 1 MiB limit), through the drive list's
// reader and as a profile-string file whose every key is read. Reports
// sections per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "disclibs/ferrow/drive_list.h"
#include "platform/inifile/inifile.h"

namespace {

namespace fs = std::filesystem;

fs::path tableFile(int sections) {
    const fs::path file = fs::temp_directory_path() / ("drive-table-bench-" + std::to_string(::getpid()) +
                                                       "-" + std::to_string(sections) + ".ini");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < sections; ++i) out << "[D" << i << "]\nKind=x\n";
    return file;
}

void ReadDriveTable(benchmark::State& state) {
    const fs::path file = tableFile(int(state.range(0)));
    for (auto _ : state) {
        auto drives = ferrow::ReadDriveConfiguration(file, nullptr);
        benchmark::DoNotOptimize(drives.data());
    }
    fs::remove(file);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadDriveTable)->ArgName("sections")->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

void ReadEveryKey(benchmark::State& state) {
    const fs::path file = tableFile(int(state.range(0)));
    for (auto _ : state) {
        const platform::inifile::IniFile ini(file);
        size_t bytes = 0;
        for (const std::string& s : ini.sectionNames())
            for (const std::string& k : ini.keyNames(s)) bytes += ini.read(s, k).size();
        benchmark::DoNotOptimize(bytes);
    }
    fs::remove(file);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadEveryKey)->ArgName("sections")->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
