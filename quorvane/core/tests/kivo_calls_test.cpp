/*
 * Checks the XML built for Kivo calls and the reading of the service's answers. Commands are made
 * from hand-built signatures or message lines and compared with the exact text expected. Answers
 * are put together from ready item strings, loaded into a TSOAPResponse and handed to
 * ReadContentCheckAnswer, which returns a code and fills one category list per message. For an
 * answer cut short, ReadableCutAnswer has to repair the text before it is loaded.
 */
#include "quorvane/core/kivo_calls.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

std::unique_ptr<TKivoSignature> signature(const char* name, uint8_t kind, std::string value) {
    auto s = std::make_unique<TKivoSignature>();
    s->Name = name;
    s->Kind = kind;
    s->Value = std::move(value);
    return s;
}

// Wraps the items in a SOAP envelope declaring the xsi and enc prefixes they use. The count goes
// into arrayType as given and is not derived from the items, so the two can be made to disagree.
std::string answer(const std::string& items, int count) {
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\"><e:Body>"
           "<m:contentCheckResponse xmlns:m=\"Content\"><Result>"
           "<contentChecks enc:arrayType=\"kivo:ContentCheckResponseEntry[" +
           std::to_string(count) + "]\">" + items +
           "</contentChecks></Result></m:contentCheckResponse></e:Body></e:Envelope>";
}

const std::string kFound =
    "<i><status>Found</status><categories enc:arrayType=\"xsd:int[2]\"><i>3</i><i>7</i></categories></i>";
const std::string kFoundEmpty = "<i><status>Found</status><categories enc:arrayType=\"xsd:int[0]\"/></i>";
const std::string kNotFound = "<i><status xsi:type=\"xsd:string\">NotFound</status></i>";

}  // namespace

TEST(KivoCalls, ContentCheckCommandCarriesEachSignatureByKind) {
    // Each inner list is one message: the array declares two entries and requestEntryID is the
    // index of the list, from 0. Elements keep the order of the list and take their tag from Name,
    // while Kind picks the encoding. Text is escaped for XML, and kBase64 bytes are encoded, so
    // abc is sent as YWJj.
    std::vector<TKivoSignatureList> lists(2);
    lists[0].push_back(signature("checksum", TKivoSignature::kInteger, "317"));
    lists[0].push_back(signature("digest", TKivoSignature::kTextAlt, "d<1"));
    lists[0].push_back(signature("signature", TKivoSignature::kText, "0a0b"));
    // An integer is sent as a 32-bit xsd:int, so only the low 32 bits remain: 4294967301 -
    // 4294967296 = 5.
    lists[1].push_back(signature("checksum", TKivoSignature::kInteger, "4294967301"));  // 2^32 + 5
    lists[1].push_back(signature("digest", TKivoSignature::kTextAlt, "ff"));
    lists[1].push_back(signature("blob", TKivoSignature::kBase64, "abc"));
    auto command = BuildContentCheckCommand(lists, 7);
    EXPECT_EQ(SoapActionOf(*command), "\"Content#contentCheck\"");
    EXPECT_EQ(command->GetXML(),
              "<ns1:contentCheck xmlns:ns1=\"Content\">"
              "<anonymizerVersion xsi:type=\"xsd:int\">101</anonymizerVersion>"
              "<categoriesVersion xsi:type=\"xsd:int\">0</categoriesVersion>"
              "<signatureVersion xsi:type=\"xsd:int\">7</signatureVersion>"
              "<contentChecks xsi:type=\"SOAP-ENC:Array\" "
              "SOAP-ENC:arrayType=\"kivo:ContentCheckRequestEntry[2]\">"
              "<i><requestEntryID xsi:type=\"xsd:int\">0</requestEntryID>"
              "<checksum xsi:type=\"xsd:int\">317</checksum>"
              "<digest xsi:type=\"xsd:string\">d&lt;1</digest>"
              "<signature xsi:type=\"xsd:string\">0a0b</signature></i>"
              "<i><requestEntryID xsi:type=\"xsd:int\">1</requestEntryID>"
              "<checksum xsi:type=\"xsd:int\">5</checksum>"
              "<digest xsi:type=\"xsd:string\">ff</digest>"
              "<blob xsi:type=\"xsd:string\">YWJj</blob></i>"
              "</contentChecks></ns1:contentCheck>");
    EXPECT_EQ(SoapActionOf(*BuildGetTimeCommand()), "\"Time#getTime\"");
    // The From line is dropped before the upload is built, and each line left ends in CR LF, the
    // empty one included.
    auto upload = BuildUploadContentCommand({"From: a@b.example", "Subject: hi", "", "x"});
    EXPECT_EQ(upload->GetXML(),
              "<ns1:uploadContent xmlns:ns1=\"Upload\">"
              "<anonymizerVersion xsi:type=\"xsd:int\">101</anonymizerVersion>"
              "<contentBody xsi:type=\"xsd:string\">Subject: hi\r\n\r\nx\r\n</contentBody>"
              "</ns1:uploadContent>");
}

TEST(KivoCalls, ContentCheckAnswerRules) {
    // The number of messages need not match the number of items in the text. The result has one
    // list per message even with kKivoInvalidResponse, and lists read before a bad item are kept:
    // when the third item is a string, the second message still gets 3 and 7.
    struct Case {
        const char* name;
        std::string text;
        size_t messages;
        int code;
        std::vector<std::vector<int32_t>> categories;
    } cases[] = {
        {"found and not found", answer(kFound + kNotFound, 2), 2, kKivoSuccess, {{3, 7}, {}}},
        {"found without categories is not spam", answer(kFoundEmpty, 1), 1, kKivoSuccess, {{}}},
        {"items beyond the messages are ignored", answer(kNotFound + kFound + "<i>x</i>", 3), 2,
         kKivoSuccess, {{}, {3, 7}}},
        {"fewer items leave the rest empty", answer(kFound, 1), 2, kKivoSuccess, {{3, 7}, {}}},
        {"third item not a record", answer(kNotFound + kFound + "<i xsi:type=\"xsd:string\">x</i>", 3),
         3, kKivoInvalidResponse, {{}, {3, 7}, {}}},
        {"no status", answer("<i><state>Found</state></i>", 1), 1, kKivoInvalidResponse, {{}}},
        {"found with categories not an array", answer("<i><status>Found</status><categories>3</categories></i>", 1),
         1, kKivoInvalidResponse, {{}}},
        {"categories of strings", answer("<i><status>Found</status><categories enc:arrayType=\"xsd:string[1]\"><i>3</i></categories></i>", 1),
         1, kKivoInvalidResponse, {{}}},
        {"no contentChecks", answer("", 0).replace(answer("", 0).find("contentChecks"), 13, "otherName"), 1,
         kKivoInvalidResponse, {{}}},
        {"a non-decimal category", answer("<i><status>Found</status><categories enc:arrayType=\"xsd:int[1]\"><i>x1</i></categories></i>", 1),
         1, kKivoInvalidResponse, {{}}},
    };
    for (const auto& c : cases) {
        // The result of the load is ignored, so an unusable answer has to show in the code
        // ReadContentCheckAnswer returns.
        TSOAPResponse response;
        (void)response.LoadFromXML(c.text);
        std::vector<std::vector<int32_t>> categories;
        EXPECT_EQ(ReadContentCheckAnswer(response, c.messages, categories), c.code) << c.name;
        EXPECT_EQ(categories, c.categories) << c.name;
    }
}

// An answer cut off after its first bytes (it went on past what is read):
// the items received whole are read, an item cut off is left out, and
// there must be one for every message.
TEST(KivoCalls, ACutAnswerIsReadUpToItsLastWholeItem) {
    const std::string full = answer(kNotFound + kFound + kNotFound + kFound, 4);
    // The items run NotFound, Found, NotFound, Found. Searching for kNotFound from the second item
    // on skips the first, which has the same text.
    const size_t second = full.find(kFound), third = full.find(kNotFound, second);
    struct Case {
        const char* name;
        size_t cutAt;
        size_t messages;
        int code;
        std::vector<std::vector<int32_t>> categories;
    } cases[] = {
        {"inside an item after the needed ones", third + 10, 2, kKivoSuccess, {{}, {3, 7}}},
        {"inside a tag after the needed ones", third + 5, 2, kKivoSuccess, {{}, {3, 7}}},
        {"right after the needed ones", third, 2, kKivoSuccess, {{}, {3, 7}}},
        {"inside a needed item's categories", full.find("<i>7</i>", second), 2,
         kKivoInvalidResponse, {{}, {}}},
        {"inside the first item", full.find("<status", full.find("<contentChecks")) + 3, 1,
         kKivoInvalidResponse, {{}}},
        {"before the answer's array", full.find("<Result>") + 3, 1, kKivoInvalidResponse, {{}}},
    };
    for (const auto& c : cases) {
        // The array still declares four items after the cut. In the success cases only two whole
        // ones remain, and that mismatch must not count as an error.
        const std::string text = ReadableCutAnswer(full.substr(0, c.cutAt));
        TSOAPResponse response;
        (void)response.LoadFromXML(text);
        std::vector<std::vector<int32_t>> categories;
        // The last argument says that the answer was cut, which changes what too few items mean. A
        // whole answer with one item for two messages succeeds and leaves the second list empty;
        // here a shortage gives kKivoInvalidResponse, since the verdict may have been lost in the
        // cut.
        EXPECT_EQ(ReadContentCheckAnswer(response, c.messages, categories, true), c.code)
            << c.name << ": " << text;
        EXPECT_EQ(categories, c.categories) << c.name;
    }
    // A whole answer reads the same after the repair.
    EXPECT_EQ(ReadableCutAnswer(full), full);
}
