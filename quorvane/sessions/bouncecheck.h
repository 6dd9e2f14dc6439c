#pragma once
// Whether bounce reports can be sent for an account at all, and why not:
// read from the account's preference folder and the ISP test of the MX
// lookup. In the program it serves the judging's bounce check.
#include <string>

#include "quorvane/core/heuristic_ports.h"

namespace quorvane {

class TPrefs;

// True when the account can bounce; otherwise false with `reason` set. An
// unknown account kind or bounce method is an internal error ("A797",
// "A798") and counts as able.
bool AccountCanBounce(const TPrefs& accountPrefs, std::string& reason);

// The judging's port over AccountCanBounce.
class TAccountBounceCheck : public IAccountBounceCheck {
  public:
    bool AccountCanBounce(const TPrefs& accountPrefs, std::string& reason) override {
        return quorvane::AccountCanBounce(accountPrefs, reason);
    }
};

}  // namespace quorvane
