#pragma once
// HTML turned into plain text with line breaks, and coloured spans for the
// links, their targets and the images left out. The HTML is UTF-8 (each
// part was converted when it was collected); every rule concerns ASCII
// characters (tags, entities, blanks) and any other byte is written through
// unchanged, so span offsets are byte offsets into the UTF-8 result.
#include <cstdint>
#include <string>
#include <string_view>

#include "quorvane/ui/controller/color_span.h"

namespace platform::regex {
class Regex;
}

namespace quorvane {

// Converts `html`: `text` receives the text, `spans` the spans (both are
// emptied first). One pass with the states text, tag, entity and comment;
// the text before the first body tag is thrown away when one comes; script
// contents and comments leave nothing.
void HTML2SpanText(std::string_view html, TColorSpanList& spans, std::string& text);

// The group of the first match of `pattern` in `text`; `result` unchanged
// when nothing matches.
void RegexGroup(const platform::regex::Regex& pattern, std::string_view text, size_t group,
                std::string& result);
// One entity by its name (without "&" and ";"): quot, amp, gt, lt, nbsp
// (with case), "#" and one to three digits (33 to 127 that character, 128
// to 255 the Windows-1252 character in UTF-8, 32 or less a blank, above 255
// "?"), anything else "?". A blank result is nothing when `lastWasBlank`
// is set; a blank sets the flag, any other text clears it.
std::string DecodeEntity(std::string_view name, bool& lastWasBlank);
// Replaces entities ("&" + two or more of "#" and word characters + ";")
// until none is left, an entity made by a replacement included.
std::string DecodeEntities(std::string_view text, uint64_t* visits = nullptr);
// Replaces "%" and two hexadecimal digits by that byte ("?" below 32) until
// none is left: "%2541" gives "A". The result is UTF-8 where the bytes are
// valid UTF-8, other bytes taken as Windows-1252.
std::string DecodePercent(std::string_view text, uint64_t* visits = nullptr);
// Trimmed; a leading "http://", "https://", "mailto:" or "ftp://" (any case)
// and trailing "/" removed; lower case when it holds "@".
std::string NormaliseLink(std::string_view text);

}  // namespace quorvane
