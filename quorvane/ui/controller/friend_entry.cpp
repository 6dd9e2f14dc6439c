/*
 * Joins a name and an address into one list entry, takes such entries apart, and checks a new pair
 * against the list. CheckFriendToAdd splits each existing entry to compare addresses, so both
 * directions must use the same separator.
 */
#include "quorvane/ui/controller/friend_entry.h"

#include "platform/regex/regex.h"

namespace quorvane {

namespace {

const char kSeparator[] = " - ";
constexpr size_t kSeparatorLength = 3;
// An entry needs more than this many characters to be split, and the
// separator's blank starts at least this many characters (plus one) from
// the end.
constexpr size_t kShortEntry = 6;

const platform::regex::Regex& friendAddressExpression() {
    // Built on the first call and reused. The anchors make contains test the whole address.
    static const platform::regex::Regex expression(
        "^[_a-zA-Z\\d\\-\\.!\\#\\$%&''\\*\\+/=\\?\\^`\\{\\|\\}~]+@[_a-zA-Z\\d\\-]+(\\.[_a-zA-Z\\d\\-]+)+$");
    return expression;
}

}  // namespace

std::string MakeFriendEntry(const std::string& name, const std::string& address) {
    return name + kSeparator + address;
}

void SplitFriendEntry(const std::string& entry, std::string& name, std::string& address) {
    if (entry.size() <= kShortEntry) return;
    const size_t lastStart = entry.size() - kShortEntry - 1;
    const size_t at = entry.rfind(kSeparator, lastStart);
    if (at == std::string::npos) return;
    name = entry.substr(0, at);
    address = entry.substr(at + kSeparatorLength);
}

TFriendCheck CheckFriendToAdd(const std::string& name, const std::string& address,
                              const std::vector<std::string>& entries, bool forSend) {
    TFriendCheck check;
    if (name.empty() && !forSend) {
        check.Warning = "You have not filled in your friend's name.";
        check.Focus = TFriendCheck::Field::Name;
        return check;
    }
    // An empty address fails the pattern too, so one test covers both warnings.
    if (!friendAddressExpression().contains(address)) {
        check.Warning = address.empty() ? "You have not filled in your friend's email address."
                                        : "Your friend's email address is not properly formatted.";
        check.Focus = TFriendCheck::Field::Address;
        return check;
    }
    for (const std::string& entry : entries) {
        // Fresh for each entry: one that cannot be split leaves the address empty, which never
        // equals an address that passed the pattern.
        std::string entryName, entryAddress;
        SplitFriendEntry(entry, entryName, entryAddress);
        if (entryAddress == address) {
            check.Warning = "The email address is already in the list.";
            check.Focus = TFriendCheck::Field::Address;
            return check;
        }
    }
    check.Accepted = true;
    check.Entry = MakeFriendEntry(name, address);
    return check;
}

int SelectionAfterRemove(int removed, int remaining) {
    if (remaining <= 0) return -1;
    // The entry that moved up is selected, or the new last one: removing index 2 with 2 left gives
    // 1.
    return removed < remaining ? removed : remaining - 1;
}

}  // namespace quorvane
