/*
 * Walks a MIME message by recursive descent over its lines and hands the decoded content of its
 * parts to the owner's handlers. One cursor runs forward through the lines, and a stack holds the
 * boundaries of the multiparts now open. The methods that read bodies return where they stopped,
 * and a stop that belongs to an outer level is passed up to the multipart that owns it. Handlers
 * have to be set before Walk, which calls them while it runs. The parameter and line decoders at
 * the end keep no state; an unfinished Base64 group stays in the caller's string.
 */
#include "quorvane/ui/controller/mime_walker.h"

#include <optional>
#include <vector>

#include "platform/text/ascii.h"
#include "quorvane/core/base64.h"
#include "quorvane/core/header_decode.h"

namespace quorvane {

using platform::text::EqualsIgnoringAsciiCase;
using platform::text::IsBlankOrControl;
using platform::text::LowerAscii;
using platform::text::TrimBlanks;

namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr size_t kBase64Group = 4;

// Returns -1 for a character that is no digit, because 0 is a valid result. Lower-case digits are
// accepted as well.
int mimeHexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The "=" counts as part of the alphabet, since padding has to fill a group to four characters
// before it can be decoded.
bool isBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/' || c == '=';
}

// The lines of the message, each without its LF and a CR before it.
std::vector<std::string_view> splitMimeLines(std::string_view raw) {
    // The lines are views into the input, so its bytes must stay in place and unchanged while the
    // walk and its handlers run. A final LF adds no empty line after it.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find('\n', start);
        const size_t next = end == std::string_view::npos ? raw.size() : end + 1;
        if (end == std::string_view::npos) end = raw.size();
        std::string_view line = raw.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

// The headers of an entity that the walker reads.
struct TEntityHeaders {
    std::string ContentType;  // the whole value
    std::string TransferEncoding;
    std::string Disposition;
};

// A value made readable: encoded words decoded; text that is not UTF-8 read
// as Windows-1252 by the part's owner later, so only control bytes go.
std::string headerText(std::string_view value) {
    return TrimBlanks(DecodeEncodedWords(value));
}

// Where a boundary line stopped the reading: the level of the boundary
// (0 = outermost) and whether it closed that level; none at the end.
struct TBoundaryStop {
    // The defaults stand for the end of the input, which is what body returns when the lines run
    // out. The level means nothing then, so atEnd has to be tested first.
    bool atEnd = true;
    size_t level = 0;
    bool closing = false;
};

class TWalk {
  public:
    TWalk(TMimeWalker& owner, std::vector<std::string_view> lines)
        : owner_(owner), lines_(std::move(lines)) {}

    // The outermost headers get no default type, so a message without a Content-Type reports an
    // empty one. The type is stored before the first handler runs, so handlers can already ask the
    // owner for it. The preamble's beginning is reported here and its end in multipart.
    void run(std::string& messageContentType) {
        const TEntityHeaders headers = readHeaders();
        TMimePartInfo info = partInfo(headers, "");
        messageContentType = info.ContentType;
        const std::string boundary = HeaderParameter(headers.ContentType, "boundary");
        if (info.ContentType.rfind("multipart/", 0) == 0 && !boundary.empty()) {
            info.TransferEncoding.clear();  // the preamble stands as it is
            begin(info);
            (void)multipart(boundary, /*depth=*/1, &info);
        } else {
            leaf(info);
        }
    }

  private:
    TEntityHeaders readHeaders() {
        TEntityHeaders h;
        // Points at the field a folded line continues: "multipart/mixed;" followed by "
        // boundary=x" joins to "multipart/mixed; boundary=x".
        std::string* current = nullptr;
        while (at_ < lines_.size()) {
            const std::string_view line = lines_[at_];
            // A boundary line ends the headers but is left unread, so that the body call that
            // follows meets it and returns it as its stop.
            if (!boundaries_.empty() && matchBoundary(line).has_value()) return h;
            ++at_;
            if (line.empty()) return h;
            if ((line[0] == ' ' || line[0] == '\t') && current) {
                *current += ' ';
                *current += TrimBlanks(line);
                continue;
            }
            // Without this reset, the folded lines of a header the walker ignores would be
            // appended to the last one it kept.
            current = nullptr;
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view name = line.substr(0, colon);
            if (EqualsIgnoringAsciiCase(TrimBlanks(name), "content-type"))
                current = &h.ContentType;
            else if (EqualsIgnoringAsciiCase(TrimBlanks(name), "content-transfer-encoding"))
                current = &h.TransferEncoding;
            else if (EqualsIgnoringAsciiCase(TrimBlanks(name), "content-disposition"))
                current = &h.Disposition;
            // This assigns rather than appends, so a repeated header replaces the earlier value.
            if (current) *current = TrimBlanks(line.substr(colon + 1));
        }
        return h;
    }

    static TMimePartInfo partInfo(const TEntityHeaders& h, std::string_view defaultType) {
        TMimePartInfo info;
        const std::string_view type = h.ContentType;
        info.ContentType = LowerAscii(TrimBlanks(type.substr(0, type.find(';'))));
        // Parts inside a multipart come here with "text/plain" as the default, the message itself
        // with an empty one.
        if (info.ContentType.empty()) info.ContentType = defaultType;
        info.Charset = LowerAscii(TrimBlanks(HeaderParameter(type, "charset")));
        info.Name = headerText(HeaderParameter(type, "name"));
        info.FileName = headerText(HeaderParameter(h.Disposition, "filename"));
        info.TransferEncoding = LowerAscii(TrimBlanks(h.TransferEncoding));
        return info;
    }

    // The open boundary that `line` starts, innermost first.
    std::optional<TBoundaryStop> matchBoundary(std::string_view line) const {
        if (line.size() < 3 || line[0] != '-' || line[1] != '-') return std::nullopt;
        const std::string_view rest = line.substr(2);
        for (size_t k = boundaries_.size(); k-- > 0;) {
            const std::string& b = boundaries_[k];
            if (rest.substr(0, b.size()) != b) continue;
            std::string_view tail = rest.substr(b.size());
            TBoundaryStop stop{false, k, false};
            if (tail.substr(0, 2) == "--") {
                stop.closing = true;
                tail.remove_prefix(2);
            }
            // Only blanks may follow the boundary. With "ab" open, "--ab" starts a part, "--ab--"
            // closes the level, and "--abc" does not match, so the search moves on to the next
            // outer boundary.
            if (!TrimBlanks(tail).empty()) continue;
            return stop;
        }
        return std::nullopt;
    }

    // Reads lines up to the next boundary of any open level; with `part`
    // they are reported as its lines, else dropped.
    TBoundaryStop body(const TMimePartInfo* part) {
        // Lives for one body only, so leftover Base64 characters of one part cannot run into the
        // next. An unfinished group at the end is dropped.
        std::string base64Pending;
        while (at_ < lines_.size()) {
            const std::string_view line = lines_[at_];
            // The line is tested as received, before any decoding. A boundary line is stepped
            // over, so the next read starts behind it.
            if (const auto stop = matchBoundary(line)) {
                ++at_;
                return *stop;
            }
            ++at_;
            if (part) emitLine(*part, line, base64Pending);
        }
        return {};
    }

    void emitLine(const TMimePartInfo& part, std::string_view line, std::string& pending) {
        if (!owner_.OnPartLine) return;
        if (part.TransferEncoding == "base64") {
            // No CR LF is added here, since the line breaks of Base64 text are not part of the
            // data. A line that completes no group reports nothing.
            const std::string bytes = DecodeBase64Line(line, pending);
            if (!bytes.empty()) owner_.OnPartLine(part, bytes);
        } else if (part.TransferEncoding == "quoted-printable") {
            bool soft = false;
            std::string bytes = DecodeQuotedPrintableLine(line, soft);
            // The lines "ab=" and "cd" arrive as "ab" and then "cd" with CR LF, so the handler
            // sees one joined line. An empty line still reports its CR LF.
            if (!soft) bytes += kLineBreak;
            if (!bytes.empty()) owner_.OnPartLine(part, bytes);
        } else {
            std::string bytes(line);
            bytes += kLineBreak;
            owner_.OnPartLine(part, bytes);
        }
    }

    void begin(TMimePartInfo& info) {
        // Calling an empty std::function throws, so this test is what makes the handler optional.
        if (owner_.OnPartBegin) owner_.OnPartBegin(info);
    }
    void end(const TMimePartInfo& info) {
        if (owner_.OnPartEnd) owner_.OnPartEnd(info);
    }

    TBoundaryStop leaf(TMimePartInfo& info) {
        begin(info);
        const TBoundaryStop stop = body(&info);
        end(info);
        return stop;
    }

    // One entity after a boundary line, at `depth` levels of multipart.
    TBoundaryStop entity(int depth) {
        const TEntityHeaders headers = readHeaders();
        TMimePartInfo info = partInfo(headers, "text/plain");
        const std::string boundary = HeaderParameter(headers.ContentType, "boundary");
        if (info.ContentType.rfind("multipart/", 0) == 0 && !boundary.empty()) {
            // A nested multipart is neither reported nor numbered itself; only its leaves are.
            // Since run starts at depth 1, an entity at depth 19 may still open level 20, and one
            // at depth 20 falls through to the lines below.
            if (depth < kMaxMimeNesting) return multipart(boundary, depth + 1, nullptr);
            // The boundary of this entity never reaches the stack, so its own boundary lines pass
            // as text.
            info.ContentType = "text/plain";  // too deep: its lines as they stand
            info.TransferEncoding.clear();
        }
        // Numbers are given out only here, in order of appearance, which leaves 0 to the part that
        // run reports.
        info.PartNumber = ++partCount_;
        return leaf(info);
    }

    // A multipart body whose boundary is `boundary`; `preamble` (the top
    // level's part 0) receives the lines before the first boundary.
    TBoundaryStop multipart(const std::string& boundary, int depth, TMimePartInfo* preamble) {
        // The boundary has to be on the stack before body runs, or the first boundary line would
        // be read as content.
        boundaries_.push_back(boundary);
        const size_t level = boundaries_.size() - 1;
        // An opening line of this level starts another entity in the loop below. A stop of an
        // outer level leaves the loop and goes to the caller, so an inner multipart that was never
        // closed ends where its parent's boundary appears.
        TBoundaryStop stop = body(preamble);
        if (preamble) end(*preamble);
        while (!stop.atEnd && stop.level == level && !stop.closing) stop = entity(depth);
        if (!stop.atEnd && stop.level == level) stop = body(nullptr);  // the epilogue
        boundaries_.pop_back();
        return stop;
    }

    TMimeWalker& owner_;
    std::vector<std::string_view> lines_;
    // Index of the next unread line, shared by the header and body readers; it only moves forward.
    size_t at_ = 0;
    // The open boundaries, outermost first; the level in a TBoundaryStop is an index into this
    // list.
    std::vector<std::string> boundaries_;
    int partCount_ = 0;
};

}  // namespace

void TMimeWalker::Walk(std::string_view raw) {
    messageContentType_.clear();
    // A fresh walk for each call starts the part numbers again from 1 and carries no open boundary
    // over.
    TWalk walk(*this, splitMimeLines(raw));
    walk.run(messageContentType_);
}

// The search starts at the first ";", since the text before it is the header's main value. The
// first parameter with a matching name wins, and a later duplicate is not looked at.
std::string HeaderParameter(std::string_view value, std::string_view name) {
    size_t i = value.find(';');
    while (i != std::string_view::npos && i < value.size()) {
        ++i;  // past ";"
        while (i < value.size() && IsBlankOrControl(value[i])) ++i;
        const size_t eq = value.find('=', i);
        if (eq == std::string_view::npos) return {};
        // A missing ";" gives npos, the largest size_t, and so never counts as lying before the
        // "=".
        if (const size_t semi = value.find(';', i); semi < eq) {
            i = semi;  // a parameter without a value
            continue;
        }
        const std::string key = TrimBlanks(value.substr(i, eq - i));
        size_t v = eq + 1;
        while (v < value.size() && IsBlankOrControl(value[v])) ++v;
        std::string result;
        size_t next;
        if (v < value.size() && value[v] == '"') {
            size_t k = v + 1;
            // A ";" inside quotes belongs to the value, because the search for the next parameter
            // resumes only at the closing quote: name="a;b" gives a;b. A backslash keeps the
            // character after it, and without a closing quote the value runs to the end.
            while (k < value.size() && value[k] != '"') {
                if (value[k] == '\\' && k + 1 < value.size()) ++k;
                result += value[k++];
            }
            next = value.find(';', k);
        } else {
            next = value.find(';', v);
            result = TrimBlanks(value.substr(v, next == std::string_view::npos ? value.npos
                                                                                 : next - v));
        }
        if (EqualsIgnoringAsciiCase(key, name)) return result;
        i = next;
    }
    return {};
}

std::string DecodeBase64Line(std::string_view line, std::string& pending) {
    for (const char c : line)
        if (isBase64Char(c)) pending += c;
    // Only full groups are decoded. "QUJDRA" gives "ABC" and leaves "RA" pending; a next line of
    // "==" completes "RA==" and gives "D".
    const size_t whole = pending.size() - pending.size() % kBase64Group;
    std::string out;
    // Each group is decoded on its own, so padding in the middle of the data does not stop the
    // groups after it.
    for (size_t g = 0; g < whole; g += kBase64Group) {
        const std::string_view group = std::string_view(pending).substr(g, kBase64Group);
        // Padding may only close a group (its third and fourth place).
        if (group[0] == '=' || group[1] == '=' || (group[2] == '=' && group[3] != '=')) continue;
        out += Base64Decode(group);
    }
    pending.erase(0, whole);
    return out;
}

std::string DecodeQuotedPrintableLine(std::string_view line, bool& softBreak) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // The trailing blanks are already gone here, so "abc=  " is a soft break too, while in "abc ="
    // the blank before the "=" is kept.
    softBreak = !line.empty() && line.back() == '=';
    if (softBreak) line.remove_suffix(1);
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        // Both digits must lie inside the line; a "=" too close to the end is copied as it stands.
        if (line[i] == '=' && i + 2 < line.size()) {
            const int hi = mimeHexDigit(line[i + 1]), lo = mimeHexDigit(line[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For "=E9" this gives 14 * 16 + 9 = 233. The loop's own step passes the "=", so
                // only the two digits are skipped here.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += line[i];
    }
    return out;
}

}  // namespace quorvane
