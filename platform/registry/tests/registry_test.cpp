#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/registry/registry.h"

namespace fs = std::filesystem;
using namespace platform::registry;

namespace {
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/registry-test-XXXXXX";
        dir_ = mkdtemp(templ);
        file_ = dir_ / "sub" / "user.sqlite";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::unique_ptr<Store> open(Store::Mode mode = Store::Mode::ReadWrite) {
        std::string err;
        auto s = Store::open(file_, mode, &err);
        EXPECT_TRUE(s) << err;
        return s;
    }
    fs::path dir_, file_;
};
}  // namespace

TEST_F(RegistryTest, ValuesKeepTheirKindAndNamesCompareWithoutCase) {
    auto s = open();
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "Name", Value::string("a\xE4" "b")));
    ASSERT_TRUE(s->write("software\\MAKER\\prog", "Count", Value::dword(0xFFFFFFFE)));
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "Path", Value::string("%HOME%", ValueKind::ExpandString)));
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "Blob", Value::binary(std::string("\0\1\2", 3))));
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "List", Value::multi({"x", "", "y"})));
    ASSERT_TRUE(s->write("Software\\Maker\\Prog", "Big", Value::qword(1ull << 40)));
    s.reset();

    s = open();
    EXPECT_EQ(s->read("\\SOFTWARE\\maker\\PROG\\", "name")->asString(), "a\xE4" "b");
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
    open()->write("K", "a", Value::dword(1));
    auto ro = open(Store::Mode::ReadOnly);
    EXPECT_EQ(ro->read("K", "a")->asDWord(), 1u);
    EXPECT_FALSE(ro->write("K", "b", Value::dword(2)));
    EXPECT_FALSE(ro->deleteTree("K"));
    EXPECT_FALSE(ro->deleteValue("K", "a"));
    EXPECT_EQ(Store::open(dir_ / "missing.sqlite", Store::Mode::ReadOnly), nullptr);
}

TEST_F(RegistryTest, KilledWriterLeavesOldOrNewStateNeverHalf) {
    constexpr int kValues = 200;
    {
        auto s = open();
        Store::Transaction tx(*s);
        for (int i = 0; i < kValues; ++i) s->write("Prefs", "v" + std::to_string(i), Value::dword(0));
        ASSERT_TRUE(tx.commit());
    }
    for (int round = 0; round < 8; ++round) {
        pid_t pid = fork();
        if (pid == 0) {
            auto s = Store::open(file_, Store::Mode::ReadWrite);
            for (uint32_t gen = 1;; ++gen) {
                Store::Transaction tx(*s);
                for (int i = 0; i < kValues; ++i)
                    s->write("Prefs", "v" + std::to_string(i), Value::dword(gen));
                tx.commit();
            }
        }
        usleep(20000 + round * 7000);
        kill(pid, SIGKILL);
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
