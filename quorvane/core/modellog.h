#pragma once
// Where the message model writes its log lines and reports internal errors.
#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

void ModelLog(std::string_view line);
void ModelInternalError(const std::string& code);
// Keeps characters of code 32 and above and TAB.
std::string ModelStripControlChars(std::string_view text);

// Test hook: receives every line (and "internal error <code>") instead of the
// default destination; an empty function restores it.
void SetModelLogSink(std::function<void(const std::string&)> sink);

}  // namespace quorvane
