#pragma once
// Appends lines to a log file, remembering the file it was last given.
#include <filesystem>
#include <string_view>

#include "traytools/common/numbers.h"

namespace traytools {

// A non-empty `logFile` becomes the file lines go to: a path (with "/")
// as it is, a plain name in the program's data folder. Until one is given,
// lines go to "Application.log" there. Unless `suppress`, the text and CR
// LF are appended (Windows-1252); a file that cannot be written loses the
// line silently. The file is remembered even when suppressed.
void AppendLogLine(std::string_view text, std::string_view logFile = {}, Bool16 suppress = False16);
// The file lines go to now (empty until the first call).
std::filesystem::path LogPath();
// Forgets the file, as at program start.
void ResetLogPath();

}  // namespace traytools
