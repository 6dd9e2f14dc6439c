#pragma once
// The message grid's logic without widgets: what each cell of a judged
// message shows, how two rows compare for sorting, where a new row goes in
// a sorted grid, and the column width arithmetic. The Qt grid shows rows and
// columns; every decision about them is made here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/header_decode.h"
#include "quorvane/core/heuristic_flags.h"

namespace quorvane {

class THeuristicEmail;
class TColumnList;

// The column kinds by name (the stored names of "column order").
namespace column {
inline constexpr uint8_t Delete = 0;
inline constexpr uint8_t Bounce = 1;
inline constexpr uint8_t Blacklist = 2;
inline constexpr uint8_t FriendsList = 3;
inline constexpr uint8_t Status = 4;
inline constexpr uint8_t To = 5;
inline constexpr uint8_t From = 6;
inline constexpr uint8_t Subject = 7;
inline constexpr uint8_t Size = 8;
inline constexpr uint8_t Sent = 9;
inline constexpr uint8_t Priority = 10;
inline constexpr uint8_t Attachments = 11;
inline constexpr uint8_t Account = 12;
inline constexpr uint8_t Report = 13;
}  // namespace column

// Column alignments (the record's alignment byte).
enum : uint8_t { kAlignLeft = 0, kAlignRight = 1, kAlignCentre = 2 };

// The check-box columns (Delete, Bounce, Blacklist, Friends list, Report)
// and the message action each one marks.
bool IsCheckBoxColumn(uint8_t kind);
TMessageAction CheckBoxAction(uint8_t kind);
// Centre for check boxes, right for Size, else left.
uint8_t ColumnAlignment(uint8_t kind);

// "d mmm yyyy, h:nnam/pm" ("9 Jan 2004, 1:05am").
std::string FormatSentDate(TDateTime date);

// What a data cell of that kind shows for the message, as bytes of the
// message (header texts stay as received). Check-box cells read "1" or "0";
// a Report cell of a message the content service knows as spam reads "".
std::string GridCellText(THeuristicEmail& message, uint8_t kind);
// Whether the cell has a check box (every check-box cell but the Report
// cell of a message carrying hfKnownSpam).
bool HasCheckBox(THeuristicEmail& message, uint8_t kind);

// "highest" 5, "high" 4, "normal" 3, "low" 2, "lowest" 1, else 0; any case.
int PriorityRank(std::string_view text);

// The Sent column's text as a date: 0 for short, quoted and "-" texts;
// none when no date can be built from it.
std::optional<TDateTime> ParseSentText(std::string text);

// The account keys (after the last "~") without case, then the message
// numbers (before the first "~", non-numbers 0) as a difference; keys
// without "~" compare as 0.
int CompareMessageKeys(std::string_view a, std::string_view b);

// The comparison of two cell texts of a column kind, before any tie-break:
// negative, 0 or positive. Sent texts that give no date compare as 0 here;
// CompareGridRows falls back to the messages' dates.
int CompareCellTexts(uint8_t kind, const std::string& a, const std::string& b);

// Two rows by a column: the cells, the messages' dates when a Sent text
// gives no date, then the keys; normalised to -1, 0 or 1 (ascending).
int CompareGridRows(uint8_t kind, THeuristicEmail& a, THeuristicEmail& b);

// The place of a new row among `count` sorted rows (0-based), by binary
// search: `compareNewTo(row)` is the new row's comparison with that row in
// the grid's direction.
int GridInsertPosition(int count, const std::function<int(int row)>& compareNewTo);

// The widths after the border between `column` and the next one was dragged
// to `widths`: the next column takes what makes the columns fill the client
// width, at least 5; the dragged column gives up what that could not take.
// Unchanged when `column` is the last one or outside.
std::vector<int> SettleColumnResize(std::vector<int> widths, int column, int clientWidth);

// The widths the proportional layout gets: each column's stored width,
// negated for a resizable column.
std::vector<int> ColumnWidthArray(const TColumnList& columns);

}  // namespace quorvane
