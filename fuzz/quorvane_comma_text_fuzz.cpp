// The comma-text reader on arbitrary text. What it reads, written again,
// reads back to the same list, and so does any list of items without a
// code-0 character, except that a final empty item of a longer list is
// dropped (the writer leaves it as a trailing comma, which the reader
// skips; callers that care add it back).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "quorvane/core/comma_text.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> items = CommaTextToList(text);

    size_t total = 0;
    for (const auto& item : items) {
        FUZZ_CHECK(item.find('\0') == std::string::npos, "item holds a code-0 character");
        total += item.size();
    }
    FUZZ_CHECK(total <= size, "items longer than the text");

    const std::string written = ListToCommaText(items);
    std::vector<std::string> expected = items;
    if (expected.size() > 1 && expected.back().empty()) expected.pop_back();
    const std::vector<std::string> reread = CommaTextToList(written);
    FUZZ_CHECK(reread == expected, "written list reads back differently");

    // The text split at code 0 as a list to write: every item without a
    // code-0 character survives the writer and the reader.
    std::vector<std::string> parts;
    if (size > 0) {
        size_t start = 0;
        for (size_t nul; (nul = text.find('\0', start)) != std::string_view::npos; start = nul + 1)
            parts.emplace_back(text.substr(start, nul - start));
        parts.emplace_back(text.substr(start));
    }
    std::vector<std::string> back = CommaTextToList(ListToCommaText(parts));
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    FUZZ_CHECK(back == parts, "written items read back differently");
    return 0;
}
