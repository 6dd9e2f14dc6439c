/*
 * Copies the text between matches and the replacements into a new string, searching only the
 * source.
 */
#include "platform/text/replace.h"

namespace platform::text {

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with,
                       uint64_t* written) {
    // An empty `what` would match without advancing `from`, and the loop would not end.
    if (what.empty()) return std::string(text);
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + what.size();
    }
    out.append(text.substr(from));
    if (written) *written += out.size();
    return out;
}

}  // namespace platform::text
