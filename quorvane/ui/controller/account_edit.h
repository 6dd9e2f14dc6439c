#pragma once
// The accounts dialogs' rules without a window: the accounts list, the
// editor's set-up, checks, save and commit, and the two expressions. The Qt
// dialogs hold only their controls and hand the values over.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class TPrefs;

// The whole text is an e-mail address: a local part of letters, digits and
// _ - . ! # $ % & ' * + / = ? ^ ` { | } ~, "@", and a domain of at least two
// dot-separated labels of letters, digits, "_" and "-".
bool IsAccountEmailAddress(std::string_view text);
// The whole text is a host name or dotted address.
bool IsAccountHostName(std::string_view text);

// One row of the accounts list.
struct TAccountRow {
    std::string Key;
    std::string Name;    // trimmed "name"
    std::string Server;  // "popserver", "imap server" or the Hotmail variety
    std::string User;    // "username", or the Hotmail address
};
// The accounts under the "account" folder, ordered by display name; an
// empty key is left out.
std::vector<TAccountRow> AccountRows(const TPrefs& accountFolder);
// The names of the account folders in folder order as comma text.
std::string AccountsCommaText(const TPrefs& accountFolder);
// Rewrites "accounts" (the list adds it when missing).
void RewriteAccountsItem(TPrefs& accountFolder);
// A key no folder under "account" uses: the smallest positive number.
std::string NewAccountKey(const TPrefs& accountFolder);
// The Hotmail variety an address typed in selects: true "MSN Hotmail",
// false "Hotmail", nothing when its domain is neither service's.
std::optional<bool> HotmailVarietyOfAddress(std::string_view address);

// The editor's controls as values.
struct TAccountEntry {
    std::string Name;
    bool CheckByDefault = true;
    std::string POP3Server;
    std::string POP3UserName;
    std::string POP3Password;
    bool POP3RememberPassword = true;
    std::string SMTPEmail;
    std::string SMTPServer;
    bool AllowBouncing = true;
    std::string HotmailEmail;
    std::string HotmailPassword;
    bool HotmailRememberPassword = true;
    bool MSNHotmail = false;
};

// The editor's pages.
enum class TAccountPage { MailAccount, IncomingPOP3, IncomingHotmail, Bouncing };

// A failed check: its text, the page to show and the control to focus.
struct TAccountCheckFailure {
    std::string Text;
    TAccountPage Page;
    std::string Control;  // the control's object name
};

enum class TAccountKind { POP3, Hotmail };

class TAccountEditor {
  public:
    // Answers the kind chooser: POP3 or Hotmail, nothing when cancelled.
    using KindChooser = std::function<std::optional<TAccountKind>()>;

    TAccountEditor();
    ~TAccountEditor();
    TAccountEditor(const TAccountEditor&) = delete;
    TAccountEditor& operator=(const TAccountEditor&) = delete;

    // Prepares the working copy; for a new account (an empty key or one
    // without a folder) runs the chooser and is false when it was cancelled.
    bool Setup(TPrefs& accountFolder, const std::string& key, const KindChooser& chooseKind);
    // False when the stored kind is neither "pop" nor "hotmail" (H926 shown).
    bool KindKnown() const { return kindKnown_; }
    TAccountKind Kind() const { return kind_; }
    bool NoOtherDefaultAccount() const { return noOtherDefault_; }
    const std::string& AccountKey() const { return key_; }
    // The working copy the advanced dialog edits; null after the commit.
    TPrefs* WorkingCopy() { return work_.get(); }

    TAccountEntry Load() const;
    // Trims the entry's name, servers and user and runs the checks in order.
    std::optional<TAccountCheckFailure> Validate(TAccountEntry& entry) const;
    // Writes the entry into the working copy, then commits it to the
    // "account" folder: the old folder goes, the key's folder is created
    // from the working copy and "accounts" rewritten when present.
    void SaveAndCommit(const TAccountEntry& entry);

  private:
    TPrefs* accountFolder_ = nullptr;
    std::unique_ptr<TPrefs> work_;
    std::string key_;
    TAccountKind kind_ = TAccountKind::POP3;
    bool kindKnown_ = true;
    bool noOtherDefault_ = true;
};

}  // namespace quorvane
