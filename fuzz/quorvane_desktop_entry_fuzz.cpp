// The desktop's key files on arbitrary bytes: the keys of a group, their
// values unescaped, an Exec line without field codes, and ";" lists. No
// reader grows what it reads, and none leaves a field code behind.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "quorvane/ui/controller/desktop_entry.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* group : {"[Desktop Entry]", "[Default Applications]"}) {
        for (const auto& [name, value] : DesktopFileGroup(text, group)) {
            FUZZ_CHECK(name.size() + value.size() <= size, "a key longer than the text");
            const std::string unescaped = UnescapeDesktopValue(value);
            FUZZ_CHECK(unescaped.size() <= value.size(), "unescaping grew the value");
            const std::string exec = RemoveExecFieldCodes(unescaped);
            FUZZ_CHECK(exec.size() <= unescaped.size(), "removing field codes grew the line");
            // What is left has every "%" paired or followed by no code.
            for (size_t i = 0; i + 1 < exec.size(); ++i) {
                if (exec[i] != '%') continue;
                if (exec[i + 1] == '%') {
                    ++i;
                    continue;
                }
                FUZZ_CHECK(std::string_view("fFuUdDnNickvm").find(exec[i + 1]) ==
                               std::string_view::npos,
                           "a field code is left");
            }
            size_t listed = 0;
            for (const auto& item : DesktopList(value)) {
                FUZZ_CHECK(!item.empty() && item.find(';') == std::string::npos, "a bad list item");
                listed += item.size();
            }
            FUZZ_CHECK(listed <= value.size(), "list items longer than the value");
        }
    }
    return 0;
}
