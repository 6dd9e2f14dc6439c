/*
 * Turns a judged message into the texts of its grid cells and orders rows by those texts. A row
 * comparison builds both cell texts, compares them by the rule of the column kind, and falls back
 * to message dates and then message keys when the texts decide nothing. The Sent formatter and the
 * Sent parser form a pair, since the parser reads fixed character positions in what the formatter
 * writes. The binary search places a new row through the caller's comparison, and the width
 * functions are plain arithmetic. No state is kept between calls.
 */
#include "quorvane/ui/controller/message_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/text/ascii.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/string_lists.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/abstract_ui_form.h"

namespace quorvane {

namespace {

constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// A Sent text shorter than this is no date.
constexpr size_t kShortestSentText = 18;
// The width a neighbour keeps when a column border is dragged over it.
constexpr int kNarrowestNeighbour = 5;
constexpr double kSecondsPerDay = 86400.0;

int sign(double value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// from_chars neither skips blanks nor objects to trailing characters, so the text is trimmed first
// and the end pointer checked after: " 1" gives 1, while "1:" and an empty text give none.
std::optional<int> parseNumber(std::string_view text) {
    const std::string trimmed = platform::text::TrimBlanks(text);
    int value = 0;
    const char* end = trimmed.data() + trimmed.size();
    auto [p, ec] = std::from_chars(trimmed.data(), end, value);
    if (trimmed.empty() || ec != std::errc() || p != end) return std::nullopt;
    return value;
}

// The month guessed from the letters of a Sent text (1-based), or 0.
int guessMonth(std::string_view letters) {
    // The caller must pass at least three letters, as these reads have no length check. The guess
    // only picks the candidate to compare: "Xyz" keeps guess 1, does not match "Jan" and ends as
    // 0.
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(letters[0])));
    const char second = static_cast<char>(std::tolower(static_cast<unsigned char>(letters[1])));
    const char third = static_cast<char>(std::tolower(static_cast<unsigned char>(letters[2])));
    int guess = 1;
    switch (first) {
        case 'A': guess = second == 'p' ? 4 : 8; break;
        case 'D': guess = 12; break;
        case 'F': guess = 2; break;
        case 'J': guess = second == 'a' ? 1 : third == 'n' ? 6 : 7; break;
        case 'M': guess = third == 'r' ? 3 : 5; break;
        case 'N': guess = 11; break;
        case 'O': guess = 10; break;
        case 'S': guess = 9; break;
        default: guess = 1;
    }
    if (platform::text::EqualsIgnoringAsciiCase(letters, kShortMonths[guess - 1])) return guess;
    for (int m = 0; m < 12; ++m)
        if (platform::text::EqualsIgnoringAsciiCase(letters, kShortMonths[m])) return m + 1;
    return 0;
}

}  // namespace

bool IsCheckBoxColumn(uint8_t kind) {
    // Relies on the kinds 0 to 3 standing together at the front of the numbering; a kind inserted
    // among them would become a check box too.
    return kind <= column::FriendsList || kind == column::Report;
}

TMessageAction CheckBoxAction(uint8_t kind) {
    // The cast holds only while the actions of kinds 0 to 3 carry the same numbers as the kinds.
    // Report is kind 13 and needs its own mapping.
    return kind == column::Report ? maReport : static_cast<TMessageAction>(kind);
}

uint8_t ColumnAlignment(uint8_t kind) {
    if (IsCheckBoxColumn(kind)) return kAlignCentre;
    return kind == column::Size ? kAlignRight : kAlignLeft;
}

std::string FormatSentDate(TDateTime date) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    DecodeDateTimeValue(date, year, month, day, hour, minute, second);
    // Hour 0 becomes 12 and hour 13 becomes 1, so 0:05 reads "12:05am" and 13:05 reads "1:05pm".
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char text[48];
    // Seconds are left out, so two messages of the same minute show the same text. The clamp keeps
    // the month index inside the table.
    std::snprintf(text, sizeof text, "%d %s %04d, %d:%02d%s", day,
                  kShortMonths[std::clamp(month, 1, 12) - 1], year, hour12, minute,
                  hour < 12 ? "am" : "pm");
    return text;
}

bool HasCheckBox(THeuristicEmail& message, uint8_t kind) {
    if (!IsCheckBoxColumn(kind)) return false;
    return kind != column::Report || !(message.GetHeuristicFlags() & hfKnownSpam);
}

std::string GridCellText(THeuristicEmail& message, uint8_t kind) {
    if (IsCheckBoxColumn(kind)) {
        if (!HasCheckBox(message, kind)) return "";
        return message.UpdateSuggestedActions() & ActionBit(CheckBoxAction(kind)) ? "1" : "0";
    }
    switch (kind) {
        case column::Status: return message.GetStatusText();
        case column::To:
            return message.ToUser.Name.empty() ? message.ToUser.GetAddress(0) : message.ToUser.Name;
        case column::From: return message.FromUser.GetDisplayText();
        case column::Subject: return message.Subject;
        // The blank at the end belongs to the cell text, so CompareCellTexts trims it before
        // parsing the size back.
        case column::Size: return FormatByteSize(std::max(0, message.Size)) + " ";
        case column::Sent:
            if (message.Date != 0) return FormatSentDate(message.Date);
            // The leading quote or dash matters beyond display: ParseSentText recognises a text
            // without a usable date by it.
            return message.DateText.empty() ? "-" : "\"" + message.DateText + "\"";
        // A message without a priority shows "Normal" and therefore ranks 3 in sorting.
        case column::Priority: return message.Priority.empty() ? "Normal" : message.Priority;
        case column::Attachments: return message.IsMultipart ? "yes" : "none";
        case column::Account: return message.AccountName;
        default: return "";
    }
}

int PriorityRank(std::string_view text) {
    const std::string lower = platform::text::LowerAscii(text);
    if (lower == "highest") return 5;
    if (lower == "high") return 4;
    if (lower == "normal") return 3;
    if (lower == "low") return 2;
    if (lower == "lowest") return 1;
    return 0;
}

// The two kinds of failure differ: 0 still takes part in the comparison as a date, while none
// makes CompareGridRows turn to the messages' own dates. Once padded, "9 Jan 2004, 1:05am" has its
// day at index 0, month at 3, year at 7, hour at 13, minute at 16 and the "a" at 18.
std::optional<TDateTime> ParseSentText(std::string text) {
    // The steps below depend on their order: a length of 19 points to a one-digit hour only after
    // the day and month are settled, since "9 Jan 2004, 11:05am" also has 19 characters before its
    // day is padded.
    if (text.size() < kShortestSentText || text[0] == '"' || text[0] == '-') return 0.0;
    // A one-digit day gets a blank in front.
    if (text[1] == ' ') text.insert(0, " ");
    // Long month names shrink to three letters.
    while (text.size() > 6 && text[6] != ' ') text.erase(6, 1);
    // A one-digit hour gets a blank in front.
    if (text.size() == 19) text.insert(13, " ");
    // Shrinking the month may have left too little text, and index 18 is read below.
    if (text.size() < 19) return std::nullopt;
    const int month = guessMonth(std::string_view(text).substr(3, 3));
    if (month == 0) return 0.0;
    const auto hour = parseNumber(std::string_view(text).substr(13, 2));
    const auto year = parseNumber(std::string_view(text).substr(7, 4));
    const auto minute = parseNumber(std::string_view(text).substr(16, 2));
    if (!hour || !year || !minute) return std::nullopt;
    // An unreadable day counts as the 1st, whereas an unreadable hour, year or minute gives up the
    // date.
    const int day = parseNumber(std::string_view(text).substr(0, 2)).value_or(1);
    int h = *hour;
    const char half = static_cast<char>(std::tolower(static_cast<unsigned char>(text[18])));
    // "1:05pm" becomes hour 13, "12:05pm" stays at 12 and "12:05am" becomes 0.
    if (half == 'p' && h != 12) h += 12;
    if (half == 'a' && h == 12) h = 0;
    if (h > 23 || *minute > 59) return std::nullopt;
    const TDateTime date = EncodeDateTimeValue(*year, month, day, h, *minute, 0);
    if (date == 0) return std::nullopt;
    return date;
}

int CompareMessageKeys(std::string_view a, std::string_view b) {
    // For "12~x~home" and "7~y~home" the ends are equal, so the result is 12 - 7 = 5; the middle
    // part takes no part in the comparison.
    const size_t lastA = a.rfind('~'), lastB = b.rfind('~');
    if (lastA == std::string_view::npos || lastB == std::string_view::npos) return 0;
    if (const int c = CompareTextAnsi(a.substr(lastA + 1), b.substr(lastB + 1)); c != 0) return c;
    const int numberA = parseNumber(a.substr(0, a.find('~'))).value_or(0);
    const int numberB = parseNumber(b.substr(0, b.find('~'))).value_or(0);
    return numberA - numberB;
}

int CompareCellTexts(uint8_t kind, const std::string& a, const std::string& b) {
    switch (kind) {
        case column::Status:
            return THeuristicEmail::StatusSortOrder(a) - THeuristicEmail::StatusSortOrder(b);
        case column::Size: {
            const int64_t d = ParseByteSize(platform::text::TrimBlanks(a)) -
                              ParseByteSize(platform::text::TrimBlanks(b));
            // The 64-bit difference may not fit an int, so only its sign is returned.
            return d < 0 ? -1 : d > 0 ? 1 : 0;
        }
        case column::Sent: {
            const auto dateA = ParseSentText(a), dateB = ParseSentText(b);
            return dateA && dateB ? sign(*dateA - *dateB) : 0;
        }
        case column::Priority: return PriorityRank(a) - PriorityRank(b);
        default: return CompareTextAnsi(a, b);
    }
}

int CompareGridRows(uint8_t kind, THeuristicEmail& a, THeuristicEmail& b) {
    const std::string textA = GridCellText(a, kind), textB = GridCellText(b, kind);
    int c = CompareCellTexts(kind, textA, textB);
    // A 0 from CompareCellTexts can mean equal dates or no date, so the texts are parsed again to
    // tell which. The fallback rounds to whole seconds: a difference of 0.00001 days is 0.864
    // seconds and counts as 1.
    if (kind == column::Sent && (!ParseSentText(textA) || !ParseSentText(textB))) {
        // No date from the text: the messages' own dates, to the second.
        c = a.Date == 0 || b.Date == 0 ? 0 : sign(std::round((a.Date - b.Date) * kSecondsPerDay));
    }
    // Rows with equal cells still get a definite order where their keys differ.
    if (c == 0) c = CompareMessageKeys(a.ID, b.ID);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// With 5 rows and a new row that belongs after the first three, the search tries rows 2, 4 and 3
// and returns 3. An empty grid gives 0 without calling the comparison.
int GridInsertPosition(int count, const std::function<int(int row)>& compareNewTo) {
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = compareNewTo(mid);
        if (c < 0) {
            hi = mid;
        } else if (c == 0) {
            // An equal row ends the search, and the new row goes in front of it.
            lo = hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return std::max(lo, hi);
}

std::vector<int> SettleColumnResize(std::vector<int> widths, int column, int clientWidth) {
    if (column < 0 || column + 1 >= static_cast<int>(widths.size())) return widths;
    int sum = 0;
    for (int w : widths) sum += w;
    // With widths 150, 80, 60 and a client width of 200, the sum is 290 and the neighbour would
    // need -10. It gets 5, and the dragged column gives up the missing 15, leaving 135 + 5 + 60 =
    // 200.
    const int wanted = widths[column + 1] + clientWidth - sum;
    const int next = std::max(kNarrowestNeighbour, wanted);
    widths[column + 1] = next;
    widths[column] -= next - wanted;
    return widths;
}

std::vector<int> ColumnWidthArray(const TColumnList& columns) {
    std::vector<int> widths;
    for (int i = 0; i < columns.Count(); ++i) {
        const TColumnDetails& c = columns.GetColumn(i);
        widths.push_back(c.Resizable ? -c.Width : c.Width);
    }
    return widths;
}

}  // namespace quorvane
