/*
 * Turns the outcome of taking the guard into run or exit; only a copy that gets no answer from the
 * running one shows a message.
 */
#include "quorvane/ui/single_instance_guard.h"

#include "platform/threads/single_instance.h"
#include "quorvane/core/log.h"
#include "quorvane/ui/main_form.h"

namespace quorvane {

TGuardResult CheckSingleInstance(platform::SingleInstance& guard,
                                 const std::vector<std::string>& arguments) {
    switch (guard.acquire(HasMinimizeSwitch(arguments) ? "minimize" : "activate")) {
        case platform::SingleInstance::Outcome::Primary:
            return TGuardResult::Run;
        case platform::SingleInstance::Outcome::Forwarded:
            return TGuardResult::Exit;
        case platform::SingleInstance::Outcome::NoAnswer:
            ShowInfoMessage("Quorvane is already running");
            return TGuardResult::Exit;
    }
    // Reached only by a value outside the cases above, which ends this copy too.
    return TGuardResult::Exit;
}

}  // namespace quorvane
