/*
 * Settles at program start whether this copy goes on, from the outcome of taking the guard's lock.
 * The first try uses the folder the guard already has; if no lock can be made there, the guard is
 * moved to a private folder and tried once more. Only a copy that is already running leads to
 * Exit; a lock that cannot be made leads to Run, with a line for the log.
 */
#include "quorvane/ui/controller/single_instance_guard.h"

#include "platform/threads/single_instance.h"
#include "quorvane/core/log.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

TGuardResult CheckSingleInstance(platform::threads::SingleInstance& guard,
                                 const std::vector<std::string>& arguments,
                                 const std::filesystem::path& tempFolder,
                                 std::vector<std::string>* logLines) {
    using Outcome = platform::threads::SingleInstance::Outcome;
    const std::string message = HasMinimizeSwitch(arguments) ? "minimize" : "activate";
    auto note = [&](const std::string& line) {
        if (logLines) logLines->push_back(line);
    };
    Outcome outcome = guard.acquire(message);
    if (outcome == Outcome::Unavailable) {
        // Copied now because guard.folder() names the private folder after the switch, and the
        // note quotes both.
        const std::string runtime = guard.folder().string();
        std::string why;
        if (!tempFolder.empty() && guard.usePrivateFolder(tempFolder, &why)) {
            note("[    Note     ] No lock can be made in the runtime folder " + runtime +
                 "; using the private folder " + guard.folder().string());
            outcome = guard.acquire(message);
        } else {
            // Gives the log line below a reason even when tempFolder is empty and usePrivateFolder
            // was not called.
            why = why.empty() ? "no private folder" : why;
        }
        if (outcome == Outcome::Unavailable) {
            // Nothing says another copy runs: better two copies than none.
            note("[    Error    ] No lock can be made in " + guard.folder().string() +
                 (why.empty() ? std::string() : " (" + why + ")") +
                 "; running without the single-copy check");
            return TGuardResult::Run;
        }
    }
    switch (outcome) {
        case Outcome::Primary:
            return TGuardResult::Run;
        case Outcome::Forwarded:
            return TGuardResult::Exit;
        case Outcome::NoAnswer:
            ShowInfoMessage("Quorvane is already running");
            return TGuardResult::Exit;
        case Outcome::Unavailable:
            break;
    }
    return TGuardResult::Run;
}

}  // namespace quorvane
