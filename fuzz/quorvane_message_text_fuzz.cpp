// Feeds raw messages through the message-to-text collector, the HTML
// converter and the memo's span model (address detection, offset maps).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

    showInMemo(plain);
    showInMemo(text);
    (void)quorvane::DecodeEntities(input);
    (void)quorvane::DecodePercent(input);
    (void)quorvane::NormaliseLink(input);
    return 0;
}
