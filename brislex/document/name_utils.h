#pragma once
// String and name helpers shared by the panes, the dialogs and the ISO 9660
// reader. Names are UTF-8; only ASCII letters change case.
//
// Two kinds of paths meet here. Layout paths (node paths, "X:\" drive roots
// of disc tracks) use '\' as the functions below say; the Native forms do
// the same on paths of this system, with '/'. Each caller says which it
// passes.
#include <cstddef>
#include <string>
#include <string_view>

namespace brislex {

// Copies `text` into a caller's buffer of `size` bytes with its
// terminator, cut to fit; false when it was cut (or there is no buffer).
bool CopyToBuffer(char* out, size_t size, std::string_view text);

// Compares ASCII-upper-cased copies byte by byte as unsigned values: 0
// equal, -1 when `a` sorts first, 1 otherwise.
int StringUpperCmp(const char* a, const char* b);

// Drops the first `n` characters in place (all of them when `n` is at least
// the length; nothing for n <= 0).
void RemoveLeadingChars(char* text, int n);
std::string RemoveLeadingChars(std::string_view text, int n);

// At the last separator: the folder before it and the name after it;
// without a separator the folder is empty and the name the whole path.
void SplitPathName(const std::string& path, std::string& folder, std::string& name);
void SplitNativePathName(const std::string& path, std::string& folder, std::string& name);

// The first folder of a layout path and the rest ("dir\sub\file" gives
// "dir" and "sub\file"; "\\server\share\x" gives "\\server" and
// "share\x"). Without a leading folder `first` is left as it was and `rest`
// is the whole path.
void ExtractFirstFolderName(const std::string& path, std::string& first, std::string& rest);

// Shortens a path longer than `maxLength` by replacing its middle folders
// with "..": head (up to the first separator) + "..\" + tail. The result
// can be longer than maxLength when the last name alone is too long.
std::string CompactPath(const std::string& path, int maxLength);
std::string CompactNativePath(const std::string& path, int maxLength);

// Exactly three characters: a letter, ':' and '\'.
bool IsDriveOnlyPath(const char* path);
// '0'-'9', 'A'-'Z' and '_': the ISO 9660 d-characters.
bool IsDCharacter(char c);
// ".cda", ".mp3", ".wav", and ".wma" while `wmaSupported` (the
// application's WMA flag), without regard to case.
bool IsAudioFileName(const char* path, bool wmaSupported);
// ".mpg" or ".dat", without regard to case.
bool IsVideoFileName(const char* path);

// Inserts ',' between groups of three digits counted from the right, in
// place; returns `digits`. When the buffer of `size` bytes cannot hold the
// result the text is left as it was (and a log line says so).
char* InsertThousandsSeparators(char* digits, size_t size);
std::string InsertThousandsSeparators(std::string_view digits);

// Walking back from text[length - 1], replaces each character equal to
// `from` (compared as a signed value) by `to`, stopping at the first other
// character or at the start.
void ReplaceEndChars(char* text, int from, int to, int length);
std::string ReplaceEndChars(std::string text, int from, int to);

// The MS-DOS wildcard match of a file name: drive and folder of the
// pattern must equal the name's (without regard to case); '*' accepts the
// rest of a base name or extension, '?' one character or none at the end.
// "*.*" matches every name, "ab?" matches "abc" but not "abcd", "a*b"
// every name beginning with "a".
bool PatternMatch(const std::string& pattern, const std::string& name, bool caseSensitive);

}  // namespace brislex
