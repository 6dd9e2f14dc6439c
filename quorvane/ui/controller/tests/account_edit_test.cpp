// The accounts dialogs' rules: the list, the editor's checks in their order,
// the save and commit, and the expressions.
#include "quorvane/ui/controller/account_edit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quorvane/core/prefs.h"

namespace {

using quorvane::TAccountEditor;
using quorvane::TAccountEntry;
using quorvane::TAccountKind;
using quorvane::TAccountPage;
using quorvane::TPrefs;

// Every item and folder of a tree as text, to compare trees byte for byte.
std::string Dump(const TPrefs& p, const std::string& indent = "") {
    std::string out;
    // Items come before folders, each in index order, so two dumps match only when the trees also
    // agree in order, not just in content.
    for (int i = 0; i < p.ItemCount(); ++i) {
        const auto item = p.GetItem(i);
        out += indent + item.Name + "=";
        // The prefix keeps the types apart: the string 1 gives "s:1", the integer 1 gives "i:1"
        // and true gives "b:1". An item of none of these types shows its name with nothing after
        // the equals sign.
        if (item.Value.IsString()) out += "s:" + item.Value.AsString();
        if (item.Value.IsInteger()) out += "i:" + std::to_string(item.Value.AsInteger());
        if (item.Value.IsBoolean()) out += item.Value.AsBoolean() ? "b:1" : "b:0";
        out += "\n";
    }
    for (int i = 0; i < p.FolderCount(); ++i) {
        // A folder's contents follow its name two spaces deeper, so an item that moved between a
        // folder and its parent changes the text.
        out += indent + "[" + p.GetFolder(i)->Name() + "]\n" + Dump(*p.GetFolder(i), indent + "  ");
    }
    return out;
}

// Two accounts: a POP3 one ("Work") and a Hotmail one ("Web").
void FillTwoAccounts(TPrefs& account) {
    // Neither an account kind nor "checkbydefault" is stored here. The tests count on both gaps
    // being read as defaults: a POP3 account that is checked by default.
    TPrefs* pop = account.ForceFolder("1");
    pop->SetOrAddPref("name", "Work");
    pop->SetOrAddPref("popserver", "pop.example.org");
    pop->SetOrAddPref("username", "alice");
    TPrefs* web = account.ForceFolder("2");
    web->SetOrAddPref("name", "Web");
    web->SetOrAddPref("account kind", "hotmail");
    web->SetOrAddPref("emailaddress", "bob@hotmail.com");
    // The explicit false leaves "Work" as the sole default account, which the test of the last
    // default account needs.
    web->SetOrAddPref("checkbydefault", false);
    account.SetOrAddPref("accounts", "1,2");
}

// Gives a chooser lambda std::optional<TAccountKind> as its return type, so that a chosen kind and
// the empty optional of a cancelled chooser have the same type.
std::optional<TAccountKind> Choose(TAccountKind k) { return k; }

TEST(AccountEditor, ChecksRunInOrderAndNameTheirPageAndControl) {
    struct Row {
        const char* What;
        TAccountKind Kind;
        std::function<void(TAccountEntry&)> Enter;
        const char* Text;  // empty: accepted
        TAccountPage Page;
        const char* Control;
    };
    // The address is part of a good entry because bouncing is on unless a row turns it off, and
    // bouncing wants an address with a dot in its domain.
    auto goodPop = [](TAccountEntry& e) {
        e.Name = "Home";
        e.POP3Server = "mail.example.net";
        e.POP3UserName = "carol";
        e.SMTPEmail = "carol@example.net";
    };
    // No SMTPEmail is set: a Hotmail entry passes without one, as the Hotmail save test shows.
    auto goodWeb = [](TAccountEntry& e) {
        e.Name = "Other web";
        e.HotmailEmail = "dave@msn.com";
    };
    // Names are compared trimmed but with their case, so " Work " is a duplicate and "WORK" is
    // not. Server, user and Hotmail address are compared without regard to case. The duplicate
    // messages quote what was typed, less outer spaces, and the name of the account that already
    // has it.
    const Row rows[] = {
        {"empty name", TAccountKind::POP3, [&](TAccountEntry& e) { goodPop(e); e.Name = "  "; },
         "You must give this account a name", TAccountPage::MailAccount, "NameEdit"},
        {"same name", TAccountKind::POP3, [&](TAccountEntry& e) { goodPop(e); e.Name = " Work "; },
         "Another account is already called 'Work'.", TAccountPage::MailAccount, "NameEdit"},
        {"same name, other case", TAccountKind::POP3, [&](TAccountEntry& e) { goodPop(e); e.Name = "WORK"; },
         "", TAccountPage::MailAccount, ""},
        {"same server and user, other case", TAccountKind::POP3,
         [&](TAccountEntry& e) { goodPop(e); e.POP3Server = "POP.example.ORG"; e.POP3UserName = "Alice"; },
         "The account on POP.example.ORG for user Alice is already set up in Quorvane as 'Work'.",
         TAccountPage::IncomingPOP3, "POP3UserNameEdit"},
        {"same Hotmail address", TAccountKind::Hotmail,
         [&](TAccountEntry& e) { goodWeb(e); e.HotmailEmail = " BOB@hotmail.com "; },
         "The hotmail account for BOB@hotmail.com is already set up in Quorvane as 'Web'.",
         TAccountPage::IncomingHotmail, "HotmailEmailEdit"},
        {"bouncing, no dot in the domain", TAccountKind::POP3,
         [&](TAccountEntry& e) { goodPop(e); e.SMTPEmail = "carol@localhost"; },
         "You must enter the email address that this account represents (or disable bouncing), if more than "
         "one email address points to this account then just specify one of them.",
         TAccountPage::Bouncing, "SMTPEmailEdit"},
        {"no bouncing, no address", TAccountKind::POP3,
         [&](TAccountEntry& e) { goodPop(e); e.SMTPEmail = ""; e.AllowBouncing = false; }, "",
         TAccountPage::MailAccount, ""},
        {"bad Hotmail address", TAccountKind::Hotmail,
         [&](TAccountEntry& e) { goodWeb(e); e.HotmailEmail = "dave"; },
         "You must enter the email address of your hotmail account.", TAccountPage::IncomingHotmail,
         "HotmailEmailEdit"},
        {"bad POP3 server", TAccountKind::POP3,
         [&](TAccountEntry& e) { goodPop(e); e.POP3Server = "mail..example"; },
         "You must enter a valid POP3 server name or address", TAccountPage::IncomingPOP3, "POP3AddressEdit"},
        {"empty user", TAccountKind::POP3, [&](TAccountEntry& e) { goodPop(e); e.POP3UserName = " "; },
         "You must enter a user name for the POP3 account", TAccountPage::IncomingPOP3, "POP3UserNameEdit"},
        {"SMTP server empty", TAccountKind::POP3, [&](TAccountEntry& e) { goodPop(e); e.SMTPServer = ""; }, "",
         TAccountPage::MailAccount, ""},
        {"SMTP server badly formed", TAccountKind::POP3,
         [&](TAccountEntry& e) { goodPop(e); e.SMTPServer = "smtp example"; },
         "The SMTP server name is badly formed", TAccountPage::Bouncing, "SMTPAddressEdit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        // A tree and an editor of its own keep one row's entry from reaching the next row.
        TPrefs account;
        FillTwoAccounts(account);
        TAccountEditor editor;
        // An empty key asks for a new account, whose kind then comes from the chooser.
        ASSERT_TRUE(editor.Setup(account, "", [&] { return Choose(row.Kind); }));
        TAccountEntry e = editor.Load();
        row.Enter(e);
        const auto failure = editor.Validate(e);
        // For an accepted row the page and control columns are not read. The text after << is
        // evaluated only when the expectation fails, which is when there is a failure to
        // dereference.
        if (!*row.Text) {
            EXPECT_FALSE(failure) << failure->Text;
            continue;
        }
        // This has to be an ASSERT, since the lines below dereference the optional. It ends the
        // whole test, so the rows after a failing one do not run.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->Text, row.Text);
        EXPECT_EQ(failure->Page, row.Page);
        EXPECT_EQ(failure->Control, row.Control);
    }
}

TEST(AccountEditor, TheLastDefaultAccountCannotBeUnticked) {
    TPrefs account;
    FillTwoAccounts(account);  // "Work" is the only default account
    TAccountEditor editor;
    // The kind of an existing account is taken from the tree, so no chooser is needed.
    ASSERT_TRUE(editor.Setup(account, "1", nullptr));
    EXPECT_TRUE(editor.NoOtherDefaultAccount());
    TAccountEntry e = editor.Load();
    // "Work" stores no email address. One is entered to get past the bouncing check, so that the
    // check on the default account is the one left to fail.
    e.SMTPEmail = "alice@example.org";
    e.CheckByDefault = false;
    const auto failure = editor.Validate(e);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->Text, "You must have at least one default account");
    EXPECT_EQ(failure->Control, "DefaultCheckBox");
    // Editing it keeps its own name and server without a duplicate.
    e.CheckByDefault = true;
    EXPECT_FALSE(editor.Validate(e));
    // The Hotmail one may be unticked: "Work" is checked by default.
    TAccountEditor web;
    // The first editor never saved, so the tree still has "Work" as it was filled in.
    ASSERT_TRUE(web.Setup(account, "2", nullptr));
    EXPECT_FALSE(web.NoOtherDefaultAccount());
    EXPECT_EQ(web.Kind(), TAccountKind::Hotmail);
}

TEST(AccountEditor, SaveCommitsTheWorkingCopyOnlyAtOk) {
    TPrefs account;
    FillTwoAccounts(account);
    const std::string before = Dump(account);
    {
        // Leaving this scope destroys the editor with no save, which is what Cancel comes to. The
        // tree is compared inside and after the scope, so a write from the destructor would show
        // as well.
        TAccountEditor editor;
        ASSERT_TRUE(editor.Setup(account, "", [] { return Choose(TAccountKind::POP3); }));
        TAccountEntry e = editor.Load();
        e.Name = "My home";
        e.POP3Server = "mail.example.net";
        e.POP3UserName = "carol";
        e.SMTPEmail = " carol@example.net ";
        e.POP3Password = "  secret  ";
        editor.WorkingCopy()->SetOrAddPref("pop port", 1110);  // as the advanced dialog would
        EXPECT_EQ(Dump(account), before);  // cancelled: the tree as it was
    }
    EXPECT_EQ(Dump(account), before);

    TAccountEditor editor;
    ASSERT_TRUE(editor.Setup(account, "", [] { return Choose(TAccountKind::POP3); }));
    TAccountEntry e = editor.Load();
    e.Name = "My home";
    e.POP3Server = "mail.example.net";
    e.POP3UserName = "carol";
    e.SMTPEmail = " carol@example.net ";
    e.POP3Password = "  secret  ";
    // The port goes into the working copy and not into the entry. Finding it in the saved folder
    // shows that the commit carries over the whole copy, not just the fields of the entry.
    editor.WorkingCopy()->SetOrAddPref("pop port", 1110);
    ASSERT_FALSE(editor.Validate(e));
    editor.SaveAndCommit(e);
    // Keys 1 and 2 are taken, so the new account gets 3.
    EXPECT_EQ(editor.AccountKey(), "3");
    const TPrefs* saved = account.FindFolder("3");
    ASSERT_TRUE(saved);
    // Saving trims outer spaces, those of the password too: "  secret  " is stored as "secret".
    // The default "?" differs from each expected value, so an item that was not written cannot
    // pass.
    EXPECT_EQ(saved->GetPrefString("password", "?"), "secret");
    EXPECT_EQ(saved->GetPrefString("emailaddress", "?"), "carol@example.net");
    EXPECT_EQ(saved->GetPrefString("account kind", "?"), "pop");
    EXPECT_EQ(saved->GetPrefInteger("pop port", 0), 1110);
    EXPECT_EQ(account.GetPrefString("accounts", ""), "1,2,3");

    // Edited again without remembering: the password goes, the key stays,
    // the folder is re-created from the working copy.
    TAccountEditor again;
    ASSERT_TRUE(again.Setup(account, "3", nullptr));
    TAccountEntry f = again.Load();
    EXPECT_EQ(f.POP3Password, "secret");
    f.POP3RememberPassword = false;
    f.Name = "Home box";
    ASSERT_FALSE(again.Validate(f));
    account.ForceFolder("3")->SetOrAddPref("stray", 1);  // not in the working copy
    again.SaveAndCommit(f);
    EXPECT_EQ(again.AccountKey(), "3");
    // The commit re-created the folder, so the pointer found earlier must not be used any more.
    saved = account.FindFolder("3");
    // With "?" as the default, an empty result means that the item is still there and holds an
    // empty string. The default true on the next line likewise proves a stored false.
    EXPECT_EQ(saved->GetPrefString("password", "?"), "");
    EXPECT_FALSE(saved->GetPrefBoolean("savepassword", true));
    // The commit replaces the folder and does not merge into it, so anything written there after
    // Setup is lost.
    EXPECT_EQ(saved->FindItem("stray"), nullptr);
}

TEST(AccountEditor, HotmailSaveAndACancelledChooser) {
    TPrefs account;
    FillTwoAccounts(account);
    const std::string before = Dump(account);
    TAccountEditor cancelled;
    // An empty optional is a cancelled chooser: Setup returns false, and no half-made folder may
    // stay behind in the tree.
    EXPECT_FALSE(cancelled.Setup(account, "", [] { return std::optional<TAccountKind>(); }));
    EXPECT_EQ(Dump(account), before);

    TAccountEditor editor;
    ASSERT_TRUE(editor.Setup(account, "", [] { return Choose(TAccountKind::Hotmail); }));
    TAccountEntry e = editor.Load();
    e.Name = "Spare";
    e.HotmailEmail = "erin@msn.com ";
    e.HotmailPassword = " pw ";
    e.MSNHotmail = true;
    ASSERT_FALSE(editor.Validate(e));
    editor.SaveAndCommit(e);
    const TPrefs* saved = account.FindFolder(editor.AccountKey());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->GetPrefString("account kind", ""), "hotmail");
    EXPECT_EQ(saved->GetPrefString("emailaddress", ""), "erin@msn.com");
    EXPECT_EQ(saved->GetPrefString("password", ""), "pw");
    EXPECT_TRUE(saved->GetPrefBoolean("MSN Hotmail", false));
}

TEST(AccountsList, RowsSortedByNameWithARowPerKind) {
    TPrefs account;
    FillTwoAccounts(account);
    TPrefs* imap = account.ForceFolder("x");
    imap->SetOrAddPref("name", "  Archive ");
    imap->SetOrAddPref("account kind", "IMAP");
    imap->SetOrAddPref("imap server", "imap.example.org");
    imap->SetOrAddPref("username", "arc");
    // For a Hotmail account this flag decides the Server column, which then reads "MSN Hotmail".
    account.FindFolder("2")->SetOrAddPref("MSN Hotmail", true);
    const auto rows = quorvane::AccountRows(account);
    ASSERT_EQ(rows.size(), 3u);
    // The order by trimmed name is Archive, Web, Work, the reverse of the order in which the
    // folders were made.
    EXPECT_EQ(rows[0].Key, "x");
    EXPECT_EQ(rows[0].Name, "Archive");
    EXPECT_EQ(rows[0].Server, "imap.example.org");
    EXPECT_EQ(rows[0].User, "arc");
    EXPECT_EQ(rows[1].Name, "Web");
    EXPECT_EQ(rows[1].Server, "MSN Hotmail");
    EXPECT_EQ(rows[1].User, "bob@hotmail.com");
    EXPECT_EQ(rows[2].Name, "Work");
    EXPECT_EQ(rows[2].Server, "pop.example.org");

    // The keys: the smallest unused number; "accounts" as comma text.
    EXPECT_EQ(quorvane::NewAccountKey(account), "3");
    account.ForceFolder("a key");
    // The item is rebuilt from the folders in their order, which is how "x" gets into it. A key
    // with a space is quoted so that it stays one field.
    quorvane::RewriteAccountsItem(account);
    EXPECT_EQ(account.GetPrefString("accounts", ""), "1,2,x,\"a key\"");
    account.DeleteFolder("1");
    // Keys are judged by the folders: "accounts" still names 1 here, since it was not rewritten
    // after the deletion.
    EXPECT_EQ(quorvane::NewAccountKey(account), "1");
}

TEST(AccountExpressions, AddressHostAndHotmailDomains) {
    struct Row {
        const char* Text;
        bool Address;
        bool Host;
    };
    // Each text goes to both expressions, and no row satisfies the two at once. An address needs a
    // dot in its domain, so "a@localhost" fails, while a host name such as "pop_3-x" may do
    // without one. A line break at the end of an address and a dot at the end of a host name are
    // refused.
    const Row rows[] = {
        {"a@b.c", true, false},
        {"first.last+tag@mail.example.org", true, false},
        {"o'neil`{x}~@ex-ample.co_uk.org", true, false},
        {"a@localhost", false, false},
        {"a@b..c", false, false},
        {"a b@c.d", false, false},
        {"a@b.c\n", false, false},
        {"@b.c", false, false},
        {"mail.Example.ORG", false, true},
        {"192.168.0.1", false, true},
        {"pop_3-x", false, true},
        {"host.", false, false},
        {"ho st", false, false},
        {"", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(quorvane::IsAccountEmailAddress(row.Text), row.Address);
        EXPECT_EQ(quorvane::IsAccountHostName(row.Text), row.Host);
    }
    // There are three outcomes: true for msn.com, false for hotmail.com and no value for a domain
    // such as example.com. Testing the optional itself as a condition asks only whether a value is
    // there, so hotmail.com would count as true.
    EXPECT_EQ(quorvane::HotmailVarietyOfAddress("Someone@MSN.com"), std::optional<bool>(true));
    EXPECT_EQ(quorvane::HotmailVarietyOfAddress("someone@hotmail.com"), std::optional<bool>(false));
    EXPECT_EQ(quorvane::HotmailVarietyOfAddress("someone@example.com"), std::nullopt);
}

}  // namespace
