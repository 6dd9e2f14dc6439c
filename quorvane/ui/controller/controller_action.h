#pragma once
// A command of the controller (check mail, process mail, the options
// dialogs ...): an enable target that runs its handler only while enabled,
// as an action does. The window binds its buttons and menu items to it.
//
// The action list is also readable as data (kControllerActions, in the
// list's own order, and the tray menu kTrayMenu), so that the window makes
// one real action or menu entry per row.
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "quorvane/ui/controller/control_enable.h"

namespace quorvane {

// One row of the action list. The category is "" or one of the k*Category
// texts; hint and shortcut are "" when the action has none.
struct TActionInfo {
    const char* Name;
    const char* Caption;  // with its "&"
    const char* Category;
    const char* Hint;
    const char* ShortCut;  // the key's name ("F5", "Ctrl+O")
};

inline constexpr const char* kIndividualMessageCategory = "Individual Message";
inline constexpr const char* kAllMessagesCategory = "All Messages";
inline constexpr const char* kSettingsCategory = "Settings";
inline constexpr const char* kTrayMenuCategory = "System Tray context menu";

// Every action of the controller, in the action list's order. Ctrl+E stands
// at both digest actions; the key runs ShowErrorDigestAction, so the window
// gives it to that one alone.
inline constexpr TActionInfo kControllerActions[] = {
    {"CheckDefaultAccountsAction", "&Default accounts", "", "Check default mail accounts", "F5"},
    {"CheckDefaultAccountsNoDialupAction", "&Default accounts (no dialup)", "",
     "Check default mail accounts but don't try to connect to the internet", ""},
    {"CheckAllAccountsAction", "&All accounts", "", "", ""},
    {"ProcessMailAction", "Process mail now", "", "Start deleting and bouncing", "F6"},
    {"LanchEmailClientAction", "Launch &email application", "", "Launch your email program", "F7"},
    {"TellAFriend", "&Tell a friend", "", "Tell your friends about Quorvane", ""},
    {"PreviewMessageAction", "&Preview message    (Space)", kIndividualMessageCategory, "", ""},
    {"ViewCompleteHeaderAction", "&View complete header", kIndividualMessageCategory, "", ""},
    {"MarkForDeleteAction", "Mark for &deletion    (D)", kIndividualMessageCategory, "", ""},
    {"MarkForBounceAction", "Mark for &bouncing    (B)", kIndividualMessageCategory, "", ""},
    {"MarkForBlacklistAction", "Mark for black&list", kIndividualMessageCategory, "", ""},
    {"MarkForWhitelistAction", "Mark for &friends list", kIndividualMessageCategory, "", ""},
    {"MarkForReportAction", "Mark for &Reporting as spam", kIndividualMessageCategory, "", ""},
    {"MarkAllForDeleteAction", "Mark &all emails for deletion", kAllMessagesCategory, "", ""},
    {"MarkAllForBounceAction", "Mark a&ll emails for bouncing", kAllMessagesCategory, "", ""},
    {"UnMarkAllForDeleteAction", "Unmark all emails marked for deletion", kAllMessagesCategory, "",
     ""},
    {"UnMarkAllForBounceAction", "Unmark all emails marked for bouncing", kAllMessagesCategory, "",
     ""},
    {"AddToBlacklistAction", "Add to black&list    (-)", kIndividualMessageCategory, "", ""},
    {"AddToWhitelistAction", "Add to &friends list    (+)", kIndividualMessageCategory, "", ""},
    {"AddDomainToBlacklistAction", "Add the &entire domain to the blacklist",
     kIndividualMessageCategory, "", ""},
    {"AddDomainToWhitelistAction", "Add the e&ntire domain to the friends list",
     kIndividualMessageCategory, "", ""},
    {"ClearMessagesAction", "Clear the message list    (C)", kAllMessagesCategory, "", ""},
    {"ToggleAllVisibleAction", "Show 'hidden' emails", kAllMessagesCategory, "", "Ctrl+F8"},
    {"OptionsAction", "&Options", kSettingsCategory, "General options", "Ctrl+O"},
    {"OptionsBlacklistAction", "&Blacklist && friends list", kSettingsCategory,
     "View and edit the blacklist and friends list", "Ctrl+B"},
    {"OptionsFiltersAction", "&Filters", kSettingsCategory, "View and edit the filters", "Ctrl+I"},
    {"AccountsEditAction", "&Accounts", kSettingsCategory, "", "Ctrl+A"},
    {"ErrorsDigestOptionsAction", "Errors digest options...", kSettingsCategory, "", "Ctrl+E"},
    {"ExtendedLoggingAction", "Enable extended error logging", kSettingsCategory, "", ""},
    {"ShowErrorDigestAction", "Show the errors digest", "",
     "brings up the list of errors that have occured so far", "Ctrl+E"},
    {"CancelAllRBLLookupsAction", " Cancel  ", "",
     "Cancel DNS blacklist server lookups in progress", ""},
    {"StopAction", "Stop", "", "Abort any current operations", ""},
    {"ExitAction", "E&xit", "", "", ""},
    {"ProgramHelpAction", "Program help", "", "", ""},
    {"AboutAction", "About", "", "", ""},
    {"DebugAction", "Debug", "", "", ""},
    {"ShowDebugInfoAction", "Show debug window", "", "", ""},
    {"ImportMessageAction", "Import Message from file", "", "", ""},
    {"RestoreAction", "Restore", kTrayMenuCategory, "", ""},
    {"CloseAction", "Close", kTrayMenuCategory, "", ""},
    {"OptionsMinimizedAction", "Options", kTrayMenuCategory, "", ""},
    {"ShowHintAction", "ShowHintAction", "", "", ""},
};

// The row of that name, or none.
inline const TActionInfo* FindActionInfo(std::string_view name) {
    for (const TActionInfo& info : kControllerActions)
        if (name == info.Name) return &info;
    return nullptr;
}

// One entry of the tray icons' menu: an action (shown with Caption when
// that is not empty) or a separator (no action).
struct TTrayMenuEntry {
    const char* Action;  // nullptr: a separator
    const char* Caption;
    bool Default;
};
inline constexpr TTrayMenuEntry kTrayMenu[] = {
    {"RestoreAction", "", true},
    {nullptr, "", false},
    {"OptionsMinimizedAction", "", false},
    {"CheckDefaultAccountsAction", "Check mail", false},
    {nullptr, "", false},
    {"ExitAction", "", false},
};

class TControllerAction : public TEnableTarget {
  public:
    // Takes caption, category, hint and shortcut from its row of the action
    // list (all empty for a name the list does not hold).
    explicit TControllerAction(std::string name) : name_(std::move(name)) {
        if (const TActionInfo* info = FindActionInfo(name_)) info_ = *info;
    }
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

    const char* Caption() const { return info_.Caption; }
    const char* Category() const { return info_.Category; }
    const char* Hint() const { return info_.Hint; }
    const char* ShortCut() const { return info_.ShortCut; }

    // The check mark (extended logging, show hidden emails).
    bool Checked() const { return checked_; }
    void SetChecked(bool checked) {
        const bool changed = checked != checked_;
        checked_ = checked;
        if (changed && OnCheckedChanged) OnCheckedChanged(checked);
    }
    // Whether the window shows the action's controls.
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) {
        const bool changed = visible != visible_;
        visible_ = visible;
        if (changed && OnVisibleChanged) OnVisibleChanged(visible);
    }

    std::function<void()> OnExecute;
    // For the window: its controls follow the command's enabling, check
    // mark and visibility.
    std::function<void(bool enabled)> OnEnabledChanged;
    std::function<void(bool checked)> OnCheckedChanged;
    std::function<void(bool visible)> OnVisibleChanged;

  private:
    std::string name_;
    TActionInfo info_{"", "", "", "", ""};
    bool enabled_ = true;
    bool checked_ = false;
    bool visible_ = true;
};

}  // namespace quorvane
