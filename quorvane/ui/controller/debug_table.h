#pragma once
// The rows of the diagnostic table of the messages: what the judging
// concluded about each, as fixed-width texts that line up in a fixed-width
// font (every label is shown as itself or as blanks of its width).
#include <array>
#include <string>
#include <vector>

namespace quorvane {

class THeuristicEmail;
class THeuristicEmailList;

// The table's column captions and widths in pixels.
inline constexpr int kDebugColumnCount = 5;
extern const std::array<const char*, kDebugColumnCount> kDebugColumnCaptions;
extern const std::array<int, kDebugColumnCount> kDebugColumnWidths;
inline constexpr int kDebugRowHeight = 17;

// The five cells of one message: the decoded subject; the suggested actions
// and state; the heuristic flags; "<spam>%S <chain>%C <virus>%V" (computing
// the flags first when they are not current); the server's message number.
std::array<std::string, kDebugColumnCount> DebugRowTexts(THeuristicEmail& message);

// One row per message of the list, in list order.
std::vector<std::array<std::string, kDebugColumnCount>> DebugTableRows(
    const THeuristicEmailList& messages);

}  // namespace quorvane
