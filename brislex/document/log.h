#pragma once
// Brislex's diagnostic lines: what went wrong where nobody is asked (an
// unknown string number, a failed playback). They go to standard error
// unless a sink is installed (tests collect them).
#include <functional>
#include <string>
#include <string_view>

namespace brislex {

void LogLine(std::string_view line);

// Null restores standard error.
void SetLogSink(std::function<void(const std::string&)> sink);

}  // namespace brislex
