/*
 * Sorts the parts of a raw message into plain, HTML and main body texts, all in UTF-8. Load runs
 * the walker, which calls back into PartBegin, PartLine and PartEnd for each part: the first picks
 * the target text, the second gathers bytes, the third converts them and appends them to the
 * target. The getters then choose among the three texts, so they describe the message loaded last.
 */
#include "quorvane/ui/controller/email_to_text.h"

#include "platform/text/ascii.h"
#include "platform/text/charset.h"
#include "platform/text/cp1252.h"
#include "platform/text/utf16.h"

namespace quorvane {

using platform::text::TrimBlanks;

namespace {

constexpr std::string_view kMimePreambleNotice = "This is a multi-part message in MIME format.";
constexpr size_t kSeparatorWidth = 75;

bool isBlank(std::string_view text) {
    return TrimBlanks(text).empty();
}

// A part name from a header: UTF-8 when it is valid UTF-8, else Windows-1252.
std::string headerNameText(const std::string& name) {
    // The conversion is made only for its verdict on validity; its output is thrown away.
    std::u16string ignored;
    return platform::text::Utf8ToUtf16(name, ignored) ? name : platform::text::cp1252ToUtf8(name);
}

}  // namespace

std::string PartSeparator(const TMimePartInfo& part) {
    const std::string rule(kSeparatorWidth, '=');
    std::string s = "\r\n\r\n" + rule + "\r\n";
    if (!part.Name.empty() || !part.FileName.empty()) {
        s += headerNameText(part.Name);
        if (!part.FileName.empty()) s += "    File name: " + headerNameText(part.FileName);
        s += "\r\n" + rule + "\r\n";
    }
    return s;
}

TEmailToText::TEmailToText() {
    Decoder.OnPartBegin = [this](const TMimePartInfo& p) { PartBegin(p); };
    Decoder.OnPartLine = [this](const TMimePartInfo& p, std::string_view b) { PartLine(p, b); };
    Decoder.OnPartEnd = [this](const TMimePartInfo& p) { PartEnd(p); };
}

void TEmailToText::Load(std::string_view raw) {
    // The callbacks append, so texts left from an earlier message would run into the new one if
    // they were not emptied before the walk.
    BodyText.clear();
    PlainText.clear();
    HtmlText.clear();
    partBytes_.clear();
    partTarget_ = nullptr;
    Decoder.Walk(raw);
}

void TEmailToText::PartBegin(const TMimePartInfo& part) {
    // The separator goes in only when text of the same kind is already there, so the first part
    // has none in front. It must be added before the target gets this part's text, which happens
    // in PartEnd.
    if (part.ContentType == "text/plain" && !PlainText.empty())
        PlainText += PartSeparator(part);
    else if (part.ContentType == "text/html" && !HtmlText.empty())
        HtmlText += PartSeparator(part);
    partBytes_.clear();
    // Part 0 is the main body; its message's content type is known from the
    // headers read before it begins.
    if (part.ContentType == "text/html" ||
        (part.PartNumber == 0 && Decoder.MessageContentType() == "text/html"))
        partTarget_ = &HtmlText;
    else if (part.PartNumber > 0)
        partTarget_ = part.ContentType == "text/plain" ? &PlainText : nullptr;
    else
        partTarget_ = &BodyText;
}

void TEmailToText::PartLine(const TMimePartInfo&, std::string_view bytes) {
    // Bytes stay unconverted until the part ends, because a multibyte character or a shift state
    // may run across two calls. A part without a target is dropped here.
    if (partTarget_ && !bytes.empty()) partBytes_.append(bytes);
}

void TEmailToText::PartEnd(const TMimePartInfo& part) {
    if (partTarget_) *partTarget_ += platform::text::CharsetToUtf8(part.Charset, partBytes_);
    partBytes_.clear();
    partTarget_ = nullptr;
}

std::string TEmailToText::GetPlainText() const {
    if (!isBlank(PlainText)) return PlainText;
    if (!isBlank(HtmlText)) return HtmlText;
    // In a multipart message the main body is often just this notice for old mail readers, which
    // is no text worth showing. Trimming serves the comparison alone; the body is returned
    // untrimmed.
    if (!isBlank(BodyText) && TrimBlanks(BodyText) != kMimePreambleNotice) return BodyText;
    return {};
}

std::string TEmailToText::GetHtmlText() const {
    return TrimBlanks(HtmlText);
}

bool TEmailToText::HasPlainText() const {
    return !isBlank(PlainText);
}

bool TEmailToText::HasHtml() const {
    return !isBlank(HtmlText);
}

}  // namespace quorvane
