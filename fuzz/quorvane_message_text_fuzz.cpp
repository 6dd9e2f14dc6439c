// Feeds raw messages through the message-to-text collector, the HTML
// converter and the memo's span model (address detection, offset maps, the
// converter's spans copied in), and the link decoders.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quorvane/ui/controller/email_to_text.h"
#include "quorvane/ui/controller/highlight_spans.h"
#include "quorvane/ui/controller/html_span_text.h"

namespace {

void checkSpans(const quorvane::TColorSpanList& spans, size_t textSize) {
    int lastPriority = -1;
    for (int i = 0; i < spans.Count(); ++i) {
        const quorvane::tColorSpan& s = spans[i];
        FUZZ_CHECK(s.Start >= 0 && s.Start <= s.Finish, "span runs backwards");
        FUZZ_CHECK(static_cast<size_t>(s.Finish) <= textSize, "span beyond the text");
        FUZZ_CHECK(s.Priority() >= lastPriority, "spans out of priority order");
        lastPriority = s.Priority();
    }
}

void showInMemo(const std::string& text) {
    quorvane::THighlightSpans memo;
    memo.SetOnURLClick([](quorvane::tColorSpan&, const std::string&) {});
    memo.SetOnAddressClick([](quorvane::tColorSpan&, const std::string&) {});
    if (!memo.SetText(text)) return;
    checkSpans(memo.Spans(), memo.Text().size());
    const int displaySize = static_cast<int>(memo.DisplayText().size());
    for (int b = 0; b <= static_cast<int>(memo.Text().size()); ++b) {
        const int d = memo.DisplayPosition(b);
        FUZZ_CHECK(d >= 0 && d <= displaySize, "display position out of range");
        FUZZ_CHECK(memo.ByteOffset(d) <= b, "offset maps disagree");
    }
}

// The converter's spans copied into the memo as the preview copies them:
// each added at the lowest priority and then raised to its own.
void copyAsThePreviewDoes(const quorvane::TColorSpanList& spans, const std::string& text) {
    quorvane::THighlightSpans memo;
    if (!memo.SetText(text)) return;
    for (int i = 0; i < spans.Count(); ++i) {
        quorvane::tColorSpan& to = memo.AddSpan();
        to.SetPriority(spans[i].Priority());
        to.Start = spans[i].Start;
        to.Finish = spans[i].Finish;
    }
    checkSpans(memo.Spans(), memo.Text().size());
    // One sort of the spans, not a move of those behind each one added.
    const uint64_t n = static_cast<uint64_t>(spans.Count());
    FUZZ_CHECK(memo.Spans().OrderingWork() <= 4 * n * (std::bit_width(n) + 1) + 1,
               "span order not n log n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    quorvane::TEmailToText email;
    email.Load(input);
    const std::string plain = email.GetPlainText();
    (void)email.HasPlainText();

    quorvane::TColorSpanList spans;
    std::string text;
    quorvane::HTML2SpanText(email.GetHtmlText(), spans, text);
    checkSpans(spans, text.size());
    quorvane::HTML2SpanText(input, spans, text);
    checkSpans(spans, text.size());
    copyAsThePreviewDoes(spans, text);

    showInMemo(plain);
    showInMemo(text);
    // The decoders read each byte once, and each decoded value once more.
    uint64_t visits = 0;
    (void)quorvane::DecodeEntities(input, &visits);
    FUZZ_CHECK(visits <= 2 * input.size(), "entity decoding not linear");
    visits = 0;
    (void)quorvane::DecodePercent(input, &visits);
    FUZZ_CHECK(visits <= 2 * input.size(), "percent decoding not linear");
    std::vector<std::pair<size_t, size_t>> addresses;
    visits = 0;
    quorvane::FindMailAddresses(input, addresses, &visits);
    FUZZ_CHECK(visits <= 6 * input.size() + 1, "address search not linear");
    (void)quorvane::NormaliseLink(input);
    return 0;
}
