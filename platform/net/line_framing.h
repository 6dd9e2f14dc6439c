#pragma once
// Line framing of the mail dialogues, shared by plain and TLS connections.
// A line ends only at CR LF; a bare CR or LF is part of the line. A line
// longer than kMaxLineLength bytes is delivered in pieces of that length
// (the rest follows as further lines); it is never refused. Bytes are not
// interpreted: 0x80-0xFF and NUL pass unchanged.
#include <cstddef>
#include <string_view>

namespace platform::net {

inline constexpr size_t kMaxLineLength = 16384;

struct LineSplit {
    bool complete = false;  // false: the buffer holds no whole line or piece yet
    size_t length = 0;      // bytes of the line (without its CR LF)
    size_t consumed = 0;    // bytes to drop from the buffer: length, plus 2 for CR LF
};

// The first line at the start of `buffered`: a line ended by CR LF within
// the first maxLength + 2 bytes, or else, once the buffer shows that no such
// line can come, a piece of exactly maxLength bytes. A CR LF that ends
// exactly at maxLength + 2 makes a whole line of maxLength bytes, so a piece
// is never followed by an empty line from a split CR LF.
LineSplit SplitLine(std::string_view buffered, size_t maxLength = kMaxLineLength);

}  // namespace platform::net
