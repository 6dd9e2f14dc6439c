#pragma once
// Fakes of the feedback's ports: the tray notice, the session errors digest
// and the Internet connection; each records what the controller asked.
#include <string>
#include <tuple>
#include <vector>

#include "quorvane/ui/controller/road_ports.h"

namespace controller_fakes {

// The tray: the test says who is in the foreground and where the window is.
class FakeTrayNotice : public quorvane::ITrayNotice {
  public:
    bool ForegroundIsAnotherProgram() const override { return otherProgramInFront; }
    bool WindowInTray() const override { return inTray; }
    bool NewMailIconShown() const override { return iconShown; }
    // Counts each write, even one that leaves the icon as it was.
    void ShowNewMailIcon(bool show) override {
        iconShown = show;
        ++iconWrites;
    }
    void StartNewMailAnimation(int frameMilliseconds) override {
        animating = true;
        frameMs = frameMilliseconds;
    }
    void StopNewMailAnimation() override {
        animating = false;
        ++animationStops;
    }
    void PlaySystemSound(const std::string& alias) override { sounds.push_back(alias); }

    bool otherProgramInFront = true, inTray = false, iconShown = false, animating = false;
    int frameMs = 0, iconWrites = 0, animationStops = 0;
    std::vector<std::string> sounds;
};

// The digest keeps distinct general entries unless duplicates are allowed.
class FakeSessionDigest : public quorvane::ISessionDigest {
  public:
    using Entry = std::tuple<std::string, std::string, std::string, int>;
    // All four fields take part in the comparison, so the same error text under other details is a
    // second entry. A refused duplicate returns false and leaves the list as it was.
    bool AddGeneralError(const std::string& errorText, const std::string& accountText,
                         const std::string& detailsText, int kind, bool allowDuplicate) override {
        Entry entry{errorText, accountText, detailsText, kind};
        if (!allowDuplicate)
            for (const Entry& e : entries)
                if (e == entry) return false;
        entries.push_back(std::move(entry));
        return true;
    }
    void ShowIfAny() override {
        if (!entries.empty()) ++shown;
    }
    // A balance, not a total: it is back at 0 once each BeginUpdate has had its EndUpdate.
    void BeginUpdate() override { ++updates; }
    void EndUpdate() override { --updates; }
    void AddSessionReport(const quorvane::TMailSessionErrorReport&) override { ++reports; }
    void Show() override {}
    bool RunOptionsDialog(quorvane::TPrefs&) override { return false; }
    void TakeOptions() override {}

    std::vector<Entry> entries;
    int shown = 0, updates = 0, reports = 0;
};

class FakeConnection : public quorvane::IConnectionState {
  public:
    bool Connected() override { return connected; }
    bool HasModem() override { return modem; }
    bool ModemBusy() override { return busy; }
    // Failed attempts count too, and a successful one does not set `connected`.
    bool Autodial() override {
        ++dials;
        return dialWorks;
    }
    bool connected = false, modem = false, busy = false, dialWorks = false;
    int dials = 0;
};

}  // namespace controller_fakes
