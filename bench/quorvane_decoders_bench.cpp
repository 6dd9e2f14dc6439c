// The decoders of outside text on hostile inputs whose work once grew with
// the square of their size: encoded words in a header, XML references in a
// SOAP answer, entities and escapes in an HTML mail, the spans of a mail
// with many links, a long word ahead of an address, a deep registry key and
// many Eudora personalities. Each at two sizes four times apart: a linear
// decoder takes four times as long, not sixteen. Reports bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "quorvane/core/header_decode.h"
#include "quorvane/core/mini_xml.h"
#include "quorvane/ui/controller/highlight_spans.h"
#include "quorvane/ui/controller/html_span_text.h"
#include "quorvane/ui/controller/mua_import.h"

namespace {

std::string Repeat(std::string_view piece, int64_t times) {
    std::string s;
    for (int64_t i = 0; i < times; ++i) s += piece;
    return s;
}

void EncodedWords(benchmark::State& state) {
    const std::string header = Repeat("=?x?Q?ab?= ", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(quorvane::DecodeEncodedWords(header));
    state.SetBytesProcessed(state.iterations() * int64_t(header.size()));
}
BENCHMARK(EncodedWords)->ArgName("words")->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond);

void XmlReferences(benchmark::State& state) {
    const std::string text = Repeat("&amp;", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(quorvane::XMLUnescape(quorvane::XMLEscape(text)));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(XmlReferences)
    ->ArgName("references")
    ->Arg(80000)
    ->Arg(320000)
    ->Unit(benchmark::kMillisecond);

void HtmlEntities(benchmark::State& state) {
    const std::string text = Repeat("a&#98;&amp;", state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(quorvane::DecodeEntities(text));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(HtmlEntities)
    ->ArgName("entities")
    ->Arg(40000)
    ->Arg(160000)
    ->Unit(benchmark::kMillisecond);

// The converter's spans copied into the memo as the preview copies them.
void MailWithManyLinks(benchmark::State& state) {
    std::string html = "<html><body>";
    for (int64_t i = 0; i < state.range(0); ++i)
        html += "<a href=\"http://h" + std::to_string(i) + ".example/\">link " + std::to_string(i) +
                "</a> ";
    html += "</body></html>";
    for (auto _ : state) {
        quorvane::TColorSpanList spans;
        std::string text;
        quorvane::HTML2SpanText(html, spans, text);
        quorvane::THighlightSpans memo;
        if (!memo.SetText(text)) state.SkipWithError("text refused");
        for (int i = 0; i < spans.Count(); ++i) {
            quorvane::tColorSpan& to = memo.AddSpan();
            to.SetPriority(spans[i].Priority());
        }
        benchmark::DoNotOptimize(&memo.Spans()[0]);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(html.size()));
}
BENCHMARK(MailWithManyLinks)
    ->ArgName("links")
    ->Arg(2500)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

void LongWordBeforeAnAddress(benchmark::State& state) {
    const std::string text = std::string(size_t(state.range(0)), 'a') + " x@y.zz";
    for (auto _ : state) {
        std::vector<std::pair<size_t, size_t>> found;
        quorvane::FindMailAddresses(text, found);
        benchmark::DoNotOptimize(found.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(LongWordBeforeAnAddress)
    ->ArgName("word")
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

void DeepRegistryKey(benchmark::State& state) {
    const std::string text = "[" + Repeat("k\\\\", state.range(0)) + "leaf]\n\"a\"=\"x\"\n";
    for (auto _ : state) {
        quorvane::TWineHive hive;
        hive.Parse(text);
        benchmark::DoNotOptimize(&hive);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(DeepRegistryKey)->ArgName("levels")->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void EudoraPersonalities(benchmark::State& state) {
    std::string ini = "[Personalities]\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        ini += "P" + std::to_string(i) + "=<P" + std::to_string(i) + ">\n";
    ini += "\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        ini += "[<P" + std::to_string(i) + ">]\nPOPServer=pop.example\nLoginName=u\n\n";
    for (auto _ : state) benchmark::DoNotOptimize(quorvane::ParseEudoraIni(ini));
    state.SetBytesProcessed(state.iterations() * int64_t(ini.size()));
}
BENCHMARK(EudoraPersonalities)
    ->ArgName("personalities")
    ->Arg(2500)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
