#pragma once
// The folder-comparison library. CompareFunc walks two folder trees side
// by side and appends one line per difference to an open report file, each
// line ending in CR LF. Paths in the lines are relative to the two folders
// (with '/' between parts); names are written as the file system holds
// them. The lines:
//   "Only in first folder: <path>"
//   "Only in second folder: <path>"
//   "File against folder: <path> (file in the first folder, folder in the second)"
//   "Folder against file: <path> (folder in the first folder, file in the second)"
//   "Different sizes: <path> (<n> and <m> bytes)"
//   "Different contents: <path> (first difference at byte <offset>)"
//   "Different links: <path> (-> <target 1>, -> <target 2>)"
//   "Link against non-link: <path> (a link in the <first|second> folder only)"
//   "Cannot read folder: <path> (<reason>)"
//   "Cannot read file: <path> (<reason>)"
// Symbolic links are never followed: a link is compared with a link by its
// target text, so a link loop ends. Entries other than files, folders and
// links (devices, sockets, pipes) are compared by kind only. A folder or a
// file that cannot be read is a line and counts as a difference; a top
// folder that cannot be read is named by its full path.
#include <cstdio>

namespace marrow {
// Bytes read from each file at a time while comparing contents.
inline constexpr size_t kCompareChunk = 64 * 1024;
}  // namespace marrow

// `window` is the caller's window (unused: the comparison shows nothing).
// Returns 1 when a line was appended (the caller then shows the report),
// 0 when the folders are equal, -1 when the report cannot be written or a
// folder name is null.
int CompareFunc(void* window, const char* firstFolder, const char* secondFolder, std::FILE* report);
