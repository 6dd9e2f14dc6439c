/*
 * Checks on plain buffers, without a socket, that SplitLine() ends lines only at CR LF and hands
 * out longer ones in pieces of at most the given length.
 */
#include "platform/net/line_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::net::kMaxLineLength;
using platform::net::SplitLine;

namespace {

// Frames the whole buffer; a trailing remainder that holds no line is
// returned as "<rest:...>".
std::vector<std::string> frameAll(std::string buffer, size_t maxLength) {
    std::vector<std::string> lines;
    for (;;) {
        // length is the text without its line end, consumed is what leaves the buffer: "fgh\r\n"
        // gives 3 and 5, a cut piece "abcde" gives 5 and 5. A complete result has to consume
        // something, or this loop would not end.
        const auto split = SplitLine(buffer, maxLength);
        if (!split.complete) break;
        lines.push_back(buffer.substr(0, split.length));
        buffer.erase(0, split.consumed);
    }
    if (!buffer.empty()) lines.push_back("<rest:" + buffer + ">");
    return lines;
}

}  // namespace

TEST(LineFraming, OnlyCrLfEndsALineAndLongLinesComeInPieces) {
    // With a maximum of 5, "abcde\r" must wait, since an LF next would make it one whole line. In
    // "abcd\rxy" the CR is the fifth byte and x follows it, so the piece "abcd\r" can go out.
    struct Case {
        const char* name;
        std::string buffer;
        size_t maxLength;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf ends lines", "+OK a\r\nb\r\n", 16, {"+OK a", "b"}},
        {"empty lines", "\r\n\r\n", 16, {"", ""}},
        {"bare CR and LF stay inside", "a\rb\nc\n\r\r\n", 16, {"a\rb\nc\n\r"}},
        {"unfinished line waits", "abc\r", 16, {"<rest:abc\r>"}},
        {"longer line is cut", "abcdefgh\r\n", 5, {"abcde", "fgh"}},
        {"exactly the maximum is one line", "abcde\r\nx\r\n", 5, {"abcde", "x"}},
        {"one over the maximum", "abcdef\r\n", 5, {"abcde", "f"}},
        {"maximum plus CR waits for the LF", "abcde\r", 5, {"<rest:abcde\r>"}},
        {"maximum plus other byte is a piece", "abcdex", 5, {"abcde", "<rest:x>"}},
        {"CR at the cut with no LF", "abcd\rxy", 5, {"abcd\r", "<rest:xy>"}},
        {"two pieces and the rest", std::string(11, 'z') + "\r\n", 5, {"zzzzz", "zzzzz", "z"}},
        {"all byte values pass",
         std::string("\0\x80\xff\x7f", 4) + "\r\n",
         16,
         {std::string("\0\x80\xff\x7f", 4)}},
    };
    for (const auto& c : cases) EXPECT_EQ(frameAll(c.buffer, c.maxLength), c.lines) << c.name;
}

TEST(LineFraming, DefaultMaximumIs16384) {
    const std::string line(20000, 'x');
    const auto lines = frameAll(line + "\r\n", kMaxLineLength);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 16384u);
    EXPECT_EQ(lines[1].size(), 3616u);
    EXPECT_EQ(frameAll(std::string(16384, 'y') + "\r\n", kMaxLineLength).size(), 1u);
}
