/*
 * Checks the DNS message codec against bytes written out by hand, without a network. Encoding is
 * compared with the exact wire form and by a round trip through Decode; decoding is fed a
 * compressed reply, the same reply cut short, and malformed ones. Two rules run through the
 * decoding tests: a failure reports its specific DecodeError, and a failed Decode hands back no
 * partly filled message. The offsets in the hand-made replies depend on the 12-byte header, so
 * moving bytes means recomputing the pointers.
 */
#include "platform/net/dns_message.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace platform::net::dns;

namespace {

// Takes ints so that values above 127 and character literals mix without narrowing errors; zero
// bytes are kept, which a C string would lose.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// A reply header: ID 0x1234, QR and RD set, the four counts.
std::string replyHeader(int qd, int an, int ns, int ar) {
    // Each count goes into the low byte of its 16-bit field, so values up to 255 fit. The flag
    // byte 0x81 is QR (0x80) plus RD (0x01).
    return bytes({0x12, 0x34, 0x81, 0x00, 0, qd, 0, an, 0, ns, 0, ar});
}

// The MX reply a server sends for example.com, names compressed against the
// question (offset 12): MX 10 mail.example.com, with the address of
// mail.example.com in the additional section.
std::string compressedMxReply() {
    // Layout: header 0 to 11, question 12 to 28, answer from 29 with its data at 41, additional
    // record 50 to 65. The host follows the two preference bytes, hence offset 43, and the data
    // length 9 is 2 + 5 + 2. TTL 300 is written as 1, 44 (256 + 44).
    std::string m = replyHeader(1, 1, 0, 1);
    m += bytes({7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 15, 0, 1});
    // answer: name -> 12, MX, IN, TTL 300, data: preference 10, "mail" + -> 12
    m += bytes({0xC0, 12, 0, 15, 0, 1, 0, 0, 1, 44, 0, 9, 0, 10, 4, 'm', 'a', 'i', 'l', 0xC0, 12});
    // additional: name -> the MX host (offset 43), A, IN, TTL 300, 192.0.2.7
    m += bytes({0xC0, 43, 0, 1, 0, 1, 0, 0, 1, 44, 0, 4, 192, 0, 2, 7});
    return m;
}

// Sets what the records of the round trip share; the caller fills the fields that belong to the
// type.
Record rr(std::string name, uint16_t type) {
    Record r;
    r.name = std::move(name);
    r.type = type;
    r.ttl = 3600;
    return r;
}

}  // namespace

TEST(DnsMessage, QueryIsWrittenAsOnTheWire) {
    // The letter case is kept, and the final dot adds no label beyond the closing zero byte. The
    // third byte, 0x01, is the recursion flag.
    EXPECT_EQ(EncodeQuery(0xBEEF, "Mail.Example.com.", kTypeMX, true),
              bytes({0xBE, 0xEF, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 4, 'M', 'a', 'i', 'l', 7, 'E', 'x', 'a', 'm',
                     'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 15, 0, 1}));
    // Bytes 2 and 3 are the flags, which are zero when recursion is not wanted.
    EXPECT_EQ(EncodeQuery(1, "x", kTypeA, false).substr(2, 2), bytes({0, 0}));
}

TEST(DnsMessage, EveryKnownTypeAndAnOpaqueOneSurviveARoundTrip) {
    Message m;
    // Filled by position, so a change in the order of the Header fields changes what this test
    // sends.
    m.header = Header{0x4242, true, 0, true, false, true, true, kRcodeNXDomain};
    // The backslash makes the dot part of the label: "dot.ted" is one label of seven bytes, and
    // decoding must give the escape back.
    m.questions.push_back({"dot\\.ted.example", kTypeMX, kClassIN});
    Record mx = rr("example", kTypeMX);
    mx.preference = 20;
    mx.host = "mx.example";
    Record cname = rr("alias.example", kTypeCNAME);
    cname.host = "example";
    m.answers = {mx, cname};
    Record ns = rr("example", kTypeNS);
    ns.host = "ns1.example";
    Record soa = rr("example", kTypeSOA);
    soa.soa = {"ns1.example", "hostmaster.example", 7, 3600, 600, 86400, 300};
    m.authorities = {ns, soa};
    Record a = rr("ns1.example", kTypeA);
    a.address = "192.0.2.53";
    // A type without fields of its own in this test travels as raw bytes. The embedded zero shows
    // that the data is carried by length, not as a C string.
    Record txt = rr("example", 16);
    txt.rdata = bytes({3, 'a', 0, 'c'});
    m.additionals = {a, txt};

    const DecodeResult d = Decode(Encode(m));
    ASSERT_TRUE(d.ok()) << DecodeErrorText(d.error);
    const Message& back = d.message;
    EXPECT_EQ(back.header.id, 0x4242);
    EXPECT_TRUE(back.header.qr && back.header.aa && back.header.rd && back.header.ra && !back.header.tc);
    EXPECT_EQ(back.header.rcode, kRcodeNXDomain);
    ASSERT_EQ(back.questions.size(), 1u);
    EXPECT_EQ(back.questions[0].name, "dot\\.ted.example");
    ASSERT_EQ(back.answers.size(), 2u);
    EXPECT_EQ(back.answers[0].preference, 20);
    EXPECT_EQ(back.answers[0].host, "mx.example");
    EXPECT_EQ(back.answers[0].ttl, 3600u);
    EXPECT_EQ(back.answers[1].host, "example");
    ASSERT_EQ(back.authorities.size(), 2u);
    EXPECT_EQ(back.authorities[0].host, "ns1.example");
    EXPECT_EQ(back.authorities[1].soa.rname, "hostmaster.example");
    EXPECT_EQ(back.authorities[1].soa.minimum, 300u);
    ASSERT_EQ(back.additionals.size(), 2u);
    EXPECT_EQ(back.additionals[0].address, "192.0.2.53");
    EXPECT_EQ(back.additionals[1].type, 16);
    EXPECT_EQ(back.additionals[1].rdata, txt.rdata);
}

TEST(DnsMessage, CompressedNamesAreFollowed) {
    const DecodeResult d = Decode(compressedMxReply());
    ASSERT_TRUE(d.ok()) << DecodeErrorText(d.error) << " at " << d.offset;
    ASSERT_EQ(d.message.answers.size(), 1u);
    EXPECT_EQ(d.message.answers[0].name, "example.com");
    EXPECT_EQ(d.message.answers[0].host, "mail.example.com");
    ASSERT_EQ(d.message.additionals.size(), 1u);
    // Takes two hops: the pointer to 43 finds "mail", followed by a pointer to 12 for
    // "example.com".
    EXPECT_EQ(d.message.additionals[0].name, "mail.example.com");
    EXPECT_EQ(d.message.additionals[0].address, "192.0.2.7");
}

TEST(DnsMessage, AReplyCutAtAnyOffsetIsRefused) {
    const std::string whole = compressedMxReply();
    // Covers the 66 possible cuts, from the empty string to one missing byte. A cut between
    // records is refused as well: at 50 the answer is whole, but the header still promises an
    // additional record, and the answer already read must not be returned.
    for (size_t n = 0; n < whole.size(); ++n) {
        const DecodeResult d = Decode(whole.substr(0, n));
        EXPECT_EQ(d.error, DecodeError::Truncated) << "cut at " << n;
        EXPECT_TRUE(d.message.answers.empty());
    }
}

TEST(DnsMessage, HostileRepliesFailCleanly) {
    const std::string question = bytes({7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0, 0, 15, 0, 1});
    std::string longName;
    // Five labels of 63 letters, each with its length byte, take 320 bytes, beyond the 255 a name
    // may have. Each label alone is valid, so the total is what must be checked.
    for (int i = 0; i < 5; ++i) longName += std::string(1, 63) + std::string(63, 'a');
    longName += '\0';
    // Truncated means that the message ends too early; BadRecordData means that a record's own
    // length does not fit its content. The MX host that runs on has its bytes in the message, but
    // the length 3 covers the preference and one byte, so it is BadRecordData. A pointer must lead
    // back before the name it belongs to: in the loop through a label, the one at 14 goes back to
    // 12, the start of the same name, and is refused. The forward pointer is refused although a
    // readable name stands at 18.
    struct Case {
        const char* what;
        std::string wire;
        DecodeError error;
    } cases[] = {
        {"question name points at itself", replyHeader(1, 0, 0, 0) + bytes({0xC0, 12, 0, 15, 0, 1}),
         DecodeError::BadPointer},
        {"pointer loop through a label",
         replyHeader(1, 0, 0, 0) + bytes({1, 'a', 0xC0, 12, 0, 15, 0, 1}), DecodeError::BadPointer},
        {"two names pointing at each other",
         replyHeader(1, 1, 0, 0) + bytes({1, 'a', 0xC0, 18, 0, 15, 0, 1}) +
             bytes({1, 'b', 0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4}),
         DecodeError::BadPointer},
        {"forward pointer", replyHeader(1, 0, 0, 0) + bytes({0xC0, 18, 0, 15, 0, 1, 1, 'a', 0}),
         DecodeError::BadPointer},
        {"pointer cut in half", replyHeader(1, 0, 0, 0) + bytes({0xC0}), DecodeError::Truncated},
        {"more answers than the data holds", replyHeader(1, 3, 0, 0) + question, DecodeError::Truncated},
        {"more questions than the data holds", replyHeader(2, 0, 0, 0) + question, DecodeError::Truncated},
        {"record data longer than the message",
         replyHeader(1, 1, 0, 0) + question + bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 40, 1, 2, 3, 4}),
         DecodeError::Truncated},
        {"name over 255 bytes", replyHeader(1, 0, 0, 0) + longName + bytes({0, 15, 0, 1}),
         DecodeError::BadName},
        {"reserved label kind", replyHeader(1, 0, 0, 0) + bytes({0x41, 'a', 0, 0, 15, 0, 1}),
         DecodeError::BadName},
        {"address of five bytes",
         replyHeader(1, 1, 0, 0) + question + bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5}),
         DecodeError::BadRecordData},
        {"MX host running past its data",
         replyHeader(1, 1, 0, 0) + question +
             bytes({0xC0, 12, 0, 15, 0, 1, 0, 0, 0, 0, 0, 3, 0, 10, 1, 'x', 0}),
         DecodeError::BadRecordData},
        {"MX data shorter than its preference",
         replyHeader(1, 1, 0, 0) + question + bytes({0xC0, 12, 0, 15, 0, 1, 0, 0, 0, 0, 0, 1, 0}),
         DecodeError::BadRecordData},
        {"SOA without its numbers",
         replyHeader(1, 0, 1, 0) + question + bytes({0xC0, 12, 0, 6, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0}),
         DecodeError::BadRecordData},
    };
    for (const auto& c : cases) {
        const DecodeResult d = Decode(c.wire);
        EXPECT_EQ(d.error, c.error) << c.what << ": " << DecodeErrorText(d.error);
        // Holds even where the question itself was sound, as with the five-byte address.
        EXPECT_TRUE(d.message.questions.empty() && d.message.answers.empty()) << c.what;
    }
}

TEST(DnsMessage, HeaderAndQuestionsReadWithoutTheRecords) {
    std::string wire = compressedMxReply();
    // Leaves 61 of 66 bytes: the address and the second byte of its length are gone, while header
    // and question stay whole.
    wire.resize(wire.size() - 5);  // the records no longer whole
    EXPECT_FALSE(Decode(wire).ok());
    const DecodeResult head = DecodeHeaderAndQuestions(wire);
    ASSERT_TRUE(head.ok());
    EXPECT_EQ(head.message.header.id, 0x1234);
    ASSERT_EQ(head.message.questions.size(), 1u);
    EXPECT_EQ(head.message.questions[0].name, "example.com");
    EXPECT_EQ(head.message.questions[0].type, kTypeMX);
    Header h;
    // One byte short of the 12-byte header.
    EXPECT_FALSE(DecodeHeader(wire.substr(0, 11), h));
}

TEST(DnsMessage, NamesThatCannotBeWrittenAreRefused) {
    // An empty label, a label of 64 bytes where 63 is the limit, and a leading dot, which is an
    // empty first label.
    for (const std::string& name : {std::string("a..b"), std::string(64, 'x') + ".com", std::string(".x")}) {
        EXPECT_THROW(EncodeQuery(1, name, kTypeMX, true), std::invalid_argument) << name;
    }
    // Four labels of 63 with their dots make 256 characters. Adding "abc" encodes to 4 * 64 + 4 +
    // 1 = 261 bytes, which is refused. Cutting three characters leaves 253, with a last label of
    // 61: 3 * 64 + 62 + 1 = 255 bytes, the largest size allowed.
    std::string tooLong;
    for (int i = 0; i < 4; ++i) tooLong += std::string(63, 'a') + ".";
    EXPECT_THROW(EncodeQuery(1, tooLong + "abc", kTypeMX, true), std::invalid_argument);
    EXPECT_NO_THROW(EncodeQuery(1, tooLong.substr(0, tooLong.size() - 3), kTypeMX, true));  // 255 bytes
    // The root name is a single zero byte, followed by type 2 and class 1.
    EXPECT_EQ(EncodeQuery(1, ".", kTypeNS, true).substr(12), bytes({0, 0, 2, 0, 1}));
}

TEST(DnsMessage, NamesCompareWithoutCaseOrFinalDot) {
    EXPECT_TRUE(SameName("Example.COM.", "example.com"));
    // A mere prefix must not match, and the next case has equal length but one different letter,
    // so neither test can pass on length or prefix alone.
    EXPECT_FALSE(SameName("example.co", "example.com"));
    EXPECT_FALSE(SameName("exbmple.com", "example.com"));
}
