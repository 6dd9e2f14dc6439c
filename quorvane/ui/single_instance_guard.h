#pragma once
// The single-instance guard run before anything else of the program.
#include <string>
#include <vector>

namespace platform {
class SingleInstance;
}

namespace quorvane {

enum class TGuardResult { Run, Exit };

// Takes the guard. When another copy holds it, asks that copy to come to
// the front ("activate") or, with the "minimize" switch, to stay as it is
// ("minimize"), and this copy ends silently; when that copy does not answer,
// "Quorvane is already running" is shown and this copy ends.
TGuardResult CheckSingleInstance(platform::SingleInstance& guard,
                                 const std::vector<std::string>& arguments);

}  // namespace quorvane
