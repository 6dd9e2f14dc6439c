/*
 * Reads XML text into a tree of elements, and escapes or unescapes single texts. ParseXML pulls
 * one part at a time from an XmlTokenizer, which moves a position forward over the input and knows
 * nothing of the tree; ParseXML itself resolves prefixes, matches end tags and links elements to
 * their parents. A tokenizer failure sticks and makes ParseXML give up the whole tree. The Part
 * they share is reset on each step, so ParseXML may move strings out of it.
 */
#include "quorvane/core/mini_xml.h"

#include <map>
#include <vector>

#include "platform/text/ascii.h"
#include "platform/text/replace.h"

namespace quorvane {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimBlanks(std::string_view s) {
    return platform::text::TrimView(s, " \t\r\n");
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    s = platform::text::ReplaceAll(s, from, to);
}

// Replaces a declared prefix by its namespace URI; other names stay.
std::string resolveName(const std::string& name, const std::map<std::string, std::string>& prefixes) {
    auto colon = name.find(':');
    if (colon == std::string::npos) return name;
    auto it = prefixes.find(name.substr(0, colon));
    if (it == prefixes.end()) return name;
    // The colon stays in the result: with p bound to "urn:a", "p:Item" becomes "urn:a:Item". Names
    // looked up in a parsed tree have to be given in that form.
    return it->second + name.substr(colon);
}

constexpr std::string_view kNamespacePrefix = "xmlns:";

}  // namespace

size_t TPairList::AddPair(std::string name, std::string value) {
    items_.push_back({std::move(name), std::move(value)});
    return items_.size() - 1;
}

std::string GetPairValue(const TPairList& list, std::string_view name) {
    for (size_t i = 0; i < list.Count(); ++i)
        if (list[i].Name == name) return list[i].Value;
    return {};
}

TXMLTag* TXMLTag::FindChild(std::string_view name) const {
    for (const auto& child : Children)
        if (child->Name == name) return child.get();
    return nullptr;
}

size_t CharPos(char c, std::string_view text) {
    auto at = text.find(c);
    // find counts from 0, so 'b' in "abc" is found at 1 and gives 2; that leaves 0 free to mean
    // absent.
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string MapNonXMLCharacters(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        // Where char is signed, a byte such as 0xE9 would compare as negative and be turned into
        // "?"; the unsigned view keeps it.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
    }
    return s;
}

std::string XMLEscape(std::string_view text) {
    std::string s = MapNonXMLCharacters(text);
    // Has to run first: after the "<" step it would turn the new "&lt;" into "&amp;lt;".
    replaceAll(s, "&", "&amp;");
    replaceAll(s, "<", "&lt;");
    replaceAll(s, ">", "&gt;");
    replaceAll(s, "\"", "&quot;");
    return s;
}

std::string XMLUnescape(std::string_view text) {
    std::string s(text);
    replaceAll(s, "&gt;", ">");
    replaceAll(s, "&lt;", "<");
    replaceAll(s, "&quot;", "\"");
    // Runs last so that "&amp;lt;" yields the text "&lt;"; decoded first, it would go on to become
    // "<".
    replaceAll(s, "&amp;", "&");
    return s;
}

// --- Tokenizer ---------------------------------------------------------------

XmlTokenizer::Step XmlTokenizer::fail() {
    // Next tests this flag before anything else, so reading cannot resume in the middle of a
    // broken part.
    failed_ = true;
    return Step::Malformed;
}

bool XmlTokenizer::skipPast(std::string_view terminator) {
    auto at = text_.find(terminator, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + terminator.size();
    return true;
}

// "<!DOCTYPE ...>" with an optional internal subset: skipped up to the
// closing ">" outside brackets and quotes, never interpreted.
bool XmlTokenizer::skipDocumentType() {
    // In <!DOCTYPE a [<!ENTITY b "c>d">]> the quoted ">" is passed over, and so is the one that
    // ends the entity, because brackets is 1 there; the last ">" ends the skip.
    int brackets = 0;
    char quote = 0;
    for (; pos_ < text_.size(); ++pos_) {
        char c = text_[pos_];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            ++pos_;
            return true;
        }
    }
    return false;
}

void XmlTokenizer::skipBlanks() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
}

bool XmlTokenizer::readName(std::string& name) {
    size_t start = pos_;
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (isBlank(c) || c == '/' || c == '>' || c == '<' || c == '=' || c == '"' || c == '\'')
            break;
        ++pos_;
    }
    name.assign(text_.substr(start, pos_ - start));
    return !name.empty();
}

XmlTokenizer::Step XmlTokenizer::readTag(Part& part) {
    // pos_ is just after "<".
    if (pos_ < text_.size() && text_[pos_] == '/') {
        ++pos_;
        part.kind = Kind::EndTag;
        if (!readName(part.name)) return fail();
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != '>') return fail();
        ++pos_;
        // Only the depth is kept here; ParseXML checks whether the name fits the open element. The
        // test keeps the unsigned depth_ from wrapping on a stray end tag.
        if (depth_ > 0) --depth_;
        return Step::Part;
    }
    part.kind = Kind::StartTag;
    if (!readName(part.name)) return fail();
    for (;;) {
        skipBlanks();
        if (pos_ >= text_.size()) return fail();
        char c = text_[pos_];
        if (c == '>') {
            ++pos_;
            break;
        }
        if (c == '/') {
            if (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '>') return fail();
            pos_ += 2;
            part.kind = Kind::EmptyTag;
            break;
        }
        TPair attribute;
        if (!readName(attribute.Name)) return fail();
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != '=') return fail();
        ++pos_;
        skipBlanks();
        if (pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\'')) return fail();
        char quote = text_[pos_++];
        // Searching for the same quote that opened the value lets the value hold ">", "/" and the
        // other kind of quote.
        auto close = text_.find(quote, pos_);
        if (close == std::string_view::npos) return fail();
        attribute.Value.assign(text_.substr(pos_, close - pos_));
        pos_ = close + 1;
        part.attributes.push_back(std::move(attribute));
    }
    // Empty elements open no level and are not counted. With the default limit of 256, the 257th
    // nested start tag fails.
    if (part.kind == Kind::StartTag && ++depth_ > maxDepth_) return fail();
    return Step::Part;
}

XmlTokenizer::Step XmlTokenizer::Next(Part& part) {
    if (failed_) return Step::Malformed;
    part = Part{};
    while (pos_ < text_.size()) {
        if (text_[pos_] != '<') {
            auto lt = text_.find('<', pos_);
            if (lt == std::string_view::npos) lt = text_.size();
            auto data = trimBlanks(text_.substr(pos_, lt - pos_));
            // The position moves on before the blank test, so white space between tags is passed
            // over instead of being read again forever.
            pos_ = lt;
            if (data.empty()) continue;
            part.kind = Kind::Text;
            part.text.assign(data);
            return Step::Part;
        }
        auto rest = text_.substr(pos_);
        // The order of these tests matters: "<!" also begins comments and CDATA sections, so it
        // has to be tested after both.
        if (rest.starts_with("<?")) {
            pos_ += 2;
            if (!skipPast("?>")) return fail();
        } else if (rest.starts_with("<!--")) {
            // Stepping past the opener first keeps its dashes from counting as part of the
            // terminator; otherwise "<!-->" would end at once.
            pos_ += 4;
            if (!skipPast("-->")) return fail();
        } else if (rest.starts_with("<![CDATA[")) {
            pos_ += 9;
            auto close = text_.find("]]>", pos_);
            if (close == std::string_view::npos) return fail();
            part.kind = Kind::CData;
            part.text.assign(text_.substr(pos_, close - pos_));
            pos_ = close + 3;
            return Step::Part;
        } else if (rest.starts_with("<!")) {
            pos_ += 2;
            if (!skipDocumentType()) return fail();
        } else {
            ++pos_;
            return readTag(part);
        }
    }
    return Step::End;
}

// --- Tree --------------------------------------------------------------------

std::unique_ptr<TXMLTag> ParseXML(std::string_view text) {
    auto root = std::make_unique<TXMLTag>();
    TXMLTag* current = root.get();
    std::map<std::string, std::string> prefixes;
    // The names of the open elements as written: each end tag must name the
    // innermost one, else the document is malformed.
    std::vector<std::string> open;
    XmlTokenizer reader(text);
    XmlTokenizer::Part part;
    for (;;) {
        auto step = reader.Next(part);
        if (step == XmlTokenizer::Step::End) break;
        if (step == XmlTokenizer::Step::Malformed) return nullptr;
        switch (part.kind) {
        case XmlTokenizer::Kind::StartTag:
        case XmlTokenizer::Kind::EmptyTag: {
            // Declarations are collected before any name is resolved, because an element may use a
            // prefix that it declares itself. This loop also has to come before the next one,
            // which moves the attribute values away.
            for (const auto& a : part.attributes)
                if (a.Name.starts_with(kNamespacePrefix))
                    prefixes.emplace(a.Name.substr(kNamespacePrefix.size()), a.Value);
            auto tag = std::make_unique<TXMLTag>();
            tag->Name = resolveName(part.name, prefixes);
            for (auto& a : part.attributes)
                tag->Attributes.AddPair(resolveName(a.Name, prefixes), std::move(a.Value));
            tag->Parent = current;
            TXMLTag* added = tag.get();
            current->Children.push_back(std::move(tag));
            if (part.kind == XmlTokenizer::Kind::StartTag) {
                current = added;
                open.push_back(std::move(part.name));
            }
            break;
        }
        case XmlTokenizer::Kind::EndTag:
            // open and current go down and up together, so a non-empty open means that current
            // lies below the root and has a Parent.
            if (open.empty() || open.back() != part.name) return nullptr;
            open.pop_back();
            current = current->Parent;
            break;
        case XmlTokenizer::Kind::Text:
        case XmlTokenizer::Kind::CData:
            current->Text += XMLUnescape(part.text);
            break;
        }
    }
    return root;
}

}  // namespace quorvane
