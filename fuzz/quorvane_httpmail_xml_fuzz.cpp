// The HTTPMail client's XML tree and the readers over it (folder list and
// message listing) on arbitrary text, and the entity decoder.
// - Every tag of a tree has its parent set.
// - The listing either fails with the client's protocol error or gives
//   messages; the folder list never fails.
// - Decoding never makes a text longer.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "quorvane/sessions/httpmail.h"

using namespace quorvane;
using namespace quorvane::httpmail;

namespace {

void checkParents(const THTTPMailTag& tag) {
    for (const auto& child : tag.Children) {
        FUZZ_CHECK(child->Parent == &tag, "a child's parent is its tag");
        checkParents(*child);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(DecodeEntities(text).size() <= text.size(), "decoding shrinks or keeps");
    static THotMail client("http://127.0.0.1/", 1, nullptr);
    auto root = client.ParseXML(text);
    if (!root) return 0;
    checkParents(*root);
    (void)client.GetFolderList(*root);
    try {
        for (const auto& m : client.MakeMessageList(*root)) (void)THotMail::MessageID(m);
    } catch (const EHTTPMailProtocol&) {
    }
    return 0;
}
