/*
 * Hands the regex layer a handler that prefixes each limit message and logs it.
 */
#include "quorvane/core/regex_log.h"

#include "platform/regex/regex.h"
#include "quorvane/core/log.h"

namespace quorvane {

void LogRegexLimitsToProgramLog() {
    platform::regex::setLimitHandler(
        [](const std::string& message) { ProgramLog.Add("[   Warning   ] " + message); });
}

}  // namespace quorvane
