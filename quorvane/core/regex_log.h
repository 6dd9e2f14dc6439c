#pragma once
// Sends the regular-expression layer's limit reports to the program log.
namespace quorvane {

// From now on, an expression whose match hits its match or depth limit is
// reported once in the program log as "[   Warning   ] " + the report.
// Called once at program start.
void LogRegexLimitsToProgramLog();

}  // namespace quorvane
