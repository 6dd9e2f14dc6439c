#pragma once
// Start and end of the service and its companion: the private runtime
// folder, one copy per user, the pid file, and the wait for SIGTERM or
// SIGINT.
#include <filesystem>
#include <functional>
#include <string>

namespace velmorex::volumed {

// "<runtime folder>/velmorex".
std::filesystem::path ServiceFolder();

// Creates `folder` (0700) when missing. Refused, with `why`, when it is not
// a real folder or belongs to another user; else its mode is set to 0700.
bool PrepareServiceFolder(const std::filesystem::path& folder, std::string& why);

// One line on standard error, behind the program's name.
void LogLine(const std::string& program, const std::string& line);

// Turns core dumps off for this process (it holds keys).
void DisableCoreDumps();

// Runs a service program named `name`: blocks SIGTERM and SIGINT, prepares
// the service folder, takes the one-copy lock there, runs `start` (false:
// it failed and said why), writes "<name>.pid" into the folder, waits for
// SIGTERM or SIGINT, runs `stop` and removes the pid file. Returns the exit
// code: 0 after a signal, 1 when the folder is refused, another copy runs
// or `start` fails.
int RunService(const std::string& name,
               const std::function<bool(const std::filesystem::path& folder)>& start,
               const std::function<void()>& stop);

}  // namespace velmorex::volumed
