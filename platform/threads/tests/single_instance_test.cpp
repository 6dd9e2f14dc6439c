/*
 * Exercises the lock and the socket between real processes. The test process takes the lock in a
 * temporary folder of its own; where a second start is needed, a forked child calls acquire() on
 * the same folder and hands its outcome back as exit status. Messages arrive on the listener
 * thread of the first copy, so what they write is guarded by a mutex.
 */
#include "platform/threads/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/testing/testing.h"

namespace fs = std::filesystem;
using platform::threads::SingleInstance;

namespace {
// Runs acquire() in a child process, as a second start would, and returns
// its outcome.
int acquireInChild(const fs::path& folder, const std::string& message) {
    // Only the calling thread lives on in the child, so a running listener stays with the parent
    // and can answer.
    pid_t pid = fork();
    if (pid == 0) {
        SingleInstance second("prog", folder);
        // _exit skips the destructors and exit handlers the child has copied from the test
        // program. The outcomes 0 to 3 fit an exit status; Forwarded, for example, comes back as
        // 1.
        _exit(static_cast<int>(second.acquire(message, std::chrono::milliseconds(2000))));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal yields -1, which matches no outcome and so fails the comparison.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(SingleInstance, SecondStartForwardsItsMessageToTheFirst) {
    const platform::testing::TempDir tempDir("single-instance");
    const fs::path folder = tempDir.path();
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
        // There is no wait before this check: the test relies on the callback having run by the
        // time the child is told its message was taken.
        std::lock_guard lock(m);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], "activate minimize");
    }
    EXPECT_EQ(fs::status(folder / "prog.sock").permissions() & fs::perms::group_all,
              fs::perms::none);
    first.release();
}

TEST(SingleInstance, LockHeldButNobodyListeningIsNoAnswer) {
    const platform::testing::TempDir tempDir("single-instance");
    const fs::path folder = tempDir.path();
    SingleInstance first("prog", folder);
    ASSERT_EQ(first.acquire("activate"), SingleInstance::Outcome::Primary);
    // Without listen() nobody can confirm the message, and the child's wait is bounded by the 2000
    // ms given in acquireInChild().
    EXPECT_EQ(acquireInChild(folder, "activate"),
              static_cast<int>(SingleInstance::Outcome::NoAnswer));
    first.release();
}

TEST(SingleInstance, LockIsFreeAgainAfterRelease) {
    const platform::testing::TempDir tempDir("single-instance");
    const fs::path folder = tempDir.path();
    {
        // No release() in this block: the destructor alone has to stop the listener and free the
        // lock for the next object.
        SingleInstance first("prog", folder);
        ASSERT_EQ(first.acquire("activate"), SingleInstance::Outcome::Primary);
        first.listen([](const std::string&) {});
    }
    SingleInstance again("prog", folder);
    EXPECT_EQ(again.acquire("activate"), SingleInstance::Outcome::Primary);
    again.listen([](const std::string&) {});
    again.release();
}

TEST(SingleInstance, LockThatCannotBeMadeIsToldFromOneThatIsHeld) {
    const platform::testing::TempDir tempDir("single-instance");
    const fs::path root = tempDir.path();
    // A lock path that is a folder, and a runtime folder under a file: no
    // lock can be made, whoever runs the test.
    fs::create_directories(root / "runtime" / "prog.lock");
    std::ofstream(root / "file") << "x";
    for (const fs::path& folder : {root / "runtime", root / "file" / "runtime"}) {
        SingleInstance guard("prog", folder);
        EXPECT_EQ(guard.acquire("activate"), SingleInstance::Outcome::Unavailable) << folder;
    }

    // The private folder in the temporary folder, named by program and user.
    SingleInstance guard("prog", root / "runtime");
    const fs::path temp = root / "tmp";
    fs::create_directories(temp);
    std::string why;
    ASSERT_TRUE(guard.usePrivateFolder(temp, &why)) << why;
    // For user id 1000 this is "prog-1000" below the temporary folder.
    const fs::path own = temp / ("prog-" + std::to_string(getuid()));
    EXPECT_EQ(guard.folder(), own);
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(guard.acquire("activate"), SingleInstance::Outcome::Primary);
    // A later start that cannot use its runtime folder either meets this copy.
    guard.listen([](const std::string&) {});
    EXPECT_EQ(acquireInChild(own, "activate"),
              static_cast<int>(SingleInstance::Outcome::Forwarded));
    guard.release();

    // A folder of that name that others may enter, or a link, is refused.
    fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // A refused call must leave the object on the folder it was built with, as the check of
    // folder() below shows.
    SingleInstance open("prog", root / "runtime");
    EXPECT_FALSE(open.usePrivateFolder(temp, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(open.folder(), root / "runtime");
    // The real folder has to go first, since a link cannot be created over an existing path.
    fs::remove_all(own);
    fs::create_directory_symlink(root / "runtime", own);
    EXPECT_FALSE(SingleInstance("prog", root).usePrivateFolder(temp));
}
