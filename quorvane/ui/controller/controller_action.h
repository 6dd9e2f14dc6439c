#pragma once
// A command of the controller (check mail, process mail, the options
// dialogs ...): an enable target that runs its handler only while enabled,
// as an action does. The window binds its buttons and menu items to it.
#include <functional>
#include <string>
#include <utility>

#include "quorvane/ui/controller/control_enable.h"

namespace quorvane {

class TControllerAction : public TEnableTarget {
  public:
    explicit TControllerAction(std::string name) : name_(std::move(name)) {}
    std::string Name() const override { return name_; }
    void SetEnabled(bool enabled) override {
        const bool changed = enabled != enabled_;
        enabled_ = enabled;
        if (changed && OnEnabledChanged) OnEnabledChanged(enabled);
    }
    bool Enabled() const { return enabled_; }
    // Runs the handler when enabled; returns whether it ran.
    bool Execute() {
        if (!enabled_ || !OnExecute) return false;
        OnExecute();
        return true;
    }

    std::function<void()> OnExecute;
    // For the window: its controls follow the command's enabling.
    std::function<void(bool enabled)> OnEnabledChanged;

  private:
    std::string name_;
    bool enabled_ = true;
};

}  // namespace quorvane
