/*
 * Writes a list of strings as one comma-separated line and reads it back. Writing quotes just the
 * items that the reader would otherwise split or trim; reading makes one pass, taking an item and
 * then its separator.
 */
#include "quorvane/core/comma_text.h"

namespace quorvane {
namespace {

bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

}  // namespace

std::string ListToCommaText(const std::vector<std::string>& items) {
    // Without this the result would be an empty text, which reads back as no items at all.
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& s = items[i];
        bool quote = false;
        for (char c : s)
            if (static_cast<unsigned char>(c) <= 32 || c == '"' || c == ',') quote = true;
        if (!quote) {
            out += s;
            continue;
        }
        out += '"';
        // The item a"b becomes "a""b" in the line.
        for (char c : s) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

std::vector<std::string> CommaTextToList(std::string_view text) {
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    std::vector<std::string> out;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n && IsBlank(text[p])) ++p;
    while (p < n) {
        std::string item;
        if (text[p] == '"') {
            ++p;
            while (p < n) {
                if (text[p] == '"') {
                    // A doubled quote is one quote of the item; a lone one closes it.
                    if (p + 1 < n && text[p + 1] == '"') {
                        item += '"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const size_t start = p;
            while (p<n&& static_cast<unsigned char>(text[p])> 32 && text[p] != ',') ++p;
            item.assign(text.substr(start, p - start));
        }
        out.push_back(std::move(item));
        while (p < n && IsBlank(text[p])) ++p;
        // Takes one comma only, so in "a,,b" the second comma starts an empty item and the result
        // has three items.
        if (p < n && text[p] == ',') {
            ++p;
            while (p < n && IsBlank(text[p])) ++p;
        }
    }
    return out;
}

}  // namespace quorvane
