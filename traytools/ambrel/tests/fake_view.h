/*
 * Plays the outside world for the core: tests preset fields that the core reads, and the core's
 * calls leave their traces in fields that tests check. The setters for main address, password,
 * proxy and log-on store their value and then call back into the core's settings while a core is
 * attached, so a write by the core can re-enter it. A transfer stays busy after its start until
 * the test ends it or it is cancelled; ending it runs the handler before the call returns.
 */
#pragma once
// A window for Ambrel's core tests: boxes, ticks, lists and pages as plain
// fields; setting a box runs its handler as the window does; status texts,
// pages, progress and the end of the program are recorded.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "traytools/ambrel/ambrel_core.h"
#include "traytools/ambrel/view.h"

namespace ambrel_testing {

using namespace traytools::ambrel;

// Ticking through setChecked runs the shared click handler; writing the field checked directly
// changes the state without it.
class FakeAutostartBox : public traytools::AutostartCheckBox {
  public:
    bool isChecked() const override { return checked; }
    void setChecked(bool c) override {
        // An unchanged value ends here, so the click handler can set the present state again
        // without calling itself.
        if (c == checked) return;
        // Stored before the handler runs, so the handler reads the new state.
        checked = c;
        traytools::AutostartCheckBoxClick(*this);
    }
    std::string tag() const override { return tag_; }
    void setTag(const std::string& t) override { tag_ = t; }
    bool checked = false;

  private:
    std::string tag_;
};

class FakeView : public AmbrelView {
  public:
    // The core whose handlers the boxes run (none: the boxes only hold text).
    AmbrelCore* core = nullptr;

    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void SetProgressWidth(int pixels) override { progress.push_back(pixels); }
    // The field tab holds the latest page and pages the whole sequence. The initial 1 is not in
    // pages, so an empty list means that no page was selected.
    void SelectTab(int n) override {
        tab = n;
        pages.push_back(n);
    }
    void EndProgram() override { ++ended; }
    void ShowMainWindow() override { visible = true; }
    void HideMainWindow() override { visible = false; }
    bool MainWindowVisible() const override { return visible; }
    void ShowAbout() override { ++abouts; }

    std::string MainAddressText() const override { return mainAddress; }
    // Runs the handler even when the text is the same, unlike the tick boxes below. A handler that
    // set this text again without a condition would recurse without end.
    void SetMainAddressText(const std::string& t) override {
        mainAddress = t;
        if (core) core->Settings().MainAddressChanged(t);
    }
    std::string PasswordText() const override { return password; }
    void SetPasswordText(const std::string& t) override {
        password = t;
        if (core) core->Settings().PasswordChanged(t);
    }
    void SetAccountReport(const std::string& t) override { accountReport = t; }

    std::string NewLocalPartText() const override { return localPart; }
    void SetNewLocalPartText(const std::string& t) override { localPart = t; }
    std::string SelectedDomain() const override { return domain; }
    void SetTargetLabel(const std::string& t) override { targetLabel = t; }
    bool ExpiryTicked() const override { return expiryTicked; }
    void SetExpiryTicked(bool t) override { expiryTicked = t; }
    std::string NewCalendarText() const override { return newCalendar; }

    // Not counted in fills: clearing and then filling a list raises the count by one.
    void ClearAddressList(AddressList list) override { listOf(list).clear(); }
    // Replaces the list instead of adding to it: filling it twice with two entries leaves two
    // entries and adds 2 to fills.
    void FillAddressList(AddressList list, const std::vector<AddressEntry>& entries) override {
        listOf(list) = entries;
        ++fills;
    }
    std::string SelectedChangeEntry() const override { return selectedChange; }
    std::string ChangeCalendarText() const override { return changeCalendar; }
    // Counts the call only; selectedChange keeps its text until the test changes it.
    void ForgetListSelection() override { ++selectionsForgotten; }
    // Hands out the ticked entries one at a time and removes them, so a loop over it ends: with
    // "a" and "b" queued, the calls give "a", "b" and then nullopt. The queue is filled by the
    // test and is independent of deleteList.
    std::optional<std::string> TakeFirstCheckedDeleteEntry() override {
        if (checkedDeletes.empty()) return std::nullopt;
        // A copy, because pop_front destroys the element that front() refers to.
        std::string a = checkedDeletes.front();
        checkedDeletes.pop_front();
        return a;
    }

    std::string PrefixText() const override { return prefix; }
    void SetPrefixText(const std::string& t) override { prefix = t; }
    std::string SuffixText() const override { return suffix; }
    void SetSuffixText(const std::string& t) override { suffix = t; }
    bool ProxyTicked() const override { return proxy; }
    void SetProxyTicked(bool t) override {
        // The handler runs on a real change only, as a click would cause. The new value is stored
        // before it, so ProxyTicked() already answers with it.
        if (t == proxy) return;
        proxy = t;
        if (core) core->Settings().ProxyClicked();
    }
    std::string ProxyNameText() const override { return proxyName; }
    void SetProxyNameText(const std::string& t) override { proxyName = t; }
    std::string ProxyPortText() const override { return proxyPort; }
    void SetProxyPortText(const std::string& t) override { proxyPort = t; }
    bool LoginTicked() const override { return login; }
    void SetLoginTicked(bool t) override {
        if (t == login) return;
        login = t;
        if (core) core->Settings().LoginClicked();
    }
    std::string LoginNameText() const override { return loginName; }
    void SetLoginNameText(const std::string& t) override { loginName = t; }
    std::string LoginPasswordText() const override { return loginPassword; }
    void SetLoginPasswordText(const std::string& t) override { loginPassword = t; }
    void ShowProxyBoxes(bool v) override { proxyBoxesVisible = v; }
    void ShowLoginFrame(bool v) override { loginFrameVisible = v; }
    void ShowLoginBoxes(bool v) override { loginBoxesVisible = v; }
    traytools::AutostartCheckBox& AutostartBox() override { return autostart; }

    // Returns the list itself, so callers change it in place. A value other than Change selects
    // the delete list.
    std::vector<AddressEntry>& listOf(AddressList l) {
        return l == AddressList::Change ? changeList : deleteList;
    }
    // Gives "" both when nothing was set and when the last text was empty; statuses.empty() tells
    // the two apart.
    std::string lastStatus() const { return statuses.empty() ? "" : statuses.back(); }

    std::vector<std::string> statuses;
    std::vector<int> progress;
    std::vector<int> pages;
    int tab = 1;
    int ended = 0;
    bool visible = true;
    int abouts = 0;
    // Starting values that no handler has seen: the core is told of them only if a setter is
    // called or it reads them itself.
    std::string mainAddress = "anna@example.org", password = "geheim", accountReport;
    std::string localPart = "einkauf", domain = "ambrel-mail.example", targetLabel;
    bool expiryTicked = false;
    std::string newCalendar, changeCalendar, selectedChange;
    std::vector<AddressEntry> changeList, deleteList;
    int fills = 0;
    int selectionsForgotten = 0;
    std::deque<std::string> checkedDeletes;
    std::string prefix, suffix;
    bool proxy = false, login = false;
    std::string proxyName, proxyPort, loginName, loginPassword;
    bool proxyBoxesVisible = false, loginFrameVisible = false, loginBoxesVisible = false;
    FakeAutostartBox autostart;
};

// The hint dialog: records its texts and answers whether "never again" was
// ticked.
class FakeHint : public HintPort {
  public:
    // Records the text whatever the answer is, so a hint shown again after a "never again" appears
    // as a second entry.
    bool ShowHint(const std::string& text) override {
        shown.push_back(text);
        return tickNeverAgain;
    }
    std::vector<std::string> shown;
    bool tickNeverAgain = false;
};

// Dialling and hanging up are counted but leave connected as it was; a test that needs the state
// to follow sets it itself. By default the machine is connected without a modem, and a dial
// attempt fails.
class FakeConnection : public ConnectionPort {
  public:
    bool IsConnected() override { return connected; }
    bool IsModemConnection() override { return modem; }
    bool AutoDial(bool force) override {
        ++dials;
        lastForce = force;
        return dialSucceeds;
    }
    bool HangUp() override {
        ++hangUps;
        return true;
    }
    bool connected = true, modem = false, dialSucceeds = false, lastForce = false;
    int dials = 0, hangUps = 0;
};

}  // namespace ambrel_testing

namespace ambrel_testing {

// A transfer control that only records what it is asked to fetch; the test
// ends each request itself (on its own thread, as the UI thread would).
class RecordingTransfer : public platform::inet::HttpTransfer {
  public:
    void setEndHandler(EndHandler h) override { handler_ = std::move(h); }
    // Accepts a request even while another is running, so a second start shows up as a second
    // entry in requests.
    platform::inet::StartOutcome start(const platform::inet::HttpRequest& r) override {
        requests.push_back(r);
        busy = true;
        return platform::inet::StartOutcome::Started;
    }
    bool executing() const override { return busy; }
    // Does not run the end handler. The handler stays installed, so a test can still call end()
    // afterwards to deliver a late result.
    void cancel() override {
        ++cancels;
        busy = false;
    }
    // Answers at once and ignores the deadline: the test ends requests itself, so waiting on its
    // thread could not bring the end nearer.
    bool waitUntilStopped(std::chrono::steady_clock::time_point) override { return !busy; }
    // Returns an empty result and leaves no entry in requests.
    platform::inet::HttpResult get(const platform::inet::HttpRequest&) override { return {}; }

    // Ends the running request with a whole reply.
    void reply(const std::string& body) {
        platform::inet::HttpResult r;
        r.completed = true;
        r.status = 200;
        r.body = body;
        end(r);
    }
    // Takes any result, so failures are delivered here while reply() covers the complete one with
    // status 200.
    void end(const platform::inet::HttpResult& r) {
        // Cleared before the handler runs, because the handler may start the next request.
        // Clearing it afterwards would mark that new request as ended.
        busy = false;
        if (handler_) handler_(r);
    }
    std::string lastUrl() const { return requests.empty() ? "" : requests.back().url; }

    std::vector<platform::inet::HttpRequest> requests;
    bool busy = false;
    int cancels = 0;

  private:
    EndHandler handler_;
};

}  // namespace ambrel_testing
