/*
 * Checks the rules of the new-container wizard page by page: location, size, free space, volume
 * name and passwords, then the hand-over of the collected values. The helpers take plain values,
 * so the tables feed in text as a user would type it and need no window. SettingsOf turns
 * WizardValues into the creation settings, and PrepareMountAfterCreation passes the new path on to
 * the manager state.
 */
#include "velmorex/ui/controller/new_container.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/testing/testing.h"

namespace velmorex::ui {
namespace {

// A location needs a single leading slash and something after it. LocationNext is a separate step
// that doesn't repeat this check: it returns 0 and leaves the text alone if ".vx" occurs anywhere,
// even in a folder name, and otherwise appends ".vx" and returns -1. The search is case-sensitive,
// so "/a/b.VX" becomes "/a/b.VX.vx".
TEST(NewContainer, LocationChecks) {
    const struct {
        const char* location;
        bool acceptable;
        int next;
        const char* after;
    } cases[] = {
        {"/", false, -1, "/.vx"},        {"/x", true, -1, "/x.vx"},
        {"x", false, -1, "x.vx"},        {"//srv/x", false, -1, "//srv/x.vx"},
        {"/a/b", true, -1, "/a/b.vx"},   {"/a/b.VX", true, -1, "/a/b.VX.vx"},
        {"/a/b.vx", true, 0, "/a/b.vx"}, {"/a/b.vxs/c", true, 0, "/a/b.vxs/c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocationAcceptable(c.location), c.acceptable) << c.location;
        std::string location = c.location;
        EXPECT_EQ(LocationNext(location), c.next) << c.location;
        EXPECT_EQ(location, c.after) << c.location;
    }
}

// The accepted range runs from 20 KB to 2048 MB, both ends included, and 2097152 KB is that same
// upper end. Parsing skips leading blanks and a plus sign and stops at the first non-digit, so
// "5abc" counts as 5, while empty or negative text gives 0. Numbers too large for 64 bits stay at
// UINT64_MAX instead of wrapping round to a small size that would pass.
TEST(NewContainer, SizeChecks) {
    const struct {
        const char* text;
        int unit;
        bool acceptable;
        uint64_t bytes;
    } cases[] = {
        {"19", kUnitKb, false, 19 * 1024},
        {"20", kUnitKb, true, 20 * 1024},
        {"0", kUnitKb, false, 0},
        {"0", kUnitMb, false, 0},
        {"", kUnitKb, false, 0},
        {"", kUnitMb, false, 0},
        {"-5", kUnitMb, false, 0},
        {"5abc", kUnitMb, true, 5ull << 20},
        {"  +7", kUnitMb, true, 7ull << 20},
        {"2048", kUnitMb, true, 2048ull << 20},
        {"2049", kUnitMb, false, 2049ull << 20},
        {"2097152", kUnitKb, true, 2097152ull << 10},
        {"2097153", kUnitKb, false, 2097153ull << 10},
        {"123456789012345678901234567890", kUnitKb, false, UINT64_MAX},
        {"123456789012345678901234567890", kUnitMb, false, UINT64_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeAcceptable(c.text, c.unit), c.acceptable) << c.text << " unit " << c.unit;
        EXPECT_EQ(SizeBytes(c.text, c.unit), c.bytes) << c.text << " unit " << c.unit;
    }
}

TEST(NewContainer, FreeSpaceLineNamesTheFolderOrTellsItCannot) {
    platform::testing::TempDir dir{"free-space"};
    // The container itself need not exist yet; the space is looked up for its folder, which is
    // also what the line names.
    const std::string line = FreeSpaceLine((dir / "box.vx").string());
    EXPECT_TRUE(std::regex_match(
        line, std::regex("Drive " + dir.path().string() + " has [0-9]+\\.[0-9]{2} MB available")))
        << line;
    EXPECT_EQ(FreeSpaceLine((dir / "missing" / "box.vx").string()), "Cannot retrieve free space");
    EXPECT_EQ(FreeSpaceLine(""), "Cannot retrieve free space");
}

TEST(NewContainer, NameAndPasswordChecks) {
    EXPECT_EQ(FilterVolumeName("my.files"), "myfiles");
    // Names are cut to 11 characters, so the twelfth letter is lost.
    EXPECT_EQ(FilterVolumeName("abcdefghijkl"), "abcdefghijk");
    EXPECT_EQ(FilterVolumeName("a*?,;:/\\|+=<>[]\"b"), "ab");
    EXPECT_EQ(FilterVolumeName("My Box (1)!"), "My Box (1)!");
    // Both bytes of the UTF-8 letter and the tab are dropped, which leaves plain printable ASCII.
    EXPECT_EQ(FilterVolumeName("\xc3\xa4x\tz"), "xz");

    // 100 characters is the longest password accepted; one more fails even though both entries
    // match.
    const std::string max(100, 'p');
    const struct {
        std::string password, verification;
        bool acceptable;
    } cases[] = {
        {"secret", "secret", true}, {"secret", "Secret", false},   {"", "", false},
        {max, max, true},           {max + "p", max + "p", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasswordsAcceptable(c.password, c.verification), c.acceptable) << c.password;
}

TEST(NewContainer, PagesHandTheirValuesToTheCreation) {
    // The list index is not the cipher id, and the ids don't rise with the index, so reordering
    // the list means changing this mapping too.
    EXPECT_EQ(CipherIdOf(0), 38);
    EXPECT_EQ(CipherIdOf(1), 40);
    EXPECT_EQ(CipherIdOf(2), 36);
    EXPECT_EQ(CipherIdOf(3), 39);

    WizardValues values;
    values.location = "/data/Box.vx";
    values.cipherIndex = 2;
    values.hashId = kHashIdMd5;
    values.sizeText = "64";
    values.unit = kUnitKb;
    values.password = "pw";
    values.volumeName = "Name";
    const auto settings = SettingsOf(values);
    EXPECT_EQ(settings.path, "/data/Box.vx");
    EXPECT_EQ(settings.cipherId, 36);
    EXPECT_EQ(settings.hashId, 1);
    // 64 in KB units is 64 * 1024 = 65536 bytes.
    EXPECT_EQ(settings.sizeBytes, 65536u);
    EXPECT_EQ(settings.password, "pw");
    EXPECT_EQ(settings.volumeName, "Name");
}

TEST(NewContainer, MountAfterCreationOnlyWhenItSucceededAndTheBoxIsChecked) {
    const struct {
        bool succeeded, box, mounts;
    } cases[] = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const auto& c : cases) {
        ManagerState state;
        WizardValues values;
        values.location = "/data/New.vx";
        values.mountAfterCreation = c.box;
        EXPECT_EQ(PrepareMountAfterCreation(state, c.succeeded, values), c.mounts);
        // When nothing is to be mounted, the path in the state must stay empty.
        EXPECT_EQ(state.g_strMountPath, c.mounts ? "/data/New.vx" : "");
    }
}

}  // namespace
}  // namespace velmorex::ui
