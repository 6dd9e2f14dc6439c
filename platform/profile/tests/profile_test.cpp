/*
 * Runs a profile against a store file in a temporary directory of its own for each test, so no
 * test sees another's values. Most checks write through the profile and read back through it;
 * where the profile cannot show the fact, such as key layout, deletion or the stored kind, they go
 * to the store directly.
 */
#include "platform/profile/profile.h"

#include <gtest/gtest.h>

#include "platform/testing/testing.h"

namespace platform::profile {
namespace {

constexpr char kBase[] = "Software\\Maker\\Program";

struct Bed {
    // The order of the members matters: the directory must exist before the store opens its file
    // in it, and the profile takes the opened store. Destruction runs backwards, so the store is
    // let go before the directory object.
    platform::testing::TempDir dir{"profile"};
    std::shared_ptr<platform::registry::Store> store{platform::registry::Store::open(
        dir / "user.sqlite", platform::registry::Store::Mode::ReadWrite)};
    Profile profile{store, kBase};
};

TEST(Profile, PathNamesKeepTheirFirstSpellingAndMatchInAnyCase) {
    Bed bed;
    // Opening can yield null, and the profile calls through the pointer unchecked, so this comes
    // before any use of it.
    ASSERT_TRUE(bed.store);
    const std::string path = "/home/Ann/Boxes/Tax 2024.vx";
    ASSERT_TRUE(bed.profile.WriteProfileInt("AutoMount", path, 1));
    // Differs from `path` in case alone, so it replaces the 1 with 7 and adds no second name.
    ASSERT_TRUE(bed.profile.WriteProfileInt("AutoMount", "/home/ann/boxes/tax 2024.vx", 7));
    EXPECT_EQ(bed.profile.GetProfileInt("automount", "/HOME/ANN/BOXES/TAX 2024.VX", 0), 7u);
    EXPECT_EQ(bed.profile.valueNames("AutoMount"), std::vector<std::string>{path});
    // The name is one value in the section, not a key path under it.
    EXPECT_FALSE(bed.store->keyExists(std::string(kBase) + "\\AutoMount\\home"));
    ASSERT_TRUE(bed.profile.WriteProfileString("ContainerLetter", "c:\\old\\box.vx", "E:"));
    EXPECT_EQ(bed.profile.GetProfileString("ContainerLetter", "C:\\OLD\\BOX.VX"), "E:");
    EXPECT_EQ(bed.profile.valueNames("ContainerLetter"),
              std::vector<std::string>{"c:\\old\\box.vx"});
}

TEST(Profile, NamesEnumerateInTheOrderOfTheirFirstWrite) {
    Bed bed;
    for (const char* name : {"/z.vx", "/a.vx", "/m.vx"})
        ASSERT_TRUE(bed.profile.WriteProfileInt("AutoMount", name, 1));
    ASSERT_TRUE(bed.profile.WriteProfileInt("AutoMount", "/A.VX", 0));  // rewritten, not moved
    // Removing the first name leaves a, m; the later b joins at the end and does not fill the gap.
    ASSERT_TRUE(bed.store->deleteValue(std::string(kBase) + "\\AutoMount", "/z.vx"));
    ASSERT_TRUE(bed.profile.WriteProfileInt("AutoMount", "/b.vx", 1));
    EXPECT_EQ(bed.profile.valueNames("AutoMount"),
              (std::vector<std::string>{"/a.vx", "/m.vx", "/b.vx"}));
    EXPECT_TRUE(bed.profile.valueNames("Missing").empty());
}

TEST(Profile, IntegersAndStringsKeepTheirKindAndOtherKindsReadAsTheDefault) {
    Bed bed;
    // All 32 bits set, so a read that narrowed the number or capped it at the signed range would
    // show.
    ASSERT_TRUE(bed.profile.WriteProfileInt("Settings", "iNumber", 0xFFFFFFFFu));
    ASSERT_TRUE(bed.profile.WriteProfileString("Settings", "sText", "20"));
    EXPECT_EQ(bed.profile.GetProfileInt("Settings", "iNumber", 5), 0xFFFFFFFFu);
    EXPECT_EQ(bed.profile.GetProfileString("Settings", "sText", "d"), "20");
    // "20" is not parsed as a number: its kind alone decides, and the default 5 comes back.
    EXPECT_EQ(bed.profile.GetProfileInt("Settings", "sText", 5), 5u);
    EXPECT_EQ(bed.profile.GetProfileString("Settings", "iNumber", "d"), "d");
    EXPECT_EQ(bed.profile.GetProfileInt("Settings", "missing", 20), 20u);
    EXPECT_EQ(bed.profile.GetProfileString("Nowhere", "missing"), "");
    // Reopened from the file: the kinds are what was written.
    const auto again = platform::registry::Store::open(bed.dir / "user.sqlite",
                                                       platform::registry::Store::Mode::ReadOnly);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->read(std::string(kBase) + "\\Settings", "iNumber")->kind,
              platform::registry::ValueKind::DWord);
    EXPECT_EQ(again->read(std::string(kBase) + "\\Settings", "sText")->kind,
              platform::registry::ValueKind::String);
}

}  // namespace
}  // namespace platform::profile
