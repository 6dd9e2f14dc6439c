// The tell-a-friend form's list entries and the checks of a friend to add.
#include "quorvane/ui/controller/friend_entry.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(FriendEntryTest, SplitsAtTheLastSeparatorFarEnoughFromTheEnd) {
    struct Case {
        const char* entry;
        const char* name;
        const char* address;
    };
    const Case cases[] = {
        {"Ann - ann@example.org", "Ann", "ann@example.org"},
        {"Ann - Bee - ab@example.org", "Ann - Bee", "ab@example.org"},  // the name keeps its " - "
        {" - a@b.cd", "", "a@b.cd"},
        {"x - a@bc", "x", "a@bc"},             // the blank starts 7 characters from the end
        {"xy - abc", "(kept)", "(kept)"},      // 6 from the end: too near
        {"a - b", "(kept)", "(kept)"},         // 6 characters or fewer
        {"no separator here", "(kept)", "(kept)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        std::string name = "(kept)", address = "(kept)";
        SplitFriendEntry(c.entry, name, address);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(address, c.address);
    }
    EXPECT_EQ(MakeFriendEntry("Ann", "ann@example.org"), "Ann - ann@example.org");
}

TEST(FriendEntryTest, ChecksNameAddressFormAndExactDuplicates) {
    using Field = TFriendCheck::Field;
    const std::vector<std::string> list = {"Ann - ann@example.org"};
    struct Case {
        const char* name;
        const char* address;
        bool forSend;
        const char* warning;  // "" when accepted
        Field focus;
    };
    const Case cases[] = {
        {"", "bob@example.org", false, "You have not filled in your friend's name.", Field::Name},
        {"", "bob@example.org", true, "", Field::None},  // "Send" takes a friend without a name
        {"Bob", "", false, "You have not filled in your friend's email address.", Field::Address},
        {"Bob", "bob@localhost", false, "Your friend's email address is not properly formatted.",
         Field::Address},
        {"Bob", "bob smith@example.org", false,
         "Your friend's email address is not properly formatted.", Field::Address},
        {"Bob", "bob.smith@mail.example.org", false, "", Field::None},
        {"Bob", "ann@example.org", false, "The email address is already in the list.", Field::Address},
        {"Bob", "Ann@example.org", false, "", Field::None},  // letter case counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.address);
        const TFriendCheck check = CheckFriendToAdd(c.name, c.address, list, c.forSend);
        EXPECT_EQ(check.Accepted, std::string(c.warning).empty());
        EXPECT_EQ(check.Warning, c.warning);
        EXPECT_EQ(check.Focus, c.focus);
        if (check.Accepted) {
            EXPECT_EQ(check.Entry, MakeFriendEntry(c.name, c.address));
        }
    }
}

TEST(FriendEntryTest, SelectionAfterRemoveStaysInPlaceOrMovesToTheNewLast) {
    EXPECT_EQ(SelectionAfterRemove(2, 2), 1);   // the last of three removed
    EXPECT_EQ(SelectionAfterRemove(0, 2), 0);   // the first: the next moves up
    EXPECT_EQ(SelectionAfterRemove(0, 0), -1);  // the only one
}
