/*
 * Stands in for the windows a command opens: a test sets the result a fake will give back, runs
 * the command and reads what the fake was handed. CommandFixture owns the fakes and the window.
 * AddServices gives the controller their addresses, and StartWithWindow runs the start-up work,
 * adds the account and attaches the window, in that order. Listed puts one message in both the
 * controller's list and the window's. As the controller is given plain addresses of fixture
 * members, TearDown has to detach the window before the base fixture is torn down.
 */
#pragma once
// Fakes of the windows and services the controller's commands open, and a
// controller fixture that installs them with a window. Each fake counts its
// calls and runs `during` while it is "open", so that a test can look at the
// controller then.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/core/filters.h"
#include "quorvane/core/shared_blacklist.h"
#include "quorvane/ui/controller/command_ports.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

namespace controller_fakes {

class FakePreview : public quorvane::IPreviewWindow {
  public:
    void ShowPreview(quorvane::THeuristicEmail& message,
                     const quorvane::TMailSessionAccountInfo* account, quorvane::TPrefs&,
                     bool showRaw) override {
        ++shows;
        raw.push_back(showRaw);
        // A preview without an account leaves an empty key. Only the key is copied, so nothing
        // here depends on how long the account object lives.
        accountKey = account ? account->AccountKey : "";
        if (during) during(message);
    }
    int shows = 0;
    std::vector<bool> raw;
    std::string accountKey;
    std::function<void(quorvane::THeuristicEmail&)> during;
};

class FakeOptions : public quorvane::IOptionsDialog {
  public:
    bool RunOptions(const std::string& names, quorvane::TPrefs& tree, bool kivo,
                    quorvane::TMessageFilterList&, quorvane::TSharedBlacklist&,
                    quorvane::TOptionsPage page) override {
        columnNames = names;
        kivoAvailable = kivo;
        pages.push_back(page);
        // Runs before the answer is given, so a test can edit the tree and then confirm or cancel
        // that edit through `ok`.
        if (during) during(tree);
        return ok;
    }
    bool ok = true;
    std::string columnNames;
    bool kivoAvailable = false;
    std::vector<quorvane::TOptionsPage> pages;
    std::function<void(quorvane::TPrefs& tree)> during;
};

// One object serves three interfaces, which is why AddServices installs `about` three times.
class FakeAbout : public quorvane::IAboutBox,
                  public quorvane::IDebugWindow,
                  public quorvane::IQuickStartGuide {
  public:
    void ShowAbout(quorvane::TPrefs&) override { ++abouts; }
    void ShowDebugTable(quorvane::THeuristicEmailList& messages,
                        quorvane::TControlEnable&) override {
        debugRows = messages.Count();
        ++debugTables;
    }
    void ShowGuide() override {
        ++guides;
        if (onGuide) onGuide();
    }
    // debugRows starts at -1 to tell a table that was never shown from one shown with an empty
    // list, which gives 0.
    int abouts = 0, debugTables = 0, guides = 0, debugRows = -1;
    std::function<void()> onGuide;
};

class FakeTellAFriendForm : public quorvane::ITellAFriendForm {
  public:
    bool RunTellAFriend(quorvane::TTellAFriendInput& in) override {
        ++runs;
        in = input;
        // The caller's input has been overwritten by now, also when `ok` is false.
        return ok;
    }
    quorvane::TTellAFriendInput input;
    bool ok = true;
    int runs = 0;
};

class FakeFileChoice : public quorvane::IMessageFileChoice {
  public:
    std::optional<std::filesystem::path> ChooseFile(const quorvane::TOpenFileRequest& r) override {
        requests.push_back(r);
        // Left empty, `chosen` acts as a cancelled dialog; the request is recorded either way.
        return chosen;
    }
    std::optional<std::filesystem::path> chosen;
    std::vector<quorvane::TOpenFileRequest> requests;
};

class FakeWebPages : public quorvane::IWebPageOpener {
  public:
    bool OpenWebPage(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// A controller with every command port faked and a window.
class CommandFixture : public RoadFixture {
  protected:
    void AddServices(quorvane::TMainFormServices& s) override {
        // For a controller without these windows, installPorts has to be cleared before the start.
        if (!installPorts) return;
        s.Preview = &preview;
        s.Options = &options;
        s.About = &about;
        s.DebugWindow = &about;
        s.QuickStartGuide = &about;
        s.TellAFriendForm = &tellForm;
        s.MessageFile = &files;
        s.WebPages = &web;
        s.Random = &random;
    }
    void TearDown() override {
        // `window` belongs to this class and is destroyed before the members of the base, `form`
        // among them, so the controller must let go of it here. `form` may be null if a test did
        // not leave a controller running.
        if (form) form->SetWindow(nullptr);
        RoadFixture::TearDown();
    }
    // Start-up done (with no account: the accounts dialog ran once), then
    // the account "home" ("home mail") and the window.
    void StartWithWindow(bool withAccount = true) {
        Start();
        host.RunPosted();
        if (withAccount) AddHomeAccount();
        form->SetWindow(&window);
    }
    void AddHomeAccount() {
        Account("home").SetOrAddPref("name", "home mail");
        form->Prefs().SetOrAddPref("account\\accounts", "home");
        // Comes last, when both the folder and the list of keys are in place for it to read.
        form->ApplyAccounts();
    }
    // A message of the account listed in the controller's list and the
    // window's; no From address when `from` is empty.
    std::shared_ptr<quorvane::THeuristicEmail> Listed(const std::string& key,
                                                      const std::string& subject,
                                                      const std::string& from,
                                                      uint16_t state = quorvane::msOnServer,
                                                      int number = 0) {
        quorvane::TMailSessionPOP3AccountInfo account;
        account.AccountKey = key;
        auto m = std::make_shared<quorvane::THeuristicEmail>();
        std::vector<std::string> lines;
        if (!from.empty()) lines.push_back("From: " + from);
        lines.insert(lines.end(), {"To: me@home.test", "Subject: " + subject,
                                   "Message-ID: <" + subject + "@home.test>", "", "Hello there."});
        // Messages without a number get u1, u2 and so on. Passing the same number and subject
        // again gives the same UIDL and Message-ID, like a message fetched a second time.
        if (number == 0) number = ++serial_;
        m->SetUIDL("u" + std::to_string(number));
        m->SetMessage(account, number, 300, lines);
        m->AccountFolder = key;
        m->AccountName = key + " mail";
        m->SetStateFlags(state);
        // Both lists share the one object, so a mark set through either list shows in the other.
        form->MessageList().Add(m);
        window.MessageList().Add(m);
        return m;
    }
    // The redraws of the marks the window made so far (the posted ones run).
    int MarkRedraws() {
        // Redraws are posted, so the queue is run before counting. Entries without the Marks bit
        // are not counted but are cleared too: Marks, another flag, Marks gives 2, and the next
        // call starts from 0.
        host.RunPosted();
        int n = 0;
        for (const uint8_t flags : window.views)
            if (flags & quorvane::change::Marks) ++n;
        window.views.clear();
        return n;
    }
    bool Logged(const std::string& part) const {
        for (const auto& line : quorvane::ProgramLog.Lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    bool installPorts = true;
    FakeWindow window{host};
    FakePreview preview;
    FakeOptions options;
    FakeAbout about;
    FakeTellAFriendForm tellForm;
    FakeFileChoice files;
    FakeWebPages web;
    platform::ports::FakeRandom random{7};

  private:
    int serial_ = 0;
};

}  // namespace controller_fakes
