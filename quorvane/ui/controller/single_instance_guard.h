#pragma once
// The single-instance guard run before anything else of the program.
#include <filesystem>
#include <string>
#include <vector>

namespace platform::threads {
class SingleInstance;
}  // namespace platform::threads

namespace quorvane {

enum class TGuardResult { Run, Exit };

// Takes the guard. When another copy holds it, asks that copy to come to
// the front ("activate") or, with the "minimize" switch, to stay as it is
// ("minimize"), and this copy ends silently; when that copy does not answer,
// "Quorvane is already running" is shown and this copy ends. When no lock
// can be made in the runtime folder (one the user cannot write), the guard
// moves to a private folder in `tempFolder`; the lines for the program log
// that say so are added to `logLines`, to be logged once the log runs.
TGuardResult CheckSingleInstance(platform::threads::SingleInstance& guard,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& tempFolder = {},
                                 std::vector<std::string>* logLines = nullptr);

}  // namespace quorvane
