#pragma once
// The string table: every user-visible text of Brislex by its number, in
// UTF-8 exactly as the program shows it. Texts with "%1".."%9" are filled
// with FormatText; texts with printf forms ("%s", "%d", "%02u", "%.2f")
// with FormatPrintf, always in the C locale.
#include <fmt/printf.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brislex {

// Numbers that several modules use.
inline constexpr uint32_t IDS_VERSION = 129;
inline constexpr uint32_t IDS_SELECT_FOLDER = 140;
// "Would you like to cancel this operation?", asked by every progress window.
inline constexpr uint32_t IDS_CANCEL_OPERATION = 153;
inline constexpr uint32_t IDS_MEDIA_PLAYER_NOT_FOUND = 319;
inline constexpr uint32_t IDS_CD_PLAYER_RUNNING = 381;
inline constexpr uint32_t IDS_ERROR_CODE = 829;
inline constexpr uint32_t IDS_PRODUCT_TITLE = 57347;

// The text of `id`; an unknown number gives the empty text and a log line.
std::string LoadString(uint32_t id);
// Whether the table holds `id` (no log line).
bool HasString(uint32_t id);

// Replaces "%1".."%9" by the arguments in order of their digits; a digit
// without an argument gives the empty text; everything else, "%%" and "%0"
// included, is kept as it stands.
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> args);
// LoadString(id) filled by FormatText.
std::string FormatString(uint32_t id, std::initializer_list<std::string_view> args);

// printf-style forms through libfmt, which never looks at the process
// locale; a malformed format gives the empty text and a log line.
std::string FormatPrintfChecked(std::string_view format, fmt::printf_args args);
template <typename... Args>
std::string FormatPrintf(std::string_view format, const Args&... args) {
    return FormatPrintfChecked(format, fmt::make_printf_args(args...));
}

}  // namespace brislex
