#pragma once
// The entries of the tell-a-friend form's list ("name - address") and the
// checks of a friend before it is added; the form only shows the results.
#include <string>
#include <vector>

namespace quorvane {

// name + " - " + address.
std::string MakeFriendEntry(const std::string& name, const std::string& address);

// Splits at the last " - " whose first blank starts at least 7 characters
// from the end. Entries of 6 characters or fewer, and entries without such a
// separator, leave both outputs as they were.
void SplitFriendEntry(const std::string& entry, std::string& name, std::string& address);

// What the form does with a friend typed into its fields.
struct TFriendCheck {
    enum class Field { None, Name, Address };
    bool Accepted = false;
    std::string Warning;        // shown through the warning box when not accepted
    Field Focus = Field::None;  // the field to focus; the address field's text is selected
    std::string Entry;          // the entry to append when accepted
};

// The checks of "Add" on the trimmed name and address: a name unless the
// check runs for "Send"; a well-formed address; an address not yet in the
// list (compared exactly, letter case counts).
TFriendCheck CheckFriendToAdd(const std::string& name, const std::string& address,
                              const std::vector<std::string>& entries, bool forSend);

// The index to select after the entry at `removed` left a list that now
// holds `remaining` entries; -1 when none remain.
int SelectionAfterRemove(int removed, int remaining);

}  // namespace quorvane
