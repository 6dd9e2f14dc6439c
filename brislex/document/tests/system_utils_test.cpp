/*
 * Checks the system helpers: version tests, waiting, folders, the temporary directory, the folder
 * chooser, recording state, shell items, dashed lines and track modes. Tests replace the
 * surroundings with a version record, a fake sleeper, environment variables or a fake desktop, and
 * then look at what the helper returned or what the fake recorded. The version record, the sleeper
 * and the recording flag outlive a single call, so the tests that set them put them back before
 * they end.
 */
#include "brislex/document/system_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/testing/fakes.h"
#include "disclibs/ferrow/records.h"
#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace brislex {
namespace {

namespace fs = std::filesystem;
using platform::testing::TempDir;

using EnvironmentGuard = platform::testing::ScopedEnvironment;

TEST(SystemUtilsTest, VersionTestsReadTheRecord) {
    struct Case {
        OsVersionRecord record;
        // NT, NT4OrLater, NT5, XP, 95, 98, Me
        bool expected[7];
    };
    // The NT tests build on each other: 5.1 passes NT, NT4OrLater, NT5 and XP, while 3.51 passes
    // only the first. The 95, 98 and Me tests exclude each other and go by the minor version 0, 10
    // or 90. Version 4.0 occurs on both platforms, so the platform has to be part of the decision.
    const Case cases[] = {
        {{VER_PLATFORM_WIN32_NT, 4, 0}, {true, true, false, false, false, false, false}},
        {{VER_PLATFORM_WIN32_NT, 5, 0}, {true, true, true, false, false, false, false}},
        {{VER_PLATFORM_WIN32_NT, 5, 1}, {true, true, true, true, false, false, false}},
        {{VER_PLATFORM_WIN32_NT, 3, 51}, {true, false, false, false, false, false, false}},
        {{VER_PLATFORM_WIN32_WINDOWS, 4, 0}, {false, false, false, false, true, false, false}},
        {{VER_PLATFORM_WIN32_WINDOWS, 4, 10}, {false, false, false, false, false, true, false}},
        {{VER_PLATFORM_WIN32_WINDOWS, 4, 90}, {false, false, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SetVersionRecordForTesting(c.record);
        const bool got[7] = {IsWindowsNT(), IsWindowsNT4OrLater(), IsWindowsNT5(), IsWindowsXP(),
                             IsWindows95(), IsWindows98(),         IsWindowsMe()};
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(got[i], c.expected[i]) << c.record.platformId << " " << c.record.majorVersion
                                             << "." << c.record.minorVersion << " test " << i;
    }
    // This system's own record names no Windows system.
    SetVersionRecordForTesting(std::nullopt);
    EXPECT_EQ(GetVersionRecord().platformId, kPlatformPosix);
    EXPECT_FALSE(IsWindowsNT() || IsWindows95() || IsWindows98() || IsWindowsMe() || IsWindowsXP());
}

TEST(SystemUtilsTest, DelayWaitsOnTheInjectedSleeper) {
    platform::ports::FakeClock clock;
    // The sleeper moves the fake clock forward, so 1500 ms pass on that clock without a real wait.
    platform::ports::FakeSleeper sleeper(clock);
    SetSleeper(&sleeper);
    auto before = clock.monotonic();
    Delay(1500);
    // The sleeper is a local object and must be unhooked before it goes out of scope.
    SetSleeper(nullptr);
    EXPECT_EQ(clock.monotonic() - before, std::chrono::milliseconds(1500));
}

TEST(SystemUtilsTest, CreateDirectoryPathCreatesMissingParents) {
    TempDir dir;
    const fs::path deep = dir / "a/b/c";
    EXPECT_TRUE(CreateDirectoryPath(deep.c_str()));
    EXPECT_TRUE(fs::is_directory(deep));
    // Already there, and a trailing separator gives the same result.
    EXPECT_TRUE(CreateDirectoryPath(deep.c_str()));
    const std::string trailing = (dir / "x/y/z/").string();
    EXPECT_TRUE(CreateDirectoryPath(trailing.c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "x/y/z"));
    // A file in the way is no folder.
    platform::testing::WriteFile(dir / "file", "x");
    EXPECT_FALSE(CreateDirectoryPath((dir / "file").c_str()));
    EXPECT_FALSE(CreateDirectoryPath((dir / "file/sub").c_str()));
    EXPECT_FALSE(CreateDirectoryPath(""));
}

TEST(SystemUtilsTest, CreateDirectoryPathUnderAReadOnlyParentFails) {
    TempDir dir;
    // Others need the right to pass through the outer folder. Without it the unprivileged call
    // would already fail here and not at the locked folder.
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path locked = dir / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const std::string target = (locked / "a/b").string();
    // Root ignores the missing write permission, so the call has to run without privileges to see
    // the failure. The bool is passed back as 1 or 0.
    int result = platform::testing::RunUnprivileged(
        [&] { return CreateDirectoryPath(target.c_str()) ? 1 : 0; });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(locked / "a"));
}

TEST(SystemUtilsTest, TempDirComesFromTmpThenTmpdirAndIsCreated) {
    TempDir dir;
    EnvironmentGuard env;
    const std::string tmp = (dir / "tmp-var/new").string();
    const std::string tmpdir = (dir / "tmpdir-var").string();
    // Both variables name folders that don't exist yet, so the test sees which one wins and that
    // it is created.
    env.set("TMP", tmp.c_str());
    env.set("TMPDIR", tmpdir.c_str());
    EXPECT_EQ(GetSystemTempDir(), tmp);
    EXPECT_TRUE(fs::is_directory(tmp));
    env.set("TMP", nullptr);
    EXPECT_EQ(GetSystemTempDir(), tmpdir);
    EXPECT_TRUE(fs::is_directory(tmpdir));

    // The buffer must hold the path and its terminator.
    std::vector<char> exact(tmpdir.size(), 'x');
    EXPECT_FALSE(GetSystemTempDir(exact.data(), exact.size()));
    EXPECT_EQ(std::string(exact.begin(), exact.end()), std::string(tmpdir.size(), 'x'));
    std::vector<char> room(tmpdir.size() + 1);
    EXPECT_TRUE(GetSystemTempDir(room.data(), room.size()));
    EXPECT_EQ(std::string(room.data()), tmpdir);
}

TEST(SystemUtilsTest, BrowseForFolderAsksTheChooserUnderItsTitle) {
    testing::FakeBrislexDesktop desktop;
    // The answers are used up in order: a folder, a cancelled choice, and a path that is too long
    // for the 4-byte buffer below. The last one fails although a folder was chosen, and the three
    // titles show that the chooser was still asked.
    desktop.chooser.folderAnswers = {fs::path("/home/u/music"), std::nullopt,
                                     fs::path("/long/path")};
    char path[64] = "untouched";
    EXPECT_TRUE(BrowseForFolder(path, sizeof path));
    EXPECT_STREQ(path, "/home/u/music");
    EXPECT_FALSE(BrowseForFolder(path, sizeof path));
    char tiny[4];
    EXPECT_FALSE(BrowseForFolder(tiny, sizeof tiny));
    EXPECT_EQ(desktop.chooser.folderTitles,
              (std::vector<std::string>{"Select a folder", "Select a folder", "Select a folder"}));
}

TEST(SystemUtilsTest, MediaPlayerPathIsReadFromTheMachineStore) {
    TempDir dir;
    auto store = platform::registry::Store::open(dir / "machine.sqlite",
                                                 platform::registry::Store::Mode::ReadWrite);
    ASSERT_TRUE(store);
    std::string out = "unchanged";
    // Without a stored value the string isn't touched, so a caller has to give it a useful value
    // beforehand.
    GetMediaPlayer2Path(out, store.get());
    EXPECT_EQ(out, "unchanged");
    ASSERT_TRUE(store->write("SOFTWARE\\Microsoft\\Multimedia\\mplayer2", "Player.Path",
                             platform::registry::Value::string("/usr/bin/player")));
    GetMediaPlayer2Path(out, store.get());
    EXPECT_EQ(out, "/usr/bin/player");
}

TEST(SystemUtilsTest, FindFilesOpensTheFileManagerOnTheHomeFolder) {
    testing::FakeBrislexDesktop desktop;
    EnvironmentGuard env;
    env.set("HOME", "/home/someone");
    FindFilesWithExplorer();
    EXPECT_EQ(desktop.opener.opened, std::vector<std::string>{"/home/someone"});
}

TEST(SystemUtilsTest, RecordingActiveSwitchesTheScreenSaverAndKeepsTheSystemAwake) {
    {
        testing::FakeBrislexDesktop desktop;
        // FALSE without an earlier TRUE changes nothing.
        EXPECT_EQ(SetRecordingActive(false), ES_CONTINUOUS);
        EXPECT_TRUE(desktop.inhibitor.calls.empty());
        EXPECT_FALSE(IsRecordingActive());

        EXPECT_EQ(SetRecordingActive(true), ES_CONTINUOUS);
        EXPECT_TRUE(IsRecordingActive());
        EXPECT_FALSE(desktop.inhibitor.screenSaver);
        EXPECT_TRUE(desktop.inhibitor.awake);
        EXPECT_EQ(SetRecordingActive(false),
                  ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
        EXPECT_FALSE(IsRecordingActive());
        EXPECT_EQ(desktop.inhibitor.calls,
                  (std::vector<std::string>{"screen saver off", "awake", "screen saver on",
                                            "may sleep"}));
    }
    {
        // A screen saver that was off stays off.
        testing::FakeBrislexDesktop desktop;
        // The state found at the start decides what is restored; otherwise ending a recording
        // would turn on a screen saver that the user had switched off.
        desktop.inhibitor.screenSaver = false;
        SetRecordingActive(true);
        SetRecordingActive(false);
        EXPECT_EQ(desktop.inhibitor.calls, (std::vector<std::string>{"awake", "may sleep"}));
    }
    // Without a port only the flag changes.
    EXPECT_EQ(SetRecordingActive(true), ES_CONTINUOUS);
    EXPECT_TRUE(IsRecordingActive());
    // With no port nothing was requested, so the returned state has no extra flags. This call also
    // clears the flag for later tests.
    EXPECT_EQ(SetRecordingActive(false), ES_CONTINUOUS);
}

TEST(SystemUtilsTest, TheRecorderLockDeviceHasNothingToOpen) {
    EXPECT_TRUE(OpenRecorderLockDevice());
    EXPECT_TRUE(CloseRecorderLockDevice());
    // Closing twice succeeds, so callers needn't track whether the device is open.
    EXPECT_TRUE(CloseRecorderLockDevice());
}

TEST(SystemUtilsTest, ShellItemsAreAbsolutePathsOfExistingFiles) {
    TempDir dir;
    platform::testing::WriteFile(dir / "f.txt", "x");
    // The folder \"sub\" doesn't exist, so the \"..\" has to be folded away before the file is
    // looked up.
    auto item = GetPidlFromPath((dir / "sub/../f.txt").c_str());
    ASSERT_TRUE(item);
    EXPECT_EQ(*item, dir / "f.txt");
    EXPECT_EQ(GetPidlFromPath(dir.path().c_str()), dir.path());
    EXPECT_FALSE(GetPidlFromPath((dir / "missing").c_str()));
    EXPECT_FALSE(GetPidlFromPath(""));
}

TEST(SystemUtilsTest, DashedLinesRunAlongTheLongerAxis) {
    struct Case {
        const char* name;
        int x1, y1, x2, y2, dash;
        std::vector<std::array<int, 4>> expected;
    };
    // Dashes and gaps have the same length and start at the lower end of the longer axis,
    // whichever way the line is given: from 11 to 0 with dash 3 they cover 0 to 3 and 6 to 9. A
    // dash that passes the end is cut, as 6 to 8 shows. On the steep line x follows y by 4 / 12
    // and drops the fraction, so y = 8 gives 2.67 and thus 2. A dash length of 0 draws nothing, as
    // it could never advance.
    const Case cases[] = {
        {"horizontal", 0, 5, 10, 5, 3, {{0, 5, 3, 5}, {6, 5, 9, 5}}},
        {"horizontal backwards, last dash cut", 11, 5, 0, 5, 3, {{0, 5, 3, 5}, {6, 5, 9, 5}}},
        {"cut at the end", 0, 0, 8, 0, 3, {{0, 0, 3, 0}, {6, 0, 8, 0}}},
        {"vertical", 2, 10, 2, 0, 4, {{2, 0, 2, 4}, {2, 8, 2, 10}}},
        {"steep diagonal", 0, 0, 4, 12, 4, {{0, 0, 1, 4}, {2, 8, 4, 12}}},
        {"a point", 3, 3, 3, 3, 2, {}},
        {"no dash length", 0, 0, 10, 0, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::array<int, 4>> drawn;
        DrawDashedLine(
            [&](int a, int b, int x, int y) {
                drawn.push_back({a, b, x, y});
            },
            c.x1, c.y1, c.x2, c.y2, c.dash);
        EXPECT_EQ(drawn, c.expected) << c.name;
    }
}

TEST(SystemUtilsTest, TrackModeCodeFollowsControlModeAndForm) {
    using Info = DISC_SESSION_TRACK_INFO;
    struct Case {
        uint8_t control, mode, form, expected;
    };
    // The data bit 0x04 is tested first: without it the code is 0, even with mode 1 and form 1.
    // Mode 1 gives 1, mode 2 with form 1 gives 3, and the other data rows give 4. The extra bit in
    // 0x06 doesn't count.
    const Case cases[] = {
        {0x00, 1, 1, 0},  // audio: the data bit is clear
        {0x04, 1, 0, 1},  // mode 1
        {0x04, 2, 1, 3},  // form 1
        {0x06, 2, 2, 4},  // anything else
        {0x04, 2, 0, 4},
    };
    // A missing entry is treated like a mode 1 data track.
    EXPECT_EQ(GetTrackModeCode(nullptr), 1);
    Info info;
    for (const auto& c : cases) {
        // The entry is reused for each case; the loop sets all three fields anew, so nothing
        // remains from the case before.
        uint8_t* entry = &info.bytes[Info::TrackOffset(0)];
        entry[Info::kTrackControl] = c.control;
        entry[Info::kTrackMode] = c.mode;
        entry[Info::kTrackForm] = c.form;
        EXPECT_EQ(GetTrackModeCode(entry), c.expected)
            << int(c.control) << " " << int(c.mode) << " " << int(c.form);
    }
}

}  // namespace
}  // namespace brislex
