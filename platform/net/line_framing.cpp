#include "platform/net/line_framing.h"

namespace platform::net {

LineSplit SplitLine(std::string_view buffered, size_t maxLength) {
    // A terminator can start at most at maxLength (a line of maxLength bytes).
    const std::string_view window = buffered.substr(0, maxLength + 2);
    const size_t crlf = window.find("\r\n");
    if (crlf != std::string_view::npos) return {true, crlf, crlf + 2};
    // Without CR LF in the window, a piece is due once the byte after it
    // cannot begin a CR LF that would end a line of exactly maxLength bytes.
    if (buffered.size() >= maxLength + 2 ||
        (buffered.size() == maxLength + 1 && buffered[maxLength] != '\r'))
        return {true, maxLength, maxLength};
    return {};
}

}  // namespace platform::net
