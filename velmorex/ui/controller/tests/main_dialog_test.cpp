// The main dialog's logic with a fake for every port, a settings store in a
// temporary folder, and the driver scripted or the real volume service.
#include "velmorex/ui/controller/main_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "platform/services/services.h"
#include "platform/shell/shell.h"
#include "platform/testing/testing.h"
#include "platform/threads/single_instance.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/driver/volumed/testing/volume_service_peer.h"
#include "velmorex/engine/product.h"
#include "velmorex/engine/tests/fake_driver.h"
#include "velmorex/ui/controller/file_commands.h"
#include "velmorex/ui/controller/mapi_mail.h"

namespace velmorex {
namespace {
namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgOwner;
using platform::ports::MsgResult;

// Bed::container() gives this password to the scripted driver and FakeMountUi answers with it by
// default, so a mount succeeds unless a test changes one of the two sides.
constexpr char kPw[] = "main pw";

// Every port call of the fakes, in order.
struct CallLog {
    // The fakes of one bed hold a reference to the same log, so the order of calls can be checked
    // across ports, such as the tray icon going before the lock is released.
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    // True when `wanted` appear in this order (others may lie between).
    bool inOrder(const std::vector<std::string>& wanted) const {
        // The search goes on behind each match, so a text wanted twice needs two calls. With the
        // calls a, b, a the list {a, a} is found, while {b, b} is not. An empty list is true.
        auto at = calls.begin();
        for (const auto& w : wanted) {
            at = std::find(at, calls.end(), w);
            if (at == calls.end()) return false;
            ++at;
        }
        return true;
    }
    // Compares whole texts, so a caller must spell out the numbers too: "timer 1" does not find
    // the entry "timer 1 10".
    bool has(const std::string& call) const {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }
    // One line of the whole log, streamed into the messages of failed order checks so that the
    // actual calls can be read there.
    std::string all() const {
        std::string s;
        for (const auto& c : calls) s += c + "; ";
        return s;
    }
};

// Exit() only records and then returns, so the dialog's code behind the call runs on, unlike in a
// real process. An empty code means that no exit was asked for. The log keeps each exit, while
// code holds the last one.
struct FakeProcess : ProcessPort {
    CallLog& log;
    bool supported = true;
    std::optional<int> code;
    explicit FakeProcess(CallLog& l) : log(l) {}
    void Exit(int c) override {
        code = c;
        log.add("exit " + std::to_string(c));
    }
    bool SystemSupported() override { return supported; }
};

// No tick comes by itself: the tests call OnTimer() as often as they need. The running set tells
// whether a timer has been stopped again, which the log alone would not show at a glance.
struct FakeTimers : TimerPort {
    CallLog& log;
    std::set<int> running;
    explicit FakeTimers(CallLog& l) : log(l) {}
    void Start(int id, std::chrono::milliseconds interval) override {
        running.insert(id);
        log.add("timer " + std::to_string(id) + " " + std::to_string(interval.count()));
    }
    void Stop(int id) override {
        running.erase(id);
        log.add("stop timer " + std::to_string(id));
    }
};

// With accept set to false, Register() answers like a system where another program holds the key.
// The attempt is logged either way as modifiers+key, for example "hot key 3+116".
struct FakeHotKey : HotKeyPort {
    CallLog& log;
    bool accept = true;
    explicit FakeHotKey(CallLog& l) : log(l) {}
    bool Register(uint32_t modifiers, uint32_t key) override {
        log.add("hot key " + std::to_string(modifiers) + "+" + std::to_string(key));
        return accept;
    }
    void Unregister() override { log.add("hot key released"); }
};

// The pointer stays where a test puts it, so each idle tick sees an unmoved pointer until the test
// writes another position.
struct FakeCursor : CursorPort {
    Point pos;
    Point Pos() const override { return pos; }
};

// With present set to false this is a desktop without a tray. hook() keeps a plain pointer that it
// does not own, null until the dialog hooks itself in, and the tests send their clicks through it.
struct FakeTray : platform::ports::TrayPort {
    CallLog& log;
    bool present = true;
    std::set<int> icons;
    platform::ports::TrayHandlers* handlers = nullptr;
    explicit FakeTray(CallLog& l) : log(l) {}
    bool available() const override { return present; }
    void add(int n, const std::string& icon, const std::string& tip) override {
        icons.insert(n);
        log.add("tray add " + std::to_string(n) + " " + icon + " " + tip);
    }
    void modify(int, const std::string&, const std::string&) override {}
    void remove(int n) override {
        icons.erase(n);
        log.add("tray remove " + std::to_string(n));
    }
    bool hasIcon(int n) const override { return icons.count(n) > 0; }
    void hook(platform::ports::TrayHandlers* h) override { handlers = h; }
};

// Track() returns at once with the id that choose picks, or 0, nothing chosen, when no choose is
// set. As choose runs inside Track(), it can also change the dialog's lists as if that had
// happened while the menu was open.
struct FakeTrayMenu : TrayMenuPort {
    std::vector<TrayMenu> shown;
    std::vector<Point> at;
    std::function<int(const TrayMenu&)> choose;
    int Track(const TrayMenu& menu, Point where) override {
        // The menu is copied before choose runs, so the test can look at it afterwards even when
        // the choice changed the lists it was built from.
        shown.push_back(menu);
        at.push_back(where);
        return choose ? choose(menu) : 0;
    }
};

struct FakeWindow : WindowPort {
    CallLog& log;
    bool visible = false;
    std::optional<WindowPlacement> placement;
    // Holds just the commands the dialog has spoken of. Tests read it with at(), which throws for
    // an id that was never set, so a forgotten command is not taken for a disabled one.
    std::map<int, bool> enabled;
    // Empty until SetupButtons() is called, which keeps "not set up" apart from a false.
    std::optional<bool> flat;
    explicit FakeWindow(CallLog& l) : log(l) {}
    void Show() override {
        visible = true;
        log.add("show");
    }
    void Hide() override {
        visible = false;
        log.add("hide");
    }
    void Minimise() override { log.add("minimise"); }
    bool Visible() const override { return visible; }
    std::optional<WindowPlacement> GetPlacement() const override { return placement; }
    void SetPlacement(const WindowPlacement& p) override {
        placement = p;
        // A showCmd of 0 is the hidden state, as SW_HIDE is in Windows, so giving the window a
        // placement can also show or hide it without a call of Show() or Hide().
        visible = p.showCmd != 0;
        log.add("placement " + FormatWindowPlacement(p));
    }
    void SetupButtons(bool f) override {
        flat = f;
        log.add("buttons");
    }
    void EnableCommand(int id, bool on) override { enabled[id] = on; }
    void EnableWindow(bool on) override { log.add(on ? "window enabled" : "window disabled"); }
    void Activate() override { log.add("activate"); }
};

// Display path, file system path, current path and tree path are separate values here and do not
// follow each other: a test sets the ones its command will read.
struct FakeViews : ViewsPort {
    CallLog& log;
    std::string display = "Desktop\\Home";
    std::string fsPath = "/home/user";
    explicit FakeViews(CallLog& l) : log(l) {}
    void InitTree() override {
        // Filling the tree loses the selection. A refresh must therefore read the display path
        // first: read afterwards it would be empty and the log would show a bare "select ".
        display.clear();
        log.add("tree filled");
    }
    std::string SelectedDisplayPath() const override { return display; }
    std::string SelectedFileSystemPath() const override { return fsPath; }
    bool SelectDisplayPath(const std::string& path) override {
        display = path;
        log.add("select " + path);
        return true;
    }

    // The file list: its items, the one under the cursor, and a tree of
    // folder texts below the selected one.
    std::vector<ui::ShellItem> selected;
    ui::ShellItem underCursor;
    Point hitAt;
    // Paths that count as the mount folder of a drive. IsDriveRoot() compares the whole text and
    // does not look at the disk.
    std::set<std::string> driveRoots;
    std::vector<std::string> children;
    bool childrenFilled = false;
    // The path of tree texts from the top down, the last one being the selected item.
    // SelectParent() leaves at least one entry, which SelectedItemText() relies on when it takes
    // the last.
    std::vector<std::string> treePath{"Desktop"};
    std::string currentPath;
    std::string label;
    int refreshes = 0;
    std::vector<ui::ShellItem> SelectedItems() const override { return selected; }
    ui::ShellItem ItemAt(Point screen) const override {
        // The port's method is const, but the point asked for must be kept so that a test can
        // compare it with the place of the menu.
        const_cast<FakeViews*>(this)->hitAt = screen;
        return underCursor;
    }
    bool IsDriveRoot(const std::string& path) const override { return driveRoots.count(path) > 0; }
    void FillSelectedChildren() override {
        childrenFilled = true;
        log.add("children filled");
    }
    bool SelectChildByText(const std::string& text) override {
        // Logged before the look-up, so a search that finds nothing shows as well and can be told
        // from no search at all.
        log.add("search " + text);
        if (std::find(children.begin(), children.end(), text) == children.end()) return false;
        treePath.push_back(text);
        return true;
    }
    bool SelectParent() override {
        // At the top there is no parent: false is returned and the path stays as it is.
        if (treePath.size() < 2) return false;
        treePath.pop_back();
        return true;
    }
    std::string CurrentPath() const override { return currentPath; }
    std::string SelectedItemText() const override { return treePath.back(); }
    void SetPathText(const std::string& text) override { label = text; }
    void RefreshSelection() override {
        ++refreshes;
        log.add("refresh selection");
    }
};

// The answers of the mount dialogs. The password is the right one from the start; an empty
// optional is the answer of a dialog that was left without one.
struct FakeMountUi : MountCommandsUi {
    CallLog& log;
    std::optional<std::string> password = std::string(kPw);
    std::optional<std::string> dismountChoice;
    explicit FakeMountUi(CallLog& l) : log(l) {}
    std::optional<std::string> OpenFileDialog(const FileDialogRequest&) override {
        log.add("file dialog");
        // No file is ever picked here, so a test that wants a mount has to name the container
        // itself, by a switch, the context path or the dialog's state.
        return std::nullopt;
    }
    std::optional<std::string> PasswordDialog(const std::string& fileName,
                                              const std::string&) override {
        // Only the first argument is logged. The tests read these lines as the order of the
        // mounts, as in "password Second.vx" before "password box.vx".
        log.add("password " + fileName);
        return password;
    }
    std::optional<std::string> DismountDialog() override {
        log.add("dismount choice");
        return dismountChoice;
    }
    void Refresh() override { log.add("refresh"); }
    void OpenFolder(const fs::path&) override {}
};

// What one progress window was told, kept after the window has gone.
struct ProgressRecord {
    bool visible = false;
    int shows = 0;
    // Empty until Close() is called, so a window that was just destroyed can be told from one that
    // was closed with a result.
    std::optional<int> closedWith;
    bool destroyed = false;
    std::vector<std::string> captions, firstLines, secondLines;
    std::vector<int> upper, lower;
};

// Writes into a record it shares with the test. The dialog owns and destroys the window, but the
// shared pointer keeps the record readable afterwards.
struct FakeProgress : ProgressWindowPort {
    std::shared_ptr<ProgressRecord> r;
    explicit FakeProgress(std::shared_ptr<ProgressRecord> record) : r(std::move(record)) {}
    ~FakeProgress() override { r->destroyed = true; }
    void Show() override {
        r->visible = true;
        ++r->shows;
    }
    void Hide() override { r->visible = false; }
    void SetCaption(const std::string& t) override { r->captions.push_back(t); }
    void SetUpperBar(int p) override { r->upper.push_back(p); }
    void SetLowerBar(int p) override { r->lower.push_back(p); }
    void SetFirstLine(const std::string& t) override { r->firstLines.push_back(t); }
    void SetSecondLine(const std::string& t) override { r->secondLines.push_back(t); }
    void Close(int result) override {
        r->visible = false;
        r->closedWith = result;
    }
};

struct FakeStatusWindows : StatusWindowsPort {
    CallLog& log;
    platform::ports::RecordingMessageBoxes& boxes;
    // One record for each window in the order of creation, so progress[1] belongs to the second
    // command that opened one.
    std::vector<std::shared_ptr<ProgressRecord>> progress;
    // The boxes shown when the last wait window went.
    std::optional<size_t> boxesWhenWaitWent;
    // The message boxes are needed as well, because a wait window notes how many of them had been
    // shown by the time it went.
    explicit FakeStatusWindows(CallLog& l, platform::ports::RecordingMessageBoxes& b) : log(l), boxes(b) {}
    std::unique_ptr<ProgressWindowPort> CreateProgressWindow() override {
        progress.push_back(std::make_shared<ProgressRecord>());
        log.add("progress window");
        return std::make_unique<FakeProgress>(progress.back());
    }
    struct Wait : WaitWindowPort {
        FakeStatusWindows& owner;
        explicit Wait(FakeStatusWindows& o) : owner(o) {}
        // The count is taken in the destructor. A 0 there proves that the wait window had gone
        // before the first result box came up, and one box shown too early would give 1.
        ~Wait() override {
            owner.boxesWhenWaitWent = owner.boxes.shown().size();
            owner.log.add("wait window gone");
        }
        void SetText(const std::string& t) override { owner.log.add("wait window " + t); }
    };
    std::unique_ptr<WaitWindowPort> CreateWaitWindow() override { return std::make_unique<Wait>(*this); }
    void WaitCursor(bool on) override { log.add(on ? "wait cursor" : "normal cursor"); }
};

// Each bed counts as the first copy, since Acquire() succeeds. The test of the single copy puts a
// real lock into Bed::lock instead.
struct FakeSingleCopy : SingleCopyPort {
    CallLog& log;
    explicit FakeSingleCopy(CallLog& l) : log(l) {}
    bool Acquire() override { return true; }
    void Release() override { log.add("lock released"); }
};

// A service manager for the installation: the driver's service listens
// only once a query has seen it running after its start.
struct FakeServices : ServiceManagerPort {
    CallLog& log;
    // Points to the gate of the scripted driver and is not owned. Left null, the service comes to
    // run but the driver still does not listen, which is the case of a driver that stays missing.
    bool* driverListens = nullptr;
    std::map<std::string, int> state;
    explicit FakeServices(CallLog& l) : log(l) {}
    int open(bool) override { return 0; }
    int create(const ServiceRecord& r) override {
        log.add("create " + r.name);
        // A service that is already there is refused and keeps its state, so creating again does
        // not turn a running service into a stopped one.
        if (state.count(r.name)) return kErrorServiceExists;
        state[r.name] = kServiceStopped;
        return 0;
    }
    int start(const std::string& name) override {
        log.add("start " + name);
        // Starting ends in the pending state, not in the running one. It takes two queries to see
        // the service run, so a caller that does not ask again never finds it running.
        state[name] = kServiceStartPending;
        return 0;
    }
    int query(const std::string& name, int& s) override {
        auto it = state.find(name);
        if (it == state.end()) return kErrorServiceDoesNotExist;
        // The first query after a start reports pending and moves the state on. The second reports
        // running and, for the driver's service, opens the gate.
        if (it->second == kServiceStartPending) {
            s = kServiceStartPending;
            it->second = kServiceRunning;
            return 0;
        }
        s = it->second;
        if (s == kServiceRunning && name == kDriverServiceName && driverListens)
            *driverListens = true;
        return 0;
    }
    int stop(const std::string& name) override {
        log.add("stop " + name);
        state[name] = kServiceStopped;
        return 0;
    }
    int remove(const std::string& name) override {
        log.add("remove " + name);
        // erase() returns the number of entries removed, so 1 becomes the success code 0 and 0
        // becomes the error for an unknown service.
        return state.erase(name) ? 0 : kErrorServiceDoesNotExist;
    }
};

// The scripted driver behind a gate: while closed the root does not open.
struct GatedDriver : test::FakeDriver {
    // FakeServices can set this through driverListens. It is read at each open, so a root refused
    // at the first try can open at a later one.
    bool listening = true;
    int open(const std::string& name, Handle& out) override {
        if (!listening) return ENOENT;
        return FakeDriver::open(name, out);
    }
    // Requests on a root that never opened fail as on a closed socket.
    int request(Handle handle, uint32_t code, std::vector<uint8_t>& data) override {
        // Handles are entered by a successful open of the base class, so a root refused by the
        // gate has none and its requests fail before the script is reached.
        if (!handles.count(handle)) return EBADF;
        return FakeDriver::request(handle, code, data);
    }
};

// Fakes, stores and the dialog; the XDG folders point into the bed.
struct Bed {
    // The order of the members matters. They are built from the top down: the folder first, then
    // the environment, the store and what reads them. They are destroyed from the bottom up, so
    // the dialog goes while everything it refers to still stands.
    platform::testing::TempDir dir{"main-dialog"};
    bool helpShown = true;  // what the help port answers
    platform::testing::ScopedEnvironment env{};
    // A member only so that its initialiser runs at this place: the variables must be set before
    // the later members are built, and a constructor body would come too late for that.
    bool envSet = [this] {
        env.set("XDG_CONFIG_HOME", (dir / "config").c_str());
        env.set("XDG_DATA_HOME", (dir / "data").c_str());
        return true;
    }();
    std::shared_ptr<platform::registry::Store> store{platform::registry::Store::open(
        dir / "user.sqlite", platform::registry::Store::Mode::ReadWrite)};
    platform::profile::Profile profile{store, kProfileKey};
    // The usual options with two changes: the key file lies in the bed's folder and the service is
    // not used, so nothing here depends on the key file of the user running the tests.
    platform::secrets::SecretStore secrets{[this] {
        auto options = PasswordSecretOptions();
        options.keyFile = dir / "passwords.key";
        options.useService = false;
        return options;
    }()};
    ContainerMountSettings mountSettings{profile, secrets};
    CallLog log;
    GatedDriver driver;
    platform::ports::RecordingMessageBoxes boxes;
    // Counts the waits of the driver client and of the installation. Both get a function that
    // returns at once, so their retries cost the tests no time.
    size_t waits = 0;
    DriverClient client{driver, boxes, [this](std::chrono::milliseconds) { ++waits; }};
    // Built on the bed's own client. A test that uses another client needs a drive table of its
    // own as well, as the one with the real service does.
    DriveTable drives{*store, client};
    FakeServices services{log};
    DriverInstallation installation{services,
                                    boxes,
                                    [this](std::chrono::milliseconds) { ++waits; },
                                    {dir / "program", dir / "system"}};
    FakeProcess process{log};
    FakeTimers timers{log};
    FakeHotKey hotKey{log};
    FakeCursor cursor;
    FakeTray tray{log};
    FakeTrayMenu trayMenu;
    FakeWindow window{log};
    FakeViews views{log};
    FakeSingleCopy fakeLock{log};
    // make() hands over whatever this points to at that moment, so another lock must be set before
    // the first start().
    SingleCopyPort* lock = &fakeLock;
    FakeMountUi mountUi{log};
    FakeStatusWindows status{log, boxes};
    platform::threads::TestUiInvoker invoker;
    // Read once in make(). Set after that it changes nothing, and the commands that need the two
    // ports stay disabled.
    bool fileCommands = false;  // the status windows and the invoker given
    std::vector<std::string> opened;
    std::chrono::milliseconds mailWait{10000};
    // The dialogs are handed over in make() too, so tests fill them in before start(). Commands
    // whose dialog is left empty are expected to be disabled.
    MainDialogs dialogs;
    std::vector<std::string> stderrLines;
    // Declared last so that it is destroyed first, before the fakes and stores it uses.
    std::unique_ptr<CMainDlg> dlg;

    // The store gets its one system drive, C: at the root folder, before any dialog reads it.
    Bed() { store->write(kSystemDrivesKey, "C:", platform::registry::Value::string("/")); }

    // Makes a file of 512 zero bytes and tells the driver its password under the full path. A
    // mount must thus use exactly this path text, case included. The path is returned for use in
    // switches and lists.
    std::string container(const std::string& name) {
        const fs::path path = dir / name;
        platform::testing::WriteFile(path, std::string(512, '\0'));
        driver.passwords[path.string()] = kPw;
        return path.string();
    }
    // Builds the dialog from the bed as it is now: lock, dialogs, mailWait and fileCommands are
    // taken here. Store values can still be written afterwards, as they are read when start()
    // runs.
    CMainDlg& make() {
        MainDialogPorts ports{
            boxes,    process, timers,
            hotKey,   cursor,  tray,
            trayMenu, window,  views,
            *lock,    mountUi, dialogs,
            nullptr,  nullptr, [this](const std::string& line) { stderrLines.push_back(line); }};
        ports.openHelp = [this] {
            log.add("help");
            return helpShown;
        };
        ports.openPath = [this](const std::string& path) { opened.push_back(path); };
        ports.mailWait = mailWait;
        if (fileCommands) {
            ports.statusWindows = &status;
            ports.invoker = &invoker;
        }
        dlg = std::make_unique<CMainDlg>(
            MainDialogEngine{profile, mountSettings, client, drives, installation},
            std::move(ports));
        return *dlg;
    }
    // Runs the start-up as the program's entry would and returns its answer: true when the program
    // goes on, false when it has ended.
    bool start(std::vector<std::string> args) {
        // The program path takes the first place as in a real argument list, so {"/T"} becomes two
        // arguments. The tests of the program folder rely on this path.
        args.insert(args.begin(), "/opt/velmorex/velmorex");
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must not grow or be changed after
        // this loop. The closing null is not part of the count passed on.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The dialog is made as late as possible, so a test can set up the bed first, or call
        // make() itself to reach the dialog before its start.
        if (!dlg) make();
        return dlg->OnInitDialog(static_cast<int>(args.size()), argv.data());
    }
    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : boxes.shown()) texts.push_back(b.text);
        return texts;
    }
};

// The parts of a message box that a start case compares. The buttons are left out.
struct BoxSeen {
    std::string text;
    std::string caption;
    MsgIcon icon;
    MsgOwner owner;
};

// One start of the program. setup runs before the dialog exists, so it can prepare store, driver
// and system. The calls are checked for their order only and others may lie between, so the
// absence of a call has to be tested in check.
struct StartCase {
    const char* what;
    std::vector<std::string> args;
    std::function<void(Bed&)> setup;
    std::optional<int> exit;  // nullopt: the program runs on
    std::vector<BoxSeen> boxes;
    std::vector<std::string> calls;  // in this order
    std::function<void(Bed&)> check = {};
};

// Expected when the driver does not open even after the installation has been tried.
const std::string kNoDriver =
    "No container device drivers found. Please reinstall Velmora (or run \"velmorex /I\")";

TEST(MainDialogStart, RoadsOfTheStartUp) {
    const StartCase cases[] = {
        {"no switches, the driver present: hidden into the tray until its double click",
         {},
         [](Bed& b) { b.profile.WriteProfileInt("Settings", "bEnableDismountHotKey", 1); },
         std::nullopt,
         {},
         {"timer 2 1000", "tree filled", "buttons", "tray add 128 :/velmorex/158.png Velmora Pro",
          "hot key 0+112"},
         [](Bed& b) {
             // Timer 1 belongs to a start with /T. Here the window is hidden without it.
             EXPECT_FALSE(b.log.has("timer 1 10"));
             EXPECT_FALSE(b.log.has("create vx_nt4"));
             EXPECT_FALSE(b.window.visible);
             EXPECT_EQ(b.dlg->programFolder(), "/opt/velmorex/");
         }},
        {"/T: timer 1, the placement hidden, AutoMount in first-written order",
         {"/T"},
         [](Bed& b) {
             // The second number is the show state. It is stored as 1, and the call expected below
             // has a 0 there while the other nine numbers stay the same.
             b.profile.WriteProfileString("Settings", "WindowPos", "0,1,-1,-1,-1,-1,10,20,610,420");
             const std::string second = b.container("Second.vx");
             const std::string otherCase = b.container("box.vx");  // another file than Box.vx
             const std::string mounted = b.container("Same.vx");
             const std::string off = b.container("Off.vx");
             // Of the four, Second.vx and box.vx are mounted. Same.vx is mounted already and
             // Off.vx has its flag at 0. The files are marked in an order that is not
             // alphabetical, so sorting them would fail the expected order.
             for (const auto& path : {second, otherCase, mounted, off})
                 b.mountSettings.setAutoMount(path, path == off ? 0 : 1);
             // A container mounted straight in the driver, past the dialog, so no password is
             // asked. Its name differs from box.vx in one letter's case only and must not keep
             // that file from being mounted.
             b.driver.mountDirect(3, b.container("Box.vx"));
             b.driver.mountDirect(4, mounted);
         },
         std::nullopt,
         {},
         {"timer 1 10", "timer 2 1000", "placement 0,0,-1,-1,-1,-1,10,20,610,420",
          "tray add 128 :/velmorex/158.png Velmora Pro", "password Second.vx", "password box.vx"},
         [](Bed& b) {
             // The list holds the mounts that were requested, not the two set up directly, so
             // exactly the two automatic ones are in it.
             ASSERT_EQ(b.driver.mounts.size(), 2u);
             EXPECT_EQ(b.driver.mounts[0].path, (b.dir / "Second.vx").string());
             EXPECT_EQ(b.driver.mounts[1].path, (b.dir / "box.vx").string());
             EXPECT_FALSE(b.window.visible);
         }},
        {"/T without a tray: the window shown, AutoMount and hot key still done",
         {"/T"},
         [](Bed& b) {
             b.tray.present = false;
             b.mountSettings.setAutoMount(b.container("Auto.vx"), 1);
             b.profile.WriteProfileInt("Settings", "bEnableDismountHotKey", 1);
             b.profile.WriteProfileInt("Settings", "nDismountHotModifiers", 3);
             b.profile.WriteProfileInt("Settings", "nDismountHotKey", 116);
         },
         std::nullopt,
         {},
         {"timer 1 10", "password Auto.vx", "hot key 3+116", "show"},
         [](Bed& b) {
             EXPECT_EQ(b.driver.mounts.size(), 1u);
             // A tick of the timer that hides a window into the tray. With no tray the window must
             // stay, as there would be no icon to bring it back.
             b.dlg->OnTimer(CMainDlg::kTimerTray);
             EXPECT_TRUE(b.window.visible);  // never hidden into the missing tray
         }},
        {"the driver missing: installed, then told, and the start goes on",
         {},
         [](Bed& b) { b.driver.listening = false; },
         std::nullopt,
         {{kNoDriver, "Error", MsgIcon::Error, MsgOwner::None}},
         {"create vx_nt4", "start vx_nt4", "create vxservice", "start vxservice", "tree filled"},
         [](Bed& b) {
             // XDG_CONFIG_HOME points into the bed, so the autostart entry of the installation
             // lands here and not in the user's own folder.
             EXPECT_TRUE(fs::exists(b.dir / "config" / "autostart" / "velmora.desktop"));
         }},
        {"a driver that listens once its service runs opens at the second try",
         {},
         [](Bed& b) {
             b.driver.listening = false;
             // Ties the gate to the service: after the start the first query says pending, the
             // second says running and lets the driver listen. The next open then succeeds, and no
             // box is shown.
             b.services.driverListens = &b.driver.listening;
         },
         std::nullopt,
         {},
         {"create vx_nt4", "start vx_nt4", "tree filled"},
         [](Bed& b) { EXPECT_TRUE(b.client.rootOpen()); }},
        {"/I installs and ends with 0",
         {"/I"},
         {},
         0,
         {},
         {"create vx_nt4", "start vx_nt4", "create vxservice", "exit 0"},
         [](Bed& b) { EXPECT_FALSE(b.log.has("tree filled")); }},
        {"/UNINSTALL dismounts, removes and tells to reboot",
         {"/UNINSTALL"},
         [](Bed& b) {
             b.driver.mountDirect(4, "/x/a.vx");
             // Both services exist and run before the removal, so each one has something to stop
             // and remove.
             b.services.state = {{"vx_nt4", kServiceRunning}, {"vxservice", kServiceRunning}};
         },
         0,
         {{"You need to reboot your computer to remove all other components of Velmora", "Error",
           MsgIcon::Information, MsgOwner::None}},
         {"remove vxservice", "remove vx_nt4", "exit 0"},
         [](Bed& b) { EXPECT_EQ(b.driver.dismounts, std::vector<uint32_t>{4}); }},
        {"/M mounts the container and ends with 0",
         {"/M=@BOX@"},
         {},
         0,
         {},
         {"password M.vx", "exit 0"},
         [](Bed& b) { EXPECT_EQ(b.driver.mounts.size(), 1u); }},
        {"/U dismounts everything and ends with 0",
         {"/U"},
         [](Bed& b) {
             b.driver.mountDirect(4, "/x/a.vx");
             b.driver.mountDirect(5, "/x/b.vx");
         },
         0,
         {},
         {"exit 0"},
         [](Bed& b) {
             // Every mounted drive is dismounted, in ascending order of the drive numbers, and
             // without a question.
             EXPECT_EQ(b.driver.dismounts, (std::vector<uint32_t>{4, 5}));
         }},
        {"a plain argument ends with -1 and no box", {"a.vx"}, {}, -1, {}, {"exit -1"}},
        {"a refused switch ends with 1 after its message",
         {"/nonsense"},
         {},
         1,
         {{"Invalid command line switch: /nonsense.\n\nPlease read Help Manual", "Velmora",
           MsgIcon::None, MsgOwner::None}},
         {"exit 1"}},
        {"the wrong system ends with -1",
         {},
         [](Bed& b) { b.process.supported = false; },
         -1,
         {{"This program runs under Windows XP/2000/NT only", "Error", MsgIcon::Error,
           MsgOwner::None}},
         {"exit -1"}},
    };
    // Each case gets a bed of its own, so no store value, mount or service is left over from the
    // case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        // A copy, because the path of the container is known only once the bed exists. The five
        // characters of @BOX@ are then replaced, and "/M=@BOX@" becomes "/M=" and the full path of
        // M.vx.
        std::vector<std::string> args = c.args;
        for (auto& a : args)
            if (auto at = a.find("@BOX@"); at != std::string::npos)
                a.replace(at, 5, bed.container("M.vx"));
        if (c.setup) c.setup(bed);
        const bool runs = bed.start(args);
        // The two results must agree: with an expected exit code the start returns false, and
        // without one it returns true.
        EXPECT_EQ(runs, !c.exit.has_value());
        EXPECT_EQ(bed.process.code, c.exit);
        const auto shown = bed.boxes.shown();
        // Ends the test on a different number of boxes, because the loop below uses the same index
        // for both lists and would read past the end of the shorter one.
        ASSERT_EQ(shown.size(), c.boxes.size()) << ::testing::PrintToString(bed.boxTexts());
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].text, c.boxes[i].text);
            EXPECT_EQ(shown[i].caption, c.boxes[i].caption);
            EXPECT_EQ(shown[i].icon, c.boxes[i].icon);
            EXPECT_EQ(shown[i].owner, c.boxes[i].owner);
        }
        EXPECT_TRUE(bed.log.inOrder(c.calls)) << bed.log.all();
        if (c.check) c.check(bed);
    }
}

TEST(MainDialogStart, OneCopyPerUserWithMountStillAllowedAndAPrivateFolderWhereNoLockCanBeMade) {
    platform::testing::TempDir folders("main-dialog-lock");
    const fs::path runtime = folders / "run";
    fs::create_directories(runtime);
    // Holds the real lock in this runtime folder until the test ends, so each later lock on the
    // same folder meets a running copy.
    platform::threads::SingleInstance first("velmorex", runtime);
    ASSERT_EQ(first.acquire("", std::chrono::milliseconds(0)),
              platform::threads::SingleInstance::Outcome::Primary);
    {
        SCOPED_TRACE("a second copy");
        Bed bed;
        SingleInstanceLock lock(runtime, folders / "tmp", nullptr);
        bed.lock = &lock;
        EXPECT_FALSE(bed.start({}));
        // A second copy ends with 0: being refused is told in a box and is not an error for the
        // caller.
        EXPECT_EQ(bed.process.code, 0);
        ASSERT_EQ(bed.boxes.shown().size(), 1u);
        EXPECT_EQ(bed.boxes.shown()[0].text, "Velmora is already running.");
        EXPECT_EQ(bed.boxes.shown()[0].caption, "Unable to start program");
        EXPECT_EQ(bed.boxes.shown()[0].icon, MsgIcon::Information);
        EXPECT_EQ(bed.boxes.shown()[0].owner, MsgOwner::MainWindow);
    }
    {
        SCOPED_TRACE("/M while another copy runs");
        Bed bed;
        SingleInstanceLock lock(runtime, folders / "tmp", nullptr);
        bed.lock = &lock;
        // A mount from the command line does its work and ends, so it may run beside the first
        // copy and shows no box about it.
        EXPECT_FALSE(bed.start({"/M=" + bed.container("Busy.vx")}));
        EXPECT_EQ(bed.process.code, 0);
        EXPECT_EQ(bed.driver.mounts.size(), 1u);
        EXPECT_TRUE(bed.boxes.shown().empty());
    }
    {
        SCOPED_TRACE("no lock can be made in the runtime folder");
        Bed bed;
        // A plain file stands where the runtime folder should be. Nothing can be created below it,
        // whatever rights the test runs with, so the lock has to go to the other folder.
        platform::testing::WriteFile(folders / "file", "not a folder");
        fs::create_directories(folders / "tmp");
        // Only the owner has rights on the folder that takes over the lock, whatever the umask of
        // the test run is.
        fs::permissions(folders / "tmp", fs::perms::owner_all);
        std::vector<std::string> lines;
        SingleInstanceLock lock(folders / "file", folders / "tmp",
                                [&](const std::string& l) { lines.push_back(l); });
        bed.lock = &lock;
        EXPECT_TRUE(bed.start({}));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("using the private folder"), std::string::npos) << lines[0];
        // The private folder's lock now keeps a second copy out.
        SingleInstanceLock again(folders / "file", folders / "tmp", nullptr);
        // The refusal holds between two lock objects of the same process too, which is what lets
        // one test play both copies. Once the first is released the same object can be acquired.
        EXPECT_FALSE(again.Acquire());
        lock.Release();
        EXPECT_TRUE(again.Acquire());
    }
}

// The file name is cut first. If the folder left over ends in "Release", that whole folder is cut
// as well, so "/opt/MyRelease/" gives "/opt/". The comparison minds the case: "release" stays.
TEST(MainDialogStart, ProgramFolderCutsAFolderEndingInReleaseOnly) {
    EXPECT_EQ(ProgramFolderOf("/opt/MyRelease/velmorex"), "/opt/");
    EXPECT_EQ(ProgramFolderOf("/opt/Release/velmorex"), "/opt/");
    EXPECT_EQ(ProgramFolderOf("/opt/release/velmorex"), "/opt/release/");
    EXPECT_EQ(ProgramFolderOf("/opt/bin/velmorex"), "/opt/bin/");
}

TEST(MainDialogStart, TheRealServiceIsFoundWithoutAnInstallation) {
    // Without FUSE the real service cannot mount, so the test is skipped with the reason and does
    // not fail.
    if (auto why = velmorex::testing::VolumeServicePeer::FuseUnavailable()) GTEST_SKIP() << *why;
    platform::testing::TempDir dir("main-dialog-peer");
    velmorex::testing::VolumeServicePeer peer(dir.path());
    std::string why;
    ASSERT_TRUE(peer.start(&why)) << why;
    Bed bed;
    SocketDriverDevice device(peer.socket(), std::chrono::seconds(20));
    // This client really sleeps between its tries, unlike the one in the bed, because a real
    // service needs the time.
    DriverClient client(device, bed.boxes,
                        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
    DriveTable drives(*bed.store, client);
    // The ports are put together by hand, as make() would connect the dialog to the scripted
    // driver. The fakes of the bed still stand in for window, tray and timers.
    MainDialogPorts ports{bed.boxes,   bed.process,  bed.timers, bed.hotKey, bed.cursor,
                          bed.tray,    bed.trayMenu, bed.window, bed.views,  *bed.lock,
                          bed.mountUi, {},           nullptr,    nullptr,    nullptr};
    CMainDlg dlg({bed.profile, bed.mountSettings, client, drives, bed.installation},
                 std::move(ports));
    std::string program = "/opt/velmorex/velmorex";
    char* argv[] = {program.data(), nullptr};
    ASSERT_TRUE(dlg.OnInitDialog(1, argv));
    EXPECT_TRUE(client.rootOpen());
    // The root opened at the first try, so the installation was not called. The bed's fake service
    // manager would have logged it.
    EXPECT_FALSE(bed.log.has("create vx_nt4"));
    EXPECT_TRUE(bed.boxes.shown().empty());
    // Dismount all with nothing mounted shows nothing.
    dlg.OnCommand(ID_TRAY_DISMOUNT_ALL);
    EXPECT_TRUE(bed.boxes.shown().empty());
    client.CloseDriver();
}

// --- Settings, recent list and exit path --------------------------------------

TEST(MainDialogSettings, DefaultsWithoutStoredSettings) {
    Bed bed;
    ASSERT_TRUE(bed.start({}));
    // Read after a start on a store that holds none of these values, so they are the defaults the
    // dialog falls back to.
    const ManagerSettings& s = bed.dlg->settings();
    EXPECT_EQ(s.bAutoDismount, 0u);
    EXPECT_EQ(s.iAutoDismountTime, 20u);
    EXPECT_EQ(s.bEnableDismountHotKey, 0u);
    EXPECT_EQ(s.nDismountHotKey, 112u);
    EXPECT_EQ(s.nDismountHotModifiers, 0u);
    EXPECT_EQ(s.bFlatButtons, 1u);
    EXPECT_EQ(bed.window.flat, true);
    EXPECT_EQ(s.bRememberPassword, 1u);
    EXPECT_EQ(s.dwShredBufferSize, 50u);
    EXPECT_EQ(s.bShredPasses, 3u);
    EXPECT_EQ(s.bShredZapPasses, 100u);
    // The hot key has a default key and modifiers, but it is not registered while its switch is 0.
    EXPECT_FALSE(bed.log.has("hot key 0+112"));
}

TEST(MainDialogSettings, RecentListIsReadUpToTheFirstEmptyValueSkippingMissingFiles) {
    Bed bed;
    const std::string a = bed.container("a.vx"), b = bed.container("b.vx");
    // Reading goes slot by slot: container0 is taken, container1 names a file that is not there
    // and is passed over, container2 is taken and the empty container3 ends the list. container4
    // is thus not reached, though its file exists.
    bed.profile.WriteProfileString("Recent", "container0", a);
    bed.profile.WriteProfileString("Recent", "container1", (bed.dir / "gone.vx").string());
    bed.profile.WriteProfileString("Recent", "container2", b);
    bed.profile.WriteProfileString("Recent", "container3", "");
    bed.profile.WriteProfileString("Recent", "container4", a);
    ASSERT_TRUE(bed.start({}));
    EXPECT_EQ(bed.dlg->state().g_recentContainers, (std::vector<std::string>{a, b}));
}

TEST(MainDialogSettings, TheExitPathWritesEverythingAndEndsWithZero) {
    Bed bed;
    // Slot 25 lies beyond the twenty slots the exit path writes and must keep its text. Slot 7
    // lies within them and must be emptied, since five entries are stored.
    bed.profile.WriteProfileString("Recent", "container25", "/elsewhere.vx");
    bed.profile.WriteProfileString("Recent", "container7", "/old.vx");
    ASSERT_TRUE(bed.start({}));
    auto& s = bed.dlg->settings();
    // These values all differ from the defaults, so the checks below can tell the settings in use
    // from defaults written back.
    s.bAutoDismount = 1;
    s.iAutoDismountTime = 7;
    s.bFlatButtons = 0;
    s.bShredPasses = 9;
    s.bSavePath = 0;
    s.bRememberPassword = 0;
    bed.dlg->state().bExploreDrive = 1;
    // The list was empty until here, because container0 is missing and container7 lies behind that
    // gap. These five therefore go to the slots 0 to 4. They name no existing files: writing does
    // not look at the disk.
    for (int i = 0; i < 5; ++i)
        bed.dlg->state().g_recentContainers.push_back("/r" + std::to_string(i));
    bed.views.display = "Desktop\\Computer";
    bed.window.placement = WindowPlacement{0, 3, -1, -1, -1, -1, 5, 6, 700, 500};
    bed.dlg->OnOK();
    EXPECT_EQ(bed.process.code, 0);
    // The icon goes first, then the lock is released and the process ends last, so a new copy can
    // start without meeting the old lock.
    EXPECT_TRUE(bed.log.inOrder({"tray remove 128", "lock released", "exit 0"})) << bed.log.all();

    // The values expected in the store after the exit, those changed above together with untouched
    // defaults.
    const struct {
        const char* section;
        const char* name;
        uint32_t value;
    } ints[] = {{"Settings", "iAutoDismountTime", 7},
                {"Settings", "bAutoDismount", 1},
                {"Settings", "bExploreDrive", 1},
                {"Settings", "bFlatButtons", 0},
                {"Settings", "bShowHiddenFiles", 0},
                {"Settings", "bMarkEncryptedAsHidden", 0},
                {"Shred", "bShredDelete", 1},
                {"Shred", "bShredFlush", 1},
                {"Shred", "bShredResetDate", 1},
                {"Shred", "bShredZeroSize", 1},
                {"Shred", "dwShredBufferSize", 50},
                {"Shred", "bShredPasses", 9},
                {"Shred", "bShredZap", 1},
                {"Shred", "bShredZapPasses", 100},
                {"Settings", "bSavePath", 0},
                {"Settings", "bRememberPassword", 0}};
    // 12345 is none of the expected values, so a value that was not written shows up, even where 0
    // is expected.
    for (const auto& v : ints)
        EXPECT_EQ(bed.profile.GetProfileInt(v.section, v.name, 12345), v.value) << v.name;
    // Written by the Options command only.
    EXPECT_EQ(bed.profile.GetProfileInt("Settings", "nDismountHotKey", 12345), 12345u);
    // The path is stored although bSavePath was set to 0 above.
    EXPECT_EQ(bed.profile.GetProfileString("Settings", "sSavePath"), "Desktop\\Computer");
    EXPECT_EQ(bed.profile.GetProfileString("Settings", "WindowPos"), "0,3,-1,-1,-1,-1,5,6,700,500");
    // All twenty slots are written: the first five with the list, the others as empty texts, which
    // end the list at the next start. "missing" would show a slot left unwritten.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(
            bed.profile.GetProfileString("Recent", "container" + std::to_string(i), "missing"),
            i < 5 ? "/r" + std::to_string(i) : std::string())
            << i;
    EXPECT_EQ(bed.profile.GetProfileString("Recent", "container25"), "/elsewhere.vx");

    // Once only: a second call (the window's destruction after a signal) does nothing.
    bed.dlg->OnOK();
    // The log, and not the exit code, shows this, as a second exit with 0 would leave the code
    // unchanged.
    EXPECT_EQ(std::count(bed.log.calls.begin(), bed.log.calls.end(), "exit 0"), 1);
}

TEST(MainDialogSettings, AStoredPlacementNeedsAllTenNumbers) {
    // Nine numbers and the empty text are both refused as a whole; no partly read placement comes
    // back.
    EXPECT_FALSE(ParseWindowPlacement("0,1,-1,-1,-1,-1,10,20,610"));
    EXPECT_FALSE(ParseWindowPlacement(""));
    const auto p = ParseWindowPlacement("0,2,-1,-1,-1,-1,10,20,610,420");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (WindowPlacement{0, 2, -1, -1, -1, -1, 10, 20, 610, 420}));
    EXPECT_EQ(FormatWindowPlacement(*p), "0,2,-1,-1,-1,-1,10,20,610,420");
    for (const char* stored : {"0,1,-1,-1,-1,-1,10,20,610", "0,1,-1,-1,-1,-1,10,20,610,420"}) {
        Bed bed;
        bed.profile.WriteProfileString("Settings", "WindowPos", stored);
        ASSERT_TRUE(bed.start({}));
        // The text with nine numbers is 25 characters long and the one with ten is 29, so the
        // limit of 26 tells them apart: the window gets a placement from the longer one alone.
        EXPECT_EQ(bed.window.placement.has_value(), std::string(stored).size() > 26) << stored;
    }
}

// --- Timers and hot key --------------------------------------------------------

TEST(MainDialogTimers, TimerOneHidesTheWindowUntilTheFiftiethTick) {
    Bed bed;
    ASSERT_TRUE(bed.start({"/T"}));
    // The 49 ticks are shared out between both timers, 25 for timer 1 and 24 for the idle timer.
    // They share one counter, so the fiftieth tick is reached even though timer 1 has ticked only
    // half as often.
    for (int i = 0; i < 49; ++i)
        bed.dlg->OnTimer(i % 2 ? CMainDlg::kTimerIdle : CMainDlg::kTimerTray);
    EXPECT_TRUE(bed.timers.running.count(CMainDlg::kTimerTray));
    // Shown again by hand, so that the next tick has something to hide. That tick is the fiftieth:
    // it still hides the window, then timer 1 is stopped.
    bed.window.Show();
    bed.dlg->OnTimer(CMainDlg::kTimerTray);
    EXPECT_FALSE(bed.window.visible);
    EXPECT_EQ(bed.dlg->ticks(), 50);
    EXPECT_FALSE(bed.timers.running.count(CMainDlg::kTimerTray));
}

TEST(MainDialogTimers, IdleSecondsDismountEveryContainerOnceTheTimeIsReached) {
    // A tick of the idle timer is one second. 20 minutes are 1,200 ticks: at 1,200 comes the first
    // round, at 2,399 there is still one, and at 2,400 the second, because the count starts from 0
    // after each round.
    struct Case {
        const char* what;
        uint32_t minutes;
        uint32_t enabled;
        int seconds;
        size_t dismountRounds;
    } cases[] = {
        {"time 0: every idle second", 0, 1, 3, 3},
        {"20 minutes: at 1,200 idle seconds", 20, 1, 1200, 1},
        {"20 minutes: then counted from 0 again", 20, 1, 2399, 1},
        {"20 minutes: and again a full period later", 20, 1, 2400, 2},
        {"switched off: never", 0, 0, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        bed.profile.WriteProfileInt("Settings", "iAutoDismountTime", c.minutes);
        bed.profile.WriteProfileInt("Settings", "bAutoDismount", c.enabled);
        ASSERT_TRUE(bed.start({}));
        size_t rounds = 0;
        for (int i = 0; i < c.seconds; ++i) {
            // Mounted anew before each tick, so a round that is due has a container to dismount
            // and can be seen.
            bed.driver.mountDirect(4, "/x/a.vx");
            const size_t before = bed.driver.dismounts.size();
            bed.dlg->OnTimer(CMainDlg::kTimerIdle);
            // A round shows as a longer list of dismounts. One is added however many drives went
            // in it.
            if (bed.driver.dismounts.size() > before) ++rounds;
        }
        EXPECT_EQ(rounds, c.dismountRounds);
    }
}

TEST(MainDialogTimers, MovingThePointerRestartsTheCount) {
    Bed bed;
    bed.profile.WriteProfileInt("Settings", "iAutoDismountTime", 1);
    bed.profile.WriteProfileInt("Settings", "bAutoDismount", 1);
    ASSERT_TRUE(bed.start({}));
    bed.driver.mountDirect(4, "/x/a.vx");
    // One minute is 60 idle ticks, so these 59 stop just short of the limit.
    for (int i = 0; i < 59; ++i) bed.dlg->OnTimer(CMainDlg::kTimerIdle);
    bed.cursor.pos = {5, 5};
    bed.dlg->OnTimer(CMainDlg::kTimerIdle);
    // The tick that sees the moved pointer does not count as idle itself. Another 59 ticks do
    // nothing, and only the one after them dismounts.
    EXPECT_EQ(bed.dlg->idleSeconds(), 0u);
    for (int i = 0; i < 59; ++i) bed.dlg->OnTimer(CMainDlg::kTimerIdle);
    EXPECT_TRUE(bed.driver.dismounts.empty());
    bed.dlg->OnTimer(CMainDlg::kTimerIdle);
    EXPECT_EQ(bed.driver.dismounts, std::vector<uint32_t>{4});
    bed.driver.mountDirect(5, "/x/b.vx");
    // The hot key dismounts at once, without regard to the idle count.
    bed.dlg->OnHotKey();
    EXPECT_EQ(bed.driver.dismounts, (std::vector<uint32_t>{4, 5}));
}

TEST(MainDialogTimers, OptionsWriteTheFiveValuesAndRegisterTheKeyAgain) {
    struct Case {
        const char* what;
        bool ok;
        bool keyFree;
        bool written;
        std::vector<std::string> boxes;
    } cases[] = {
        {"OK with a free key", true, true, true, {}},
        {"OK with a taken key",
         true,
         false,
         true,
         {"Cannot set Hot Key. Probably this hot key is already used by another application. "
          "Please try to select another hot key"}},
        {"Cancel", false, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bed bed;
        // Plays the dialog: it edits the values it is given and returns true for OK. After a false
        // these edits must not reach the store.
        bed.dialogs.options = [&](OptionsValues& v) {
            v.settings.bEnableDismountHotKey = 1;
            v.settings.nDismountHotKey = 116;
            v.settings.nDismountHotModifiers = 6;
            v.settings.iAutoDismountTime = 3;
            v.settings.bAutoDismount = 1;
            v.settings.bShredPasses = 7;  // reaches the store at exit only
            return c.ok;
        };
        ASSERT_TRUE(bed.start({}));
        // Set after the start, so the answer applies to the registration that the Options command
        // makes.
        bed.hotKey.accept = c.keyFree;
        bed.dlg->OnCommand(ID_OPTIONS);
        // Read with the default 0, which none of the new values equals, so a 0 means that the
        // value was not written. A taken key changes nothing here: the values are stored and the
        // user is told as well.
        EXPECT_EQ(bed.profile.GetProfileInt("Settings", "nDismountHotKey", 0),
                  c.written ? 116u : 0u);
        EXPECT_EQ(bed.profile.GetProfileInt("Settings", "nDismountHotModifiers", 0),
                  c.written ? 6u : 0u);
        EXPECT_EQ(bed.profile.GetProfileInt("Settings", "bEnableDismountHotKey", 0),
                  c.written ? 1u : 0u);
        EXPECT_EQ(bed.profile.GetProfileInt("Settings", "iAutoDismountTime", 0),
                  c.written ? 3u : 0u);
        EXPECT_EQ(bed.profile.GetProfileInt("Settings", "bAutoDismount", 0), c.written ? 1u : 0u);
        EXPECT_EQ(bed.profile.GetProfileInt("Shred", "bShredPasses", 0), 0u);
        // The old key is released before the new one is registered, otherwise the program could
        // stand in its own way when the key stays the same. Cancel does neither.
        EXPECT_EQ(bed.log.inOrder({"hot key released", "hot key 6+116"}), c.ok);
        EXPECT_EQ(bed.boxTexts(), c.boxes);
        if (!c.boxes.empty()) {
            EXPECT_EQ(bed.boxes.shown()[0].owner, MsgOwner::MainWindow);
        }
    }
}

// --- Commands ------------------------------------------------------------------

TEST(MainDialogCommands, ExitAskedAndAnsweredNo) {
    Bed bed;
    ASSERT_TRUE(bed.start({}));
    // The answer has to be queued before the command, since the box is shown and answered within
    // that call.
    bed.boxes.queueAnswer(MsgResult::No);
    bed.dlg->OnCommand(ID_EXIT);
    ASSERT_EQ(bed.boxes.shown().size(), 1u);
    EXPECT_EQ(bed.boxes.shown()[0].text,
              "You will not be able to mount/dismount containers after closing Velmora!\r\n"
              "However you will be able to use mounted containers.\r\n"
              "Do you still want to exit Velmora?");
    EXPECT_EQ(bed.boxes.shown()[0].buttons, platform::ports::MsgButtons::YesNo);
    EXPECT_EQ(bed.boxes.shown()[0].icon, MsgIcon::Information);
    // No exit code at all: after No the program goes on, and the same command can be given again.
    EXPECT_FALSE(bed.process.code);
    bed.boxes.queueAnswer(MsgResult::Yes);
    bed.dlg->OnCommand(ID_EXIT);
    EXPECT_EQ(bed.process.code, 0);
}

TEST(MainDialogCommands, CopyAndMoveDialogsGetTheTreeFolderAndTheirMode) {
    Bed bed;
    std::vector<std::pair<std::string, int>> opened;
    bed.dialogs.copyMove = [&](const std::string& d, int mode) { opened.emplace_back(d, mode); };
    ASSERT_TRUE(bed.start({}));
    for (int id : {ID_COPY_TO, ID_MOVE_TO, ID_MOVE_WIPE}) bed.dlg->OnCommand(id);
    // The folder handed over is the file system path of the tree, not its display path. Copy, move
    // and move with wiping differ only in the mode, 0, 1 and 2.
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, int>>{
                          {"/home/user", 0}, {"/home/user", 1}, {"/home/user", 2}}));
    EXPECT_TRUE(bed.window.enabled.at(ID_COPY_TO));
}

TEST(MainDialogCommands, CommandsWithoutTheirDialogAreDisabledAndDoNothing) {
    Bed bed;
    ASSERT_TRUE(bed.start({}));
    // The file commands need their status windows and an invoker.
    for (int id : {ID_COPY_TO, ID_MOVE_TO, ID_MOVE_WIPE, ID_OPTIONS, ID_ABOUT, ID_SEND_MAIL,
                   ID_DELETE, ID_WIPE, ID_FILE_SIZE, ID_NEW_CONTAINER, ID_AUTOMOUNT}) {
        // The button state and the command are checked separately, because a command can also
        // arrive by another way than its button and must then do nothing either.
        EXPECT_FALSE(bed.window.enabled.at(id)) << id;
        bed.dlg->OnCommand(id);
    }
    for (int id : {ID_MOUNT, ID_DISMOUNT, ID_EXIT, ID_REFRESH, ID_CONTENTS, ID_BUG_REPORT,
                   ID_INFO_REQUEST, ID_UP})
        EXPECT_TRUE(bed.window.enabled.at(id)) << id;
    EXPECT_TRUE(bed.boxes.shown().empty());
    bed.dlg->OnCommand(ID_CONTENTS);
    EXPECT_TRUE(bed.log.has("help"));
}

TEST(MainDialogCommands, RefreshSelectsTheFolderAgainAndContextCommandsUseTheContextPath) {
    Bed bed;
    std::vector<std::string> options;
    bed.dialogs.mountOptions = [&](const std::string& folder, const std::string& file) {
        options.push_back(folder + "|" + file);
    };
    bool wizardRan = false;
    // Plays the wizard: it puts the new container into the mount path and calls the function it
    // was given, which mounts that path. This gives the second mount counted at the end.
    bed.dialogs.newContainer = [&](const std::function<void()>& mount) {
        wizardRan = true;
        bed.dlg->state().g_strMountPath = bed.container("New.vx");
        mount();
    };
    ASSERT_TRUE(bed.start({}));
    // Set after the start, as the first filling of the tree clears it. The refresh has to remember
    // this path, fill the tree and select the path again, in this order.
    bed.views.display = "Desktop\\Home\\Boxes";
    bed.dlg->OnCommand(ID_REFRESH);
    EXPECT_TRUE(bed.log.inOrder({"tree filled", "select Desktop\\Home\\Boxes"}));

    bed.dlg->g_contextPath = bed.container("Ctx.VX");
    bed.dlg->OnCommand(ID_CONTEXT_MOUNT);
    ASSERT_EQ(bed.driver.mounts.size(), 1u);
    EXPECT_EQ(bed.driver.mounts[0].path, bed.dlg->g_contextPath);
    bed.dlg->OnCommand(ID_CONTEXT_PROPERTIES);
    // The file is split into folder and name. Joining the folder with an empty name leaves a slash
    // at its end, and the expected text has that slash too.
    EXPECT_EQ(options, std::vector<std::string>{(bed.dir.path() / "").string() + "|Ctx.VX"});
    bed.dlg->OnCommand(ID_NEW_CONTAINER);
    EXPECT_TRUE(wizardRan);
    EXPECT_EQ(bed.driver.mounts.size(), 2u);
}

// --- Tray ------------------------------------------------------------------------

std::vector<std::string> Texts(const TrayMenu& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu.entries)
        out.push_back(e.kind == TrayMenuEntry::Separator ? "-"
                      : e.kind == TrayMenuEntry::SideBar ? "[" + e.text + "]"
                                                         : e.text + (e.grayed ? " (grey)" : ""));
    return out;
}

TEST(MainDialogTray, TheMenuOfRecentAndMountedContainers) {
    std::vector<std::string> twelvePaths, twelveDrives;
    for (int i = 0; i < 12; ++i) {
        twelvePaths.push_back("/m/" + std::to_string(i) + ".vx");
        // Gives the letters D: to O:, one for each of the twelve containers.
        twelveDrives.push_back(std::string(1, static_cast<char>('D' + i)) + ":");
    }
    const struct {
        const char* what;
        std::vector<std::string> recent, paths, drives;
        std::vector<std::string> texts;
    } cases[] = {
        {"nothing recent or mounted",
         {},
         {},
         {},
         {"[Velmora]", "Velmora Main Program", "-", "Help", "-", "Exit"}},
        {"a mounted recent container is greyed and listed for dismounting",
         {"/a/One.vx", "/a/Two.vx"},
         {"/a/Two.vx"},
         {"E:"},
         {"[Velmora]", "1 Mount /a/One.vx", "2 Mount /a/Two.vx (grey)", "-",
          "Dismount /a/Two.vx (E:)", "-", "Empty recently mounted list", "Velmora Main Program",
          "Dismount all Velmora containers", "-", "Help", "-", "Exit"}},
        {"greyed only for exactly the same text",
         {"/a/two.vx"},
         {"/a/Two.vx"},
         {"E:"},
         {"[Velmora]", "1 Mount /a/two.vx", "-", "Dismount /a/Two.vx (E:)", "-",
          "Empty recently mounted list", "Velmora Main Program", "Dismount all Velmora containers",
          "-", "Help", "-", "Exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Texts(BuildTrayMenu(c.recent, c.paths, c.drives)), c.texts);
    }
    const TrayMenu many = BuildTrayMenu({}, twelvePaths, twelveDrives);
    EXPECT_EQ(many.defaultId, 114);
    size_t dismounts = 0;
    for (const auto& e : many.entries) {
        // These are the ids of the single dismount entries, 32835 to 32844. There is room for ten,
        // so with twelve mounted containers two have no entry of their own.
        if (e.id < 32835 || e.id > 32844) continue;
        ++dismounts;
        EXPECT_EQ(e.icon, 203);
    }
    EXPECT_EQ(dismounts, 10u);

    // "Dismount all" reaches all twelve.
    Bed bed;
    ASSERT_TRUE(bed.start({}));
    for (uint32_t i = 0; i < 12; ++i) bed.driver.mountDirect(3 + i, twelvePaths[i]);
    // 115 is the entry that dismounts all. It works on what is mounted and not on the ten entries
    // shown.
    bed.trayMenu.choose = [](const TrayMenu&) { return 115; };
    int icon = 128;
    bed.cursor.pos = {300, 400};
    bed.tray.handlers->TrayRightButtonDown(icon);
    ASSERT_EQ(bed.trayMenu.shown.size(), 1u);
    // The menu opens where the pointer is at the click, so the position is set before the event is
    // sent.
    EXPECT_EQ(bed.trayMenu.at[0], (Point{300, 400}));
    EXPECT_EQ(bed.driver.dismounts.size(), 12u);
}

TEST(MainDialogTray, IconEventsStaleCommandsAndTheCloseBox) {
    Bed bed;
    const std::string a = bed.container("a.vx");
    ASSERT_TRUE(bed.start({}));
    // An event for another icon number is left alone and answered with 0. Events for the dialog's
    // own icon are answered with 1, even when they do nothing.
    EXPECT_EQ(bed.dlg->tray().OnIconEvent(129, WM_RBUTTONUP), 0);
    EXPECT_TRUE(bed.trayMenu.shown.empty());
    EXPECT_EQ(bed.dlg->tray().OnIconEvent(128, 0x0200), 1);  // a move does nothing

    int icon = 128;
    bed.tray.handlers->TrayLeftDoubleClick(icon);
    EXPECT_TRUE(bed.window.visible);
    // The close box hides the window while there is a tray to bring it back from; the program does
    // not end.
    bed.dlg->OnClose();
    EXPECT_FALSE(bed.window.visible);

    // The list shrank while the menu was open: the stale entries do nothing.
    bed.dlg->state().g_recentContainers = {a};
    bed.driver.mountDirect(4, "/x/b.vx");
    // Empties the recent list and then chooses an entry that stood for a container in it. The
    // command must check its index against the list as it is now.
    bed.trayMenu.choose = [&](const TrayMenu&) {
        bed.dlg->state().g_recentContainers.clear();
        return 32825;
    };
    bed.tray.handlers->TrayRightButtonDown(icon);
    // One container is mounted, so 32835, the first dismount entry, is the only one that still
    // leads to a drive. 32836 would be the second.
    bed.dlg->OnCommand(32836);
    bed.dlg->OnCommand(32834);
    EXPECT_TRUE(bed.driver.mounts.empty());
    EXPECT_TRUE(bed.driver.dismounts.empty());
    bed.dlg->OnCommand(32835);
    EXPECT_EQ(bed.driver.dismounts, std::vector<uint32_t>{4});
    bed.dlg->state().g_recentContainers = {a};
    // Empties the list in memory at once, not only in the store at exit.
    bed.dlg->OnCommand(ID_TRAY_EMPTY_RECENT);
    EXPECT_TRUE(bed.dlg->state().g_recentContainers.empty());

    // Without a tray the close box minimises.
    Bed none;
    none.tray.present = false;
    ASSERT_TRUE(none.start({}));
    none.dlg->OnClose();
    EXPECT_TRUE(none.log.has("minimise"));
    EXPECT_FALSE(none.log.has("hide"));
}

// --- The file list ----------------------------------------------------------------

// A list item for a path as the namespace makes one.
ui::ShellItem ListItem(const fs::path& path) {
    auto item = std::make_shared<ui::ShellItemData>();
    item->kind = ui::ItemKind::FileSystem;
    item->path = path;
    item->displayName = path.filename().string();
    // Asked from the disk, so a path that does not exist gives an item that is no folder. For the
    // made-up paths under /data, it is the scripted views that decide how an item behaves.
    item->isFolder = fs::is_directory(path);
    item->relativeId = item->displayName;
    return item;
}

// Builds the expected entries from id, text and icon. An id of 0 stands for a separator, and its
// text and icon are ignored.
std::vector<TrayMenuEntry> Entries(std::vector<std::tuple<int, const char*, int>> texts) {
    std::vector<TrayMenuEntry> entries;
    for (const auto& [id, text, icon] : texts) {
        if (id == 0)
            entries.push_back({TrayMenuEntry::Separator, "", 0, 0, false});
        else
            entries.push_back({TrayMenuEntry::Text, text, id, icon, false});
    }
    return entries;
}

TEST(MainDialogFileList, TheContextMenuFollowsTheItemUnderTheCursor) {
    Bed bed;
    ASSERT_TRUE(bed.start({}));
    bed.cursor.pos = {120, 80};
    bed.views.driveRoots = {"/media/vx/E"};
    // One list for files and folders, as both get the same commands.
    const auto fileEntries = Entries({{32822, "Copy to...", 149},
                                      {32823, "Move to...", 149},
                                      {32824, "Move to/Wipe...", 149},
                                      {0, "", 0},
                                      {32810, "Send via e-mail...", 179},
                                      {0, "", 0},
                                      {32773, "Delete", 203},
                                      {32774, "Wipe", 203},
                                      {0, "", 0},
                                      {32791, "Get file(s) size...", 217}});
    const struct {
        const char* what;
        const char* hit;  // null: beside the items
        std::vector<TrayMenuEntry> entries;
    } cases[] = {
        {"a container in any case", "/data/a.VX",
         Entries({{34827, "Mount", 195}, {0, "", 0}, {32820, "Properties...", 0}})},
        {"a drive's mount folder", "/media/vx/E", Entries({{32819, "Dismount", 195}})},
        {"a file", "/data/notes.txt", fileEntries},
        {"a folder", "/data/Letters", fileEntries},
        {"beside the items, right after a file", nullptr, Entries({{32815, "Create container...", 128}})},
    };
    for (const auto& c : cases) {
        // A null item is a click beside the items. This case comes last, after a file, so a
        // context path left from the click before would be noticed: it has to be empty.
        bed.views.underCursor = c.hit ? ListItem(c.hit) : nullptr;
        bed.dlg->OnFileListContextMenu();
        ASSERT_FALSE(bed.trayMenu.shown.empty()) << c.what;
        const TrayMenu& menu = bed.trayMenu.shown.back();
        EXPECT_EQ(menu.entries, c.entries) << c.what;
        EXPECT_EQ(bed.dlg->g_contextPath, c.hit ? c.hit : "") << c.what;
        EXPECT_EQ(std::tie(menu.selectionRed, menu.selectionGreen, menu.selectionBlue),
                  std::make_tuple(102, 153, 255));
        EXPECT_EQ(menu.defaultId, 0);
        EXPECT_EQ(bed.trayMenu.at.back(), (Point{120, 80}));
        // Item and menu must use the same point, otherwise the menu could belong to another item
        // than the one clicked.
        EXPECT_EQ(bed.views.hitAt, (Point{120, 80}));
    }
    // Mount reaches the Mount command with the clicked path, its case kept.
    const std::string box = bed.container("Keep.Case.VX");
    bed.views.underCursor = ListItem(box);
    bed.trayMenu.choose = [](const TrayMenu&) { return int(ID_CONTEXT_MOUNT); };
    bed.dlg->OnFileListContextMenu();
    ASSERT_EQ(bed.driver.mounts.size(), 1u);
    EXPECT_EQ(bed.driver.mounts[0].path, box);
}

TEST(MainDialogFileList, ADoubleClickEntersAFolderOrOpensTheFile) {
    const struct {
        const char* what;
        const char* path;
        std::vector<std::string> children;
        std::vector<std::string> treeAfter;
        std::vector<std::string> opened;
        bool searched;
    } cases[] = {
        {"a folder moves the tree into it", "/data/Letters", {"Letters"}, {"Desktop", "Letters"}, {}, true},
        {"a file goes to the opener", "/data/readme.txt", {"Letters"}, {"Desktop"}, {"/data/readme.txt"}, true},
        {"a program file is opened without a search, even beside a folder of its name", "/data/setup.EXE",
         {"setup.EXE"}, {"Desktop"}, {"/data/setup.EXE"}, false},
    };
    for (const auto& c : cases) {
        Bed bed;
        ASSERT_TRUE(bed.start({}));
        // The tree's children decide: if one has the text of the clicked item, the tree moves
        // there, otherwise the path goes to the opener.
        bed.views.children = c.children;
        const ui::ShellItem item = ListItem(c.path);
        // Two items are selected and the first one counts. The second must be neither entered nor
        // opened.
        bed.views.selected = {item, ListItem("/data/second")};
        bed.dlg->OnFileListDblClk();
        EXPECT_EQ(bed.views.treePath, c.treeAfter) << c.what;
        EXPECT_EQ(bed.opened, c.opened) << c.what;
        // A program file, its ending in any case, goes to the opener without a look at the tree.
        // Its name is among the children here, so a search would have entered that folder.
        EXPECT_EQ(bed.log.has("search " + item->displayName), c.searched) << c.what;
        EXPECT_TRUE(bed.log.inOrder({"children filled"})) << c.what;
    }
    Bed bed;
    ASSERT_TRUE(bed.start({}));
    bed.dlg->OnFileListDblClk();  // nothing selected
    EXPECT_TRUE(bed.opened.empty());
}

TEST(MainDialogFileList, UpSelectsTheParentAndTheLabelFollowsTheTree) {
    Bed bed;
    ASSERT_TRUE(bed.start({}));
    bed.views.label = "as it was";
    bed.dlg->OnCommand(ID_UP);  // at the top
    // SelectParent() failed, so the label is not written again and keeps its old text.
    EXPECT_EQ(bed.views.label, "as it was");
    EXPECT_EQ(bed.views.treePath, std::vector<std::string>{"Desktop"});

    bed.views.treePath = {"Desktop", "Computer", "E"};
    // With an empty current path the label falls back to the text of the item now selected, the
    // last of the shortened tree path.
    bed.views.currentPath = "";  // Computer has no path: its text
    bed.dlg->OnCommand(ID_UP);
    EXPECT_EQ(bed.views.label, "Computer");
    bed.views.currentPath = "/home/user/Desktop";
    bed.dlg->OnCommand(ID_UP);
    EXPECT_EQ(bed.views.label, "/home/user/Desktop");
    EXPECT_EQ(bed.views.treePath, std::vector<std::string>{"Desktop"});
}

TEST(MainDialogFileList, SizeTextsKeepTheirUnitsAndGroupTheBytes) {
    // A unit changes only above its limit: 1,024 is still given in bytes and 1,048,576 in Kb. The
    // division drops the rest, so 1,025 bytes are 1 Kb and 5,368,709,121 bytes are 5120 Mb. The
    // second text gives the exact number in groups of three.
    const struct {
        uint64_t total;
        const char* size;
        const char* bytes;
    } cases[] = {
        {0, "0 bytes", "0"},
        {5, "5 bytes", "5"},
        {321, "321 bytes", "321"},
        {1024, "1024 bytes", "1,024"},
        {1025, "1 Kb", "1,025"},
        {1048576, "1024 Kb", "1,048,576"},
        {1048577, "1 Mb", "1,048,577"},
        {1234567, "1 Mb", "1,234,567"},
        {5368709121ull, "5120 Mb", "5,368,709,121"},  // above 4 GiB
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeText(c.total), c.size) << c.total;
        EXPECT_EQ(ByteText(c.total), c.bytes) << c.total;
    }
}

TEST(MainDialogFileList, GetFilesSizeCountsTheSelectionBehindTheWaitWindow) {
    Bed bed;
    bed.fileCommands = true;
    ASSERT_TRUE(bed.start({}));
    bed.dlg->OnCommand(ID_FILE_SIZE);  // nothing selected
    EXPECT_EQ(bed.boxTexts(), std::vector<std::string>{"No Files!"});
    EXPECT_EQ(bed.status.boxesWhenWaitWent, 0u);  // gone before the box
    EXPECT_TRUE(bed.log.inOrder({"wait cursor", "wait window Calculating size.. Plese wait..", "wait window gone",
                                 "normal cursor"}));

    bed.boxes.clear();
    const fs::path five = bed.dir / "five.txt";
    platform::testing::WriteFile(five, "12345");
    bed.views.selected = {ListItem(five)};
    bed.dlg->OnCommand(ID_FILE_SIZE);
    ASSERT_EQ(bed.boxes.shown().size(), 1u);
    const auto box = bed.boxes.shown()[0];
    // Both forms are in the text, the rounded size and then the exact bytes in brackets. For five
    // bytes the two look alike.
    EXPECT_EQ(box.text, "1 selected file(s) have summary size 5 bytes (5 bytes)");
    EXPECT_EQ(box.caption, "Velmora");
    EXPECT_EQ(box.icon, MsgIcon::Information);
}

// A message box port that runs a step of the test at each box.
struct HookedBoxes : platform::ports::MessageBoxPort {
    // Called with the request while the box is open. This lets a test act between the question and
    // the work that follows it; if not set, the answer is Ok.
    std::function<MsgResult(const platform::ports::MessageBoxRequest&)> answer;
    std::vector<platform::ports::MessageBoxRequest> shown;
    MsgResult show(const platform::ports::MessageBoxRequest& request) override {
        shown.push_back(request);
        return answer ? answer(request) : MsgResult::Ok;
    }
};

// A worker body run on the test's thread: every invoke and post runs at
// once, so each value the window is given is seen.
struct BodyBed {
    platform::testing::TempDir dir{"file-worker"};
    CallLog log;
    FakeViews views{log};
    platform::threads::TestUiInvoker invoker;
    HookedBoxes boxes;
    std::shared_ptr<ProgressRecord> record = std::make_shared<ProgressRecord>();
    FakeProgress progress{record};
    platform::ports::FakeRandom random;
    // Declared last because it is built from the members above. The settings start as plain
    // defaults, and a test changes them in the context before it runs the body.
    FileWorkerContext context{invoker, boxes, views, progress, ManagerSettings{}, random};

    fs::path file(const std::string& name, const std::string& bytes = "data") {
        const fs::path path = dir / name;
        // Creates the folders in between too, so a name such as "Box/Inner/Deeper/three" is enough
        // to build a tree.
        fs::create_directories(path.parent_path());
        platform::testing::WriteFile(path, bytes);
        return path;
    }
};

TEST(MainDialogFileList, DeleteShowsEachFileAndTheWholeAndRefreshesTheViews) {
    BodyBed b;
    const fs::path files[] = {b.file("a"), b.file("b"), b.file("c")};
    for (const auto& f : files) b.views.selected.push_back(ListItem(f));
    DeleteSelectedFiles(b.context);
    ASSERT_EQ(b.boxes.shown.size(), 1u);
    EXPECT_EQ(b.boxes.shown[0].text, "3 files will be deleted. Are you sure?");
    EXPECT_EQ(b.boxes.shown[0].buttons, platform::ports::MsgButtons::OkCancel);
    EXPECT_EQ(b.boxes.shown[0].icon, MsgIcon::Question);
    // File 1 of 3 gives 33, file 2 gives 66 and the last one 100, but the bar stops at 99 while
    // the text beside it says 100%.
    EXPECT_EQ(b.record->lower, (std::vector<int>{33, 66, 99}));
    EXPECT_EQ(b.record->secondLines, (std::vector<std::string>{"All - 33%", "All - 66%", "All - 100%"}));
    EXPECT_EQ(b.record->captions, (std::vector<std::string>{"Deleting " + files[0].string() + " (1 of 3)",
                                                            "Deleting " + files[1].string() + " (2 of 3)",
                                                            "Deleting " + files[2].string() + " (3 of 3)"}));
    EXPECT_TRUE(b.record->firstLines.empty());  // line 1046 stays empty
    EXPECT_EQ(b.record->shows, 1);
    EXPECT_FALSE(b.record->visible);
    for (const auto& f : files) EXPECT_FALSE(fs::exists(f));
    EXPECT_EQ(b.views.refreshes, 1);
}

TEST(MainDialogFileList, DeletingAFolderRemovesItsFilesThenItsFoldersThenItself) {
    BodyBed b;
    b.file("Box/one");
    b.file("Box/Inner/two");
    b.file("Box/Inner/Deeper/three");
    fs::create_directories(b.dir / "Box/Empty");
    b.views.selected = {ListItem(b.dir / "Box")};
    DeleteSelectedFiles(b.context);
    // Only files are counted, at any depth. The three inner folders and Box itself are removed
    // without being part of the number.
    EXPECT_EQ(b.boxes.shown.at(0).text, "3 files will be deleted. Are you sure?");
    EXPECT_FALSE(fs::exists(b.dir / "Box"));
    EXPECT_TRUE(fs::exists(b.dir.path()));
}

TEST(MainDialogFileList, AFileThatCannotBeRemovedKeepsItsFolderWithoutAMessage) {
    BodyBed b;
    const fs::path stuck = b.file("Box/stuck");
    b.file("Box/gone");
    b.views.selected = {ListItem(b.dir / "Box")};
    // Between the collection and the deletion the file became a folder that
    // holds something: it cannot be unlinked (whoever runs the test).
    b.boxes.answer = [&](const platform::ports::MessageBoxRequest&) {
        // The files have been collected by the time the question is shown, so the worker still
        // believes this path to be a file.
        fs::remove(stuck);
        fs::create_directories(stuck / "inside");
        return MsgResult::Ok;
    };
    DeleteSelectedFiles(b.context);
    EXPECT_EQ(b.boxes.shown.size(), 1u);  // the question only
    EXPECT_TRUE(fs::exists(stuck / "inside"));
    EXPECT_FALSE(fs::exists(b.dir / "Box/gone"));
    // The failure is passed over: the count goes on to the end, the other file is deleted, and the
    // folder stays because it is not empty.
    EXPECT_EQ(b.record->secondLines.back(), "All - 100%");
}

TEST(MainDialogFileList, CancelAtTheQuestionDeletesNothingAndNothingSelectedAsksNothing) {
    BodyBed b;
    const fs::path kept = b.file("kept");
    b.views.selected = {ListItem(kept)};
    b.boxes.answer = [](const platform::ports::MessageBoxRequest&) { return MsgResult::Cancel; };
    DeleteSelectedFiles(b.context);
    EXPECT_TRUE(fs::exists(kept));
    // The progress window is shown after the question has been answered, so with Cancel it does
    // not appear and the views are not refreshed.
    EXPECT_EQ(b.record->shows, 0);
    EXPECT_EQ(b.views.refreshes, 0);

    BodyBed empty;
    WipeSelectedFiles(empty.context);
    EXPECT_TRUE(empty.boxes.shown.empty());
}

TEST(MainDialogFileList, WipeShredsWithTheSettingsAndShowsEachPass) {
    BodyBed b;
    // The size is given in units of 1,024 bytes.
    b.context.settings.dwShredBufferSize = 10;  // 10,240 bytes
    b.context.settings.bShredPasses = 2;
    b.context.settings.bShredZeroSize = 1;
    b.context.settings.bShredFlush = 0;
    b.context.settings.bShredZapPasses = 3;
    const fs::path file = b.file("secret", std::string(25600, 'x'));
    b.views.selected = {ListItem(file)};
    WipeSelectedFiles(b.context);
    EXPECT_EQ(b.boxes.shown.at(0).text, "1 file will be shredded. Are you sure?");
    EXPECT_EQ(b.record->captions, std::vector<std::string>{"Shredding " + file.string() + " (1 of 1)"});
    // Three buffers over 25,600 bytes; the second pass finds the file empty.
    EXPECT_EQ(b.record->upper, (std::vector<int>{40, 80, 99, 0}));
    EXPECT_EQ(b.record->firstLines, (std::vector<std::string>{"Pass 1", "Pass 1", "Pass 1", "Pass 2"}));
    EXPECT_EQ(b.record->secondLines, std::vector<std::string>{"All - 100%"});
    // The whole folder has to be empty, so the file may not be left under another name either.
    EXPECT_TRUE(fs::is_empty(b.dir.path()));
}

// The worker hands its window steps to this thread and waits for them, so the test must keep
// pumping until the worker has ended. After 60 seconds it gives up and returns false.
bool PumpUntilIdle(Bed& bed) {
    return bed.invoker.pumpUntil([&] { return !bed.dlg->workerBusy(); },
                                 platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(60));
}

TEST(MainDialogFileList, OneWorkerAtATimeAndOkAndCancelWaitForIt) {
    Bed bed;
    bed.fileCommands = true;
    ASSERT_TRUE(bed.start({}));
    bed.dlg->settings().bShredPasses = 1;
    bed.dlg->settings().bShredFlush = 0;
    const fs::path file = bed.dir / "wipe-me";
    platform::testing::WriteFile(file, "secret");
    bed.views.selected = {ListItem(file)};
    // The worker waits for this thread at its first step, so it is still
    // running at the second press and at Cancel.
    bed.dlg->OnCommand(ID_WIPE);
    // Ignored while the first worker runs: no second window is made and no second question asked.
    bed.dlg->OnCommand(ID_WIPE);
    EXPECT_TRUE(bed.dlg->workerBusy());
    EXPECT_EQ(bed.status.progress.size(), 1u);
    bed.dlg->OnCommand(ID_CANCEL);
    bed.dlg->OnCommand(ID_OK);
    EXPECT_FALSE(bed.process.code);
    ASSERT_TRUE(PumpUntilIdle(bed));
    EXPECT_FALSE(fs::exists(file));
    const auto& record = *bed.status.progress[0];
    // The window is closed with 2 when the worker has ended, and then destroyed. Both happen
    // through the pump above.
    EXPECT_EQ(record.closedWith, 2);
    EXPECT_TRUE(record.destroyed);
    EXPECT_EQ(bed.boxTexts(), std::vector<std::string>{"1 file will be shredded. Are you sure?"});

    // Idle again: Cancel ends the program, without releasing the hot key.
    bed.dlg->OnCommand(ID_CANCEL);
    EXPECT_EQ(bed.process.code, 0);
    EXPECT_FALSE(bed.log.has("hot key released"));

    Bed other;
    ASSERT_TRUE(other.start({}));
    // Unlike Cancel, OK takes the exit path that releases the hot key before the process ends.
    other.dlg->OnCommand(ID_OK);
    EXPECT_TRUE(other.log.inOrder({"hot key released", "exit 0"}));
}

TEST(MainDialogFileList, DeleteRunsOnItsWorkerBehindTheProgressWindow) {
    Bed bed;
    bed.fileCommands = true;
    ASSERT_TRUE(bed.start({}));
    const fs::path a = bed.dir / "a", b = bed.dir / "b";
    platform::testing::WriteFile(a, "1");
    platform::testing::WriteFile(b, "2");
    bed.views.selected = {ListItem(a), ListItem(b)};
    bed.dlg->OnCommand(ID_DELETE);
    ASSERT_TRUE(PumpUntilIdle(bed));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(bed.views.refreshes, 1);
    const auto& record = *bed.status.progress.at(0);
    EXPECT_EQ(record.shows, 1);
    EXPECT_EQ(record.closedWith, 2);
    EXPECT_EQ(record.secondLines.back(), "All - 100%");
    // A second command after the end starts a new worker and window.
    bed.boxes.queueAnswer(MsgResult::Cancel);
    // The bed's own store serves as a file that exists. It must still be there after the Cancel.
    bed.views.selected = {ListItem(bed.dir / "user.sqlite")};
    bed.dlg->OnCommand(ID_DELETE);
    ASSERT_TRUE(PumpUntilIdle(bed));
    EXPECT_EQ(bed.status.progress.size(), 2u);
    EXPECT_TRUE(fs::exists(bed.dir / "user.sqlite"));
}

TEST(MainDialogFileList, HelpAndAboutReachTheirPorts) {
    Bed bed;
    int abouts = 0;
    bed.dialogs.about = [&] { ++abouts; };
    ASSERT_TRUE(bed.start({}));
    bed.dlg->OnCommand(ID_CONTENTS);
    bed.dlg->OnCommand(ID_ABOUT);
    EXPECT_TRUE(bed.log.has("help"));
    EXPECT_EQ(abouts, 1);
    EXPECT_TRUE(bed.boxes.shown().empty());
    // Without a program that shows web pages, the user is told so.
    bed.helpShown = false;
    bed.dlg->OnCommand(ID_CONTENTS);
    ASSERT_EQ(bed.boxes.shown().size(), 1u);
    EXPECT_EQ(bed.boxes.shown()[0].text,
              "The help could not be opened: no web browser was found to show its pages.");
}

// --- Mail ------------------------------------------------------------------------------

// An xdg-email first on PATH that writes its arguments (each ended by a
// zero byte) and exits with $STUB_EXIT.
struct MailBed : Bed {
    fs::path stubFolder = dir / "stub-bin";
    fs::path argsFile = dir / "xdg-email.args";
    // Works on a finished Bed, whose dialog does not exist yet, so fileCommands and the search
    // path are still in time for start(). Without the stub the folder stays empty, which is a
    // system with no mail program.
    MailBed(bool withStub = true, const std::string& exitCode = "0") {
        fileCommands = true;
        fs::create_directories(stubFolder);
        if (withStub) {
            const fs::path stub = stubFolder / "xdg-email";
            // The quotes around $@ and $a keep each argument whole, with its blanks and line
            // breaks. The doubled backslash leaves \0 for printf, which writes it as a zero byte.
            platform::testing::WriteFile(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$STUB_OUT\"\n"
                                               "exit \"$STUB_EXIT\"\n");
            // The file needs the right to be executed, as the search passes over a plain file.
            fs::permissions(stub, fs::perms::owner_all);
        }
        // Replaces the whole path, so a mail program installed on the machine is not found, and a
        // bed without the stub behaves the same everywhere.
        env.set("PATH", stubFolder.c_str());  // the stub only: sh needs nothing more
        env.set("STUB_OUT", argsFile.c_str());
        env.set("STUB_EXIT", exitCode.c_str());
    }
    // The stub creates its file even when called without arguments, so the file alone shows that
    // it ran.
    bool ran() const { return fs::exists(argsFile); }
    std::vector<std::string> args() const {
        std::vector<std::string> out;
        const std::string bytes = platform::testing::ReadFile(argsFile);
        size_t start = 0;
        // Each argument ends with a zero byte, so "--body", zero, two blanks, zero gives two
        // entries and nothing behind them. Line breaks could not separate the arguments, because
        // the mail texts contain them.
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            out.push_back(bytes.substr(start, end - start));
        return out;
    }
};

TEST(MainDialogMail, SelectedFilesGoToTheClientAsAttachments) {
    MailBed bed;
    ASSERT_TRUE(bed.start({}));
    const fs::path a = bed.dir / "a.txt", b = bed.dir / "b.txt";
    platform::testing::WriteFile(a, "1");
    platform::testing::WriteFile(b, "2");
    bed.views.selected = {ListItem(a), ListItem(b)};
    bed.boxes.queueAnswer(MsgResult::Yes);
    bed.dlg->OnCommand(ID_SEND_MAIL);
    ASSERT_EQ(bed.boxes.shown().size(), 1u);
    EXPECT_EQ(bed.boxes.shown()[0].text,
              "2 files are ready to be moved into your e-mail client. Would you like to send them?");
    EXPECT_EQ(bed.boxes.shown()[0].buttons, platform::ports::MsgButtons::YesNo);
    // The body stands before the attachments and is two blanks. Each file has its own --attach
    // followed by the full path, in the order of the selection.
    EXPECT_EQ(bed.args(), (std::vector<std::string>{"--body", "  ", "--attach", a.string(), "--attach", b.string()}));
    const auto& record = *bed.status.progress.at(0);
    EXPECT_EQ(record.captions,
              (std::vector<std::string>{"Attaching file: a.txt (1 of 2)", "Attaching file: b.txt (2 of 2)"}));
    EXPECT_EQ(record.lower, (std::vector<int>{50, 99}));
    EXPECT_EQ(record.secondLines, (std::vector<std::string>{"All - 50%", "All - 100%"}));
    EXPECT_EQ(record.closedWith, 2);
    EXPECT_TRUE(record.destroyed);
    // The main window is locked while the mail is handed over. It must be enabled again before it
    // is activated.
    EXPECT_TRUE(bed.log.inOrder({"window disabled", "window enabled", "activate"}));
}

TEST(MainDialogMail, AFolderSendsEveryFileBelowItButNoLinks) {
    MailBed bed;
    ASSERT_TRUE(bed.start({}));
    const fs::path folder = bed.dir / "Letters";
    fs::create_directories(folder / "Old");
    platform::testing::WriteFile(folder / "one.txt", "1");
    platform::testing::WriteFile(folder / "Old" / "two.txt", "2");
    // A shortcut by its ending and a symbolic link: neither may be among the attachments, though
    // the link leads to a file that is.
    platform::testing::WriteFile(folder / "notes.lnk", "shortcut");
    fs::create_symlink(folder / "one.txt", folder / "link.txt");
    bed.views.selected = {ListItem(folder)};
    bed.boxes.queueAnswer(MsgResult::Yes);
    bed.dlg->OnCommand(ID_SEND_MAIL);
    std::vector<std::string> attached;
    const auto args = bed.args();
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--attach") attached.push_back(args[i + 1]);
    // A folder is not read in a fixed order, so both sides are compared sorted. Capital letters
    // come first, which puts Old/two.txt before one.txt.
    std::sort(attached.begin(), attached.end());
    EXPECT_EQ(attached, (std::vector<std::string>{(folder / "Old" / "two.txt").string(), (folder / "one.txt").string()}));
}

TEST(MainDialogMail, NothingSelectedOrNoAtTheQuestionSendsNothing) {
    MailBed bed;
    ASSERT_TRUE(bed.start({}));
    bed.dlg->OnCommand(ID_SEND_MAIL);
    EXPECT_EQ(bed.boxTexts(), std::vector<std::string>{"No files in selected folder(s)!"});
    EXPECT_EQ(bed.status.progress.at(0)->closedWith, 2);
    // The window is created before the files are counted, so it exists and is closed with 2, but
    // it has not been shown.
    EXPECT_EQ(bed.status.progress.at(0)->shows, 0);

    const fs::path a = bed.dir / "a.txt";
    platform::testing::WriteFile(a, "1");
    bed.views.selected = {ListItem(a)};
    bed.boxes.queueAnswer(MsgResult::No);
    bed.dlg->OnCommand(ID_SEND_MAIL);
    EXPECT_FALSE(bed.ran());
    EXPECT_EQ(bed.status.progress.at(1)->closedWith, 2);
}

TEST(MainDialogMail, FeedbackMailsGoToSupportWithTheirTexts) {
    // Both mails begin with the same lines. The version is taken from the product's constant.
    const std::string greeting = std::string("Hello, Velmora developers!\n\nI am using Velmora version ") +
                                 kProductVersion + "\n";
    const struct {
        int command;
        const char* subject;
        std::string body;
    } cases[] = {
        {ID_BUG_REPORT, "Velmora - Bug report",
         greeting + "\nand would like to report a bug:\n\nThe bug description:\n\nSteps to reproduce the bug:\n\n"
                    "Thank you!\n"},
        {ID_INFO_REQUEST, "Velmora - Information request",
         greeting + "\nand would like to obtain some more information about your program:\n\n\n\nThank you!\n"},
    };
    // Ties the version to its present value: raising kProductVersion fails the test until this
    // line is changed too.
    EXPECT_EQ(std::string(kProductVersion), "1.4");
    for (const auto& c : cases) {
        MailBed bed;
        ASSERT_TRUE(bed.start({}));
        bed.dlg->OnCommand(c.command);
        // The address comes last and without a name, while the prepared mail checked below holds
        // it with the name in front. These mails ask no question first.
        EXPECT_EQ(bed.args(), (std::vector<std::string>{"--subject", c.subject, "--body", c.body, kSupportMail}));
        EXPECT_TRUE(bed.boxes.shown().empty());
    }
    EXPECT_EQ(BugReportMail().recipient, std::string("Support <") + kSupportMail + ">");
}

TEST(MainDialogMail, AFailingOrMissingMailProgramIsReported) {
    {
        // Any code but 0 counts as a failure to send. The stub did run, so the message differs
        // from the one for a missing program.
        MailBed bed(true, "4");
        ASSERT_TRUE(bed.start({}));
        bed.dlg->OnCommand(ID_BUG_REPORT);
        EXPECT_TRUE(bed.ran());
        EXPECT_EQ(bed.boxTexts(), std::vector<std::string>{"Send Mail failed to send message."});
    }
    {
        MailBed bed(false);
        ASSERT_TRUE(bed.start({}));
        bed.dlg->OnCommand(ID_INFO_REQUEST);
        EXPECT_EQ(bed.boxTexts(), std::vector<std::string>{"Unable to load mail system support."});
        EXPECT_FALSE(bed.ran());
        // The missing program is noticed before the window is locked, so there is nothing to
        // unlock again.
        EXPECT_FALSE(bed.log.has("window disabled"));
        CMapiMail mail(bed.boxes, nullptr, std::chrono::milliseconds(100));
        // The error is set as soon as the object is made, so a caller can look at it before
        // sending. Send() then fails without a program to start.
        EXPECT_EQ(mail.lastError, CMapiMail::kNoMailSystem);
        EXPECT_FALSE(mail.Send(0));
    }
}

TEST(MainDialogMail, AClientStillRunningAfterTheWaitCountsAsOpened) {
    MailBed bed(false);
    // exec puts sleep in place of the shell, so the started process itself lives for five seconds,
    // well beyond the wait of 200 milliseconds. The full path is needed because the search path
    // holds just the stub's folder.
    platform::testing::WriteFile(bed.stubFolder / "xdg-email", "#!/bin/sh\nexec /bin/sleep 5\n");
    fs::permissions(bed.stubFolder / "xdg-email", fs::perms::owner_all);
    platform::ports::RecordingMessageBoxes boxes;
    CMapiMail mail(boxes, nullptr, std::chrono::milliseconds(200));
    EXPECT_TRUE(mail.AddTo("Someone <someone@example.com>"));
    // The name and the angle brackets are cut off, and the bare address is what the program
    // receives.
    EXPECT_EQ(mail.Arguments(), std::vector<std::string>{"someone@example.com"});
    EXPECT_TRUE(mail.Send(0));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST(MainDialogMail, OnlyAbsoluteFoldersOfThePathAreSearched) {
    platform::testing::TempDir dir("mail-path");
    fs::create_directories(dir / "bin");
    platform::testing::WriteFile(dir / "bin" / "xdg-email", "#!/bin/sh\n");
    fs::permissions(dir / "bin" / "xdg-email", fs::perms::owner_all);
    platform::testing::WriteFile(dir / "bin" / "not-executable", "");
    // Three entries: a folder that does not exist, an empty one and the right one. The first two
    // are passed over and do not end the search.
    EXPECT_EQ(FindInSearchPath("xdg-email", "/nowhere::" + (dir / "bin").string()), dir / "bin" / "xdg-email");
    EXPECT_TRUE(FindInSearchPath("not-executable", (dir / "bin").string()).empty());
    // An empty or relative entry never counts, wherever the process stands.
    const fs::path was = fs::current_path();
    // From here ":bin" would lead to the program, both entries being taken from the current
    // folder. An empty result therefore shows that they were ignored.
    fs::current_path(dir.path());
    EXPECT_TRUE(FindInSearchPath("xdg-email", ":bin").empty());
    // The current folder belongs to the whole process, so it is set back for the tests that follow
    // and before the temporary folder goes.
    fs::current_path(was);
}

}  // namespace
}  // namespace velmorex
