/*
 * Keeps a list of normalised reasons for each target named so far and derives the target's
 * enabling from whether that list is empty. DisableComponent finds or creates the target's state,
 * lets AddReason or RemoveReason change the list, then writes the result to the target. States are
 * not dropped when their last reason goes, so GetStateText also shows targets that are enabled
 * again.
 */
#include "quorvane/ui/controller/control_enable.h"

#include <algorithm>

#include "quorvane/core/comma_text.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace {
std::string NormalReason(const std::string& reason) {
    return LowerAscii(TrimBlanks(reason));
}
}  // namespace

// A reason is held once, not counted: " Busy" and "busy" share one entry, and the first removal
// lifts it for both.
void TControlState::AddReason(const std::string& reason) {
    const std::string r = NormalReason(reason);
    if (r.empty()) return;
    if (std::find(Reasons.begin(), Reasons.end(), r) == Reasons.end()) Reasons.push_back(r);
}

void TControlState::RemoveReason(const std::string& reason) {
    const std::string r = NormalReason(reason);
    if (r.empty()) return;
    const auto it = std::find(Reasons.begin(), Reasons.end(), r);
    if (it != Reasons.end()) Reasons.erase(it);
}

void TControlEnable::DisableComponent(TEnableTarget& component, bool enable,
                                      const std::string& reason) {
    // Targets are told apart by address, not by Name().
    auto it = std::find_if(States.begin(), States.end(),
                           [&](const auto& s) { return &s->Component == &component; });
    if (it == States.end()) {
        States.push_back(std::make_unique<TControlState>(component));
        it = States.end() - 1;
    }
    TControlState& state = **it;
    if (enable)
        state.RemoveReason(reason);
    else
        state.AddReason(reason);
    component.SetEnabled(state.IsEnabled());
}

bool TControlEnable::IsEnabled(const TEnableTarget& component) const {
    for (const auto& s : States)
        if (&s->Component == &component) return s->IsEnabled();
    return true;
}

std::string TControlEnable::GetStateText() const {
    std::string text = "Control States:";
    for (const auto& s : States) {
        text += "\r\n" + s->Component.Name() + ": ";
        text += s->IsEnabled() ? std::string("enabled") : ListToCommaText(s->Reasons);
    }
    return text;
}

}  // namespace quorvane
