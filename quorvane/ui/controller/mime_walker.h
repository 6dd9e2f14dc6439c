#pragma once
// A MIME walker over a raw message: it reports each part's beginning, its
// decoded bytes line by line and its end, in the order of the message.
//
// Part number 0 is the body of a single-part message, or the preamble of a
// multipart one (before its first boundary); the leaf parts of a multipart
// message are numbered from 1 in order, nested multiparts walked by their
// boundaries. A multipart nested deeper than kMaxMimeNesting levels is
// reported as one text/plain part holding its lines as they stand, so no
// input makes the walk recurse without end. Lines end at LF (a CR before it
// is dropped); every read stays inside the input.
#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

inline constexpr int kMaxMimeNesting = 20;

// What a part's headers say.
struct TMimePartInfo {
    int PartNumber = 0;
    std::string ContentType;  // lower case, without parameters
    std::string Charset;      // lower case; empty when not given
    std::string Name;         // the content type's "name" parameter
    std::string FileName;     // the disposition's "filename" parameter
    std::string TransferEncoding;  // lower case
};

class TMimeWalker {
  public:
    // Part lines are the decoded bytes: Base64 and quoted-printable decoded,
    // 7bit, 8bit and anything else as they stand, each followed by CR LF
    // (line breaks are data; a quoted-printable soft break gives none).
    std::function<void(const TMimePartInfo&)> OnPartBegin;
    std::function<void(const TMimePartInfo&, std::string_view bytes)> OnPartLine;
    std::function<void(const TMimePartInfo&)> OnPartEnd;

    // Walks the whole message (headers, empty line, body).
    void Walk(std::string_view raw);

    // The message's own content type (lower case) after Walk.
    const std::string& MessageContentType() const { return messageContentType_; }

  private:
    std::string messageContentType_;
};

// The value of a header's parameter (`name` without case; quotes removed),
// empty when absent: HeaderParameter("text/plain; charset=\"UTF-8\"", "charset").
std::string HeaderParameter(std::string_view value, std::string_view name);

// Body decodings, line by line.
// Base64: characters outside the alphabet are skipped; `pending` carries the
// up to three characters of an unfinished group to the next line.
std::string DecodeBase64Line(std::string_view line, std::string& pending);
// Quoted-printable: "=" and two hexadecimal digits give that byte; a line
// ending in "=" (after trailing blanks) is a soft break (`softBreak` set);
// any other "=" stays as it stands.
std::string DecodeQuotedPrintableLine(std::string_view line, bool& softBreak);

}  // namespace quorvane
