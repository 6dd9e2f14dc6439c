#pragma once
// DNS messages on the wire: queries encoded, replies decoded into their
// question and their answer, authority and additional records in reply
// order. MX, NS, A, SOA and CNAME records are read into fields; every other
// type keeps its data as opaque bytes.
//
// The decoder reads outside input: every read is bounds-checked, a name may
// not exceed 255 bytes on the wire nor a label 63, and a compression pointer
// must point before the name part that holds it (so it can never loop) and
// is followed at most kMaxPointerJumps times. A message that breaks any of
// this is refused as a whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net::dns {

enum RecordType : uint16_t {
    kTypeA = 1,
    kTypeNS = 2,
    kTypeCNAME = 5,
    kTypeSOA = 6,
    kTypeMX = 15,
};
inline constexpr uint16_t kClassIN = 1;

inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kMaxNameWireLength = 255;
inline constexpr size_t kMaxLabelLength = 63;
inline constexpr int kMaxPointerJumps = 64;

// Response codes of the header.
enum Rcode : uint8_t {
    kRcodeNoError = 0,
    kRcodeFormErr = 1,
    kRcodeServFail = 2,
    kRcodeNXDomain = 3,
    kRcodeNotImp = 4,
    kRcodeRefused = 5,
};

// The fixed header, its flag word split into fields.
struct Header {
    uint16_t id = 0;
    bool qr = false;  // a response
    uint8_t opcode = 0;
    bool aa = false;
    bool tc = false;  // truncated
    bool rd = false;  // recursion desired
    bool ra = false;
    uint8_t rcode = 0;
};

struct Question {
    std::string name;  // dotted, without the final dot; "." and "\" inside a label are escaped
    uint16_t type = 0;
    uint16_t klass = kClassIN;
};

struct SoaData {
    std::string mname, rname;
    uint32_t serial = 0, refresh = 0, retry = 0, expire = 0, minimum = 0;
};

// One resource record. Which fields hold data depends on the type:
// A: address (dotted IPv4); NS and CNAME: host; MX: preference and host;
// SOA: soa; any other type: rdata, the record data as it came.
struct Record {
    std::string name;
    uint16_t type = 0;
    uint16_t klass = kClassIN;
    uint32_t ttl = 0;
    std::string address;
    std::string host;
    uint16_t preference = 0;
    SoaData soa;
    std::string rdata;
};

struct Message {
    Header header;
    std::vector<Question> questions;
    std::vector<Record> answers;
    std::vector<Record> authorities;
    std::vector<Record> additionals;
};

enum class DecodeError {
    None,
    Truncated,       // a read ran past the end of the message
    BadName,         // a label or name over its limit, or an unknown label kind
    BadPointer,      // a compression pointer that does not point backwards
    TooManyJumps,    // more compression pointers than allowed in one name
    BadRecordData,   // a known record type whose data does not fit its length
};

struct DecodeResult {
    DecodeError error = DecodeError::None;
    size_t offset = 0;  // where the fault was found
    Message message;
    bool ok() const { return error == DecodeError::None; }
};

// Reads a whole message.
[[nodiscard]] DecodeResult Decode(std::string_view wire);
// Reads the header and the question section only (a truncated reply may
// carry nothing more that is whole).
[[nodiscard]] DecodeResult DecodeHeaderAndQuestions(std::string_view wire);

// The fixed header alone; false when the message is shorter than a header.
[[nodiscard]] bool DecodeHeader(std::string_view wire, Header& header);

// Writes a message without name compression. Names that cannot be written
// (a label over 63 bytes, an empty label inside a name, a name over 255
// bytes on the wire) and A records whose address is not dotted IPv4 throw
// std::invalid_argument.
std::string Encode(const Message& message);

// A standard query for one name and type, class IN.
std::string EncodeQuery(uint16_t id, std::string_view name, uint16_t type, bool recursionDesired);

// Names compare without regard to ASCII case, and a final dot is ignored.
bool SameName(std::string_view a, std::string_view b);

const char* DecodeErrorText(DecodeError error);

}  // namespace platform::net::dns
