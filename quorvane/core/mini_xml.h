#pragma once
// A small XML reader for the Kivo service's answers, and escaping.
//
// XmlTokenizer: reports start, empty-element and end tags with their
// attributes in order, character data as it stands (entity references left
// undecoded, leading and trailing white space removed) and CDATA sections.
// The declaration, comments, processing instructions and a document type are
// skipped unread, so no entity is ever expanded. Every read stays inside the
// input, and the element depth is limited.
//
// ParseXML builds a tree of TXMLTag with element and attribute names whose
// prefixes are replaced by their namespace URIs (one prefix table for the
// whole document, the first binding of a prefix wins).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One name and value.
struct TPair {
    std::string Name;
    std::string Value;
};

// Pairs in the order they were added.
class TPairList {
  public:
    size_t AddPair(std::string name, std::string value);
    size_t Count() const { return items_.size(); }
    const TPair& operator[](size_t i) const { return items_[i]; }

  private:
    std::vector<TPair> items_;
};

// The value of the first pair named exactly `name`; empty when there is none.
std::string GetPairValue(const TPairList& list, std::string_view name);

class TXMLTag;
using TXMLTagList = std::vector<std::unique_ptr<TXMLTag>>;

// One element of a parsed document; the root has no name and no attributes.
class TXMLTag {
  public:
    std::string Name;
    TPairList Attributes;
    TXMLTag* Parent = nullptr;
    TXMLTagList Children;
    std::string Text;

    // The first child named exactly `name`, or none.
    TXMLTag* FindChild(std::string_view name) const;
};

// 1-based position of the first `c` in `text`, 0 when absent.
size_t CharPos(char c, std::string_view text);
// "&" first, then "<", ">" and the double quote; before that every
// character XML cannot carry is mapped (MapNonXMLCharacters), so the result
// is well-formed character data whatever the text holds.
std::string XMLEscape(std::string_view text);
// XML 1.0 carries no character below 32 but tab, line feed and carriage
// return, not even as a reference: each other one becomes "?", as a
// character that a text's encoding cannot carry does. Bytes from 32 up are
// characters of the document's single-byte encoding and stay.
std::string MapNonXMLCharacters(std::string_view text);
// "&gt;", "&lt;", "&quot;", and "&amp;" last.
std::string XMLUnescape(std::string_view text);

// The root of the document's tree, or none when the document is malformed
// (a stray end tag, an unfinished tag, nesting deeper than the limit).
std::unique_ptr<TXMLTag> ParseXML(std::string_view text);

// The pull reader under ParseXML.
class XmlTokenizer {
  public:
    static constexpr size_t kDefaultMaxDepth = 256;

    enum class Kind { StartTag, EmptyTag, EndTag, Text, CData };
    struct Part {
        Kind kind = Kind::Text;
        std::string name;                 // tags
        std::vector<TPair> attributes;    // start and empty-element tags
        std::string text;                 // character data and CDATA
    };
    enum class Step { Part, End, Malformed };

    explicit XmlTokenizer(std::string_view text, size_t maxDepth = kDefaultMaxDepth)
        : text_(text), maxDepth_(maxDepth) {}

    // The next part; End at the end of the input, Malformed (and then always
    // Malformed) when the input cannot be read on.
    Step Next(Part& part);
    // Where the next part's reading begins (blanks and skipped parts
    // before it included).
    size_t Offset() const { return pos_; }

  private:
    bool skipPast(std::string_view terminator);
    bool skipDocumentType();
    bool readName(std::string& name);
    void skipBlanks();
    Step readTag(Part& part);
    Step fail();

    std::string_view text_;
    size_t pos_ = 0;
    size_t depth_ = 0;
    size_t maxDepth_;
    bool failed_ = false;
};

}  // namespace quorvane
