#pragma once
// Finding the POP3 accounts other mail programs know, and the import of
// picked ones as new accounts. The programs are Windows ones; on this
// platform they run under Wine, whose registry and drives the foreign store
// reads. Everything read there is outside input: only read, sizes bounded,
// Windows paths mapped inside the prefix or refused.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class TPrefs;

// The registry reads of the searches, under the current user, read-only.
class IForeignStore {
  public:
    virtual ~IForeignStore() = default;
    virtual bool KeyExists(std::string_view key) const = 0;
    // The key's direct subkeys, in the store's order.
    virtual std::vector<std::string> SubkeyNames(std::string_view key) const = 0;
    virtual bool ValueExists(std::string_view key, std::string_view name) const = 0;
    // A string value; nothing when missing or of another kind.
    virtual std::optional<std::string> ReadString(std::string_view key, std::string_view name) const = 0;
    // A dword value; nothing when missing or of another kind.
    virtual std::optional<uint32_t> ReadInteger(std::string_view key, std::string_view name) const = 0;
    // The local file a Windows path names; empty when it names none.
    virtual std::filesystem::path LocalPath(std::string_view windowsPath) const = 0;
};

// One registry hive in Wine's text form ("user.reg"): key sections, string
// values with their escapes and dword values; names compared without case.
class TWineHive {
  public:
    // Parses `text`; what it cannot read is skipped. `visits`, when given,
    // is increased by the number of characters looked at.
    void Parse(std::string_view text, uint64_t* visits = nullptr);
    bool KeyExists(std::string_view key) const;
    std::vector<std::string> SubkeyNames(std::string_view key) const;
    struct Value {
        bool IsString = false;
        std::string Text;  // UTF-8
        uint32_t Dword = 0;
    };
    const Value* Find(std::string_view key, std::string_view name) const;

  private:
    // Keys form a tree kept flat in `keys_` (the root first), so neither a
    // deep path nor the tree's end recurses.
    struct Key {
        std::string Name;                     // as first written
        std::map<std::string, Value> Values;  // lower-cased names
        std::vector<std::string> Children;    // lower-cased, in order
        std::map<std::string, Key*> ChildKeys;
    };
    Key& Force(std::string_view path, uint64_t& visits);
    const Key* FindKey(std::string_view path) const;
    std::vector<std::unique_ptr<Key>> keys_;
};

// The store of a Wine prefix: "user.reg" and the drive folders.
class TWinePrefixStore : public IForeignStore {
  public:
    // An empty prefix, or one without "user.reg", finds nothing.
    explicit TWinePrefixStore(std::filesystem::path prefix);
    // $WINEPREFIX, else ~/.wine.
    static std::filesystem::path DefaultPrefix();

    bool KeyExists(std::string_view key) const override { return hive_.KeyExists(key); }
    std::vector<std::string> SubkeyNames(std::string_view key) const override { return hive_.SubkeyNames(key); }
    bool ValueExists(std::string_view key, std::string_view name) const override {
        return hive_.Find(key, name) != nullptr;
    }
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const override;
    std::optional<uint32_t> ReadInteger(std::string_view key, std::string_view name) const override;
    std::filesystem::path LocalPath(std::string_view windowsPath) const override;

  private:
    std::filesystem::path prefix_;
    TWineHive hive_;
};

// The most bytes read of any one file of another program.
inline constexpr uintmax_t kForeignFileLimit = 64u << 20;
// Reads a file of another program, at most kForeignFileLimit bytes; nothing
// when it cannot be read or is larger.
std::optional<std::string> ReadForeignFile(const std::filesystem::path& file);

struct TMUAAccount {
    std::string AccountName;
    std::string POP3Server;
    std::string POP3UserName;
    std::string SMTPServer;
    std::string EmailAddress;
    std::string DisplayName;
    std::string ClientTag;
    uint8_t AuthKind = 0;  // 0 plain, 1 APOP, 2 MSN SPA
    int POP3Port = 0;
    int SMTPPort = 0;
    std::string ImportName;
};

// The "prefs.js" lines of a Netscape profile (Windows-1252 text) as one
// account; nothing without a POP3 server and user.
std::optional<TMUAAccount> ParseNetscapePrefs(std::string_view text);
// The accounts of the personalities of an "eudora.ini" (Windows-1252 text).
// `visits`, when given, is increased by the number of lines looked at.
std::vector<TMUAAccount> ParseEudoraIni(std::string_view text, uint64_t* visits = nullptr);

class TMUAImport {
  public:
    explicit TMUAImport(const IForeignStore& store) : store_(store) {}
    // Outlook Express, Netscape, Eudora, Outlook, in this order.
    void FindAccounts();
    std::vector<TMUAAccount> Accounts;

  private:
    void FindAccountManagerAccounts(const std::string& tag, const std::string& key);
    void FindNetscapeAccounts();
    void FindEudoraAccounts();
    const IForeignStore& store_;
};

// Gives each account its ImportName: the first free of the base name, its
// " copy", " copy 2" and on, against the "name"s under `accountFolder` and
// the names given before (compared without case).
void ChooseImportNames(std::vector<TMUAAccount>& accounts, const TPrefs& accountFolder);
// The client column's text.
std::string ImportClientText(const TMUAAccount& account);
// Imports rows first..last (1-based, inclusive) into `importTree` as folders
// "1", "2" and on; stops at an account already set up (with the warning).
// True when the dialog closes with OK.
bool ImportAccountRows(const std::vector<TMUAAccount>& accounts, int first, int last, TPrefs& importTree,
                       const TPrefs& accountFolder);
// Turns the import tree's folders into new accounts; the keys made.
std::vector<std::string> AddImportedAccounts(const TPrefs& importTree, TPrefs& accountFolder);

}  // namespace quorvane
