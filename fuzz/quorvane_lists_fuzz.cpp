// Feeds arbitrary bytes to the readers of the list files: "Blacklist.txt"
// (also the shared list, which another user writes) and "filters.txt".
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "quorvane/core/filters.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/shared_blacklist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    quorvane::TSharedBlacklist list;
    list.SetSortByDomain(size % 2 == 0);
    std::istringstream stream(input);
    list.LoadFromStream(stream);
    const std::string saved = list.SaveToText();
    // Texts that begin like a mark, a comment or a section line (which only
    // an amendment line can produce) do not read back as themselves.
    bool markLike = false;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string text = list.Get(i);
        markLike = markLike || text[0] == '!' || text[0] == ';' || text[0] == '[' ||
                   text.starts_with("//");
        // (The shared list's own lookup also takes check-list texts.)
        if (list.TBlacklist::IndexOfAddress(text) != i) __builtin_trap();
        // Matching walks the whole list: a few entries keep the work linear.
        if (i < 16) (void)list.Match(text, true);
    }
    // What was saved reads back to the same text.
    quorvane::TSharedBlacklist reread;
    reread.SetSortByDomain(size % 2 == 0);
    reread.LoadFromText(saved);
    if (!markLike && reread.SaveToText() != saved) __builtin_trap();

    quorvane::TMessageFilterList filters;
    filters.LoadFromText(input);
    const std::string filterText = filters.SaveToText();
    for (int i = 0; i < filters.Count(); ++i) (void)filters.GetFilter(i)->GetRTFDescription();
    quorvane::TMessageFilterList filtersAgain;
    filtersAgain.LoadFromText(filterText);
    if (filtersAgain.SaveToText() != filterText) __builtin_trap();
    return 0;
}
