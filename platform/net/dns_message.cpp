/*
 * Translates DNS messages between wire bytes and structs. For decoding, a bounds-checked reader is
 * passed through the header, the questions and the three record sections in wire order; each step
 * takes an offset and returns the next one, and a thrown Fault becomes the error and offset in the
 * result. Encoding appends the same parts in the same order to a string and throws
 * std::invalid_argument for values that do not fit the format. Names are held as dotted text with
 * backslash escapes, which both directions share.
 */
#include "platform/net/dns_message.h"

#include <arpa/inet.h>

#include <stdexcept>

#include "platform/bytes/byte_order.h"
#include "platform/text/ascii.h"

namespace platform::net::dns {

namespace {

using platform::bytes::GetBe16;
using platform::bytes::GetBe32;

// Flag bits of the header's second word.
constexpr uint16_t kFlagQR = 0x8000;
constexpr int kOpcodeShift = 11;
// Applies to the opcode once it is shifted down, unlike the flag masks, which apply to the word in
// place.
constexpr uint16_t kOpcodeMask = 0x0F;
constexpr uint16_t kFlagAA = 0x0400;
constexpr uint16_t kFlagTC = 0x0200;
constexpr uint16_t kFlagRD = 0x0100;
constexpr uint16_t kFlagRA = 0x0080;
constexpr uint16_t kRcodeMask = 0x000F;

// Both top bits set mark a compression pointer, both clear a plain label; the two mixed patterns
// are reserved.
constexpr uint8_t kPointerBits = 0xC0;
constexpr size_t kFixedRecordPart = 10;  // type, class, TTL, data length
// Five 32-bit numbers follow the two names in SOA data.
constexpr size_t kSoaNumbers = 20;

// Carries an error and its position from any depth of the reading code up to decode, which catches
// it.
struct Fault {
    DecodeError error;
    size_t offset;
};

// Bounds-checked reads over one message; a failed read throws Fault.
class Reader {
  public:
    // Keeps a pointer into the caller's bytes without copying them, so they must outlive the
    // reader.
    explicit Reader(std::string_view wire)
        : data_(reinterpret_cast<const uint8_t*>(wire.data())), size_(wire.size()) {}

    size_t size() const { return size_; }

    void need(size_t at, size_t count) const {
        // Testing the offset first keeps the subtraction from wrapping, and comparing with what is
        // left avoids an overflow in at + count.
        if (at > size_ || count > size_ - at) throw Fault{DecodeError::Truncated, at};
    }
    uint16_t u16(size_t at) const {
        need(at, 2);
        return GetBe16(data_ + at);
    }
    uint32_t u32(size_t at) const {
        need(at, 4);
        return GetBe32(data_ + at);
    }
    std::string bytes(size_t at, size_t count) const {
        need(at, count);
        return std::string(reinterpret_cast<const char*>(data_ + at), count);
    }

    // Reads the name at `at`; returns the offset just past it where it
    // stands (past the first pointer when it is compressed).
    size_t name(size_t at, std::string& out) const {
        // The root name has no labels and leaves the text empty.
        out.clear();
        size_t p = at;
        size_t partStart = at;  // where the labels being read began
        size_t end = 0;
        bool jumped = false;
        int jumps = 0;
        size_t wireLength = 0;
        for (;;) {
            need(p, 1);
            const uint8_t length = data_[p];
            if ((length & kPointerBits) == kPointerBits) {
                // The low 14 bits are an offset from the start of the message: bytes C0 0C give
                // 0xC00C & 0x3FFF = 12, the first byte after the header.
                const size_t target = u16(p) & 0x3FFF;
                // Only backwards, and before the labels read so far: every
                // jump lands lower than the last, so no loop is possible.
                if (target >= partStart) throw Fault{DecodeError::BadPointer, p};
                // Falling offsets already rule out endless loops; this limit bounds the work a
                // long chain of pointers can cause.
                if (++jumps > kMaxPointerJumps) throw Fault{DecodeError::TooManyJumps, p};
                // Only the first pointer sets the end, since later ones lie elsewhere in the
                // message. A name at 40 made of the label "www" and a pointer has that pointer at
                // 44, so 46 is returned.
                if (!jumped) end = p + 2;
                jumped = true;
                p = partStart = target;
                continue;
            }
            if (length & kPointerBits)
                throw Fault{DecodeError::BadName, p};  // reserved label kinds
            wireLength += 1u + length;
            if (wireLength > kMaxNameWireLength) throw Fault{DecodeError::BadName, p};
            if (length == 0) {
                ++p;
                break;
            }
            need(p + 1, length);
            if (!out.empty()) out += '.';
            for (size_t i = 0; i < length; ++i) {
                const char c = static_cast<char>(data_[p + 1 + i]);
                // A dot or backslash inside a label is escaped so that it differs from a
                // separator: the single label a.b is written a\.b, and putName reads it back as
                // one label.
                if (c == '.' || c == '\\') out += '\\';
                out += c;
            }
            p += 1u + length;
        }
        return jumped ? end : p;
    }

    std::string dottedAddress(size_t at) const {
        need(at, 4);
        return std::to_string(data_[at]) + "." + std::to_string(data_[at + 1]) + "." +
               std::to_string(data_[at + 2]) + "." + std::to_string(data_[at + 3]);
    }

  private:
    const uint8_t* data_;
    size_t size_;
};

// Reads only the ID and the flags word. For flags 0x8183 this gives qr, rd and ra set, opcode 0
// and rcode 3.
void readHeader(const Reader& r, Header& h) {
    h.id = r.u16(0);
    const uint16_t flags = r.u16(2);
    h.qr = flags & kFlagQR;
    h.opcode = static_cast<uint8_t>((flags >> kOpcodeShift) & kOpcodeMask);
    h.aa = flags & kFlagAA;
    h.tc = flags & kFlagTC;
    h.rd = flags & kFlagRD;
    h.ra = flags & kFlagRA;
    h.rcode = static_cast<uint8_t>(flags & kRcodeMask);
}

// Starts at offset p and returns the offset after the last question. A count larger than the
// message can hold ends in a Fault from the reader.
size_t readQuestions(const Reader& r, size_t count, size_t p, std::vector<Question>& out) {
    for (size_t i = 0; i < count; ++i) {
        Question q;
        p = r.name(p, q.name);
        q.type = r.u16(p);
        q.klass = r.u16(p + 2);
        p += 4;
        out.push_back(std::move(q));
    }
    return p;
}

// The typed part of a record whose data runs from p to dataEnd.
void readRecordData(const Reader& r, size_t p, size_t dataEnd, Record& rec) {
    // The reader checks against the end of the message, not of the record, so each typed case must
    // itself prove that it used exactly the stated length. A compressed name counts only with the
    // bytes it takes up here.
    const auto mustEndAt = [&](size_t at) {
        if (at != dataEnd) throw Fault{DecodeError::BadRecordData, p};
    };
    switch (rec.type) {
        case kTypeA:
            mustEndAt(p + 4);
            rec.address = r.dottedAddress(p);
            break;
        case kTypeNS:
        case kTypeCNAME:
            mustEndAt(r.name(p, rec.host));
            break;
        case kTypeMX:
            // With a length of 0 or 1 the preference would be read from bytes that belong to the
            // next record.
            if (dataEnd - p < 2) throw Fault{DecodeError::BadRecordData, p};
            rec.preference = r.u16(p);
            mustEndAt(r.name(p + 2, rec.host));
            break;
        case kTypeSOA: {
            size_t q = r.name(p, rec.soa.mname);
            q = r.name(q, rec.soa.rname);
            // The first test guards the unsigned subtraction, which would wrap if the names ran
            // past the data.
            if (q > dataEnd || dataEnd - q != kSoaNumbers)
                throw Fault{DecodeError::BadRecordData, q};
            rec.soa.serial = r.u32(q);
            rec.soa.refresh = r.u32(q + 4);
            rec.soa.retry = r.u32(q + 8);
            rec.soa.expire = r.u32(q + 12);
            rec.soa.minimum = r.u32(q + 16);
            break;
        }
        default:
            // Types without a case keep their bytes unparsed, and recordData writes the same bytes
            // back.
            rec.rdata = r.bytes(p, dataEnd - p);
            break;
    }
}

size_t readRecords(const Reader& r, size_t count, size_t p, std::vector<Record>& out) {
    for (size_t i = 0; i < count; ++i) {
        Record rec;
        p = r.name(p, rec.name);
        r.need(p, kFixedRecordPart);
        rec.type = r.u16(p);
        rec.klass = r.u16(p + 2);
        rec.ttl = r.u32(p + 4);
        const size_t length = r.u16(p + 8);
        p += kFixedRecordPart;
        // Must come before the typed read, which relies on dataEnd lying inside the message.
        r.need(p, length);
        readRecordData(r, p, p + length, rec);
        // Steps by the stated length, which the typed cases have matched exactly, so the next
        // record starts in the right place.
        p += length;
        out.push_back(std::move(rec));
    }
    return p;
}

// Runs the sections in wire order, because each can be found only from the end of the one before
// it.
DecodeResult decode(std::string_view wire, bool questionsOnly) {
    DecodeResult result;
    Message& m = result.message;
    try {
        const Reader r(wire);
        r.need(0, kHeaderSize);
        readHeader(r, m.header);
        // The four section counts follow the ID and the flags as 16-bit words.
        const size_t qd = r.u16(4), an = r.u16(6), ns = r.u16(8), ar = r.u16(10);
        size_t p = readQuestions(r, qd, kHeaderSize, m.questions);
        // Stops before the records, so a message with broken records still succeeds in this mode.
        if (questionsOnly) return result;
        p = readRecords(r, an, p, m.answers);
        p = readRecords(r, ns, p, m.authorities);
        // The final offset is dropped, so bytes after the last counted record are not an error.
        readRecords(r, ar, p, m.additionals);
    } catch (const Fault& f) {
        result.error = f.error;
        result.offset = f.offset;
        // Clears what was read before the fault, so a caller cannot mistake half a message for a
        // whole one.
        result.message = Message{};
    }
    return result;
}

// --- writing ---------------------------------------------------------------

using platform::bytes::AppendBe16;
using platform::bytes::AppendBe32;

// Writes a dotted name as length-prefixed labels, without compression. The name is built in a
// separate string, so nothing is appended to the output when a check throws.
void putName(std::string& out, std::string_view name) {
    if (!name.empty() && name.back() == '.' && !(name.size() >= 2 && name[name.size() - 2] == '\\'))
        name.remove_suffix(1);
    std::string wire;
    std::string label;
    // Closes the current label. In "a..b" the second dot finds the label empty and throws, and so
    // does a leading dot.
    const auto endLabel = [&] {
        if (label.empty() || label.size() > kMaxLabelLength)
            throw std::invalid_argument("DNS name with an empty or over-long label: " +
                                        std::string(name));
        wire += static_cast<char>(label.size());
        wire += label;
        label.clear();
    };
    // An empty name, or "." once its dot is removed, is the root and becomes a single zero byte.
    if (!name.empty()) {
        for (size_t i = 0; i < name.size(); ++i) {
            // The character after a backslash joins the label as it is, so an escaped dot does not
            // split it. A lone backslash at the very end is kept as an ordinary character.
            if (name[i] == '\\' && i + 1 < name.size()) {
                label += name[++i];
            } else if (name[i] == '.') {
                endLabel();
            } else {
                label += name[i];
            }
        }
        endLabel();
    }
    wire += '\0';
    // Measures length bytes and the final zero too, the same sum that the reader limits.
    if (wire.size() > kMaxNameWireLength)
        throw std::invalid_argument("DNS name too long: " + std::string(name));
    out += wire;
}

// Builds the data without its length prefix, with the fields in the order that readRecordData
// expects.
std::string recordData(const Record& rec) {
    std::string d;
    switch (rec.type) {
        case kTypeA: {
            in_addr a{};
            if (::inet_pton(AF_INET, rec.address.c_str(), &a) != 1)
                throw std::invalid_argument("not an IPv4 address: " + rec.address);
            // inet_pton already delivers network byte order, so the four bytes are copied without
            // swapping.
            d.assign(reinterpret_cast<const char*>(&a), 4);
            break;
        }
        case kTypeNS:
        case kTypeCNAME:
            putName(d, rec.host);
            break;
        case kTypeMX:
            AppendBe16(d, rec.preference);
            putName(d, rec.host);
            break;
        case kTypeSOA:
            putName(d, rec.soa.mname);
            putName(d, rec.soa.rname);
            for (uint32_t v :
                 {rec.soa.serial, rec.soa.refresh, rec.soa.retry, rec.soa.expire, rec.soa.minimum})
                AppendBe32(d, v);
            break;
        default:
            d = rec.rdata;
            break;
    }
    return d;
}

void putRecords(std::string& out, const std::vector<Record>& records) {
    for (const Record& rec : records) {
        putName(out, rec.name);
        AppendBe16(out, rec.type);
        AppendBe16(out, rec.klass);
        AppendBe32(out, rec.ttl);
        // The length goes on the wire ahead of the data, so the data has to be built first.
        const std::string d = recordData(rec);
        if (d.size() > 0xFFFF) throw std::invalid_argument("DNS record data too long");
        AppendBe16(out, static_cast<uint16_t>(d.size()));
        out += d;
    }
}

// Section counts have 16 bits on the wire; a bare cast would turn 65536 into 0.
uint16_t count16(size_t n) {
    if (n > 0xFFFF) throw std::invalid_argument("too many DNS records");
    return static_cast<uint16_t>(n);
}

}  // namespace

DecodeResult Decode(std::string_view wire) {
    return decode(wire, false);
}

DecodeResult DecodeHeaderAndQuestions(std::string_view wire) {
    return decode(wire, true);
}

bool DecodeHeader(std::string_view wire, Header& header) {
    // With a whole header present the reads cannot throw, which matters because no handler for
    // Fault surrounds them here.
    if (wire.size() < kHeaderSize) return false;
    readHeader(Reader(wire), header);
    return true;
}

// The counts come from the vectors, so they always agree with the records written. Throws
// std::invalid_argument when a name, an address or a size does not fit.
std::string Encode(const Message& m) {
    std::string out;
    const Header& h = m.header;
    AppendBe16(out, h.id);
    // Masking before the shift keeps an oversized opcode out of the neighbouring flag bits. Opcode
    // 4 becomes 0x2000.
    uint16_t flags =
        static_cast<uint16_t>((h.opcode & kOpcodeMask) << kOpcodeShift) | (h.rcode & kRcodeMask);
    if (h.qr) flags |= kFlagQR;
    if (h.aa) flags |= kFlagAA;
    if (h.tc) flags |= kFlagTC;
    if (h.rd) flags |= kFlagRD;
    if (h.ra) flags |= kFlagRA;
    AppendBe16(out, flags);
    AppendBe16(out, count16(m.questions.size()));
    AppendBe16(out, count16(m.answers.size()));
    AppendBe16(out, count16(m.authorities.size()));
    AppendBe16(out, count16(m.additionals.size()));
    for (const Question& q : m.questions) {
        putName(out, q.name);
        AppendBe16(out, q.type);
        AppendBe16(out, q.klass);
    }
    putRecords(out, m.answers);
    putRecords(out, m.authorities);
    putRecords(out, m.additionals);
    return out;
}

std::string EncodeQuery(uint16_t id, std::string_view name, uint16_t type, bool recursionDesired) {
    Message m;
    m.header.id = id;
    m.header.rd = recursionDesired;
    m.questions.push_back(Question{std::string(name), type, kClassIN});
    return Encode(m);
}

// One trailing dot on either side makes no difference, nor does ASCII case: "Example.com." matches
// "example.com".
bool SameName(std::string_view a, std::string_view b) {
    const auto strip = [](std::string_view s) {
        if (!s.empty() && s.back() == '.') s.remove_suffix(1);
        return s;
    };
    a = strip(a);
    b = strip(b);
    return platform::text::EqualsIgnoringAsciiCase(a, b);
}

// Returns string literals, so the caller may keep the pointer and must not free it.
const char* DecodeErrorText(DecodeError error) {
    switch (error) {
        case DecodeError::None:
            return "no error";
        case DecodeError::Truncated:
            return "message ends early";
        case DecodeError::BadName:
            return "bad name";
        case DecodeError::BadPointer:
            return "compression pointer does not point backwards";
        case DecodeError::TooManyJumps:
            return "too many compression pointers";
        case DecodeError::BadRecordData:
            return "record data does not match its length";
    }
    return "unknown error";
}

}  // namespace platform::net::dns
