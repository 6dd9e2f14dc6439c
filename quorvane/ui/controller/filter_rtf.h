#pragma once
// The filter description as runs of styled text: a reader of exactly the
// rich text the filter list writes (FilterRTFDescription). It knows the
// colour table, \cfN, \b, \i, \par, \tab and the escapes \\, \{, \} and
// \'hh (Windows-1252); every other control word is skipped, and so are the
// font table and "{\*...}" groups.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr int32_t kRunDefaultColour = -1;

struct TRichTextRun {
    std::string Text;  // UTF-8; "\n" ends a paragraph, "\t" a tab
    int32_t Colour = kRunDefaultColour;  // $00BBGGRR, or the default text colour
    bool Bold = false;
    bool Italic = false;
    bool operator==(const TRichTextRun&) const = default;
};

// Neighbouring runs of the same style are joined. Text bytes outside ASCII
// are taken as UTF-8 when they are valid UTF-8, else as Windows-1252.
std::vector<TRichTextRun> ReadFilterRTF(std::string_view rtf);

}  // namespace quorvane
