/*
 * Exercises the settings store through its public interface on real SQLite files. The fixture
 * gives each test its own hive path, and tests close and reopen the store so that they check what
 * reached the file. Crash safety is tested by killing a forked writer, a full disk by the
 * full_disk layer, and damage by overwriting the hive's bytes. Environment variables steer the
 * tests of the user and machine hive locations.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/registry/tests/full_disk.h"
#include "platform/testing/testing.h"

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {
class RegistryTest : public ::testing::Test {
  protected:
    // The folder "sub" is not created here, so the first read-write open must make it along with
    // the file.
    void SetUp() override { file_ = dir_ / "sub" / "user.sqlite"; }
    std::unique_ptr<Store> open(Store::Mode mode = Store::Mode::ReadWrite) {
        std::string err;
        auto s = Store::open(file_, mode, &err);
        EXPECT_TRUE(s) << err;
        return s;
    }
    // Must stay declared before dir_, which is initialised from it.
    const platform::testing::TempDir tempDir_{"registry-test"};
    const fs::path dir_ = tempDir_.path();
    fs::path file_;
};
}  // namespace

TEST_F(RegistryTest, ValuesKeepTheirKindAndNamesCompareWithoutCase) {
    auto s = open();
    // The literal is split because b is a hex digit and would be read as part of the \xE4 escape.
    // A lone 0xE4 byte is not valid UTF-8, so this also shows that strings are kept as plain
    // bytes.
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "Name",
                         Value::string("a\xE4"
                                       "b")));
    ASSERT_TRUE(s->write("software\\MAKER\\prog", "Count", Value::dword(0xFFFFFFFE)));
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "Path",
                         Value::string("%HOME%", ValueKind::ExpandString)));
    // The explicit length keeps the leading NUL, at which a C string would end.
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "Blob", Value::binary(std::string("\0\1\2", 3))));
    // The empty item in the middle must survive although items are separated by NULs.
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "List", Value::multi({"x", "", "y"})));
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "Big", Value::qword(1ull << 40)));
    // Closes the store, so the reads below come from a fresh connection to the file.
    s.reset();

    s = open();
    EXPECT_EQ(s->read("\\SOFTWARE\\maker\\PROG\\", "name")->asString(),
              "a\xE4"
              "b");
    EXPECT_EQ(s->read("Software\\Maker\\Prog", "count")->asDWord(), 0xFFFFFFFEu);
    EXPECT_EQ(s->read("Software\\Maker\\Prog", "count")->asString(), std::nullopt);
    EXPECT_EQ(s->read("Software\\Maker\\Prog", "Path")->kind, ValueKind::ExpandString);
    EXPECT_EQ(s->read("Software\\Maker\\Prog", "Blob")->data, std::string("\0\1\2", 3));
    EXPECT_EQ(s->read("Software\\Maker\\Prog", "List")->asMulti(),
              (std::vector<std::string>{"x", "", "y"}));
    EXPECT_EQ(s->read("Software\\Maker\\Prog", "Big")->asQWord(), 1ull << 40);
    // The first spelling of a name stays.
    EXPECT_EQ(s->valueNames("Software\\Maker\\Prog")[0], "Name");
    EXPECT_EQ(s->subKeys("Software"), std::vector<std::string>{"Maker"});
    EXPECT_FALSE(s->read("Software\\Maker\\Prog", "Missing"));
    EXPECT_FALSE(s->read("Software\\Nobody", "Name"));
    // Only the owner may have rights: mode 0600 masked with 0077 leaves 0.
    EXPECT_EQ(fs::status(file_).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

TEST_F(RegistryTest, DeleteTreeAndValues) {
    auto s = open();
    s->write("A\\B\\C", "v", Value::dword(1));
    s->write("A\\B", "w", Value::dword(2));
    s->write("A\\D", "x", Value::dword(3));
    EXPECT_TRUE(s->deleteValue("a\\b", "W"));
    EXPECT_FALSE(s->deleteValue("a\\b", "W"));
    // B still holds the sub-key C here, so the whole branch must go while its sibling D stays.
    EXPECT_TRUE(s->deleteTree("a\\b"));
    EXPECT_FALSE(s->keyExists("A\\B\\C"));
    EXPECT_FALSE(s->keyExists("A\\B"));
    EXPECT_TRUE(s->keyExists("A\\D"));
    EXPECT_FALSE(s->deleteTree("A\\B"));
    EXPECT_TRUE(s->createKey("E\\F"));
    EXPECT_TRUE(s->keyExists("e\\f"));
    EXPECT_TRUE(s->valueNames("E\\F").empty());
}

TEST_F(RegistryTest, TransactionCommitsTogetherOrNotAtAll) {
    auto s = open();
    {
        Store::Transaction tx(*s);
        s->write("K", "a", Value::dword(1));
        s->write("K", "b", Value::dword(2));
        // Left without commit: rolled back.
    }
    // The key itself was created by the first write in the group, so the rollback removes it as
    // well as its values.
    EXPECT_FALSE(s->keyExists("K"));
    {
        Store::Transaction tx(*s);
        s->write("K", "a", Value::dword(1));
        s->write("K", "b", Value::dword(2));
        EXPECT_TRUE(tx.commit());
    }
    EXPECT_EQ(s->valueNames("K").size(), 2u);
}

TEST_F(RegistryTest, ReadOnlyStoreRefusesWrites) {
    // The temporary store closes at the end of this statement, before the read-only one is opened.
    open()->write("K", "a", Value::dword(1));
    auto ro = open(Store::Mode::ReadOnly);
    EXPECT_EQ(ro->read("K", "a")->asDWord(), 1u);
    EXPECT_FALSE(ro->write("K", "b", Value::dword(2)));
    EXPECT_FALSE(ro->deleteTree("K"));
    EXPECT_FALSE(ro->deleteValue("K", "a"));
    EXPECT_EQ(Store::open(dir_ / "missing.sqlite", Store::Mode::ReadOnly), nullptr);
}

// Every generation writes one number to all 200 values in one transaction, so a mix of numbers
// after a kill would mean a half-applied commit.
TEST_F(RegistryTest, KilledWriterLeavesOldOrNewStateNeverHalf) {
    constexpr int kValues = 200;
    {
        auto s = open();
        Store::Transaction tx(*s);
        for (int i = 0; i < kValues; ++i)
            s->write("Prefs", "v" + std::to_string(i), Value::dword(0));
        ASSERT_TRUE(tx.commit());
    }
    for (int round = 0; round < 8; ++round) {
        // No store is open in the parent at this point: an SQLite connection must not be carried
        // across a fork, so the child opens its own.
        pid_t pid = fork();
        if (pid == 0) {
            auto s = Store::open(file_, Store::Mode::ReadWrite);
            // Counting restarts at 1 in each round, so the number found later may be lower than in
            // the round before; only equality among the values matters.
            for (uint32_t gen = 1;; ++gen) {
                Store::Transaction tx(*s);
                for (int i = 0; i < kValues; ++i)
                    s->write("Prefs", "v" + std::to_string(i), Value::dword(gen));
                // Killed at any moment by the parent: a commit that fails
                // only ends this generation, which is what is tested.
                (void)tx.commit();
            }
        }
        // The wait grows from 20 ms to 69 ms over the eight rounds, so the kills land at different
        // points of the child's work.
        usleep(20000 + round * 7000);
        kill(pid, SIGKILL);
        // Waits until the child is gone, and its file locks with it, before the hive is opened
        // again.
        waitpid(pid, nullptr, 0);
        auto s = open();
        ASSERT_TRUE(s);
        auto first = s->read("Prefs", "v0")->asDWord();
        ASSERT_TRUE(first);
        for (int i = 1; i < kValues; ++i)
            ASSERT_EQ(s->read("Prefs", "v" + std::to_string(i))->asDWord(), first) << "value " << i;
    }
}

TEST(RegistryHives, UserFileFollowsXdgConfigHome) {
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-config-test", 1);
    EXPECT_EQ(currentUserFile(), fs::path("/tmp/xdg-config-test/settings-store/user.sqlite"));
    setenv("SETTINGS_STORE_MACHINE", "/tmp/no-such-machine-store.sqlite", 1);
    EXPECT_EQ(localMachine(), nullptr);
    unsetenv("SETTINGS_STORE_MACHINE");
}

TEST_F(RegistryTest, FailedWriteEndsTheGroupAndTheOldTreeStaysWhole) {
    constexpr int kValues = 300;
    {
        auto s = open();
        Store::Transaction tx(*s);
        for (int i = 0; i < kValues; ++i)
            ASSERT_TRUE(s->write("Prefs", "v" + std::to_string(i), Value::dword(1)));
        ASSERT_TRUE(tx.commit());
    }
    int written = 0;
    bool committed = true;
    {
        // The disk is full for one write in the middle of the save (values
        // big enough to leave the page cache for the disk before the end).
        full_disk::Installed disk(40);
        // Opened after the layer is installed so that its writes are counted, and declared after
        // it so that it closes before the layer is removed.
        auto s = open();
        Store::Transaction tx(*s);
        ASSERT_TRUE(tx.usable());
        // The loop runs on after the failure to show that later writes are refused; `written` adds
        // 1 for each success. The values come to 300 x 64 KiB, or 19,200 KiB.
        for (int i = 0; i < kValues; ++i)
            written += s->write("Prefs", "v" + std::to_string(i),
                                Value::binary(std::string(64 * 1024, 'x')));
        committed = tx.commit();
        // Without this the test could pass for another reason, with the chosen write never
        // reached.
        ASSERT_TRUE(disk.failed());
    }
    EXPECT_FALSE(committed);
    EXPECT_LT(written, kValues);

    auto s = open();
    // Values overwritten before the failure, such as v0, must be back to 1 too.
    for (int i = 0; i < kValues; ++i)
        ASSERT_EQ(s->read("Prefs", "v" + std::to_string(i)), Value::dword(1)) << "value " << i;
    // The store goes on working once there is room again.
    EXPECT_TRUE(s->write("Prefs", "v1", Value::dword(3)));
}

TEST_F(RegistryTest, MachineStoreInWalModeReadsFromAFolderNoOneMayWrite) {
    const fs::path folder = dir_ / "machine";
    const fs::path file = folder / "machine.sqlite";
    {
        // The writer closes at the end of this block, which lets SQLite fold the WAL into the main
        // file and remove the side files; an immutable read looks at the main file alone.
        auto rw = Store::open(file, Store::Mode::ReadWrite);
        ASSERT_TRUE(rw);
        ASSERT_TRUE(rw->write("Software\\Maker", "Edition", Value::string("site")));
    }
    {
        // A store that keeps its journal in WAL mode says so in its header.
        std::ifstream in(file, std::ios::binary);
        char header[20];
        ASSERT_TRUE(in.read(header, sizeof header));
        // Byte 18 of an SQLite file is its write version: 1 for a rollback journal, 2 for WAL.
        ASSERT_EQ(header[18], 2);
    }
    ::chmod(folder.c_str(), 0555);
    ::chmod(file.c_str(), 0444);
    ::chmod(dir_.c_str(), 0755);
    setenv("SETTINGS_STORE_MACHINE", file.c_str(), 1);

    // Returns text in every case, so a failed comparison shows whether the store or the value was
    // missing. It relies on SETTINGS_STORE_MACHINE being set above.
    auto read = [] {
        std::string error;
        auto machine = localMachine(&error);
        if (!machine) return "no store: " + error;
        auto v = machine->read("software\\maker", "edition");
        return v ? *v->asString() : std::string("no value");
    };
    EXPECT_EQ(read(), "site");
    auto listing = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    };
    // No -wal or -shm file may have appeared beside the store.
    EXPECT_EQ(listing(), std::vector<std::string>{"machine.sqlite"});

    // A user who may not write the folder.
    const passwd* nobody = getpwnam("nobody");
    // Root is not held back by permission bits, so the read above proves little when the tests run
    // as root; a child repeats it as an ordinary user. The 0755 on dir_ lets that user reach the
    // folder.
    if (getuid() == 0 && nobody) {
        pid_t pid = fork();
        if (pid == 0) {
            // The group is changed first, because after setuid the process no longer has the right
            // to do it. Exit code 2 means the switch failed, 1 a wrong read.
            if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
            // _exit skips destructors and the test framework's shutdown, which belong to the
            // parent.
            _exit(read() == "site" ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(listing(), std::vector<std::string>{"machine.sqlite"});
    }

    // An unreadable store is reported, not taken for an empty one.
    ::chmod(folder.c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5A');
    std::string error;
    EXPECT_EQ(localMachine(&error), nullptr);
    EXPECT_FALSE(error.empty());
    unsetenv("SETTINGS_STORE_MACHINE");
}

TEST_F(RegistryTest, DamagedStoreIsKeptAsideAndAFreshOneStarts) {
    {
        auto s = open();
        for (int i = 0; i < 400; ++i)
            s->write("Prefs", "v" + std::to_string(i), Value::string(std::string(100, 'v')));
    }
    const std::string whole = [&] {
        std::ifstream in(file_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // Ensures that the cut at 3 x 4096 = 12,288 bytes really removes something from the file.
    ASSERT_GT(whole.size(), 3 * 4096u);
    std::string noise(20000, '\0');
    uint32_t x = 12345;
    // A fixed seed gives the same bytes on each run, the first being 0xDC. The shift skips the low
    // bits, which repeat quickly in this kind of generator.
    for (auto& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"random bytes", noise},
        {"truncated", whole.substr(0, 3 * 4096)},
        {"header only", whole.substr(0, 100)},
    };
    for (const auto& c : cases) {
        // Clears the previous case's hive, its damaged copy and any side files, so that `kept` can
        // only come from this case.
        fs::remove_all(file_.parent_path());
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << c.bytes;
        fs::path kept;
        std::string reason, error;
        auto s = openRecovering(file_, &kept, &reason, &error);
        ASSERT_TRUE(s) << c.what << ": " << error;
        EXPECT_FALSE(reason.empty()) << c.what;
        ASSERT_FALSE(kept.empty()) << c.what;
        EXPECT_EQ(kept.parent_path(), file_.parent_path()) << c.what;
        // rfind with position 0 tests for a prefix; the time that follows varies.
        EXPECT_EQ(kept.filename().string().rfind("user.sqlite.damaged-", 0), 0u) << kept;
        std::ifstream in(kept, std::ios::binary);
        // The damaged file must be kept byte for byte, not repaired or cut.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.bytes) << c.what;
        EXPECT_TRUE(s->write("Prefs", "fresh", Value::dword(1))) << c.what;
        // v1 was in the original store, so its absence shows that nothing was carried over.
        EXPECT_FALSE(s->read("Prefs", "v1")) << c.what;
    }
    // A sound store is opened as it is.
    fs::path kept;
    std::string reason;
    // Works on the store left by the last case, which holds "fresh".
    auto s = openRecovering(file_, &kept, &reason);
    ASSERT_TRUE(s);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(s->read("Prefs", "fresh"), Value::dword(1));
}
