#pragma once
// Names on a FAT volume: the checks a long name must pass, UTF-8 and
// UTF-16, case folding for comparisons, 8.3 short names with their
// lower-case flags, aliases for long names, and the long-name checksum.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/utf16.h"
#include "velmorex/engine/fat_format.h"

namespace velmorex::fat {

// The upper half (bytes 0x80 to 0xFF) of a one-byte code page.
using CodePageHigh = std::array<char16_t, 128>;
// Code page 850, in which bytes above 0x7F in short names are read by default.
extern const CodePageHigh kCodePage850;

// Lower-case flags of a short entry (byte 12).
constexpr uint8_t kLowerBase = 0x08;
constexpr uint8_t kLowerExtension = 0x10;

// Names arrive and leave as UTF-8; FAT stores UTF-16.
using platform::text::Utf16ToUtf8;
using platform::text::Utf8ToUtf16;

// A name FAT can hold: valid UTF-8, none of " * / : < > ? \ | or a control
// character, no trailing dot or blank, 1 to 255 UTF-16 units, not "." or
// "..". True with the UTF-16 form in `out`.
bool ValidLongName(std::string_view utf8, std::u16string& out);

// Upper-case form used to compare names without regard to case (ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic letters).
char16_t FoldCase(char16_t c);
bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b);

// When `name` can be stored as a short entry alone (ASCII, 8.3, characters
// short names hold, each part in one case), its 11 bytes and flags.
bool FitsShortName(std::u16string_view name, uint8_t shortName[11], uint8_t& lowerFlags);

// The upper-cased 8.3 basis of an alias for `name`; `lossy` is set when
// characters were dropped, replaced or cut so that a numeric tail is needed.
void AliasBasis(std::u16string_view name, uint8_t basis[11], bool& lossy);
// The basis with the tail "~n" (n from 1), shortening the base as needed.
void AliasWithTail(const uint8_t basis[11], uint32_t n, uint8_t alias[11]);

// The display form of a short name: base, then "." and the extension when
// there is one, each part lower-cased where its flag says so; bytes above
// 0x7F through the code page. A first byte 0x05 stands for 0xE5.
std::u16string ShortNameToUtf16(const uint8_t name[11], uint8_t lowerFlags,
                                const CodePageHigh& codePage);

// The checksum of a short name that ties long-name entries to it.
uint8_t ShortNameChecksum(const uint8_t name[11]);

// A short name's (and a volume label's) characters: velmorex::ShortNameCharacter.
using velmorex::ShortNameCharacter;

}  // namespace velmorex::fat
