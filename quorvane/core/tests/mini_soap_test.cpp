/*
 * Covers XML escaping, the small XML parser, and the SOAP request writer and response reader built
 * on them. A request owns a command, which owns a tree of named variables holding integers,
 * strings, records or arrays, and GetXML writes that tree out. A response goes the other way:
 * LoadFromXML parses the text, finds the method element in the body and turns the children of its
 * Result into the command's parameters. The escaping and parser tests come first because the SOAP
 * tests rest on the same rules.
 */
#include "quorvane/core/mini_soap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/testing/testing.h"
#include "quorvane/core/mini_xml.h"

using namespace quorvane;

namespace {

// Uses the prefixes "e" and "enc" where the request writer uses SOAP-ENV and SOAP-ENC, so a reader
// that compared prefixes instead of namespaces would fail on these responses.
std::string envelope(const std::string& body) {
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\"><e:Body>" +
           body + "</e:Body></e:Envelope>";
}

// The sum is narrowed to 32 bits because the checksum is sent as xsd:int. The "<" in the signature
// makes the request test cover escaping inside a nested record.
std::unique_ptr<TSOAPVariable> record(int id, const std::string& digest, int64_t sum) {
    auto rec = std::make_unique<TSOAPRecord>();
    rec->Fields.Add(TSOAPVariable::CreateInteger("requestEntryID", id));
    rec->Fields.Add(TSOAPVariable::CreateInteger("checksum", static_cast<int32_t>(sum)));
    rec->Fields.Add(TSOAPVariable::CreateString("digest", digest));
    rec->Fields.Add(TSOAPVariable::CreateString("signature", "0a<ff"));
    return std::make_unique<TSOAPVariable>("i", std::move(rec));
}

}  // namespace

// Escaping has to treat the ampersand first, or the "&" of a fresh "&lt;" would be escaped again.
// Unescaping handles it last for the mirrored reason.
TEST(XmlEscaping, EscapeAndUnescapeFollowTheirOrder) {
    struct Case {
        const char* plain;
        const char* escaped;
    } cases[] = {
        {"a<b>c", "a&lt;b&gt;c"},
        {"\"x\" & y", "&quot;x&quot; &amp; y"},
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XMLEscape(c.plain), c.escaped);
        EXPECT_EQ(XMLUnescape(c.escaped), c.plain);
    }
    // The ampersand reference goes last: a doubly escaped reference comes
    // back singly escaped.
    EXPECT_EQ(XMLUnescape("&amp;lt;"), "&lt;");
    // Neither &apos; nor numeric references are resolved; they pass through unchanged.
    EXPECT_EQ(XMLUnescape("&apos;&#65;"), "&apos;&#65;");
    // Positions count from 1, which leaves 0 free to mean "not found".
    EXPECT_EQ(CharPos('b', "abcb"), 2u);
    EXPECT_EQ(CharPos('z', "abc"), 0u);
}

TEST(XmlParsing, NamesResolveThroughTheFirstPrefixBinding) {
    auto root = ParseXML(
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"boom\">]><!-- note -->"
        "<a:top xmlns:a=\"urn:one\" a:attr=\"v&amp;1\"><a:in xmlns:a=\"urn:two\">  t &amp;amp; u "
        "<![CDATA[ <raw> ]]></a:in><b:x/></a:top>");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->Children.size(), 1u);
    // The returned root is only a holder for top-level elements. The declaration, the DOCTYPE and
    // the comment leave no child in it.
    const TXMLTag& top = *root->Children[0];
    EXPECT_EQ(top.Name, "urn:one:top");
    ASSERT_EQ(top.Attributes.Count(), 2u);
    EXPECT_EQ(top.Attributes[0].Name, "xmlns:a");
    EXPECT_EQ(top.Attributes[1].Name, "urn:one:attr");
    // Attribute values keep their references as written, unlike element text, which is unescaped.
    EXPECT_EQ(top.Attributes[1].Value, "v&amp;1");
    ASSERT_EQ(top.Children.size(), 2u);
    // The inner element binds "a" to urn:two, yet its name resolves to urn:one: the outer binding,
    // met first, wins.
    EXPECT_EQ(top.Children[0]->Name, "urn:one:in");
    // The reference is unescaped once, so "&amp;amp;" becomes "&amp;", while the CDATA markup
    // stays literal. The leading blanks are gone, and one blank is left before "<raw>" although
    // the source has one on each side of the CDATA opening.
    EXPECT_EQ(top.Children[0]->Text, "t &amp; u <raw> ");
    EXPECT_EQ(top.Children[0]->Parent, &top);
    // A prefix with no binding stays in the name, and FindChild wants that full name.
    EXPECT_EQ(top.Children[1]->Name, "b:x");
    EXPECT_EQ(top.FindChild("b:x"), top.Children[1].get());
    EXPECT_EQ(top.FindChild("x"), nullptr);
}

TEST(XmlParsing, MalformedDocumentsGiveNone) {
    const char* cases[] = {
        "<a></a></b>",                  // stray end tag at the top
        "<a x=\"1></a>",                // unclosed quote
        "<a",                           // unfinished tag
        "<a><!-- open",                 // unfinished comment
        "<a><![CDATA[x</a>",            // unfinished CDATA
        "<a></b>",                      // an end tag of another element
        "<a><b></a></b>",               // elements crossed
        "<a><b></a>",                   // the outer one closed first
        "<x:a xmlns:x=\"urn:x\"></a>",  // the prefix left out
        "<a></A>",                      // another letter case
    };
    for (const char* c : cases) EXPECT_EQ(ParseXML(c), nullptr) << c;
    std::string deep;
    // Unclosed elements alone are accepted, as the single "<a>" below shows, so these 300 levels
    // are refused for their depth.
    for (int i = 0; i < 300; ++i) deep += "<a>";
    EXPECT_EQ(ParseXML(deep), nullptr);
    EXPECT_NE(ParseXML("<a>"), nullptr);  // unclosed elements are no fault of the tree
    // End tags are compared with the start tag as written, prefix included, but a blank before the
    // ">" is allowed.
    EXPECT_NE(ParseXML("<x:a xmlns:x=\"urn:x\"><b/><c></c ></x:a>"), nullptr);
}

TEST(SoapRequest, ContentCheckOfTwoMessagesIsWrittenByteForByte) {
    auto command = std::make_unique<TSOAPCommand>("Content", "contentCheck");
    command->Parameters.Add(TSOAPVariable::CreateInteger("anonymizerVersion", 101));
    // Ownership moves upwards: the records go into the array, the array into a variable, that into
    // the command and the command into the request. None of the local pointers may be used after
    // its move.
    auto array = std::make_unique<TSOAPArray>("kivo:ContentCheckRequestEntry");
    array->Items.Add(record(0, "900150983cd24fb0d6963f7d28e17f72", 317));
    array->Items.Add(record(1, "d41d8cd98f00b204e9800998ecf8427e", -5));
    command->Parameters.Add(std::make_unique<TSOAPVariable>("contentChecks", std::move(array)));
    TSOAPRequest request(std::move(command), "http://kivo.example.org/gateway");
    // The "[2]" in arrayType comes from the number of items, the service name "Content" becomes
    // the namespace of ns1, and the address given to the request is bound to the prefix kivo.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
        "<SOAP-ENV:Envelope SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:kivo=\"http://kivo.example.org/gateway\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\">"
        "<SOAP-ENV:Body><ns1:contentCheck xmlns:ns1=\"Content\">"
        "<anonymizerVersion xsi:type=\"xsd:int\">101</anonymizerVersion>"
        "<contentChecks xsi:type=\"SOAP-ENC:Array\" "
        "SOAP-ENC:arrayType=\"kivo:ContentCheckRequestEntry[2]\">"
        "<i><requestEntryID xsi:type=\"xsd:int\">0</requestEntryID>"
        "<checksum xsi:type=\"xsd:int\">317</checksum>"
        "<digest xsi:type=\"xsd:string\">900150983cd24fb0d6963f7d28e17f72</digest>"
        "<signature xsi:type=\"xsd:string\">0a&lt;ff</signature></i>"
        "<i><requestEntryID xsi:type=\"xsd:int\">1</requestEntryID>"
        "<checksum xsi:type=\"xsd:int\">-5</checksum>"
        "<digest xsi:type=\"xsd:string\">d41d8cd98f00b204e9800998ecf8427e</digest>"
        "<signature xsi:type=\"xsd:string\">0a&lt;ff</signature></i>"
        "</contentChecks></ns1:contentCheck></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const auto xml = request.GetXML();
    EXPECT_EQ(xml, expected);

    // An independent reader accepts it as well-formed.
    platform::testing::TempDir dir;
    auto file = dir.path() / "request.xml";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // xmllint opens it.
    std::ofstream(file) << xml;
    auto command_line = "xmllint --noout " + file.string() + " 2>&1";
    // Needs xmllint on the path; without it the shell returns a nonzero status and the test fails.
    EXPECT_EQ(std::system(command_line.c_str()), 0);
}

TEST(SoapRequest, DebugTextIndentsNestedValues) {
    auto array = std::make_unique<TSOAPArray>("xsd:int");
    array->Items.Add(TSOAPVariable::CreateInteger("i", 7));
    TSOAPVariable v("list", std::move(array));
    EXPECT_EQ(v.GetDebugText(), "list [SOAP-ENC:Array] = (i [xsd:int] = (7)\r\n   ->)");
    // A variable without a value writes nothing at all, not even an empty element.
    EXPECT_EQ(TSOAPVariable("empty", nullptr).GetXML(), "");
}

TEST(SoapResponse, ReadsVariablesByNamespaceNotByPrefix) {
    TSOAPResponse response;
    ASSERT_TRUE(response.LoadFromXML(envelope(
        "<m:contentCheckResponse xmlns:m=\"Content\"><Result>"
        "<count xsi:type=\"xsd:int\">-12</count><name xsi:type=\"xsd:string\">a &amp;amp; b</name>"
        "<odd xsi:type=\"xsd:float\">1.5</odd><plain>p</plain>"
        "<ids xsi:type=\"enc:Array\" enc:arrayType=\"xsd:int[3]\"><i>4</i><i>5</i></ids>"
        "<recs enc:arrayType=\"kivo:Entry[1]\"><i><status>Found</status></i></recs>"
        "</Result></m:contentCheckResponse>")));
    EXPECT_EQ(response.Command->MethodName, "Content:contentCheckResponse");
    auto& params = response.Command->Parameters;
    ASSERT_EQ(params.Count(), 6u);
    // The casts are to references, so a value of the wrong kind throws and fails the test instead
    // of yielding a null pointer.
    EXPECT_EQ(dynamic_cast<TSOAPInteger&>(*params.FindByName("count")->Value).Value, -12);
    EXPECT_EQ(dynamic_cast<TSOAPString&>(*params.FindByName("name")->Value).Value, "a &amp; b");
    ASSERT_NE(params.FindByName("odd"), nullptr);
    // A type the reader does not handle, here xsd:float, keeps its variable but leaves the value
    // null, so callers must check before using it.
    EXPECT_EQ(params.FindByName("odd")->Value, nullptr);
    // An element without a type attribute is read as a string.
    EXPECT_EQ(dynamic_cast<TSOAPString&>(*params.FindByName("plain")->Value).Value, "p");
    auto& ids = dynamic_cast<TSOAPArray&>(*params.FindByName("ids")->Value);
    EXPECT_EQ(ids.ElementType, "xsd:int");
    // The items present decide the count: arrayType announces 3, but only 2 are there.
    ASSERT_EQ(ids.Items.Count(), 2u);
    EXPECT_EQ(dynamic_cast<TSOAPInteger&>(*ids.Items[1].Value).Value, 5);
    auto& recs = dynamic_cast<TSOAPArray&>(*params.FindByName("recs")->Value);
    EXPECT_EQ(recs.ElementType, "kivo:Entry");
    // This element has no xsi:type, so arrayType alone marks it as an array. Its items are not
    // xsd:int, and an item with child elements becomes a record.
    auto& rec = dynamic_cast<TSOAPRecord&>(*recs.Items[0].Value);
    EXPECT_EQ(dynamic_cast<TSOAPString&>(*rec.Fields.FindByName("status")->Value).Value, "Found");
}

TEST(SoapResponse, ShapesThatDoNotLoad) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"no unprefixed Result", envelope("<m:r xmlns:m=\"C\"><m:Result/></m:r>")},
        {"empty body", envelope("")},
        {"not an envelope", "<Envelope><Body><r><Result/></r></Body></Envelope>"},
        {"non-decimal int",
         envelope("<r><Result><n xsi:type=\"xsd:int\">12a</n></Result></r>")},
        {"non-decimal int in an array",
         envelope("<r><Result><n enc:arrayType=\"xsd:int[1]\"><i>$1F</i></n></Result></r>")},
        {"malformed", envelope("<r><Result><n x=></Result></r>")},
    };
    for (const auto& c : cases) {
        TSOAPResponse response;
        EXPECT_FALSE(response.LoadFromXML(c.text)) << c.name;
        // A failed load still leaves a command that can be read, with no parameters, even when
        // Result was found and only a value in it was bad.
        EXPECT_EQ(response.Command->Parameters.Count(), 0u) << c.name;
    }
    // An arrayType without a count leaves that one variable out.
    TSOAPResponse response;
    // Unlike a bad integer, which fails the whole load, this fault costs only the variable it is
    // in.
    ASSERT_TRUE(response.LoadFromXML(
        envelope("<r><Result><a enc:arrayType=\"xsd:int\"/><b>x</b></Result></r>")));
    ASSERT_EQ(response.Command->Parameters.Count(), 1u);
    EXPECT_EQ(response.Command->Parameters[0].Name, "b");
}
