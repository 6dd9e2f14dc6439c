/*
 * Drives a TControlEnable with targets that record every SetEnabled call, so that the number of
 * writes is checked as well as the final state. The first test plays a table of steps, with a
 * fresh enabler and target for each case. The other two share one enabler between two targets, to
 * show that reasons are kept per target and how the state text orders and quotes them.
 */
#include "quorvane/ui/controller/control_enable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvane;

namespace {

class RecordingTarget : public TEnableTarget {
  public:
    explicit RecordingTarget(std::string name) : name_(std::move(name)) {}
    std::string Name() const override { return name_; }
    void SetEnabled(bool enabled) override { writes.push_back(enabled); }
    std::vector<bool> writes;

  private:
    std::string name_;
};

// With enable false the reason is added, with true it is lifted.
struct Step {
    bool enable;
    const char* reason;
};

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    bool enabledAtEnd;
    int writes;
};

}  // namespace

TEST(ControlEnable, TheTargetComesOnOnlyWhenTheLastReasonIsLifted) {
    const SequenceCase cases[] = {
        {"lifted in another order",
         {{false, "processing"}, {false, "previewing"}, {true, "processing"}},
         false,
         3},
        {"both lifted",
         {{false, "processing"}, {false, "previewing"}, {true, "processing"}, {true, "previewing"}},
         true,
         4},
        {"case and blanks name the same reason",
         {{false, "Editing Accounts"}, {true, "  editing ACCOUNTS\t"}},
         true,
         2},
        {"added twice, lifted once",
         {{false, "closing"}, {false, "closing"}, {true, "closing"}},
         true,
         3},
        {"an empty reason changes nothing but writes the state",
         {{false, "closing"}, {true, "  "}},
         false,
         2},
        {"an enable naming a reason never held still writes on", {{true, "previewing"}}, true, 1},
        {"an empty disable of an unheld target writes on", {{false, ""}}, true, 1},
    };
    for (const auto& c : cases) {
        TControlEnable enabler;
        RecordingTarget target("ProcessMailAction");
        // Despite its name the call works both ways: the flag is the wanted state, so true lifts
        // the reason.
        for (const auto& s : c.steps) enabler.DisableComponent(target, s.enable, s.reason);
        // Stops the test on a mismatch, because back() below must not be called on an empty
        // vector. Each step is expected to write once, even when the state stays the same.
        ASSERT_EQ(int(target.writes.size()), c.writes) << c.name;
        EXPECT_EQ(target.writes.back(), c.enabledAtEnd) << c.name;
        EXPECT_EQ(enabler.IsEnabled(target), c.enabledAtEnd) << c.name;
    }
}

TEST(ControlEnable, TargetsKeepTheirOwnReasons) {
    TControlEnable enabler;
    RecordingTarget check("CheckDefaultAccountsAction"), process("ProcessMailAction");
    enabler.Disable(check, "closing");
    enabler.Disable(process, "closing");
    enabler.EnableComponent(check, "closing");
    EXPECT_TRUE(enabler.IsEnabled(check));
    EXPECT_FALSE(enabler.IsEnabled(process));
    // Lifting the reason from the other target must not cause a second write here.
    EXPECT_EQ(process.writes, std::vector<bool>{false});
}

TEST(ControlEnable, StateTextListsTargetsInFirstNamedOrderWithQuotedReasons) {
    TControlEnable enabler;
    RecordingTarget timer("CheckMailTimer"), action("CancelAllRBLLookupsAction");
    enabler.Disable(timer, "Check often");
    enabler.Disable(action, "lookups already cancelled");
    enabler.EnableComponent(action, "lookups already cancelled");
    enabler.Disable(timer, "Editing Accounts");
    // Reasons come out in lower case. The second target stays listed after its last reason is
    // lifted, and the later disable of the timer adds to its existing line.
    EXPECT_EQ(enabler.GetStateText(),
              "Control States:\r\nCheckMailTimer: \"check often\",\"editing accounts\""
              "\r\nCancelAllRBLLookupsAction: enabled");
    TControlEnable none;
    EXPECT_EQ(none.GetStateText(), "Control States:");
}
