/*
 * Holds the rules behind the accounts list and the account editor, working directly on the folders
 * under the account folder. TAccountEditor goes through one fixed sequence: Setup fills a private
 * working copy, Load turns it into an entry, Validate trims and checks that entry, and
 * SaveAndCommit replaces the stored folder and drops the copy. Until the commit the account folder
 * is only read, so an abandoned edit leaves no trace. The editor keeps a plain pointer to the
 * account folder, which has to outlive it.
 */
#include "quorvane/ui/controller/account_edit.h"

#include <set>

#include "platform/regex/regex.h"
#include "quorvane/core/comma_text.h"
#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/string_lists.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace {

// Built on the first call and reused after that, since the static lives as long as the program.
const platform::regex::Regex& AccountAddressExpression() {
    static const platform::regex::Regex re(
        "^[a-zA-Z0-9`_\\-.!#$%&'*+/=?^{|}~]+@[a-zA-Z0-9_\\-]+(\\.[a-zA-Z0-9_\\-]+)+$");
    return re;
}

const platform::regex::Regex& AccountHostExpression() {
    static const platform::regex::Regex re("(?i)^[_a-z\\d\\-]+(\\.[_a-z\\d\\-]+)*$");
    return re;
}

// The whole text matches: "$" alone would also match before a final line feed.
bool MatchesWhole(const platform::regex::Regex& re, std::string_view text) {
    auto m = re.search(text);
    return m && m->position() == 0 && m->length() == text.size();
}

// An account without a stored kind counts as "pop", the same default that AccountRows and Setup
// use.
bool IsHotmailKind(const TPrefs& folder) {
    return SameTextAscii(folder.GetPrefString("account kind", "pop"), "hotmail");
}

}  // namespace

bool IsAccountEmailAddress(std::string_view text) {
    return MatchesWhole(AccountAddressExpression(), text);
}

bool IsAccountHostName(std::string_view text) { return MatchesWhole(AccountHostExpression(), text); }

std::vector<TAccountRow> AccountRows(const TPrefs& accountFolder) {
    TStringStringList order;
    for (int i = 0; i < accountFolder.FolderCount(); ++i) {
        const TPrefs* f = accountFolder.GetFolder(i);
        // Pairs the folder's key with its trimmed display name, so the key travels with the name
        // through the sort and the folder can be found again afterwards.
        order.InsertPair(order.Count(), f->Name(), TrimBlanks(f->GetPrefString("name", "")));
    }
    order.Sort();
    std::vector<TAccountRow> rows;
    for (int i = 0; i < order.Count(); ++i) {
        const std::string key = order.Get(i);
        const TPrefs* f = key.empty() ? nullptr : accountFolder.FindFolder(key);
        // Only direct children of the account folder become rows; whatever else the lookup may
        // return for a key is passed over.
        if (!f || f->Parent() != &accountFolder) continue;
        TAccountRow row{key, order.GetValue(i), "", ""};
        const std::string kind = f->GetPrefString("account kind", "pop");
        if (SameTextAscii(kind, "hotmail")) {
            row.Server = f->GetPrefBoolean("MSN Hotmail", false) ? "MSN Hotmail" : "Hotmail";
            row.User = f->GetPrefString("emailaddress", "");
        } else {
            // Every kind other than "hotmail" and "imap" is shown from the POP prefs.
            row.Server = f->GetPrefString(SameTextAscii(kind, "imap") ? "imap server" : "popserver", "");
            row.User = f->GetPrefString("username", "");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Keeps folder order, unlike AccountRows, which sorts by display name.
std::string AccountsCommaText(const TPrefs& accountFolder) {
    std::vector<std::string> names;
    for (int i = 0; i < accountFolder.FolderCount(); ++i)
        names.push_back(accountFolder.GetFolder(i)->Name());
    return ListToCommaText(names);
}

void RewriteAccountsItem(TPrefs& accountFolder) {
    accountFolder.SetOrAddPref("accounts", AccountsCommaText(accountFolder));
}

// Collects the names in use and counts up from 1 until one is free: folders "1", "2" and "4" give
// "3". The key of a deleted account can therefore be handed out again. The loop ends because the
// set is finite.
std::string NewAccountKey(const TPrefs& accountFolder) {
    std::set<std::string> used;
    for (int i = 0; i < accountFolder.FolderCount(); ++i)
        used.insert(accountFolder.GetFolder(i)->Name());
    for (unsigned long n = 1;; ++n) {
        std::string key = std::to_string(n);
        if (!used.count(key)) return key;
    }
}

std::optional<bool> HotmailVarietyOfAddress(std::string_view address) {
    const std::string lower = platform::text::LowerAscii(address);
    auto endsWith = [&lower](std::string_view tail) {
        return lower.size() >= tail.size() && lower.compare(lower.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith("@msn.com")) return true;
    if (endsWith("@hotmail.com")) return false;
    return std::nullopt;
}

TAccountEditor::TAccountEditor() = default;
TAccountEditor::~TAccountEditor() = default;

bool TAccountEditor::Setup(TPrefs& accountFolder, const std::string& key,
                           const KindChooser& chooseKind) {
    accountFolder_ = &accountFolder;
    work_ = std::make_unique<TPrefs>();
    work_->SetDefault("name", std::string());
    work_->SetDefault("checkbydefault", true);
    work_->SetDefault("emailaddress", std::string());
    bool result = true;
    // A key that names no direct child of the account folder is treated like an empty one: the
    // account is new and gets its key at the commit.
    const TPrefs* existing = key.empty() ? nullptr : accountFolder.FindFolder(key);
    if (existing && existing->Parent() == &accountFolder) {
        work_->Import(*existing);
        key_ = key;
    } else {
        key_.clear();
        // A missing chooser counts as a cancelled one.
        const std::optional<TAccountKind> chosen = chooseKind ? chooseKind() : std::nullopt;
        if (!chosen) {
            // Even after a cancel the working copy gets a kind, so the rest of the set-up runs
            // normally and only the result tells the caller to stop.
            work_->SetOrAddPref("account kind", "pop");
            result = false;
        } else if (*chosen == TAccountKind::POP3) {
            work_->SetOrAddPref("account kind", "pop");
        } else if (*chosen == TAccountKind::Hotmail) {
            work_->SetOrAddPref("account kind", "hotmail");
        } else {
            ShowInternalError("H925");
        }
    }
    // Stays true only if every other account has the box off. A missing pref counts as on, and for
    // a new account key_ is empty, so all the named folders are "other". Validate uses this to
    // keep at least one default account.
    noOtherDefault_ = true;
    for (int i = 0; i < accountFolder.FolderCount(); ++i) {
        const TPrefs* other = accountFolder.GetFolder(i);
        if (other->Name() != key_ && other->GetPrefBoolean("checkbydefault", true)) noOtherDefault_ = false;
    }
    const std::string kind = work_->GetPrefString("account kind", "pop");
    kindKnown_ = true;
    if (SameTextAscii(kind, "pop")) {
        kind_ = TAccountKind::POP3;
    } else if (SameTextAscii(kind, "hotmail")) {
        kind_ = TAccountKind::Hotmail;
    } else {
        // An "imap" account ends here too. kind_ keeps its earlier value and the result does not
        // change, so callers must ask KindKnown before they rely on Kind.
        kindKnown_ = false;
        ShowInternalError("H926");
    }
    return result;
}

// Needs a finished Setup and no commit since, because the working copy is dereferenced unchecked.
TAccountEntry TAccountEditor::Load() const {
    const TPrefs& w = *work_;
    TAccountEntry e;
    e.Name = w.GetPrefString("name", "");
    e.CheckByDefault = w.GetPrefBoolean("checkbydefault", true);
    e.SMTPServer = w.GetPrefString("smtpserver", "");
    e.AllowBouncing = w.GetPrefBoolean("allow bouncing", true);
    e.POP3Server = w.GetPrefString("popserver", "");
    e.POP3UserName = w.GetPrefString("username", "");
    e.SMTPEmail = w.GetPrefString("emailaddress", "");
    e.POP3Password = w.GetPrefString("password", "");
    e.POP3RememberPassword = w.GetPrefBoolean("savepassword", true);
    // Both kinds share the same three prefs, so the Hotmail fields start as copies of the POP
    // ones. SaveAndCommit writes back only the set that belongs to the kind.
    e.HotmailEmail = e.SMTPEmail;
    e.HotmailPassword = e.POP3Password;
    e.HotmailRememberPassword = e.POP3RememberPassword;
    e.MSNHotmail = w.GetPrefBoolean("MSN Hotmail", false);
    return e;
}

std::optional<TAccountCheckFailure> TAccountEditor::Validate(TAccountEntry& e) const {
    using P = TAccountPage;
    // The trimmed values stay in the caller's entry, and SaveAndCommit stores them as they are.
    // The addresses are trimmed only for the checks here and once more when they are saved.
    e.Name = TrimBlanks(e.Name);
    e.POP3Server = TrimBlanks(e.POP3Server);
    e.POP3UserName = TrimBlanks(e.POP3UserName);
    e.SMTPServer = TrimBlanks(e.SMTPServer);
    const bool pop = kind_ == TAccountKind::POP3;
    if (e.Name.empty()) return TAccountCheckFailure{"You must give this account a name", P::MailAccount, "NameEdit"};
    for (int i = 0; i < accountFolder_->FolderCount(); ++i) {
        const TPrefs* other = accountFolder_->GetFolder(i);
        // An existing account must not clash with its own stored folder.
        if (other->Name() == key_) continue;
        const std::string otherName = other->GetPrefString("name", "");
        // Display names are compared exactly, so "Work" and "work" may stand side by side.
        if (otherName == e.Name)
            return TAccountCheckFailure{"Another account is already called '" + e.Name + "'.", P::MailAccount,
                                        "NameEdit"};
        const bool otherHotmail = IsHotmailKind(*other);
        // Two accounts on one server are fine as long as the user names differ; only the pair
        // makes a duplicate.
        if (pop && !otherHotmail && SameTextAscii(other->GetPrefString("popserver", ""), e.POP3Server) &&
            SameTextAscii(other->GetPrefString("username", ""), e.POP3UserName))
            return TAccountCheckFailure{"The account on " + e.POP3Server + " for user " + e.POP3UserName +
                                            " is already set up in Quorvane as '" + otherName + "'.",
                                        P::IncomingPOP3, "POP3UserNameEdit"};
        const std::string address = TrimBlanks(e.HotmailEmail);
        if (!pop && otherHotmail && SameTextAscii(other->GetPrefString("emailaddress", ""), address))
            return TAccountCheckFailure{"The hotmail account for " + address +
                                            " is already set up in Quorvane as '" + otherName + "'.",
                                        P::IncomingHotmail, "HotmailEmailEdit"};
    }
    if (pop) {
        // A POP account needs its address only for bouncing, so with bouncing off it may be empty
        // or malformed.
        if (e.AllowBouncing && !IsAccountEmailAddress(TrimBlanks(e.SMTPEmail)))
            return TAccountCheckFailure{
                "You must enter the email address that this account represents (or disable bouncing), if "
                "more than one email address points to this account then just specify one of them.",
                P::Bouncing, "SMTPEmailEdit"};
    } else if (!IsAccountEmailAddress(TrimBlanks(e.HotmailEmail))) {
        return TAccountCheckFailure{"You must enter the email address of your hotmail account.",
                                    P::IncomingHotmail, "HotmailEmailEdit"};
    }
    if (pop) {
        if (!IsAccountHostName(e.POP3Server))
            return TAccountCheckFailure{"You must enter a valid POP3 server name or address", P::IncomingPOP3,
                                        "POP3AddressEdit"};
        if (e.POP3UserName.empty())
            return TAccountCheckFailure{"You must enter a user name for the POP3 account", P::IncomingPOP3,
                                        "POP3UserNameEdit"};
        // The SMTP server is optional; only a name that was entered has to be well formed.
        if (!e.SMTPServer.empty() && !IsAccountHostName(e.SMTPServer))
            return TAccountCheckFailure{"The SMTP server name is badly formed", P::Bouncing, "SMTPAddressEdit"};
    }
    // The flag was worked out in Setup, so it does not see changes made to other accounts since
    // then.
    if (noOtherDefault_ && !e.CheckByDefault)
        return TAccountCheckFailure{"You must have at least one default account", P::MailAccount,
                                    "DefaultCheckBox"};
    return std::nullopt;
}

// Writes the entry unchecked, so it has to have passed Validate first. It can run once for each
// Setup, as it gives up the working copy.
void TAccountEditor::SaveAndCommit(const TAccountEntry& e) {
    TPrefs& w = *work_;
    w.SetOrAddPref("name", e.Name);
    w.SetOrAddPref("checkbydefault", e.CheckByDefault);
    w.SetOrAddPref("allow bouncing", e.AllowBouncing);
    if (kind_ == TAccountKind::POP3) {
        w.SetOrAddPref("account kind", "pop");
        w.SetOrAddPref("smtpserver", e.SMTPServer);
        w.SetOrAddPref("popserver", e.POP3Server);
        w.SetOrAddPref("username", e.POP3UserName);
        // A password that is not to be remembered is overwritten with an empty one, so an earlier
        // stored password does not survive the save.
        w.SetOrAddPref("password", e.POP3RememberPassword ? TrimBlanks(e.POP3Password) : std::string());
        w.SetOrAddPref("savepassword", e.POP3RememberPassword);
        w.SetOrAddPref("emailaddress", TrimBlanks(e.SMTPEmail));
    } else if (kind_ == TAccountKind::Hotmail) {
        w.SetOrAddPref("account kind", "hotmail");
        w.SetOrAddPref("password", e.HotmailRememberPassword ? TrimBlanks(e.HotmailPassword) : std::string());
        w.SetOrAddPref("savepassword", e.HotmailRememberPassword);
        w.SetOrAddPref("emailaddress", TrimBlanks(e.HotmailEmail));
        w.SetOrAddPref("MSN Hotmail", e.MSNHotmail);
    } else {
        ShowInternalError("C722");
    }
    // The old folder goes first, so no pref that the working copy lacks remains in it. An existing
    // account keeps its key; a new one gets it only here, and AccountKey reports it from now on.
    if (!key_.empty()) accountFolder_->DeleteFolder(key_);
    if (key_.empty()) key_ = NewAccountKey(*accountFolder_);
    accountFolder_->ForceFolder(key_)->Import(w);
    work_.reset();
    // Has to follow ForceFolder, otherwise the text would lack the folder just created.
    accountFolder_->SetPref("accounts", AccountsCommaText(*accountFolder_));
}

}  // namespace quorvane
