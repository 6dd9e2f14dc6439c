#pragma once
// Control enabling by named reasons: an activity that must keep a control,
// action, menu item or timer off names its reason, and lifts that same
// reason when it ends; the target is enabled only while no reason is held
// against it, whatever order the activities end in.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

// A control, action, menu item or timer whose enabling is managed. The
// window and the host implement it.
class TEnableTarget {
  public:
    virtual ~TEnableTarget() = default;
    // The name GetStateText shows.
    virtual std::string Name() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

// The reasons held against one target.
class TControlState {
  public:
    explicit TControlState(TEnableTarget& component) : Component(component) {}
    bool IsEnabled() const { return Reasons.empty(); }
    // The reason is trimmed and lower-cased; an empty one changes nothing.
    void AddReason(const std::string& reason);
    void RemoveReason(const std::string& reason);

    TEnableTarget& Component;  // not owned
    std::vector<std::string> Reasons;
};

// The controller's one tracker. Targets must outlive it (or never be named
// again once gone).
class TControlEnable {
  public:
    // Adds (enable false) or removes (enable true) the reason, then writes
    // the target's enabling from the reasons now held: every call writes
    // it, so an enable naming a reason that was never held still switches
    // a target on that holds no other.
    void DisableComponent(TEnableTarget& component, bool enable, const std::string& reason);
    void Disable(TEnableTarget& component, const std::string& reason) {
        DisableComponent(component, false, reason);
    }
    void EnableComponent(TEnableTarget& component, const std::string& reason) {
        DisableComponent(component, true, reason);
    }
    void SetComponentEnabled(TEnableTarget& component, bool enable, const std::string& reason) {
        DisableComponent(component, enable, reason);
    }
    // Whether no reason is held against the target (true for one never named).
    bool IsEnabled(const TEnableTarget& component) const;

    // "Control States:", then for each target in the order first named:
    // CR LF, its name, ": ", and the comma text of its reasons or "enabled".
    std::string GetStateText() const;

  private:
    std::vector<std::unique_ptr<TControlState>> States;
};

// Holds a reason against some targets for as long as it lives: the reason
// is added when it is made and removed when it goes.
class TReasonHold {
  public:
    TReasonHold(TControlEnable& enabler, std::initializer_list<TEnableTarget*> targets,
                std::string reason)
        : enabler_(enabler), targets_(targets), reason_(std::move(reason)) {
        for (TEnableTarget* t : targets_) enabler_.Disable(*t, reason_);
    }
    ~TReasonHold() {
        for (TEnableTarget* t : targets_) enabler_.EnableComponent(*t, reason_);
    }
    TReasonHold(const TReasonHold&) = delete;
    TReasonHold& operator=(const TReasonHold&) = delete;

  private:
    TControlEnable& enabler_;
    std::vector<TEnableTarget*> targets_;
    std::string reason_;
};

}  // namespace quorvane
