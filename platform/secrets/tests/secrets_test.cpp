#include "platform/secrets/secrets.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <thread>

#include "platform/testing/testing.h"

namespace platform::secrets {
namespace {
namespace fs = std::filesystem;
using platform::testing::TempDir;

constexpr char kSchema[] = "org.example.Test.Secret";
constexpr char kName[] = "/home/ann/boxes/tax.vx";
constexpr char kSecret[] = "s3cret pass";

struct LogLines {
    std::vector<std::string> lines;
    bool mention(const std::string& text) const {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
};

Options KeyFileOptions(const fs::path& keyFile, LogLines& log) {
    Options options;
    options.keyFile = keyFile;
    options.schemaName = kSchema;
    options.useService = false;
    options.log = [&log](const std::string& line) { log.lines.push_back(line); };
    return options;
}

TEST(SecretStore, KeyFileFormRoundTripsUnderAPrivateKey) {
    TempDir dir("secrets");
    LogLines log;
    const fs::path keyFile = dir / "config" / "app" / "secret.key";
    SecretStore store(KeyFileOptions(keyFile, log));
    const auto stored = store.protect(kName, kSecret);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->rfind("vxk1:", 0), 0u);
    EXPECT_EQ(stored->find(kSecret), std::string::npos);
    EXPECT_EQ(store.formOf(*stored), Form::KeyFile);
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(std::distance(fs::directory_iterator(keyFile.parent_path()), {}), 1);

    // Another store (a later run) opens it with the same key; a second
    // protection of the same secret differs (a fresh nonce).
    SecretStore later(KeyFileOptions(keyFile, log));
    std::string secret;
    ASSERT_TRUE(later.open(kName, *stored, secret));
    EXPECT_EQ(secret, kSecret);
    EXPECT_NE(*later.protect(kName, kSecret), *stored);
    EXPECT_EQ(platform::testing::ReadFile(keyFile).size(), 32u);
    EXPECT_TRUE(log.lines.empty());
}

TEST(SecretStore, ProtectedValuesThatDoNotOpenCountAsNone) {
    TempDir dir("secrets");
    LogLines log;
    const fs::path keyFile = dir / "secret.key";
    SecretStore store(KeyFileOptions(keyFile, log));
    const std::string stored = *store.protect(kName, kSecret);
    std::string flipped = stored;
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string name;
        std::string value;
    } cases[] = {
        {"moved to another name", "/home/ann/boxes/other.vx", stored},
        {"a changed byte", kName, flipped},
        {"cut short", kName, stored.substr(0, 20)},
        {"not base64", kName, "vxk1:@@@@"},
        {"nothing behind the prefix", kName, "vxk1:"},
        {"an item of a service nobody asks", kName, "vxs1:00112233445566778899aabbccddeeff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string secret = "left over";
        EXPECT_FALSE(store.open(c.name, c.value, secret));
        EXPECT_TRUE(secret.empty());
    }
    // Another key (the key file lost and made again) opens nothing either.
    fs::remove(keyFile);
    std::string secret;
    EXPECT_FALSE(store.open(kName, stored, secret));
    ASSERT_TRUE(store.protect(kName, "x"));
    EXPECT_FALSE(store.open(kName, stored, secret));
    EXPECT_FALSE(log.lines.empty());
    EXPECT_FALSE(log.mention(kSecret));
    EXPECT_FALSE(log.mention(stored.substr(5)));
}

TEST(SecretStore, PlainValuesAreTheSecretItself) {
    TempDir dir("secrets");
    LogLines log;
    SecretStore store(KeyFileOptions(dir / "secret.key", log));
    for (const std::string value : {"plain pw", "", "vxk1"}) {
        std::string secret;
        EXPECT_EQ(store.formOf(value), Form::Plain);
        EXPECT_TRUE(store.open(kName, value, secret));
        EXPECT_EQ(secret, value);
    }
    EXPECT_FALSE(fs::exists(dir / "secret.key"));  // reading plain values makes no key
}

TEST(SecretStore, WithoutASessionBusTheKeyFileFormIsUsed) {
    TempDir dir("secrets");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
    LogLines log;
    Options options = KeyFileOptions(dir / "secret.key", log);
    options.useService = true;
    options.serviceTimeout = std::chrono::milliseconds(500);
    SecretStore store(options);
    EXPECT_FALSE(store.serviceAnswers());
    const auto stored = store.protect(kName, kSecret);
    ASSERT_TRUE(stored);
    EXPECT_EQ(store.formOf(*stored), Form::KeyFile);
}

// A session bus on which no Secret Service runs, and none can be started
// (the bus knows no services to activate): the key-file form is used.
TEST(SecretStore, ABusWithoutTheServiceLeavesTheKeyFileForm) {
    TempDir dir("secrets-bus");
    const fs::path socket = dir / "bus";
    platform::testing::WriteFile(
        dir / "bus.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
            socket.string() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
    platform::testing::PeerProcess bus;
    std::string why;
    ASSERT_TRUE(bus.start(
        {"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--nopidfile"},
        dir.path(), dir / "bus.log", &why))
        << why;
    for (int i = 0; i < 500 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(socket)) << bus.log();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);

    LogLines log;
    Options options = KeyFileOptions(dir / "secret.key", log);
    options.useService = true;
    SecretStore store(options);
    EXPECT_FALSE(store.serviceAnswers());
    const auto stored = store.protect(kName, kSecret);
    ASSERT_TRUE(stored);
    EXPECT_EQ(store.formOf(*stored), Form::KeyFile);
    std::string secret;
    ASSERT_TRUE(store.open(kName, *stored, secret));
    EXPECT_EQ(secret, kSecret);
    EXPECT_FALSE(log.mention(kSecret));
    ReleaseServiceConnection();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The Secret Service of gnome-keyring on a private session bus, its login
// keyring unlocked by the test.
class SecretServiceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (platform::testing::FindProgram("dbus-run-session").empty() ||
            platform::testing::FindProgram("gnome-keyring-daemon").empty()) {
            skip_ = "dbus-run-session or gnome-keyring-daemon is not installed";
            return;
        }
        dir_ = new TempDir("secret-service");
        const fs::path home = dir_->path();
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        ::unsetenv("DISPLAY");
        peer_ = new platform::testing::PeerProcess;
        // The address is handed out only once our daemon owns the service's
        // name: a client asking earlier would have the bus start a second
        // daemon, one without the password, whose keyring stays locked.
        const std::string script =
            "printf %s unlock-pw | gnome-keyring-daemon --unlock --foreground "
            "--components=secrets & "
            "i=0; until dbus-send --session --print-reply --dest=org.freedesktop.DBus "
            "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
            "string:org.freedesktop.secrets | grep -q 'boolean true'; do "
            "i=$((i+1)); [ $i -gt 3000 ] && break; sleep 0.02; done; "
            "echo \"$DBUS_SESSION_BUS_ADDRESS\" > address.tmp && mv address.tmp address; wait";
        std::string why;
        if (!peer_->start({"dbus-run-session", "--", "sh", "-c", script}, home, home / "peer.log",
                          &why)) {
            failure_ = "the private bus did not start: " + why;
            return;
        }
        // Each wait below is for a condition, bounded only so that a peer
        // that never gets there ends the run; a busy machine takes long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        const auto waiting = [&deadline] { return std::chrono::steady_clock::now() < deadline; };
        while (!fs::exists(home / "address") && peer_->running() && waiting())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::string address = fs::exists(home / "address")
                                  ? platform::testing::ReadFile(home / "address")
                                  : std::string();
        while (!address.empty() && address.back() == '\n') address.pop_back();
        if (address.empty()) {
            failure_ = "the private bus gave no address: " + peer_->log();
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        Options probe;
        probe.serviceTimeout = std::chrono::milliseconds(200);
        SecretStore store(probe);
        while (!store.serviceAnswers() && waiting())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!store.serviceAnswers()) {
            failure_ = "gnome-keyring did not answer: " + peer_->log();
            return;
        }
        // The daemon answers before it has unlocked its login keyring: wait
        // until another client (secret-tool) can store an item there.
        bool ready = false;
        while (!ready && waiting()) {
            ready = platform::testing::RunProgram(
                        {"sh", "-c", "printf probe | secret-tool store --label=probe readiness probe"},
                        nullptr, std::chrono::seconds(60)) == 0;
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ready) failure_ = "gnome-keyring's login keyring took no item: " + peer_->log();
    }
    static void TearDownTestSuite() {
        ReleaseServiceConnection();
        delete peer_;
        peer_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
        // The packages come with packages.txt: a service that does not come
        // up is a fault to see, not a reason to skip.
        if (!failure_.empty()) FAIL() << failure_;
    }
    Options ServiceOptions(LogLines& log) const {
        Options options = KeyFileOptions(dir_->path() / "config" / "secret.key", log);
        options.useService = true;
        options.itemLabel = "Test secret";
        // A machine busy with other tests can keep the service from answering
        // within the program's own two seconds; these tests are about what
        // happens once it answers.
        options.serviceTimeout = std::chrono::seconds(20);
        return options;
    }
    // What secret-tool (not our code) finds for an item: its standard
    // output only (a busy bus can have GLib warn on standard error).
    static std::optional<std::string> Lookup(const std::string& id, const std::string& name) {
        const fs::path found = dir_->path() / "lookup.out";
        std::error_code ec;
        fs::remove(found, ec);
        std::string errors;
        if (platform::testing::RunProgram({"sh", "-c", "exec secret-tool lookup \"$@\" > \"$0\"", found.string(),
                                           "xdg:schema", kSchema, "id", id, "name", name},
                                          &errors, std::chrono::seconds(60)) != 0)
            return std::nullopt;
        return platform::testing::ReadFile(found);
    }

    static inline std::string skip_;
    static inline std::string failure_;
    static inline TempDir* dir_ = nullptr;
    static inline platform::testing::PeerProcess* peer_ = nullptr;
};

TEST_F(SecretServiceTest, SecretsLiveInTheServiceAndAreForgottenThere) {
    LogLines log;
    SecretStore store(ServiceOptions(log));
    const auto stored = store.protect(kName, kSecret);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->rfind("vxs1:", 0), 0u) << *stored << "\n" << ::testing::PrintToString(log.lines);
    EXPECT_EQ(stored->find(kSecret), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_->path() / "config" / "secret.key"));
    const std::string id = stored->substr(5);
    EXPECT_EQ(Lookup(id, kName), std::optional<std::string>(kSecret));

    std::string secret;
    ASSERT_TRUE(store.open(kName, *stored, secret));
    EXPECT_EQ(secret, kSecret);
    // The item belongs to its setting: under another name it is not found.
    EXPECT_FALSE(store.open("/home/ann/boxes/other.vx", *stored, secret));

    store.forget(kName, *stored);
    EXPECT_EQ(Lookup(id, kName), std::nullopt);
    EXPECT_FALSE(store.open(kName, *stored, secret));
    EXPECT_FALSE(log.mention(kSecret));
}

}  // namespace
}  // namespace platform::secrets
