// The XML reader, the tree builder and the SOAP response reader on arbitrary
// text.
// - The reader ends (End or Malformed) within one part per input byte.
// - Every tag of a tree has its parent set, and no tree is deeper than the
//   reader's limit.
// - The response reader never throws: a bad integer is a failed reading.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "quorvane/core/mini_soap.h"
#include "quorvane/core/mini_xml.h"

using namespace quorvane;

namespace {

size_t depthOf(const TXMLTag& tag) {
    size_t deepest = 0;
    for (const auto& child : tag.Children) {
        FUZZ_CHECK(child->Parent == &tag, "a child's parent is its tag");
        deepest = std::max(deepest, depthOf(*child));
    }
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    XmlTokenizer reader(text);
    XmlTokenizer::Part part;
    size_t parts = 0;
    for (;;) {
        auto step = reader.Next(part);
        if (step != XmlTokenizer::Step::Part) break;
        FUZZ_CHECK(++parts <= size, "at most one part per byte");
    }

    if (auto root = ParseXML(text))
        FUZZ_CHECK(depthOf(*root) <= XmlTokenizer::kDefaultMaxDepth + 2, "depth is limited");

    TSOAPResponse response;
    (void)response.LoadFromXML(text);
    (void)response.Command->Parameters.GetDebugText();
    return 0;
}
