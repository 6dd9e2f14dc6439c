// Feeds arbitrary bytes to the DNS reply decoder. A message that decodes
// must write back and decode again to the same records.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/net/dns_message.h"

using namespace platform::net::dns;

namespace {

// Pairs records by index, so a section whose records come back in another order counts as changed.
// Of the soa fields, only serial and rname are compared.
bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
    // Equal sizes must be settled first, since the loop indexes b by the length of a.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Record &x = a[i], &y = b[i];
        if (!SameName(x.name, y.name) || x.type != y.type || x.klass != y.klass || x.ttl != y.ttl ||
            x.address != y.address || !SameName(x.host, y.host) || x.preference != y.preference ||
            x.rdata != y.rdata || x.soa.serial != y.soa.serial || !SameName(x.soa.rname, y.soa.rname))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view wire(reinterpret_cast<const char*>(data), size);
    const DecodeResult head = DecodeHeaderAndQuestions(wire);
    const DecodeResult d = Decode(wire);
    // The implication runs one way: good questions followed by a broken answer may give head.ok()
    // without d.ok(), but never the reverse.
    FUZZ_CHECK(!d.ok() || head.ok(), "a whole message whose questions do not decode");
    if (!d.ok()) {
        FUZZ_CHECK(d.message.answers.empty() && d.message.questions.empty(), "records left after a failure");
        return 0;
    }
    for (const auto& q : d.message.questions) FUZZ_CHECK(q.name.size() <= 2 * kMaxNameWireLength, "long name");
    std::string again;
    try {
        again = Encode(d.message);
    } catch (const std::invalid_argument&) {
        // The condition is constantly false, so reaching this handler aborts and the code below
        // never sees an unfilled string.
        FUZZ_CHECK(false, "a decoded message cannot be written back");
    }
    // Records are compared after a second decode, not the bytes of wire and again, because DNS
    // allows one message several encodings, for example with or without name compression.
    const DecodeResult back = Decode(again);
    FUZZ_CHECK(back.ok(), "a decoded message written back does not decode");
    FUZZ_CHECK(back.message.header.id == d.message.header.id, "ID changed");
    // Questions are checked by number only, while the three record sections below are compared
    // record by record.
    FUZZ_CHECK(back.message.questions.size() == d.message.questions.size(), "questions changed");
    FUZZ_CHECK(sameRecords(back.message.answers, d.message.answers), "answers changed");
    FUZZ_CHECK(sameRecords(back.message.authorities, d.message.authorities), "authorities changed");
    FUZZ_CHECK(sameRecords(back.message.additionals, d.message.additionals), "additionals changed");
    return 0;
}
