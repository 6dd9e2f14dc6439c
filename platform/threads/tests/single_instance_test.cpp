#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/threads/single_instance.h"

namespace fs = std::filesystem;
using platform::SingleInstance;

namespace {
fs::path tempFolder() {
    char templ[] = "/tmp/single-instance-XXXXXX";
    return fs::path(mkdtemp(templ));
}

// Runs acquire() in a child process, as a second start would, and returns
// its outcome.
int acquireInChild(const fs::path& folder, const std::string& message) {
    pid_t pid = fork();
    if (pid == 0) {
        SingleInstance second("prog", folder);
        _exit(static_cast<int>(second.acquire(message, std::chrono::milliseconds(2000))));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(SingleInstance, SecondStartForwardsItsMessageToTheFirst) {
    auto folder = tempFolder();
    SingleInstance first("prog", folder);
    ASSERT_EQ(first.acquire("activate"), SingleInstance::Outcome::Primary);
    std::mutex m;
    std::vector<std::string> got;
    first.listen([&](const std::string& msg) {
        std::lock_guard lock(m);
        got.push_back(msg);
    });
    EXPECT_EQ(acquireInChild(folder, "activate minimize"),
              static_cast<int>(SingleInstance::Outcome::Forwarded));
    {
        std::lock_guard lock(m);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], "activate minimize");
    }
    EXPECT_EQ(fs::status(folder / "prog.sock").permissions() & fs::perms::group_all,
              fs::perms::none);
    first.release();
    fs::remove_all(folder);
}

TEST(SingleInstance, LockHeldButNobodyListeningIsNoAnswer) {
    auto folder = tempFolder();
    SingleInstance first("prog", folder);
    ASSERT_EQ(first.acquire("activate"), SingleInstance::Outcome::Primary);
    EXPECT_EQ(acquireInChild(folder, "activate"),
              static_cast<int>(SingleInstance::Outcome::NoAnswer));
    first.release();
    fs::remove_all(folder);
}

TEST(SingleInstance, LockIsFreeAgainAfterRelease) {
    auto folder = tempFolder();
    {
        SingleInstance first("prog", folder);
        ASSERT_EQ(first.acquire("activate"), SingleInstance::Outcome::Primary);
        first.listen([](const std::string&) {});
    }
    SingleInstance again("prog", folder);
    EXPECT_EQ(again.acquire("activate"), SingleInstance::Outcome::Primary);
    again.listen([](const std::string&) {});
    again.release();
    fs::remove_all(folder);
}
