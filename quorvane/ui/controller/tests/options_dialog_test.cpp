/*
 * Checks the calculations behind the options dialog: turning stored preferences into column rows
 * and values, checking what the user entered, and writing it back. The column tests go round in a
 * circle: the stored order, widths and sort index become rows, ticks change the rows, and saving
 * turns them back into the three items. The value tests load from or save to a preference tree
 * built in the test, so that an absent item and a present one can be told apart.
 */
#include "quorvane/ui/controller/options_dialog.h"

#include <gtest/gtest.h>

#include "quorvane/core/comma_text.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"

namespace quorvane {
namespace {

// The legal names in comma text, where quotes let a name such as Friends list hold a blank. The
// order matters, since columns that are not stored are listed in it after the stored ones.
const char* const kLegal =
    "\"Blacklist\", \"Friends list\", \"Status\", \"Subject\", \"From\", \"Size\", \"Account\", "
    "\"Priority\", \"Attachments\", \"To\", \"Sent\"";

// A tree holding the three column items.
void StoreColumns(TPrefs& p, const std::string& order, const std::string& widths, int32_t sort) {
    p.SetOrAddPref(pref::ColumnOrder.Name, order);
    p.SetOrAddPref(pref::ColumnWidths.Name, widths);
    p.SetOrAddPref(pref::SortColumn.Name, sort);
}

std::vector<TColumnOrderRow> Rows(const TPrefs& p) { return ColumnOrderRows(ParseLegalColumnNames(kLegal), p); }

void Tick(std::vector<TColumnOrderRow>& rows, const std::string& name, bool visible) {
    for (auto& r : rows)
        if (r.Name == name) r.Visible = visible;
}

// Compares widths as numbers, whatever the spelling of the comma text. An entry that is not a
// number makes std::stoi throw.
std::vector<int> Widths(const TPrefs& p) {
    std::vector<int> out;
    for (const auto& w : CommaTextToList(p.GetPrefString(pref::ColumnWidths.Name, ""))) out.push_back(std::stoi(w));
    return out;
}

TEST(OptionsColumnOrder, RowsListStoredLegalNamesTickedThenTheRestUnticked) {
    TPrefs p;
    StoreColumns(p, "Delete,Bounce,Received,Bogus,From", "1,2,3,4,5", 2);
    // Delete and Bounce head the stored order but get no row, Bogus is not legal and is left out,
    // and the stored Received appears under the name Sent. Sent and From therefore come first,
    // ticked, and the other nine follow in the order of kLegal.
    const std::vector<TColumnOrderRow> want = {
        {"Sent", true},         {"From", true},         {"Blacklist", false}, {"Friends list", false},
        {"Status", false},      {"Subject", false},     {"Size", false},      {"Account", false},
        {"Priority", false},    {"Attachments", false}, {"To", false}};
    EXPECT_EQ(Rows(p), want);
}

TEST(OptionsColumnOrder, SaveRescalesWidthsAndFollowsTheSortColumn) {
    struct Case {
        const char* what;
        std::string order, widths;
        int32_t sort;
        std::vector<std::pair<std::string, bool>> ticks;
        std::string wantOrder;
        std::vector<int> wantWidths;
        int32_t wantSort;
    };
    const std::string defaults = kDefaultColumnOrder;
    const std::string defaultWidths = kDefaultColumnWidths;
    const std::vector<std::pair<std::string, bool>> hideAllButBlacklist = {
        {"Status", false}, {"Size", false}, {"From", false}, {"Subject", false}, {"Sent", false},
        {"Account", false}, {"Friends list", true}, {"Priority", true}};
    // The first two columns keep name and width; the rest share T, the sum of their old widths.
    // The kept ones get K of it in proportion to their old widths, whose sum is W. For
    // 9,9,10,10,10 with Size hidden, T = 30 and K = round(2 / 2 x 30) = 30 over W = 20, so a width
    // of 10 becomes 10 x 30 / 20 = 15.
    const std::vector<Case> cases = {
        // T = 568 of seven columns; one kept and two new: K = round(1/3 x 568)
        // = 189, the new ones round(379 / 2) = 190 each (569, up to rounding);
        // "From" and "Sent" hidden: the sort index 5, clamped to 4.
        {"all but one hidden, two added", defaults, defaultWidths, 5, hideAllButBlacklist,
         "Delete,Bounce,Blacklist,\"Friends list\",Priority", {55, 55, 189, 190, 190}, 4},
        // "Bogus" has no row and is dropped, but counts among the names left:
        // K = round(3 / 2 x 300) = 450 over W = 300.
        {"a name that is not legal", "Delete,Bounce,Blacklist,Bogus,Sent", "50,50,100,100,100", 4, {},
         "Delete,Bounce,Blacklist,Sent", {50, 50, 150, 150}, 3},
        {"a leading name that is not legal stays", "Mark,Bounce,Blacklist,Sent", "20,30,100,100", 2, {},
         "Mark,Bounce,Blacklist,Sent", {20, 30, 100, 100}, 2},
        {"the sort column follows its name", defaults, defaultWidths, 5, {{"Status", false}},
         "Delete,Bounce,Blacklist,Size,From,Subject,Sent,Account", {55, 55, 62, 42, 123, 204, 66, 71}, 4},
        {"a hidden sort column falls back to Sent", defaults, defaultWidths, 3, {{"Status", false}},
         "Delete,Bounce,Blacklist,Size,From,Subject,Sent,Account", {55, 55, 62, 42, 123, 204, 66, 71}, 6},
        {"without Sent the old index, clamped", "Delete,Bounce,Blacklist,Status,Size", "9,9,10,10,10", 4,
         {{"Size", false}}, "Delete,Bounce,Blacklist,Status", {9, 9, 15, 15}, 3},
        {"a sort column out of range reads as 2", defaults, defaultWidths, 40, {{"Blacklist", false}},
         "Delete,Bounce,Status,Size,From,Subject,Sent,Account", {55, 55, 71, 41, 121, 200, 65, 70}, 6},
        // W = 0: K = round(2 / 2 x 200) = 200 goes evenly to the two kept.
        {"every kept width 0", "Delete,Bounce,Blacklist,Status,Size", "10,10,0,0,200", 2, {{"Size", false}},
         "Delete,Bounce,Blacklist,Status", {10, 10, 100, 100}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TPrefs p;
        StoreColumns(p, c.order, c.widths, c.sort);
        std::vector<TColumnOrderRow> rows = Rows(p);
        for (const auto& [name, visible] : c.ticks) Tick(rows, name, visible);
        // Saving needs the old order still in the tree: widths and sort index are stored by
        // position, and only that order tells which column a position belongs to.
        SaveColumnOrder(p, rows);
        EXPECT_EQ(p.GetPrefString(pref::ColumnOrder.Name, ""), c.wantOrder);
        EXPECT_EQ(Widths(p), c.wantWidths);
        EXPECT_EQ(p.GetPrefInteger(pref::SortColumn.Name, -1), c.wantSort);
    }
}

TEST(OptionsColumnOrder, SaveWritesOnlyItemsThatExist) {
    TPrefs p;
    std::vector<TColumnOrderRow> rows = {{"Sent", true}};
    // The row is visible, so there is an order to write, but the tree is empty and saving must not
    // add these items.
    SaveColumnOrder(p, rows);
    EXPECT_EQ(p.FindItem(pref::ColumnOrder.Name), nullptr);
    EXPECT_EQ(p.FindItem(pref::SortColumn.Name), nullptr);
}

TEST(OptionsThrottle, RangeStartsAt20Or200AndEndsAt800) {
    struct Case {
        int32_t stored;
        bool kivo;
        int want;
    };
    // The lower end is 200 with Kivo and 20 without it: 199 rises to 200 with it, 10 rises to 20
    // without, 1000 falls to 800 and 350 stays.
    for (const Case& c : std::vector<Case>{{20, true, 200}, {1000, false, 800}, {20, false, 20},
                                           {10, false, 20}, {350, true, 350}, {199, true, 200}}) {
        SCOPED_TRACE(std::to_string(c.stored));
        EXPECT_EQ(ThrottlePosition(c.stored, c.kivo), c.want);
        TPrefs p;
        p.SetOrAddPref(pref::LinesToDownload.Name, c.stored);
        p.SetOrAddPref(pref::UseKivo.Name, c.kivo);
        EXPECT_EQ(LoadOptionsValues(p).LinesToDownload, c.want);
    }
    EXPECT_EQ(ThrottleCaption(200), "Spam Throttle - Download first 200 Lines.");
}

TEST(OptionsValues, LoadReadsStrengthAndRangesAsTheDialogShowsThem) {
    TPrefs p;
    // Upper case here and lower case below both match, so the stored word is compared without
    // regard to case.
    p.SetOrAddPref(pref::HeuristicStrength.Name, "STRONG");
    p.SetOrAddPref(pref::MinutesBetweenCheck.Name, 1000);
    p.SetOrAddPref(pref::KivoAccountNumber.Name, 12345674);
    TOptionsValues v = LoadOptionsValues(p);
    EXPECT_EQ(v.Strength, TStrength::Strong);
    EXPECT_EQ(v.Minutes, 10);
    EXPECT_EQ(v.ExclusionStart, 64800);
    EXPECT_EQ(v.ExclusionEnd, 28800);
    EXPECT_EQ(v.KivoAccountText, "12345674");
    p.SetPref(pref::HeuristicStrength.Name, "none");
    EXPECT_EQ(LoadOptionsValues(p).Strength, TStrength::None);
    p.SetPref(pref::HeuristicStrength.Name, "whatever");
    EXPECT_EQ(LoadOptionsValues(p).Strength, TStrength::Careful);
    // The second argument counts only while the first is true: Times needs both.
    const TCheckTimerEnabling off = CheckTimerEnabling(false, true);
    EXPECT_FALSE(off.Minutes);
    EXPECT_FALSE(off.Times);
    EXPECT_TRUE(CheckTimerEnabling(true, true).Times);
    EXPECT_FALSE(CheckTimerEnabling(true, false).Times);
}

TEST(OptionsValues, SaveSetsPresentItemsAndAddsOnlyThoseTheDialogAdds) {
    TPrefs p;  // nothing stored at all
    TOptionsValues v;
    v.Strength = TStrength::None;
    v.LinesToDownload = 300;
    v.UseKivo = true;
    v.KivoAccountText = "12345674";
    v.KivoPassword = "  pw ";
    v.DialUp = false;
    const std::vector<TColumnOrderRow> rows = {{"Sent", true}};
    // The tree is empty, so what can be read back afterwards was added by the save; items that are
    // only set stay absent.
    SaveOptionsValues(p, v, rows, true, true);
    EXPECT_EQ(p.FindItem(pref::HeuristicStrength.Name), nullptr);  // SetPref
    EXPECT_EQ(p.FindItem(pref::EnableSound.Name), nullptr);
    EXPECT_EQ(p.GetPrefInteger(pref::LinesToDownload.Name, 0), 300);
    // Each default here is the opposite of the expected value, so an item that was not added
    // cannot pass.
    EXPECT_FALSE(p.GetPrefBoolean(pref::DialUp.Name, true));
    EXPECT_FALSE(p.GetPrefBoolean(pref::ForceConnection.Name, true));
    EXPECT_TRUE(p.GetPrefBoolean(pref::UseKivo.Name, false));
    EXPECT_EQ(p.GetPrefInteger(pref::KivoAccountNumber.Name, 0), 12345674);
    EXPECT_EQ(p.GetPrefString(pref::KivoPassword.Name, ""), "pw");

    TPrefs stored;
    SetPrefDefaults(stored);
    stored.SetOrAddPref(pref::KivoPassword.Name, "kept");
    // An empty password would overwrite the stored one if it were saved, so the value kept below
    // shows that it was not.
    v.KivoPassword = "";
    SaveOptionsValues(stored, v, rows, false, false);
    EXPECT_EQ(stored.GetPrefString(pref::HeuristicStrength.Name, ""), "None");
    EXPECT_EQ(stored.GetPrefString(pref::KivoPassword.Name, ""), "kept");  // no library: untouched
    EXPECT_TRUE(stored.GetPrefBoolean(pref::DialUp.Name, false));         // page hidden: untouched
}

TEST(OptionsValues, OkRefusesWithoutAVisibleColumnThenABadProxyOnAnyPage) {
    TOptionsValues v;
    std::vector<TColumnOrderRow> rows = {{"Sent", false}, {"From", false}};
    auto failure = CheckOptions(v, rows, true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Text, "You must have at least one column selected as visible");
    EXPECT_EQ(failure->Page, TOptionsFormPage::General);
    rows[1].Visible = true;
    EXPECT_FALSE(CheckOptions(v, rows, true));

    v.Proxy.UseProxy = true;
    v.Proxy.ProxyServer = "proxy.example";
    // Above 65535, the highest TCP port. The server name is good, so the failure can come only
    // from the port; further down the roles are swapped.
    v.Proxy.ProxyPort = "99999";
    failure = CheckOptions(v, rows, true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Page, TOptionsFormPage::Connections);
    EXPECT_EQ(failure->Control, "ProxyPortEdit");
    EXPECT_FALSE(CheckOptions(v, rows, false));  // the page hidden
    v.Proxy.ProxyPort = "8080";
    v.Proxy.ProxyServer = "bad host!";
    failure = CheckOptions(v, rows, true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Control, "ProxyServerEdit");
    // The bad host name stays in place: the proxy fields are checked only while the proxy is in
    // use.
    v.Proxy.UseProxy = false;
    EXPECT_FALSE(CheckOptions(v, rows, true));
}

TEST(OptionsLists, SelectionAfterRefill) {
    // The previous index is limited to the new list: none becomes the first, 5 among 3 entries
    // becomes the last, 2, and an empty list gives -1.
    EXPECT_EQ(AddressSelectionAfterRefill(-1, 3), 0);
    EXPECT_EQ(AddressSelectionAfterRefill(5, 3), 2);
    EXPECT_EQ(AddressSelectionAfterRefill(1, 3), 1);
    EXPECT_EQ(AddressSelectionAfterRefill(0, 0), -1);
    // The arguments are the old index, the old count, the new count and, for a move, the index
    // moved to. A grown list selects its new last entry instead of the old one.
    EXPECT_EQ(FilterSelectionAfterRefill(0, 2, 3), 2);       // grew: the last
    EXPECT_EQ(FilterSelectionAfterRefill(2, 3, 2), 1);       // shrank: limited
    EXPECT_EQ(FilterSelectionAfterRefill(0, 3, 2), 0);
    EXPECT_EQ(FilterSelectionAfterRefill(1, 3, 3, 2), 2);    // moved
    EXPECT_EQ(FilterSelectionAfterRefill(1, 3, 3), 1);
    EXPECT_EQ(FilterSelectionAfterRefill(0, 1, 0), -1);
}

TEST(OptionsKivoTest, ChecksComeBeforeAnyCallAndCodesAreMasked) {
    EXPECT_EQ(CheckKivoTest("12345670", "pw").Focus, TKivoTestFocus::AccountNumber);
    EXPECT_EQ(CheckKivoTest("", "pw").Text, "The account number is invalid");
    EXPECT_EQ(CheckKivoTest("99999999999", "pw").Focus, TKivoTestFocus::AccountNumber);
    EXPECT_EQ(CheckKivoTest("12345674", "  ").Text, "You must specify the password");
    EXPECT_EQ(CheckKivoTest("12345674", " pw ").Focus, TKivoTestFocus::None);
    EXPECT_EQ(KivoTestResultText(0), "The spam database was successfully accessed");
    // 0x84 and 5 share the bit 0x04 but must give different texts, so that bit alone does not
    // decide.
    EXPECT_EQ(KivoTestResultText(0x84), "The username or password is incorrect");
    EXPECT_EQ(KivoTestResultText(5), "An unspecific error occurred");
    EXPECT_EQ(KivoDisabledHint(), "Kivo is disabled (due to missing KivoSignatureAlgorithm DLL)");
    EXPECT_EQ(OptionsHelpSection(TOptionsFormPage::Lists), 4);
    EXPECT_EQ(OptionsHelpSection(TOptionsFormPage::Connections), 0);
}

}  // namespace
}  // namespace quorvane
