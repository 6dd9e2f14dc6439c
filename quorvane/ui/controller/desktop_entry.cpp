/*
 * Takes desktop key files apart in separate steps that share no state. DesktopFileGroup reads the
 * raw keys of one group, and the other functions each work on a single value: undoing escapes,
 * dropping field codes or splitting a list. Values come out of the group still escaped, so
 * unescaping is up to the caller.
 */
#include "quorvane/ui/controller/desktop_entry.h"

#include "platform/text/ascii.h"

namespace quorvane {

namespace {
constexpr std::string_view kFieldCodes = "fFuUdDnNickvm";
}  // namespace

std::map<std::string, std::string> DesktopFileGroup(std::string_view text, std::string_view group) {
    std::map<std::string, std::string> keys;
    bool inGroup = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Steps over the newline; after a last line without one, start lands past the end and the
        // loop stops.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The brackets are part of the comparison. A group that appears twice adds to the same
            // map.
            inGroup = platform::text::TrimBlanks(line) == group;
            continue;
        }
        if (!inGroup) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // The split is at the first "=", so "Exec=a b=c" gives the value "a b=c". emplace leaves a
        // name already present as it is.
        keys.emplace(platform::text::TrimBlanks(line.substr(0, eq)),
                     platform::text::TrimBlanks(line.substr(eq + 1)));
    }
    return keys;
}

std::string UnescapeDesktopValue(std::string_view value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // The character after the backslash is consumed here, so an escaped backslash followed by
        // "n" becomes a backslash and an "n", not a newline.
        switch (value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                out += '\\';
                out += value[i];
        }
    }
    return out;
}

std::string RemoveExecFieldCodes(std::string_view exec) {
    std::string out;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] == '%' && i + 1 < exec.size()) {
            if (exec[i + 1] == '%') {
                // Both signs are taken in one step; otherwise the second one in "%%f" would be
                // read as the start of the code "%f" and be dropped.
                out += "%%";
                ++i;
                continue;
            }
            if (kFieldCodes.find(exec[i + 1]) != std::string_view::npos) {
                ++i;
                continue;
            }
        }
        out += exec[i];
    }
    return platform::text::TrimBlanks(out);
}

std::vector<std::string> DesktopList(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The list "a;;b;" gives "a" and "b"; the empty stretches fail the end > start test.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace quorvane
