// Scans a header value for address tokens: a long run of address characters
// ahead of one address (a message top any POP3 server can send), and a
// header of ordinary addresses. Reports bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quorvane/core/wildcards.h"

namespace {

void ScanLongRun(benchmark::State& state) {
    const std::string value = std::string(size_t(state.range(0)), 'a') + " b@c.d";
    for (auto _ : state) {
        std::vector<std::string> tokens;
        quorvane::ScanAddressTokens(value, tokens);
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(value.size()));
}
BENCHMARK(ScanLongRun)->ArgName("run")->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void ScanAddressList(benchmark::State& state) {
    std::string value;
    for (int i = 0; i < 1000; ++i)
        value += "\"User " + std::to_string(i) + "\" <user" + std::to_string(i) + "@example.com>, ";
    for (auto _ : state) {
        std::vector<std::string> tokens;
        quorvane::ScanAddressTokens(value, tokens);
        benchmark::DoNotOptimize(tokens.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(value.size()));
}
BENCHMARK(ScanAddressList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
