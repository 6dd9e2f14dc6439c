#include "brislex/document/view_helpers.h"

#include <gtest/gtest.h>

#include "brislex/document/testing/fakes.h"

namespace brislex {
namespace {

using platform::ports::MsgIcon;

TEST(ViewHelpersTest, ShortFileNamesAreUpperCaseEightDotThree) {
    struct Case {
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {"README.TXT", true},    {"A_1.B", true},
        {"ABCDEFGH.TXT", true},  {"NOEXT", true},
        {"readme.txt", false},   {"LONGNAME1.TXT", false},
        {"A.TEXT", false},       {"", false},
        {"ABCDEFGHI.TX", false}, {"ABCDEFGH.TXTX", false},
        {"READ ME.TXT", false},  {"R-1.TXT", false},
        {"ABCDEFGHI", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsShortFileName(c.name), c.expected) << '"' << c.name << '"';
        EXPECT_EQ(IsShortFileNameString(c.name), c.expected) << '"' << c.name << '"';
    }
    EXPECT_FALSE(IsShortFileName(nullptr));
}

TEST(ViewHelpersTest, ABusyDriveStopsTheRecordingWithMessage381) {
    testing::FakeBrislexDesktop desktop;
    desktop.drives.letters = "DEF";
    EXPECT_FALSE(IsCDPlayerRunning());
    EXPECT_EQ(desktop.drives.asked, "DEF");

    desktop.drives.busy = {'E'};
    desktop.boxes.expect(MsgIcon::None,
                         "The CD Player or Media Player program is running.  It will interfere "
                         "with the CD recording process.\nPlease close it and try again.");
    EXPECT_TRUE(IsCDPlayerRunning());
    auto shown = desktop.boxes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].buttons, platform::ports::MsgButtons::Ok);
    EXPECT_EQ(shown[0].caption, "Karsk Brisling Standard");
}

}  // namespace
}  // namespace brislex
