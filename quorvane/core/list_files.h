#pragma once
// Reading and writing the user's list files (the blacklist and the filters):
// the text a file holds, its lines, and the errors of the file forms.
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/ascii.h"

namespace quorvane {

// A list file that could not be read or written.
class EListFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole file as UTF-8 text: a file that is valid UTF-8 is taken as it
// is, any other as Windows-1252 (the lists written by older versions).
// Throws EListFileError("Cannot open file \"<name>\"") when it cannot be read.
std::string ReadListFileText(const std::filesystem::path& fileName);

// Bytes of a list file as UTF-8 text, as ReadListFileText takes them.
std::string DecodeListFileBytes(std::string bytes);

// Writes the text through a temporary file and a rename, mode 0600. Throws
// EListFileError("Cannot create file \"<name>\"") when that fails.
void WriteListFileText(const std::filesystem::path& fileName, std::string_view text);

// The lines of a text; CR LF, LF and a lone CR each end a line, and a final
// line break adds no empty line.
std::vector<std::string> SplitListLines(std::string_view text);

// Characters of code 0 to 32 removed from both ends.
using platform::text::TrimBlanks;

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The class name of an exception as the error texts show it, without its
// namespace ("EListFileError").
std::string ExceptionClassName(const std::exception& e);

}  // namespace quorvane
