/*
 * Turns the mail that a preview session holds into the memo's text and colour spans. Render picks
 * the session's longer line list, joins it and shows it raw, as plain text or as HTML converted to
 * text, and puts a notice in place of an empty result. Text goes to the memo through SetBodyText,
 * which remembers the longest size accepted and cuts to it after the first refusal. Spans are
 * added after the text is set, because they are byte offsets into it.
 */
#include "quorvane/ui/controller/preview_body.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "platform/text/cp1252.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/ui/controller/highlight_spans.h"
#include "quorvane/ui/controller/html_span_text.h"
#include "quorvane/ui/controller/preview_session.h"

namespace quorvane {

namespace {

// The break goes between lines, not after the last one, so "a" and "b" give "a\r\nb" and an empty
// list gives an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\r\n";
        text += lines[i];
    }
    return text;
}

// At most `length` bytes, not ending inside a UTF-8 character.
std::string cutUtf8(const std::string& text, size_t length) {
    if (text.size() <= length) return text;
    // Steps back while the first byte left out is a continuation byte: for "aé" cut to 2, that
    // byte is the second half of "é", so end drops to 1 and "a" remains.
    size_t end = length;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

TPreviewBody::TPreviewBody(THighlightSpans& spans, std::function<bool(std::string_view)> setMemoText)
    : spans_(spans), setMemoText_(std::move(setMemoText)) {}

// Until the first refusal each accepted text can only raise MemoMaxLength. After it the limit
// stays fixed: if 100 bytes was the longest accepted and 300 are refused, this text and later ones
// are cut to at most 100.
void TPreviewBody::SetBodyText(const std::string& text) {
    if (!MemoOverflow) {
        if (setMemoText_(text)) {
            MemoMaxLength = std::max(MemoMaxLength, static_cast<int>(text.size()));
            return;
        }
        MemoOverflow = true;
        // Nothing was accepted before the refusal, so there is no measured length and the default
        // stands in.
        if (MemoMaxLength == 0) MemoMaxLength = kDefaultMemoMaxLength;
    }
    const std::string shown =
        static_cast<int>(text.size()) > MemoMaxLength ? cutUtf8(text, size_t(MemoMaxLength)) : text;
    (void)setMemoText_(shown);  // within the accepted length
}

void TPreviewBody::ShowNoTextNotice(const std::string& text, bool showRaw) {
    SetBodyText(text);
    tColorSpan& grey = spans_.AddSpan();
    // The grey span covers the whole notice and the link lies inside it, so the link needs the
    // higher priority number.
    grey.SetPriority(1);
    grey.Start = 0;
    grey.Finish = static_cast<int>(text.size());
    grey.Style.FontColor = kNoticeColor;
    const size_t at = text.find(kViewSource);
    // In raw mode the source is already on view, so the notice gets no link.
    if (at == std::string::npos || showRaw) return;
    tColorSpan& link = spans_.AddSpan();
    link.SetPriority(2);
    link.Kind = "ViewSource";
    link.Start = static_cast<int>(at);
    // The end is exclusive: in the plain text notice for a complete email the phrase starts at 66
    // and is 15 bytes long, which gives 66 to 81 and leaves the question mark grey.
    link.Finish = static_cast<int>(at + std::string_view(kViewSource).size());
    link.Style.FontColor = kLinkColor;
    link.Style.FontStyle = fsUnderline;
    link.Cursor = TSpanCursor::crHandPoint;
}

void TPreviewBody::Render(const TPreviewSession& session, bool showRaw) {
    // The hold lives until the function returns, on whichever path, so clearing, text and spans
    // fall under one hold.
    TPaintHold hold(spans_);
    // The same comparison as in ShownLines, so the line count quoted in a notice belongs to the
    // list being shown.
    const bool received = session.ReceivedLines.size() > session.KnownLines.size();
    const std::string raw = joinLines(session.ShownLines());
    spans_.ClearSpans();
    if (showRaw) {
        // The message's bytes, one character each, without a charset guess.
        SetBodyText(platform::text::cp1252ToUtf8(raw));
        return;
    }
    Converter.Load(raw);
    const int n = received ? session.ReceivedBodyLines()
                           : (session.Email ? session.Email->BodyLineCount : 0);
    // HTML is used only when the mail has no plain text part; a mail with neither also comes this
    // way and ends in the notice.
    if (!Converter.HasHtml() || Converter.HasPlainText()) {
        SetBodyText(Converter.GetPlainText());
        if (platform::text::TrimBlanks(spans_.Text()).empty()) {
            ShowNoTextNotice(
                session.IsCompleteEmail()
                    ? "No viewable plain text was found in this email. Would you like to view the "
                      "source?"
                    : "Only the first " + std::to_string(n) +
                          " lines of this email have been downloaded and they don't contain "
                          "viewable text. Would you like to view the source?",
                showRaw);
        }
        spans_.DetectURLs();
        spans_.DetectAddresses();
        return;
    }
    TColorSpanList spans;
    std::string text;
    HTML2SpanText(Converter.GetHtmlText(), spans, text);
    SetBodyText(text);
    if (platform::text::TrimBlanks(spans_.Text()).empty()) {
        ShowNoTextNotice(
            session.IsCompleteEmail()
                ? "No viewable text was found in this HTML email. Would you like to view the source?"
                : "Only the first " + std::to_string(n) +
                      " lines of this HTML email have been downloaded and they don't contain "
                      "viewable text. . Would you like to view the source?",
            showRaw);
        return;
    }
    // Copied after SetBodyText, into spans that the memo's model creates itself; the converter's
    // list is local and ends with this call.
    for (int i = 0; i < spans.Count(); ++i) {
        const tColorSpan& from = spans[i];
        tColorSpan& to = spans_.AddSpan();
        to.Kind = from.Kind;
        to.SetPriority(from.Priority());
        to.Start = from.Start;
        to.Finish = from.Finish;
        to.Style = from.Style;
        to.Cursor = from.Cursor;
    }
}

}  // namespace quorvane
