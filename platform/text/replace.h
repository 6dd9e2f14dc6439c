#pragma once
// Replacing every occurrence of one text in another.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

// `text` with every occurrence of `what`, found from left to right without
// overlapping, replaced by `with`; what a replacement writes is not searched
// again. An empty `what` leaves the text as it is. One pass: `written`, when
// given, is increased by the number of bytes written to the result.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with,
                       uint64_t* written = nullptr);

}  // namespace platform::text
