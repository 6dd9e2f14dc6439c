#pragma once
// A raw message turned into the texts the preview shows: the plain-text
// parts, the HTML parts, and the body of a single-part message. Each part
// is converted to UTF-8 by its declared charset as it is collected (see
// platform/text/charset.h), so every text here is UTF-8.
#include <string>
#include <string_view>

#include "quorvane/ui/controller/mime_walker.h"

namespace quorvane {

class TEmailToText {
  public:
    TEmailToText();

    // Empties the three texts and walks the message (headers, empty line,
    // body), collecting the parts.
    void Load(std::string_view raw);

    // PlainText when not blank; else HtmlText when not blank; else BodyText
    // when not blank and, trimmed, not "This is a multi-part message in MIME
    // format."; else empty.
    std::string GetPlainText() const;
    // HtmlText trimmed.
    std::string GetHtmlText() const;
    bool HasPlainText() const;
    bool HasHtml() const;

    // The text of the main body (part 0) when the message is not a
    // text/html message.
    std::string BodyText;
    // All text/plain parts, each after the first behind a part separator.
    std::string PlainText;
    // All text/html parts (or the body of an HTML-only message).
    std::string HtmlText;

  private:
    void PartBegin(const TMimePartInfo& part);
    void PartLine(const TMimePartInfo& part, std::string_view bytes);
    void PartEnd(const TMimePartInfo& part);

    TMimeWalker Decoder;
    // The current part's bytes and the text they go to when it ends.
    std::string partBytes_;
    std::string* partTarget_ = nullptr;
};

// The separator put in front of the second and later parts of one kind.
std::string PartSeparator(const TMimePartInfo& part);

}  // namespace quorvane
