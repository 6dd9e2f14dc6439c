/*
 * Converts HTML into plain text and a list of coloured spans over it, in one pass and without
 * building a tree. The converter switches between text, tag, entity and comment states; a finished
 * tag goes to HandleTag, whose returned text is appended afterwards, so the tag methods place
 * spans by the output's length before their own text is there. Plain text and entities share one
 * blank flag, which shrinks runs of blanks to one. Link targets pass through the decoding
 * functions at the end, which can also be called alone.
 */
#include "quorvane/ui/controller/html_span_text.h"

#include <climits>
#include <vector>

#include "platform/regex/regex.h"
#include "platform/text/ascii.h"
#include "platform/text/cp1252.h"
#include "platform/text/utf16.h"

namespace quorvane {

using platform::regex::Regex;
using platform::text::AsciiLower;
using platform::text::EqualsIgnoringAsciiCase;
using platform::text::IsBlankOrControl;
using platform::text::LowerAscii;
using platform::text::TrimBlanks;

namespace {

constexpr std::string_view kCrLf = "\r\n";
// Five characters are enough for "quot;", "nbsp;" and "#160;", the longest forms DecodeEntity
// knows.
constexpr size_t kEntityWindow = 6;    // "&" and up to five characters
// The shortest known forms, such as "lt;", have three characters.
constexpr size_t kEntityLookahead = 3;  // characters that must follow "&"
constexpr size_t kRuleWidth = 73;
// Three digits reach 999 at most, so the code cannot overflow; a longer number becomes "?".
constexpr int kMaxEntityDigits = 3;
constexpr int kHighestEntityCode = 255;
constexpr int kFirstPrintableCode = 33;
constexpr int kFirstNonAsciiCode = 128;
constexpr int kFirstPercentCode = 32;
constexpr std::string_view kLinksToOpen = " [links to ";

// The converter's patterns, compiled once.
const Regex& firstHrefPattern() {
    // The shortest match is taken, so the value stops at its own closing quote and not at that of
    // a later attribute.
    static const Regex r("(?i)href\\s*=\\s*\"(.*?)\"");
    return r;
}
const Regex& secondHrefPattern() {
    // For a value without double quotes, which ends at a blank, a ">" or the end of the
    // attributes.
    static const Regex r("(?i)href\\s*=\\s*([^>\\s]*?)([>\\s]|\\Z)");
    return r;
}
const Regex& altPattern() {
    static const Regex r("(?i)alt\\s*=\\s*\"?(.*?)(\"| |$)");
    return r;
}

bool isEntityNameChar(char c) {
    return c == '#' || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

// Gives -1 for anything but a hexadecimal digit, so callers test for >= 0 before they calculate.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = AsciiLower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Valid UTF-8 sequences as they stand, every other byte as its Windows-1252
// character.
std::string utf8OrCp1252(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        uint32_t cp = 0;
        const size_t n = platform::text::NextUtf8Char(bytes, i, cp);
        // The byte E9 alone starts no valid sequence and becomes "é" by way of Windows-1252, while
        // C3 A9 is already "é" and is kept.
        if (n == 0) {
            out += platform::text::cp1252ToUtf8(bytes.substr(i, 1));
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

int asOffset(size_t n) {
    return n > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

enum class TScanState { Text, Tag, Entity, Comment };

// One instance serves one run: Run empties the text and the spans but does not reset the scanner's
// own fields. Both outputs are held by reference, and the input must not be a view of the output
// text, which is cleared before reading starts.
class THtmlConverter {
  public:
    THtmlConverter(TColorSpanList& spans, std::string& text) : spans_(spans), out_(text) {}

    void Run(std::string_view html) {
        spans_.Clear();
        out_.clear();
        for (size_t i = 0; i < html.size(); ++i) {
            const char c = html[i];
            switch (state_) {
                case TScanState::Text:
                    TextChar(html, i);
                    break;
                case TScanState::Tag:
                    if (c == '>') {
                        EndTag();
                    } else {
                        tag_ += c;
                    }
                    break;
                case TScanState::Entity:
                    if (c == ';') {
                        EndEntity(html, i);
                    } else {
                        entity_ += c;
                    }
                    break;
                case TScanState::Comment:
                    // The dashes of the opening count as well, so "<!-->" is already a complete
                    // comment.
                    if (c == '>' && i >= 2 && html[i - 1] == '-' && html[i - 2] == '-')
                        state_ = TScanState::Text;
                    break;
            }
        }
    }

  private:
    // Whether the characters after an "&" make an entity: at least three
    // of them, and a ";" among the first five with no blank before it.
    static bool EntityFollows(std::string_view following) {
        // After "&" in "& b;" the blank before the ";" rules an entity out. A true result means
        // that a ";" lies ahead, so the Entity state is sure to end.
        if (following.size() < kEntityLookahead) return false;
        const std::string_view window = following.substr(0, kEntityWindow - 1);
        const size_t semi = window.find(';');
        return semi != std::string_view::npos &&
               window.substr(0, semi).find(' ') == std::string_view::npos;
    }

    // An entity ends at its ";". One that gives "&" stands for an "&" in
    // the text, which starts an entity in turn when one follows ("&amp;lt;"
    // gives "<").
    void EndEntity(std::string_view html, size_t i) {
        // Passing the shared flag lets "&nbsp;" join a run of blanks: right after a blank it adds
        // nothing.
        std::string value = DecodeEntity(entity_, space_);
        state_ = TScanState::Text;
        if (value == "&" && EntityFollows(html.substr(i + 1))) {
            state_ = TScanState::Entity;
            entity_.clear();
            return;
        }
        out_ += value;
    }

    void TextChar(std::string_view html, size_t i) {
        const char c = html[i];
        if (c == '&') {
            if (scriptDepth_ == 0 && EntityFollows(html.substr(i + 1))) {
                state_ = TScanState::Entity;
                entity_.clear();
            }
            return;  // otherwise the "&" is dropped
        }
        if (c == '<') {
            tag_.clear();
            // i + 1 is at most the size, so substr does not throw for a "<" at the very end. A tag
            // still open when the input ends is never handled and gives no text.
            state_ = html.substr(i + 1, 3) == "!--" ? TScanState::Comment : TScanState::Tag;
            return;
        }
        // Script text is dropped only after the test for "<", since the closing tag must still be
        // noticed to end the script.
        if (scriptDepth_ > 0) return;
        if (!IsBlankOrControl(c)) {
            out_ += c;
            // Blanks and control characters count alike, so "a", a line break, two spaces and "b"
            // give "a b".
            space_ = false;
        } else if (!space_) {
            out_ += ' ';
            space_ = true;
        }
    }

    void EndTag() {
        state_ = TScanState::Text;
        // The first body tag discards what came before it, such as a page title. The spans go too,
        // as their offsets would point into removed text. This must precede HandleTag, which is
        // given the output's length as the place of its own text.
        if (!bodySeen_ && tag_.size() >= 4 && EqualsIgnoringAsciiCase(tag_.substr(0, 4), "body")) {
            out_.clear();
            spans_.Clear();
            bodySeen_ = true;
        }
        out_ += HandleTag(tag_, asOffset(out_.size()));
    }

    tColorSpan& AddSpan(int priority, int start, int finish, TColor color, uint8_t fontStyle) {
        tColorSpan& s = spans_.Add(priority);
        s.Start = start;
        s.Finish = finish;
        s.Style.FontColor = color;
        s.Style.FontStyle = fontStyle;
        return s;
    }

    // The target travels in Kind behind the prefix, so it can be read back from the span alone.
    void AddLinkSpan(int start, int finish, TColor color, uint8_t fontStyle,
                     const std::string& target) {
        tColorSpan& s = AddSpan(kLinkPriority, start, finish, color, fontStyle);
        s.Cursor = TSpanCursor::crHandPoint;
        s.Kind = kLinkKindPrefix + target;
    }

    // Returns the text a tag stands for; `n` is the offset at which EndTag will append it. Unknown
    // tags give nothing, while the text between them stays in the output.
    std::string HandleTag(std::string_view tagText, int n) {
        const std::string tag = TrimBlanks(tagText);
        if (tag.empty() || tag[0] == '!') return {};
        // Starting at 1 keeps the first character in the name, so "/a" is read as one word and its
        // slash marks the closing tag.
        size_t nameEnd = 1;
        while (nameEnd < tag.size() && !IsBlankOrControl(tag[nameEnd])) ++nameEnd;
        std::string name = LowerAscii(std::string_view(tag).substr(0, nameEnd));
        const std::string_view attributes = std::string_view(tag).substr(nameEnd);
        const bool closing = name[0] == '/';
        if (closing) name.erase(0, 1);

        if (name == "br" || name == "p") return closing ? "" : std::string(kCrLf);
        if (name == "div" || name == "tr" || name == "h1" || name == "h2" || name == "h3" ||
            name == "ul")
            return closing ? std::string(kCrLf) : "";
        if (name == "ol") return std::string(kCrLf);
        if (name == "hr")
            return closing ? "" : std::string(kCrLf) + std::string(kRuleWidth, '-') + std::string(kCrLf);
        if (name == "li") return closing ? "" : std::string(kCrLf) + std::string(kCrLf) + "   * ";
        if (name == "script") {
            if (!closing) {
                // Depth is counted, so nested scripts need as many closing tags. A stray closing
                // tag is ignored and cannot make the count negative.
                if (scriptDepth_ < INT_MAX) ++scriptDepth_;
            } else if (scriptDepth_ > 0) {
                --scriptDepth_;
            }
            return {};
        }
        if (name == "img") return closing ? "" : ImageRemark(attributes, n);
        if (name == "a") return closing ? CloseLink(n) : OpenLink(attributes, n);
        return {};
    }

    std::string ImageRemark(std::string_view attributes, int n) {
        std::string alt;
        RegexGroup(altPattern(), attributes, 1, alt);
        alt = TrimBlanks(alt);
        const std::string remark =
            alt.empty() ? "[Image ignored]" : "[Image \"" + alt + "\" ignored]";
        // The span covers the remark before it is in the output; it fits only because the remark
        // is returned unchanged and appended at n.
        AddSpan(kRemarkPriority, n, asOffset(static_cast<size_t>(n) + remark.size()),
                kImageRemarkColor, 0);
        return remark;
    }

    // Only notes the start and the target; the span has to wait for CloseLink, which knows the
    // end. Another opening tag before that replaces both.
    std::string OpenLink(std::string_view attributes, int n) {
        linkStart_ = n;
        std::string target;
        RegexGroup(firstHrefPattern(), attributes, 1, target);
        // The test is for a match, not for an empty target: href="" matches with an empty value,
        // and the second pattern would then take the two quotes as the target.
        if (!firstHrefPattern().contains(attributes))
            RegexGroup(secondHrefPattern(), attributes, 1, target);
        linkTarget_ = DecodeEntities(target);
        return {};
    }

    std::string CloseLink(int n) {
        // Without an open link, or with no text since it opened, nothing is added. The test also
        // keeps the start inside the output for the substr below.
        if (linkStart_ < 0 || linkStart_ >= n) return {};
        const int start = linkStart_;
        linkStart_ = -1;
        AddLinkSpan(start, n, kLinkColor, fsUnderline, linkTarget_);
        const std::string shown = NormaliseLink(
            std::string_view(out_).substr(static_cast<size_t>(start), static_cast<size_t>(n - start)));
        if (shown == NormaliseLink(linkTarget_)) return {};
        // Percent escapes are decoded for display only; the spans keep the target with its
        // escapes.
        const std::string decoded = DecodePercent(linkTarget_);
        const std::string remark = std::string(kLinksToOpen) + decoded + "]";
        // With n = 10 and a target of 5 characters the remark fills 10 to 27. The target's span is
        // 21 to 26, and the remark's own span 11 to 27, leaving out the leading blank.
        const size_t targetAt = static_cast<size_t>(n) + kLinksToOpen.size();
        AddLinkSpan(asOffset(targetAt), asOffset(targetAt + decoded.size()), kLinkTargetColor, 0,
                    linkTarget_);
        AddSpan(kRemarkPriority, n + 1, asOffset(static_cast<size_t>(n) + remark.size()),
                kRemarkColor, 0);
        return remark;
    }

    TColorSpanList& spans_;
    std::string& out_;
    TScanState state_ = TScanState::Text;
    // True while the last character from text or an entity was a blank; text from tags leaves it
    // unchanged.
    bool space_ = false;
    int scriptDepth_ = 0;
    bool bodySeen_ = false;
    std::string tag_;
    std::string entity_;
    // Offset in the output where the open link's text starts, or -1 when no link is open.
    int linkStart_ = -1;
    std::string linkTarget_;
};

}  // namespace

void HTML2SpanText(std::string_view html, TColorSpanList& spans, std::string& text) {
    THtmlConverter converter(spans, text);
    converter.Run(html);
}

// Without a match `result` keeps its old value, so callers pass in an empty string to tell that
// nothing was found.
void RegexGroup(const Regex& pattern, std::string_view text, size_t group, std::string& result) {
    if (const auto m = pattern.search(text)) result = m->str(text, group);
}

// `name` comes without "&" and ";". `lastWasBlank` is read and updated: a blank after a blank
// gives an empty string, any other value clears the flag.
std::string DecodeEntity(std::string_view name, bool& lastWasBlank) {
    std::string result;
    if (name == "quot") {
        result = "\"";
    } else if (name == "amp") {
        result = "&";
    } else if (name == "gt") {
        result = ">";
    } else if (name == "lt") {
        result = "<";
    } else if (name == "nbsp") {
        result = " ";
    } else if (name.size() >= 2 && name.size() <= 1 + kMaxEntityDigits && name[0] == '#' &&
               name.substr(1).find_first_not_of("0123456789") == std::string_view::npos) {
        int code = 0;
        for (const char d : name.substr(1)) code = code * 10 + (d - '0');
        // "#65" gives "A", "#9" a blank, "#233" the two UTF-8 bytes of "é", and "#300" a "?".
        if (code > kHighestEntityCode)
            result = "?";
        else if (code < kFirstPrintableCode)
            result = " ";
        else if (code < kFirstNonAsciiCode)
            result = std::string(1, static_cast<char>(code));
        else
            result = platform::text::cp1252ToUtf8(std::string(1, static_cast<char>(code)));
    } else {
        result = "?";
    }
    if (result == " ") {
        if (lastWasBlank) return {};
        lastWasBlank = true;
    } else {
        lastWasBlank = false;
    }
    return result;
}

std::string DecodeEntities(std::string_view text, uint64_t* visits) {
    // An entity is "&", a whole run of name characters (two or more; a
    // shorter run is followed by a name character, not ";") and ";", so no
    // two overlap and the leftmost one is the one whose ";" comes first. The
    // text is read once into `out`, which never holds an entity: at each ";"
    // the run before it (its length kept per character) tells whether one
    // ends there; its value goes back in front of what is left to read, so
    // an entity it makes with the text before is found in turn. A value is
    // shorter than its entity, so at most twice the text is read.
    std::string out;
    std::vector<uint32_t> runs;  // per byte of `out`: the name run ending there
    std::string pending;         // values still to read, last byte first
    uint64_t seen = 0;
    size_t next = 0;
    while (!pending.empty() || next < text.size()) {
        ++seen;
        char c;
        if (!pending.empty()) {
            c = pending.back();
            pending.pop_back();
        } else {
            c = text[next++];
        }
        const uint32_t run = runs.empty() ? 0 : runs.back();
        // In "&amp;lt;" the first ";" finds a run of 3 with "&" before it. The resulting "&" is
        // read again, joins "lt", and the second ";" yields "<".
        if (c == ';' && run >= 2 && out.size() > run && out[out.size() - run - 1] == '&') {
            // A fresh flag for each entity keeps every blank here, unlike in the scanner, where
            // the flag carries over.
            bool blank = false;
            const std::string value =
                DecodeEntity(std::string_view(out).substr(out.size() - run), blank);
            out.resize(out.size() - run - 1);
            // Both must stay equally long, because the last entry of `runs` is taken as the run at
            // the end of `out`.
            runs.resize(out.size());
            pending.append(value.rbegin(), value.rend());
            continue;
        }
        out += c;
        runs.push_back(isEntityNameChar(c) ? run + 1 : 0);
    }
    if (visits) *visits += seen;
    return out;
}

std::string DecodePercent(std::string_view text, uint64_t* visits) {
    // An escape is "%" and two hexadecimal digits; the same one pass as for
    // entities: `out` never holds an escape, and each decoded byte is read
    // again after what came before it ("%4%31" gives "%41" gives "A").
    std::string out;
    uint64_t seen = 0;
    size_t next = 0;
    // One byte of storage is enough, since an escape decodes to exactly one byte and that is read
    // before any more text.
    bool pendingByte = false;
    char decoded = 0;
    while (pendingByte || next < text.size()) {
        ++seen;
        const char c = pendingByte ? decoded : text[next++];
        pendingByte = false;
        const size_t n = out.size();
        if (n >= 2 && out[n - 2] == '%' && hexDigitValue(out[n - 1]) >= 0 &&
            hexDigitValue(c) >= 0) {
            const int value = hexDigitValue(out[n - 1]) * 16 + hexDigitValue(c);
            out.resize(n - 2);
            // Control codes become "?", so "%0A" cannot put a line break into the shown target.
            decoded = value < kFirstPercentCode ? '?' : static_cast<char>(value);
            pendingByte = true;
            continue;
        }
        out += c;
    }
    if (visits) *visits += seen;
    // Only now are the bytes judged as UTF-8, because a character such as "%C3%A9" is complete
    // only after both escapes are decoded.
    return utf8OrCp1252(out);
}

std::string NormaliseLink(std::string_view text) {
    std::string s = TrimBlanks(text);
    for (const std::string_view scheme : {"http://", "https://", "mailto:", "ftp://"}) {
        if (s.size() >= scheme.size() && EqualsIgnoringAsciiCase(s.substr(0, scheme.size()), scheme)) {
            s.erase(0, scheme.size());
            break;
        }
    }
    while (!s.empty() && s.back() == '/') s.pop_back();
    // Letter case is dropped only for text with an "@"; in other addresses it still counts as a
    // difference.
    if (s.find('@') != std::string::npos) s = LowerAscii(s);
    return s;
}

}  // namespace quorvane
