// The controller's settings: the stored tree turned into running state at
// start, applied again after a change, and written back at close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/controller/main_form.h"
#include "quorvane/ui/controller/tests/controller_fixture.h"
#include "quorvane/ui/controller/tests/fake_ports.h"
#include "quorvane/ui/controller/tests/settings_fakes.h"

using namespace quorvane;
using platform::registry::Store;
using platform::registry::Value;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps the \r\n line ends, so texts compare byte for byte. A file that does not exist
// reads as empty text.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Makes the parent folders first, since opening a file does not create them. The stream is a
// temporary that closes at the end of its statement, so the text is on disk when the function
// returns.
void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Runs the controller over a stored tree that the test prepares. Put and PutBool write to the
// store and belong before Start, which builds the controller from it; later changes go through
// form->Prefs() and an Apply call. Stop closes with a save, while a bare form.reset() skips Close.
// A test may call Start again after either one, as the store and the folders outlive the
// controller.
class SettingsTest : public controller_fakes::ControllerFixture {
  public:
    void SetUp() override {
        ControllerFixture::SetUp();
        // Proxy variables of the machine running the tests are removed, so that no expected proxy
        // value can depend on them.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                              "FTP_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(v);
        data = tmp / "data" / "Quorvane";
    }
    void Start() {
        // No start-up check reaches out to the accounts' servers.
        PutBool("Check mail on start up", false);
        // The log is started before the controller is built and finalized after it is destroyed,
        // so it covers the controller's whole life.
        StartProgramLog();
        TMainFormServices s = Services();
        s.ProgramFile = tmp / "program" / "quorvane";
        // Null unless the test has set it; the pointer is handed over here, so setting kivo after
        // Start has no effect on this controller.
        s.KivoClient = kivo;
        // The factory gives the fake away and keeps a bare pointer for the test to look through.
        // Each Start makes a new fake, so zoneLists begins empty every time.
        s.CreateHeuristicRBL = [this] {
            auto r = std::make_unique<controller_fakes::FakeRBL>();
            rbl = r.get();
            return r;
        };
        form = std::make_unique<TMainForm>(s);
        // Runs what was posted during construction, so that a test looks at the state after the
        // start and not halfway through it.
        host.RunPosted();
    }
    // Closes (saving) and destroys the controller.
    void Stop() {
        // Close does the saving and has to come before the reset. rbl is cleared last because the
        // fake it pointed to belonged to the controller.
        form->Close();
        form.reset();
        FinalizeProgramLog();
        rbl = nullptr;
    }
    // Writes one value by its path below the root key. The last backslash divides folder from
    // name: "account\home\name" goes to the folder "\account\home" under the name "name", and a
    // path without a backslash goes to the root key itself.
    void Put(const std::string& path, const Value& value) {
        const auto cut = path.rfind('\\');
        const std::string folder = cut == std::string::npos ? "" : "\\" + path.substr(0, cut);
        user->write(key + folder, cut == std::string::npos ? path : path.substr(cut + 1), value);
    }
    void PutBool(const std::string& path, bool value) {
        // Booleans are stored as the texts "true" and "false", the form that the checks on saved
        // values also expect.
        Put(path, Value::string(value ? "true" : "false"));
    }
    // A listed message of the account, on the server.
    std::shared_ptr<THeuristicEmail> List(const std::string& accountKey, const std::string& subject,
                                          const std::string& from = "someone@example.org") {
        // Builds the message the way the tests need it, already judged by the current filters and
        // blacklist. It needs a started controller. Only the controller's own list gets the
        // message: the window's list stays as it is until a refresh or a rebuild.
        TMailSessionPOP3AccountInfo account;
        account.AccountKey = accountKey;
        auto m = std::make_shared<THeuristicEmail>();
        // Counted up per message, so that both the message number and the Message-ID differ
        // between the messages of one test.
        ++msgNum;
        m->SetMessage(account, msgNum, 100,
                      {"From: " + from, "Subject: " + subject,
                       "Message-ID: <m" + std::to_string(msgNum) + "@example.org>", "", "body"});
        // The account folder and the flags are set before the filters and the blacklist run, so
        // that the judging finds the message complete.
        m->SetAccountPrefs(form->Prefs().FindFolder("account\\" + accountKey));
        m->SetStateFlags(msOnServer);
        m->ApplyFilters(form->FilterList());
        m->CheckBlacklist(form->Blacklist());
        form->MessageList().Add(m);
        return m;
    }

    fs::path data;
    // Not owned: it points into the running controller and is valid only as long as that lives.
    controller_fakes::FakeRBL* rbl = nullptr;
    // Not owned either. A test that sets it must keep the client alive longer than the controller.
    controller_fakes::FakeKivoClient* kivo = nullptr;
    int msgNum = 0;
    // The root of the stored tree; deleting it gives the next Start nothing but defaults.
    const std::string key = kPrefsKey;
};

}  // namespace

// --- the stored tree to running state ---------------------------------------------------

TEST_F(SettingsTest, DefaultsGiveTheRunningStateTheirValues) {
    // Only the start-up check is stored, by Start itself, so the values below are what the
    // controller uses when an item is absent.
    Start();
    EXPECT_TRUE(form->AccountNames().empty());
    EXPECT_TRUE(form->DefaultAccountNames().empty());
    const THeuristicOptions& o = HeuristicOptions();
    EXPECT_EQ(o.HeuristicStrength, hsCareful);
    EXPECT_TRUE(o.BounceBlacklisted);
    EXPECT_FALSE(o.DeleteBlacklisted);
    EXPECT_FALSE(o.DisplayKnownSpam);
    EXPECT_TRUE(o.DisplayFriends);
    ASSERT_NE(rbl, nullptr);
    // One list means the zones were handed over once during the start, and the comparison shows
    // they are the same as the controller's own.
    ASSERT_EQ(rbl->zoneLists.size(), 1u);
    EXPECT_EQ(rbl->zoneLists[0], form->DNSList().GetCommaText());
    EXPECT_EQ(form->DNSList().Count(), 2);
    EXPECT_EQ(form->LinesToFetch(), 20);
    EXPECT_EQ(form->WholeMessageLimit(), 4000);
    // Ten minutes in milliseconds: 10 * 60 * 1000.
    EXPECT_EQ(host.checkMail.Interval(), 600000);
    EXPECT_TRUE(host.checkMail.Enabled());
    EXPECT_FALSE(platform::shell::autostartCommand(kAutostartValueName));
    EXPECT_FALSE(form->StoredWindowBounds());
    EXPECT_EQ(form->StoredWindowState(), TWindowState::Normal);
    EXPECT_EQ(form->Blacklist().Count(), 0);
    EXPECT_EQ(form->FilterList().Count(), 0);
    EXPECT_TRUE(boxes.shown().empty());
}

// Each case fills an empty store with one layout of accounts and checks the keys, the default
// accounts, the window's monikers and what is left of the older list. In the older layouts a
// single account is adopted, under the key "free".
TEST_F(SettingsTest, AccountsMonikersAndTheOlderLayout) {
    struct Case {
        const char* name;
        std::function<void(SettingsTest&)> store;
        std::vector<std::string> keys, defaults;
        std::vector<std::pair<std::string, std::string>> monikers;  // name, key
        std::string oldList;                                        // after pruning
    } cases[] = {
        {"current layout",
         [](SettingsTest& t) {
             t.Put("account\\home\\name", Value::string("Home"));
             // A name of blanks still leaves the account in the list of keys, but it gets no
             // moniker: two keys, one moniker.
             t.Put("account\\work\\name", Value::string("  "));
             t.PutBool("account\\work\\checkbydefault", false);
             t.Put("account\\accounts", Value::string("home,work"));
         },
         {"home", "work"},
         {"home"},
         {{"Home", "home"}},
         ""},
        {"older layout: the first checked by default becomes free",
         [](SettingsTest& t) {
             // Account a is ruled out by its false, and b and c have no such item, which counts as
             // true. So b, the first of them in list order, is adopted, and the moniker shows its
             // name.
             t.Put("accounts\\accounts", Value::string("a,b,c"));
             t.PutBool("accounts\\a\\checkbydefault", false);
             t.Put("accounts\\a\\name", Value::string("A"));
             t.Put("accounts\\b\\name", Value::string("B"));
             t.Put("accounts\\b\\popserver", Value::string("pop.b"));
             t.Put("accounts\\c\\name", Value::string("C"));
         },
         {"free"},
         {"free"},
         {{"B", "free"}},
         "a,b,c"},
        {"older layout, none checked by default: the first",
         [](SettingsTest& t) {
             // With both accounts set to false no candidate is left, and the first of the list, a,
             // is taken instead.
             t.Put("accounts\\accounts", Value::string("a,b"));
             t.PutBool("accounts\\a\\checkbydefault", false);
             t.PutBool("accounts\\b\\checkbydefault", false);
             t.Put("accounts\\a\\name", Value::string("A"));
             t.Put("accounts\\b\\name", Value::string("B"));
         },
         {"free"},
         {"free"},
         {{"A", "free"}},
         "a,b"},
        {"older list pruned: an empty entry and a name without a folder",
         [](SettingsTest& t) {
             // The quotes make the blank an entry of its own. That one and ghost, which has no
             // folder, drop out, so the list shrinks from three entries to "b".
             t.Put("accounts\\accounts", Value::string("\" \",ghost,b"));
             t.Put("accounts\\b\\name", Value::string("B"));
         },
         {"free"},
         {"free"},
         {{"B", "free"}},
         "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stop saved the previous case's tree, so without this its accounts would be loaded
        // together with the new ones.
        user->deleteTree(key);
        c.store(*this);
        Start();
        controller_fakes::FakeWindow window(host);
        // Attached only after the start, so the monikers checked below must reach a window that
        // comes late.
        form->SetWindow(&window);
        EXPECT_EQ(form->AccountNames(), c.keys);
        EXPECT_EQ(form->DefaultAccountNames(), c.defaults);
        // An ASSERT, as the loop below reads the window's accounts by index.
        ASSERT_EQ(window.Accounts().Count(), static_cast<int>(c.monikers.size()));
        for (size_t i = 0; i < c.monikers.size(); ++i) {
            EXPECT_EQ(window.Accounts().GetItem(static_cast<int>(i)).Name, c.monikers[i].first);
            EXPECT_EQ(window.Accounts().GetItem(static_cast<int>(i)).Moniker, c.monikers[i].second);
        }
        // The fallback "?" would show a missing item. In the current layout the expected text is
        // empty, so the item has to be there, with nothing in it.
        EXPECT_EQ(form->Prefs().GetPrefString("accounts\\accounts", "?"), c.oldList);
        // The adopted account is checked by default even when the old one was not: in the third
        // case a was stored with false and "free" still reads true.
        if (c.keys == std::vector<std::string>{"free"}) {
            EXPECT_TRUE(form->Prefs().GetPrefBoolean("account\\free\\checkbydefault", false));
        }
        form->SetWindow(nullptr);
        Stop();
    }
    // The adopted folder was saved with what the old one held.
    EXPECT_EQ(user->read(key + "\\account\\free", "name"), Value::string("B"));
    EXPECT_EQ(user->read(key + "\\account\\free", "checkbydefault"), Value::string("true"));
}

// Each case stores one or a few items in an empty tree, starts the controller and checks the one
// piece of running state they lead to. It covers ranges, fallbacks, and items that override
// others.
TEST_F(SettingsTest, SingleItemsReadWithTheirRangesAndFallbacks) {
    struct Case {
        const char* name;
        std::function<void(SettingsTest&)> store;
        std::function<void(SettingsTest&)> check;
    } cases[] = {
        {"strength in lower case counts as Careful",
         [](SettingsTest& t) { t.Put("Heuristic Strength", Value::string("strong")); },
         [](SettingsTest&) { EXPECT_EQ(HeuristicOptions().HeuristicStrength, hsCareful); }},
        {"strength None and the display options",
         [](SettingsTest& t) {
             t.Put("Heuristic Strength", Value::string("None"));
             t.PutBool("display emails from friends", false);
             t.PutBool("Display known spam", true);
             t.PutBool("delete blacklisted", true);
         },
         [](SettingsTest&) {
             EXPECT_EQ(HeuristicOptions().HeuristicStrength, hsNone);
             EXPECT_FALSE(HeuristicOptions().DisplayFriends);
             EXPECT_TRUE(HeuristicOptions().DisplayKnownSpam);
             EXPECT_TRUE(HeuristicOptions().DeleteBlacklisted);
         }},
        {"zones",
         [](SettingsTest& t) { t.Put("Blackhole lists", Value::string("\"zen.example (Zen)\"")); },
         [](SettingsTest& t) {
             // The quotes in the stored text keep the address and the bracketed name, with the
             // blank between them, together as one entry; hence a count of 1.
             ASSERT_EQ(t.rbl->zoneLists.size(), 1u);
             EXPECT_EQ(t.form->DNSList().Count(), 1);
             EXPECT_EQ(t.rbl->zoneLists[0], t.form->DNSList().GetCommaText());
             EXPECT_NE(t.rbl->zoneLists[0].find("zen.example"), std::string::npos);
         }},
        {"minutes between check 0 reads as 10",
         [](SettingsTest& t) { t.Put("minutes between check", Value::dword(0)); },
         [](SettingsTest& t) { EXPECT_EQ(t.host.checkMail.Interval(), 600000); }},
        {"minutes between check 3",
         [](SettingsTest& t) { t.Put("minutes between check", Value::dword(3)); },
         [](SettingsTest& t) { EXPECT_EQ(t.host.checkMail.Interval(), 180000); }},
        {"Check often false: disabled whatever the interval",
         [](SettingsTest& t) {
             t.PutBool("Check often", false);
             t.Put("minutes between check", Value::dword(5));
         },
         [](SettingsTest& t) {
             EXPECT_FALSE(t.host.checkMail.Enabled());
             // The interval is still worked out while the timer is off: 5 * 60000 = 300000. Only
             // the enabled state follows "Check often".
             EXPECT_EQ(t.host.checkMail.Interval(), 300000);
         }},
        {"Use Kivo",
         [](SettingsTest& t) {
             t.PutBool("Use Kivo", true);
             t.Put("Lines to download", Value::dword(7));
         },
         [](SettingsTest& t) {
             // The stored 7 lines are overridden while Kivo is used: 200 lines are fetched, and
             // the limit for whole messages rises from 4000 to 20000.
             EXPECT_EQ(t.form->LinesToFetch(), 200);
             EXPECT_EQ(t.form->WholeMessageLimit(), 20000);
         }},
        {"Lines to download", [](SettingsTest& t) { t.Put("Lines to download", Value::dword(7)); },
         [](SettingsTest& t) {
             EXPECT_EQ(t.form->LinesToFetch(), 7);
             EXPECT_EQ(t.form->WholeMessageLimit(), 4000);
         }},
        {"Load on startup", [](SettingsTest& t) { t.PutBool("Load on startup", true); },
         [](SettingsTest& t) {
             // The command is the program path that Start passed in the services, as one argument
             // with nothing after it.
             EXPECT_EQ(platform::shell::autostartCommand(kAutostartValueName),
                       std::vector<std::string>{(t.tmp / "program" / "quorvane").string()});
         }},
        {"window position of three numbers: no bounds",
         [](SettingsTest& t) {
             t.Put("window position", Value::string("1,2,3"));
             t.Put("window state", Value::string("maximized"));
         },
         [](SettingsTest& t) {
             // Four numbers are needed. With three the whole position is dropped, but the window
             // state is read on its own and still counts.
             EXPECT_FALSE(t.form->StoredWindowBounds());
             EXPECT_EQ(t.form->StoredWindowState(), TWindowState::Maximized);
         }},
        {"window position with one entry not a number",
         [](SettingsTest& t) {
             t.Put("window position", Value::string("10,x,300,y"));
             t.Put("window state", Value::string("Minimized"));
         },
         [](SettingsTest& t) {
             ASSERT_TRUE(t.form->StoredWindowBounds());
             // Each bad entry gets the fallback of its own place: the x in second place becomes 0
             // and the y in fourth place 480, while 10 and 300 are kept.
             EXPECT_EQ(*t.form->StoredWindowBounds(), (TWindowBounds{10, 0, 300, 480}));
             // The comparison is exact: any other text is the start state.
             EXPECT_EQ(t.form->StoredWindowState(), TWindowState::Normal);
         }},
        {"window placement handed to the window",
         [](SettingsTest& t) {
             t.Put("window position", Value::string("5,6,700,500"));
             t.Put("window state", Value::string("minimized"));
         },
         [](SettingsTest& t) {
             controller_fakes::FakeWindow window(t.host);
             t.form->SetWindow(&window);
             // The placement is handed over when the window is attached, so it is there at once
             // without another call.
             ASSERT_TRUE(window.PlacementBounds());
             EXPECT_EQ(*window.PlacementBounds(), (TWindowBounds{5, 6, 700, 500}));
             EXPECT_EQ(window.PlacementState(), TWindowState::Minimized);
             t.form->SetWindow(nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        user->deleteTree(key);
        // The heuristic options are reached through a free function and outlive the controller, so
        // one case's strength or display options would otherwise carry over to the next.
        ResetHeuristicOptions();
        c.store(*this);
        Start();
        c.check(*this);
        // Ends the case without Close, since nothing saved is looked at here. From this point
        // until the next Start rbl must not be used.
        form.reset();
        FinalizeProgramLog();
        // Removed by hand so that the entry made by the "Load on startup" case is gone before the
        // next one starts.
        platform::shell::removeAutostart(kAutostartValueName);
    }
}

// Each case writes list files to the program folder, the data folder or both, and checks which
// ones were loaded and which blacklist entries outlived the expiry. The files hold the same three
// ages throughout, so only the settings decide what remains.
TEST_F(SettingsTest, ListsLoadFromTheDataFolderFirstAndExpire) {
    // Taken from the blacklist class itself, so that the ages in the files are counted in the same
    // day numbers as the expiry.
    const int today = TBlacklist().TodayDayNumber();
    // Three entries: the given address with day 0, one of 300 days ago and one of 100 days ago.
    // Day 0 does not expire in any case, not even with a limit of 50 days.
    auto listWith = [&](const std::string& address) {
        return "[Blacklisted emails]\r\n\r\n" + address + " 0\r\nold@x.example " +
               std::to_string(today - 300) + "\r\nmid@x.example " + std::to_string(today - 100) +
               "\r\n";
    };
    struct Case {
        const char* name;
        std::function<void(SettingsTest&)> store;
        std::vector<std::string> entries;  // sorted as the list holds them
        std::string filter;
    } cases[] = {
        {"program folder only",
         [&](SettingsTest& t) {
             // No number of days is stored in this case. The entry of 100 days stays and the one
             // of 300 goes.
             WriteText(t.tmp / "program" / "Blacklist.txt", listWith("prog@x.example"));
             WriteText(t.tmp / "program" / "filters.txt", "[enabled],FromProgram,P,0,AND\r\n");
         },
         {"mid@x.example", "prog@x.example"},
         "FromProgram"},
        {"both folders: the data folder wins",
         [&](SettingsTest& t) {
             WriteText(t.tmp / "program" / "Blacklist.txt", listWith("prog@x.example"));
             WriteText(t.data / "Blacklist.txt", listWith("data@x.example"));
             WriteText(t.tmp / "program" / "filters.txt", "[enabled],FromProgram,P,0,AND\r\n");
             WriteText(t.data / "filters.txt", "[enabled],FromData,D,0,AND\r\n");
         },
         {"data@x.example", "mid@x.example"},
         "FromData"},
        {"days out of range: 200",
         [&](SettingsTest& t) {
             WriteText(t.data / "Blacklist.txt", listWith("a@x.example"));
             // 1001 is not cut down to the nearest allowed number but replaced by 200. So mid, at
             // 100 days, stays and old, at 300, goes.
             t.Put("days to expire blacklist email", Value::dword(1001));
         },
         {"a@x.example", "mid@x.example"},
         ""},
        {"fewer days",
         [&](SettingsTest& t) {
             WriteText(t.data / "Blacklist.txt", listWith("a@x.example"));
             // 50 is in range and is taken as it stands: 100 and 300 days are both older, and just
             // the entry with day 0 is left.
             t.Put("days to expire blacklist email", Value::dword(50));
         },
         {"a@x.example"},
         ""},
        {"expiry off",
         [&](SettingsTest& t) {
             WriteText(t.data / "Blacklist.txt", listWith("a@x.example"));
             t.Put("days to expire blacklist email", Value::dword(50));
             // With expiry off the stored 50 days have no effect, and all three entries stay.
             t.PutBool("expire blacklist addresses", false);
         },
         {"a@x.example", "mid@x.example", "old@x.example"},
         ""},
        {"shared file named but missing",
         [&](SettingsTest& t) {
             // A missing shared file neither stops the user's own list from loading nor brings up
             // a message box; the check for boxes below covers this case too.
             t.Put("Shared blacklist file", Value::string((t.tmp / "nowhere.txt").string()));
             WriteText(t.data / "Blacklist.txt", listWith("a@x.example"));
         },
         {"a@x.example", "mid@x.example"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        user->deleteTree(key);
        // Both folders are cleared, since either may hold lists from the case before. The data
        // folder is not made again here: WriteText makes it when a case needs one, and the first
        // case starts without it.
        fs::remove_all(tmp / "program");
        fs::remove_all(data);
        fs::create_directories(tmp / "program");
        c.store(*this);
        PutBool("Sort blacklist by domain", false);
        Start();
        std::vector<std::string> entries;
        for (int i = 0; i < form->Blacklist().Count(); ++i)
            entries.push_back(form->Blacklist().Get(i));
        // Sorted here so that the comparison does not depend on the order in which the list keeps
        // its entries.
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries);
        EXPECT_FALSE(form->Blacklist().SortByDomain());
        if (c.filter.empty()) {
            EXPECT_EQ(form->FilterList().Count(), 0);
        } else {
            ASSERT_EQ(form->FilterList().Count(), 1);
            EXPECT_EQ(form->FilterList().GetFilter(0)->Name, c.filter);
        }
        EXPECT_TRUE(boxes.shown().empty());
        form.reset();
        FinalizeProgramLog();
    }
}

// --- applying after a change ------------------------------------------------------------

TEST_F(SettingsTest, ApplyingAgainChangesLimitsTimerAndAutostartAtOnce) {
    PutBool("Load on startup", true);
    Put("Lines to download", Value::dword(30));
    Start();
    ASSERT_TRUE(platform::shell::autostartCommand(kAutostartValueName));
    EXPECT_EQ(form->LinesToFetch(), 30);

    // Changes the loaded tree, not the store. The change takes effect only with the call to
    // ApplySettings that follows.
    form->Prefs().SetOrAddPref("Use Kivo", true);
    form->ApplySettings();
    EXPECT_EQ(form->LinesToFetch(), 200);
    EXPECT_EQ(form->WholeMessageLimit(), 20000);
    form->Prefs().SetOrAddPref("Use Kivo", false);
    form->ApplySettings();
    // The stored 30 was only overridden, not replaced, so it is back once Kivo is off.
    EXPECT_EQ(form->LinesToFetch(), 30);
    EXPECT_EQ(form->WholeMessageLimit(), 4000);

    // An equal interval leaves a running timer alone.
    const int writes = host.checkMail.enableWrites;
    // Sets the interval it already has, ten minutes by default, so that the next ApplySettings
    // meets an equal one.
    host.checkMail.SetInterval(600000);
    form->ApplySettings();
    EXPECT_EQ(host.checkMail.Interval(), 600000);
    EXPECT_TRUE(host.checkMail.Enabled());
    EXPECT_GT(host.checkMail.enableWrites, writes);
    form->Prefs().SetOrAddPref("Check often", false);
    form->ApplySettings();
    EXPECT_FALSE(host.checkMail.Enabled());
    // The state text names the setting that holds the timer off, so the user can be told the
    // reason.
    EXPECT_NE(form->ControlEnable().GetStateText().find("check often"), std::string::npos);

    form->Prefs().SetOrAddPref("Load on startup", false);
    form->ApplySettings();
    // Turning the setting off takes the existing entry away; it is not merely left unwritten. The
    // start above had made it.
    EXPECT_FALSE(platform::shell::autostartCommand(kAutostartValueName));
}

// Messages are listed and drawn before the filter exists. Applying the settings then has to judge
// them again, and the number of redraws is counted from that point.
TEST_F(SettingsTest, ANewFilterJudgesTheListAgainWithOneDeferredRedraw) {
    Put("account\\home\\name", Value::string("Home"));
    Start();
    controller_fakes::FakeWindow window(host);
    form->SetWindow(&window);
    form->ApplyAccounts();
    const auto lottery = List("home", "You won the lottery");
    const auto plain = List("home", "Minutes of the meeting");
    // Draws both messages and runs the posted work now, so that no redraw of theirs is left over
    // to be counted later.
    form->RefreshMessageList();
    host.RunPosted();
    EXPECT_EQ(window.MessageList().Count(), 2);
    const std::string before = lottery->GetStatusText();

    // The messages were judged while the filter list was still empty, so adding the filter changes
    // nothing in them by itself; ApplySettings does that.
    auto filter = std::make_unique<TMessageFilter>();
    filter->Name = "Lottery";
    filter->StatusText = "Lottery scam";
    filter->AddRule(ffSubject, foContains, "lottery");
    form->FilterList().Add(std::move(filter));
    // Cleared right before the call under test, so that the size checked below counts only its
    // redraws.
    window.views.clear();
    form->ApplySettings();
    EXPECT_EQ(lottery->GetStatusText(), "Lottery scam");
    // Guards the check above: had the status read so from the start, it would prove nothing.
    EXPECT_NE(before, "Lottery scam");
    EXPECT_NE(plain->GetStatusText(), "Lottery scam");
    // One redraw for all of it: the rebuilt list draws the pending flags
    // with its own at once, and the posted redraw finds nothing left.
    host.RunPosted();
    ASSERT_EQ(window.views.size(), 1u);
    // Demands that the bits of 0x13 are all set and leaves the other bits open.
    EXPECT_EQ(window.views[0] & 0x13, 0x13);
    // The window is a local and ends before the controller, which belongs to the fixture, so the
    // controller has to let go of it first.
    form->SetWindow(nullptr);
}

// Five messages in two accounts, three of them hidden by a filter. Deleting one account must take
// its messages out of both lists, its moniker out of the window, and the old count out of the
// status bar.
TEST_F(SettingsTest, ADeletedAccountsMessagesLeaveTheListAndTheHiddenCountIsReplaced) {
    Put("account\\home\\name", Value::string("Home"));
    Put("account\\work\\name", Value::string("Work"));
    Start();
    controller_fakes::FakeWindow window(host);
    form->SetWindow(&window);
    // Added before the messages are listed, because List judges each message with the filters
    // present at that moment.
    auto hide = std::make_unique<TMessageFilter>();
    hide->AddRule(ffSubject, foContains, "hide me");
    hide->Actions = faHidden;
    form->FilterList().Add(std::move(hide));
    List("home", "hide me 1");
    List("work", "hide me 2");
    List("work", "hide me 3");
    const auto shown = List("home", "hello");
    List("work", "hello too");
    form->RefreshMessageList();
    // Hidden are one message of home and two of work, which leaves "hello" and "hello too" for the
    // window.
    EXPECT_EQ(form->HiddenCount(), 3);
    EXPECT_EQ(window.HiddenCount, 3);
    EXPECT_EQ(window.MessageList().Count(), 2);
    EXPECT_EQ(form->StatusBarManager().PushedMessages(),
              std::vector<std::string>{"3 emails hidden from list"});

    // Only the settings folder goes here; the messages and the moniker stay until ApplyAccounts
    // compares them with the tree.
    form->Prefs().DeleteFolder("account\\work");
    const int menuUpdates = window.accountMenuUpdates;
    form->ApplyAccounts();
    EXPECT_EQ(window.accountMenuUpdates, menuUpdates + 1);  // one update for all monikers
    ASSERT_EQ(window.Accounts().Count(), 1);
    EXPECT_EQ(window.Accounts().GetItem(0).Moniker, "home");
    EXPECT_EQ(form->AccountNames(), std::vector<std::string>{"home"});
    // Of the five messages the three of work are gone. Two are left in the controller's list, and
    // one of them is hidden, so the window shows one.
    EXPECT_EQ(form->MessageList().Count(), 2);
    EXPECT_EQ(window.MessageList().Count(), 1);
    EXPECT_EQ(window.MessageList().GetEmail(0), shown);
    EXPECT_EQ(form->HiddenCountText(), "1 email hidden from list");
    // A single text is expected: the one for three emails has to be withdrawn, not just covered by
    // the new one.
    EXPECT_EQ(form->StatusBarManager().PushedMessages(),
              std::vector<std::string>{"1 email hidden from list"});
    // The removal looks up the folder that no longer exists, and the log keeps that as an error,
    // naming the account's key.
    EXPECT_NE(ProgramLog.Text().find("[    Error    ] GetAccountPrefs() could not find 'work'"),
              std::string::npos);
    form->SetWindow(nullptr);
}

// No window is attached at any point, so the counts and the status texts have to come from the
// rebuild itself.
TEST_F(SettingsTest, RebuildingTheVisibleListCountsHiddenAndPendingMessagesWithoutAWindow) {
    Start();
    Put("account\\home\\name", Value::string("Home"));
    // The tree was loaded by Start, so the value put into the store does not reach it. The account
    // is added here as well, because List looks for its folder in the running tree.
    form->Prefs().SetOrAddPref("account\\home\\name", "Home");
    auto hide = std::make_unique<TMessageFilter>();
    hide->AddRule(ffSubject, foContains, "hidden");
    hide->Actions = faHidden;
    form->FilterList().Add(std::move(hide));
    List("home", "hidden");
    // The flag is set after listing, so the count has to come from the rebuild that follows.
    List("home", "pending")->SetStateFlags(msDeletePending);
    // Clears just the bit for being on the server. The operator ~ works on an int, hence the cast
    // back to 16 bits. This message is expected in neither of the two counts.
    List("home", "off server")->StateFlags &= static_cast<uint16_t>(~msOnServer);
    form->RebuildVisibleList(false);
    EXPECT_EQ(form->HiddenCount(), 1);
    EXPECT_EQ(form->DeletePendingCount(), 1);
    EXPECT_EQ(form->StatusBarManager().PushedMessages(),
              std::vector<std::string>{"1 email hidden from list"});
    form->RebuildVisibleList(true);
    // A second rebuild with the same count leaves one text in the status bar, not two.
    EXPECT_EQ(form->StatusBarManager().PushedMessages(),
              std::vector<std::string>{"1 email hidden from list"});
    form->MessageList().Clear();
    form->RebuildVisibleList(false);
    // With nothing hidden the text is empty, not "0 emails", and the pushed message is taken back.
    EXPECT_EQ(form->HiddenCountText(), "");
    EXPECT_TRUE(form->StatusBarManager().PushedMessages().empty());
    // The very folder of the running tree is returned, not a copy, so writing through it changes
    // the settings. An empty key gives null.
    EXPECT_EQ(form->GetAccountPrefs("home"), form->Prefs().FindFolder("account\\home"));
    EXPECT_EQ(form->GetAccountPrefs(""), nullptr);
}

TEST_F(SettingsTest, TheKivoClientGetsBatchingValidChangedCredentialsAndTheRootsProxy) {
    controller_fakes::FakeKivoClient client;
    // Has to be set before Start, which passes the pointer on in the services.
    kivo = &client;
    Put("Kivo account number", Value::dword(123));  // fails the form check
    // The store holds the password scrambled, while the running tree takes it as plain text, as
    // the steps further down set it.
    Put("Kivo password", Value::string(Scramble("secret")));
    Put("proxy server", Value::string("proxy.example"));
    Put("proxy port", Value::dword(3128));
    PutBool("use proxy", true);
    Put("account\\home\\proxy server", Value::string("other.example"));
    Start();
    // In the order of the call: a count of 3, a delay of 2000 ms and at most 10 per request.
    EXPECT_EQ(client.batching, (std::vector<int>{3, 2000, 10}));
    // The account number 123 is below 10000 and fails the client's check, so the credentials were
    // held back at the start even though a password is stored.
    EXPECT_EQ(client.credentialsSet, 0);
    // The client gets the proxy of the root and not the one stored with the account home.
    EXPECT_EQ(client.proxyHost, "proxy.example");
    EXPECT_EQ(client.proxyPort, 3128);
    EXPECT_TRUE(client.proxyUse);
    // Empty, not "unset": the proxy was passed on with no user name and password.
    EXPECT_EQ(client.proxyUser, "");
    EXPECT_EQ(client.proxyPassword, "");

    // The steps build on each other, as each is compared with what the client holds from the last
    // successful one. setsAfter is therefore the running total of calls, not the number for that
    // step.
    struct Step {
        int32_t number;
        const char* password;
        int setsAfter;
    } steps[] = {
        {12345, "  secret ", 1},  // valid: set, trimmed
        {12345, "secret", 1},     // unchanged
        {12345, "   ", 1},        // empty after trimming
        {12345, "new", 2},        // changed password
        {54321, "new", 3},        // changed number
        {99, "other", 3},         // invalid number
    };
    for (const auto& s : steps) {
        form->Prefs().SetOrAddPref("Kivo account number", s.number);
        form->Prefs().SetOrAddPref("Kivo password", s.password);
        form->ApplySettings();
        EXPECT_EQ(client.credentialsSet, s.setsAfter) << s.number << " " << s.password;
    }
    // The last step had an invalid number and left the earlier values in place.
    EXPECT_EQ(client.number, 54321);
    EXPECT_EQ(client.password, "new");
    // An account's proxy is read from its folder.
    EXPECT_EQ(form->GetProxySettings(form->GetAccountPrefs("home")).Server, "other.example");
    EXPECT_EQ(form->GetProxySettings().Server, "proxy.example");
    // The controller detaches from the client as it ends: it goes first.
    form.reset();
}

// --- save, then reload ------------------------------------------------------------------

namespace {
// Every item of the tree by its path (lower case), with its kind and value.
void Flatten(const TPrefs& folder, const std::string& prefix,
             std::map<std::string, std::string>& out) {
    // Walks the tree folder by folder. An item "password" in the folder home below account ends up
    // under the key "account\home\password".
    for (int i = 0; i < folder.ItemCount(); ++i) {
        const TPrefValue v = folder.GetItem(i).Value;
        // The kind is written in front of the value, so a text "true" and a Boolean true differ as
        // "text true" and "bool true". Lower case keeps a difference in the spelling of a name
        // from counting.
        out[LowerAscii(prefix + folder.GetItem(i).Name)] =
            v.IsInteger()   ? "int " + std::to_string(v.AsInteger())
            : v.IsBoolean() ? std::string(v.AsBoolean() ? "bool true" : "bool false")
            : v.IsString()  ? "text " + v.AsString()
                            : "null";
    }
    for (int i = 0; i < folder.FolderCount(); ++i)
        Flatten(*folder.GetFolder(i), prefix + folder.GetFolder(i)->Name() + "\\", out);
}
}  // namespace

// Fills the tree, both lists and the placement with values that are easy to lose, closes, starts
// again and compares. A second close with nothing changed in the lists must then write the same
// list files.
TEST_F(SettingsTest, WhatIsSavedAtCloseLoadsBackTheSame) {
    WriteText(tmp / "shared.txt", "[Blacklisted emails]\r\n\r\nbulk@shared.example 0\r\n");
    Put("Shared blacklist file", Value::string((tmp / "shared.txt").string()));
    Put("account\\home\\name", Value::string("Home"));
    Start();
    controller_fakes::FakeWindow window(host);
    form->SetWindow(&window);
    TPrefs& p = form->Prefs();
    p.SetOrAddPref("minutes between check", 15);
    p.SetOrAddPref("User mail client command", "true");  // a string that reads like a Boolean
    p.SetOrAddPref("Display old emails", false);
    p.SetOrAddPref("account\\home\\password", "pw-home");
    p.SetOrAddPref("account\\home\\savepassword", true);
    p.SetOrAddPref("account\\nosave\\password", "pw-nosave");
    p.SetOrAddPref("account\\nosave\\savepassword", false);
    // Has no savepassword item at all. It is not corrected in the expected map below, so a missing
    // item counts as permission to keep the password.
    p.SetOrAddPref("account\\missing\\password", "pw-missing");
    TSharedBlacklist& list = form->Blacklist();
    // The one entry comes from the shared file, as there is no blacklist of the user's own yet.
    ASSERT_EQ(list.Count(), 1);
    list.AddEntry("spam@x.example", true, false);
    // The last argument makes this a whitelist entry, which is checked after the reload.
    list.AddEntry("*@friends.example", true, true);
    // The shared file knows nothing of this change, so the user's own data has to carry it over to
    // the next start.
    list.SetEnabled(list.IndexOfAddress("bulk@shared.example"), false);
    auto filter = std::make_unique<TMessageFilter>();
    filter->Name = "Invoices";
    filter->AddRule(ffFrom, foContains, "billing@");
    filter->Actions = faLegitimate;
    form->FilterList().Add(std::move(filter));
    window.SetPlacement(TWindowBounds{11, 22, 800, 600}, TWindowState::Normal);

    // Called ahead of the close so that the items it writes are already in the map taken next;
    // otherwise they would show up only after the reload.
    form->SaveColumnOrder();  // as the close writes it
    std::map<std::string, std::string> before;
    Flatten(form->Prefs(), "", before);
    // The window stays attached this time, because the placement is read from it at close. It
    // outlives the controller, which Stop destroys.
    Stop();
    const std::string blacklistText = ReadText(data / "Blacklist.txt");
    const std::string filtersText = ReadText(data / "filters.txt");
    EXPECT_NE(blacklistText.find("*@friends.example"), std::string::npos);
    EXPECT_NE(filtersText.find("Invoices"), std::string::npos);

    Start();
    std::map<std::string, std::string> after;
    Flatten(form->Prefs(), "", after);
    // The placement and the start count are written at close; passwords
    // only where they are kept.
    before["window position"] = "text 11,22,800,600";
    // Taken from the reloaded tree, as it is known to change at close and so cannot match the
    // earlier map.
    before["sessions"] = after["sessions"];
    // The password without permission is stored as empty text. The item itself remains, so it must
    // not be missing from the reloaded tree.
    before["account\\nosave\\password"] = "text ";
    // Comparing whole maps also catches items that were lost or newly added, not just changed
    // values.
    EXPECT_EQ(after, before);
    EXPECT_EQ(form->Prefs().GetPref("User mail client command"), TPrefValue("true"));
    EXPECT_EQ(*form->StoredWindowBounds(), (TWindowBounds{11, 22, 800, 600}));
    EXPECT_EQ(form->StoredWindowState(), TWindowState::Normal);
    // Looked up by address, as the position in the list may differ after a reload. The ASSERT
    // below keeps a failed search from being used as an index.
    const int shared = form->Blacklist().IndexOfAddress("bulk@shared.example");
    ASSERT_GE(shared, 0);
    EXPECT_FALSE(form->Blacklist().GetEnabled(shared));
    EXPECT_TRUE(
        form->Blacklist().IsWhitelistEntry(form->Blacklist().IndexOfAddress("*@friends.example")));
    EXPECT_GE(form->Blacklist().IndexOfAddress("spam@x.example"), 0);

    // A minimised window leaves the position as it was.
    controller_fakes::FakeWindow second(host);
    form->SetWindow(&second);
    // Bounds that differ from the stored ones on purpose: if they were saved, the position would
    // read 1,2,3,4.
    second.SetPlacement(TWindowBounds{1, 2, 3, 4}, TWindowState::Minimized);
    Stop();
    // The lists were loaded and saved with no change between, so the files must match byte for
    // byte.
    EXPECT_EQ(ReadText(data / "Blacklist.txt"), blacklistText);
    EXPECT_EQ(ReadText(data / "filters.txt"), filtersText);
    // The state is saved even though the position is not, so the two items come from different
    // closes.
    EXPECT_EQ(user->read(key, "window state"), Value::string("minimized"));
    EXPECT_EQ(user->read(key, "window position"), Value::string("11,22,800,600"));
}

// --- damaged list files -----------------------------------------------------------------

TEST_F(SettingsTest, ListFilesThatReadOnlyInPartLoadWhatTheyCanAndSaveThat) {
    // One complete filter line. The last case cuts it after 30 characters, which ends inside the
    // quoted text, at "Lottery sca.
    const std::string validFilter =
        "[enabled],Lottery,\"Lottery scam\",255,OR,Hidden,Body,contains,lottery";
    // In the first case the single byte fc must arrive as the UTF-8 pair c3 bc. In the second
    // neither the heading without its closing bracket nor the broken filter may become an entry.
    // In the third the cut address is kept, as a line needs no day number, while the cut filter is
    // dropped.
    struct Case {
        const char* name;
        std::string blacklist, filters;
        std::vector<std::string> entries;
        int filterCount;
    } cases[] = {
        {"Windows-1252 bytes",
         "[Blacklisted emails]\r\n\r\nm\xfcller@x.example 0\r\n",
         validFilter + "\r\n",
         {"m\xc3\xbcller@x.example"},
         1},
        {"a garbled line",
         "[Blacklisted emails]\r\n\r\nok@x.example 0\r\n[Whitelisted emails\r\n",
         validFilter + "\r\n[enab,\"broken\r\n",
         {"ok@x.example"},
         1},
        {"a truncated last line",
         "[Blacklisted emails]\r\n\r\nok@x.example 0\r\ncut@x.exa",
         validFilter + "\r\n" + validFilter.substr(0, 30),
         {"cut@x.exa", "ok@x.example"},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case saved its lists here at close; they must not be mixed with the new
        // files.
        fs::remove_all(data);
        WriteText(data / "Blacklist.txt", c.blacklist);
        WriteText(data / "filters.txt", c.filters);
        Start();
        std::vector<std::string> entries;
        for (int i = 0; i < form->Blacklist().Count(); ++i)
            entries.push_back(form->Blacklist().Get(i));
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(form->FilterList().Count(), c.filterCount);
        // Taken before Stop, which destroys the lists. The files are compared with this and not
        // with the input, since only what could be read is written back.
        const std::string blacklistText = form->Blacklist().SaveToText();
        const std::string filtersText = form->FilterList().SaveToText();
        Stop();
        // Checked after the close, so neither the partial load nor the save may have brought up a
        // message.
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(ReadText(data / "Blacklist.txt"), blacklistText);
        EXPECT_EQ(ReadText(data / "filters.txt"), filtersText);
    }
}

TEST_F(SettingsTest, AnUnreadableBlacklistIsWarnedAboutAndNeverWrittenOver) {
    // A folder with the name of the file: the path exists but cannot be read as a list, which sets
    // this apart from a missing file, which loads as empty without a warning.
    fs::create_directories(data / "Blacklist.txt");
    Start();
    ASSERT_EQ(boxes.shown().size(), 1u);
    // rfind with position 0 matches only at the very start, so this checks how the text begins and
    // leaves the system's own wording after it open.
    EXPECT_EQ(boxes.shown()[0].text.rfind(
                  "Could not load the blacklist file (this includes the friends list): ", 0),
              0u)
        << boxes.shown()[0].text;
    EXPECT_NE(boxes.shown()[0].text.find(" (EListFileError)"), std::string::npos);
    EXPECT_EQ(form->Blacklist().Count(), 0);
    // Both lists get something new, so there is a reason to save each of them. Only the filters
    // may be written.
    auto filter = std::make_unique<TMessageFilter>();
    filter->Name = "Kept";
    form->FilterList().Add(std::move(filter));
    form->Blacklist().AddEntry("new@x.example", true, false);
    Stop();
    // Still the one box from the start: the blacklist is left out of the save without a second
    // warning.
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(fs::is_directory(data / "Blacklist.txt"));
    EXPECT_NE(ReadText(data / "filters.txt").find("Kept"), std::string::npos);
}

// The reverse of a failed load: both lists are fine at the start, and one of them cannot be
// written at close.
TEST_F(SettingsTest, AFailedSaveOfOneListIsWarnedAndTheOtherStillSaved) {
    Start();
    form->Blacklist().AddEntry("new@x.example", true, false);
    // Made only after the start, so that the filters load without an error and just the save runs
    // into the folder.
    fs::create_directories(data / "filters.txt");
    Stop();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text.rfind("Could not save the filters: ", 0), 0u)
        << boxes.shown()[0].text;
    EXPECT_NE(boxes.shown()[0].text.find(" (EListFileError)"), std::string::npos);
    EXPECT_EQ(boxes.shown()[0].icon, platform::ports::MsgIcon::Warning);
    // The failure with the filters does not cost the user the blacklist: its new entry has reached
    // the file.
    EXPECT_NE(ReadText(data / "Blacklist.txt").find("new@x.example"), std::string::npos);
}
