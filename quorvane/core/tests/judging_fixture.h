/*
 * Builds judged messages without network, windows or user settings. SetUp() resets the global
 * options, makes one account with its preferences folder and installs the fakes as ports; Judge()
 * and JudgeLines() then feed message lines through the real judging code. Tests steer the fakes
 * through their public fields and read back what they recorded. The ports point into the fixture,
 * so they must be removed before it is destroyed.
 */
#pragma once
// Judged messages from the .eml fixtures in tests/data/judging, with fake
// ports for the errors digest, the DNS-blacklist queue, the bounce check and
// the preferences, and a running program log.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quorvane/core/heuristics.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/tests/model_log_fixture.h"

namespace quorvane::testing_support {

class JudgingAccount : public TMailSessionAccountInfo {
  public:
    std::unique_ptr<TAccountInfo> Create() const override {
        return std::make_unique<JudgingAccount>();
    }
    // No session is needed, as messages get their lines directly.
    const TMailSessionClass* GetSessionClass() const override { return nullptr; }
};

struct FakeErrorsDigest : IErrorsDigest {
    struct Entry {
        std::string Error, Account, Details;
        int Kind;
    };
    bool AddGeneralError(const std::string& errorText, const std::string& accountText,
                         const std::string& detailsText, int kind, bool allowDuplicate) override {
        // A duplicate must agree in all four values. Returning false tells the caller that nothing
        // was added.
        for (const Entry& e : Entries) {
            if (!allowDuplicate && e.Error == errorText && e.Account == accountText &&
                e.Details == detailsText && e.Kind == kind)
                return false;
        }
        Entries.push_back({errorText, accountText, detailsText, kind});
        return true;
    }
    // Counts the showings, not the entries; an empty digest isn't shown.
    void ShowIfAny() override {
        if (!Entries.empty()) ++Shown;
    }
    std::vector<Entry> Entries;
    int Shown = 0;
};

// Keeps the messages without owning them or answering; tests deliver results themselves. Forget()
// must run before a message is freed, or its pointer would dangle.
struct FakeRBL : IHeuristicRBL {
    void Queue(THeuristicEmail& m) override { Waiting.push_back(&m); }
    void Forget(THeuristicEmail& m) override { std::erase(Waiting, &m); }
    void SetDNSList(const TDNSList&) override {}
    void SetHoldCompletion(bool) override {}
    void CancelAll() override {}
    std::vector<THeuristicEmail*> Waiting;
};

struct FakeBounceCheck : IAccountBounceCheck {
    bool AccountCanBounce(const TPrefs&, std::string& reason) override {
        // The reason is written only on refusal, so on success the caller's text stays as it was.
        if (!Allow) reason = "no SMTP server";
        return Allow;
    }
    bool Allow = true;
};

struct FakePreferences : IJudgingPreferences {
    bool DisplayOldEmails() const override { return OldEmails; }
    bool OldEmails = true;
};

inline std::vector<std::string> ReadMessageLines(const std::string& file) {
    // Binary, so that line ends arrive alike on every platform. A missing file fails the test but
    // still returns an empty list.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/judging/" + file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> lines;
    std::string text = ss.str(), line;
    std::istringstream s(text);
    while (std::getline(s, line)) {
        // A blank CRLF line arrives as "\r" and must become "", the line that separates header and
        // body.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class JudgingTest : public ModelLogTest {
  protected:
    void SetUp() override {
        ModelLogTest::SetUp();
        ResetHeuristicOptions();
        account.AccountKey = "acc1";
        account.DisplayName = "Home";
        // The last part of the path matches AccountKey.
        accountFolder = prefs.ForceFolder("account\\acc1");
        accountFolder->SetOrAddPref("name", std::string("Home"));
        THeuristicPorts p;
        p.ErrorsDigest = &digest;
        p.BounceCheck = &bounce;
        p.Preferences = &preferences;
        p.CreateHeuristicRBL = [this] {
            auto r = std::make_unique<FakeRBL>();
            // Ownership goes to the caller; the fixture keeps a bare pointer to look into the
            // queue.
            rbl = r.get();
            return r;
        };
        SetHeuristicPorts(p);
    }
    void TearDown() override {
        // The queue is freed while its ports are still set; the ports go next, before the members
        // they point to.
        FreeHeuristicRBL();
        SetHeuristicPorts({});
        ResetHeuristicOptions();
        ModelLogTest::TearDown();
    }
    // A judged message as the controller makes one from a fetched top.
    std::unique_ptr<THeuristicEmail> Judge(const std::string& file, int msgNum = 1) {
        auto m = std::make_unique<THeuristicEmail>();
        m->SetUIDL("uidl-" + file);
        m->SetMessage(account, msgNum, 1234, ReadMessageLines(file));
        // Comes last and asks the bounce check, so a test must set up the fake before calling.
        m->SetAccountPrefs(accountFolder);
        return m;
    }
    // For messages written in the test; they get no UIDL.
    std::unique_ptr<THeuristicEmail> JudgeLines(const std::vector<std::string>& lines) {
        auto m = std::make_unique<THeuristicEmail>();
        m->SetMessage(account, 1, -1, lines);
        m->SetAccountPrefs(accountFolder);
        return m;
    }

    JudgingAccount account;
    TPrefs prefs;
    // Owned by prefs.
    TPrefs* accountFolder = nullptr;
    FakeErrorsDigest digest;
    FakeBounceCheck bounce;
    FakePreferences preferences;
    // Null until the queue is created, and not valid after FreeHeuristicRBL().
    FakeRBL* rbl = nullptr;
};

}  // namespace quorvane::testing_support
