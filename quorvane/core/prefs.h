#pragma once
// The preference tree: folders holding named items, each an integer, a
// Boolean or a string with a default, kept in the settings store.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::registry {
class Store;
}

namespace quorvane {

// A tagged value: integer, Boolean or string; Null only as the result of a
// lookup that found nothing (never stored).
class TPrefValue {
  public:
    TPrefValue() = default;
    TPrefValue(int32_t v) : v_(v) {}
    TPrefValue(int16_t v) : v_(static_cast<int32_t>(v)) {}
    TPrefValue(bool v) : v_(v) {}
    TPrefValue(std::string v) : v_(std::move(v)) {}
    TPrefValue(const char* v) : v_(std::string(v)) {}
    TPrefValue(std::string_view v) : v_(std::string(v)) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsInteger() const { return std::holds_alternative<int32_t>(v_); }
    bool IsBoolean() const { return std::holds_alternative<bool>(v_); }
    bool IsString() const { return std::holds_alternative<std::string>(v_); }
    // Typed reads; throw std::bad_variant_access on another kind.
    int32_t AsInteger() const { return std::get<int32_t>(v_); }
    bool AsBoolean() const { return std::get<bool>(v_); }
    const std::string& AsString() const { return std::get<std::string>(v_); }

    bool operator==(const TPrefValue&) const = default;

  private:
    std::variant<std::monostate, int32_t, bool, std::string> v_;
};

struct TPrefItem {
    std::string Name;
    TPrefValue Value;
    TPrefValue Default;
};

enum TPrefKind { pkInteger = 0, pkBoolean = 1, pkString = 2 };

// Asked whether a string value is stored scrambled. Two handlers are "the
// same" when their routines are, whatever object they are bound to.
struct TGetPreferenceEncryptionEvent {
    using Routine = void (*)(void* object, const std::string& name, const std::string& keyPath,
                             bool& encrypt);
    Routine Code = nullptr;
    void* Object = nullptr;
    explicit operator bool() const { return Code != nullptr; }
};

// Raised by the programming errors the tree detects.
class EPrefsError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class TPrefs {
  public:
    TPrefs();
    TPrefs(const std::string& name, TPrefs* parent);
    ~TPrefs();
    TPrefs(const TPrefs&) = delete;
    TPrefs& operator=(const TPrefs&) = delete;

    const std::string& Name() const { return Name_; }
    TPrefs* Parent() const { return Parent_; }
    platform::registry::Store* RootKey() const { return RootKey_; }
    const std::string& KeyPath() const { return KeyPath_; }
    const TGetPreferenceEncryptionEvent& OnGetPreferenceEncryption() const {
        return OnGetPreferenceEncryption_;
    }

    int ItemCount() const { return static_cast<int>(Items_.size()); }
    TPrefItem GetItem(int index) const;
    int FolderCount() const { return static_cast<int>(Folders_.size()); }
    TPrefs* GetFolder(int index) const;

    const TPrefItem* FindItem(std::string_view path) const;
    TPrefs* FindFolder(std::string_view path) const;
    TPrefs* ForceFolder(std::string_view path);
    bool FolderExists(std::string_view path) const { return FindFolder(path) != nullptr; }

    bool SetDefault(std::string_view path, const TPrefValue& value);
    TPrefValue GetPref(std::string_view path) const;
    void SetPref(std::string_view path, const TPrefValue& value);
    void SetOrAddPref(std::string_view path, const TPrefValue& value);
    // The checked read: a missing item, one of another kind, or an integer
    // outside [Min, Max] yields Default. Throws EPrefsError when Default is
    // not of Kind.
    TPrefValue GetPrefSafely(std::string_view path, TPrefKind kind, const TPrefValue& defaultValue,
                             int32_t min = INT32_MIN, int32_t max = INT32_MAX) const;
    int32_t GetPrefInteger(std::string_view path, int32_t defaultValue, int32_t min = INT32_MIN,
                           int32_t max = INT32_MAX) const {
        return GetPrefSafely(path, pkInteger, defaultValue, min, max).AsInteger();
    }
    bool GetPrefBoolean(std::string_view path, bool defaultValue) const {
        return GetPrefSafely(path, pkBoolean, defaultValue).AsBoolean();
    }
    std::string GetPrefString(std::string_view path, const std::string& defaultValue) const {
        return GetPrefSafely(path, pkString, defaultValue).AsString();
    }

    void DeletePref(std::string_view path);
    bool DeleteFolder(std::string_view path);
    void Clear();

    void Import(const TPrefs& source);
    void Assign(const TPrefs& source);
    void SetOnGetPreferenceEncryption(const TGetPreferenceEncryptionEvent& handler);

    // Writes the tree below `keyPath` of `root` in one transaction. Throws
    // EPrefsError on an empty key path; false when the key cannot be opened
    // or a write fails (nothing is then changed).
    bool SaveToRegistry(platform::registry::Store* root, const std::string& keyPath,
                        bool removeUnknown);
    // Reads the tree; a missing store or key leaves the tree as it is.
    void LoadFromRegistry(platform::registry::Store* root, const std::string& keyPath);

  private:
    TPrefItem* FindOwnItem(std::string_view name);
    const TPrefItem* FindOwnItem(std::string_view name) const;
    TPrefs* FindChild(std::string_view name) const;
    void RemoveMissing(const TPrefs& source);
    bool SaveKey(platform::registry::Store& store, const std::string& keyPath, bool removeUnknown);
    bool WantsScrambling(const std::string& name) const;

    std::vector<TPrefItem> Items_;
    std::vector<std::unique_ptr<TPrefs>> Folders_;
    std::string Name_;
    TPrefs* Parent_ = nullptr;
    TGetPreferenceEncryptionEvent OnGetPreferenceEncryption_;
    platform::registry::Store* RootKey_ = nullptr;
    std::string KeyPath_;
};

// The "#"-run escape that keeps a string reading "true" or "false" from
// loading back as a Boolean.
std::string EscapeHashRun(std::string_view text);
std::string UnescapeHashRun(std::string_view text);

// The reversible form of stored passwords.
std::string Scramble(std::string_view text);
std::string Unscramble(std::string_view text);
// The fixed addend of the scrambler's second seed.
inline constexpr int32_t kScramblerSeedAddend = 0x2B5D;

// Where the tree lives in the settings store.
inline constexpr const char* kPrefsKey = "software\\Tellmark\\Quorvane\\prefs";

// The defaults of the check-exclusion window, seconds after midnight.
inline constexpr int32_t kDefaultExclusionStart = 64800;  // 18:00
inline constexpr int32_t kDefaultExclusionEnd = 28800;    // 08:00
// Gives "Exclusion time start" and "Exclusion time end" those defaults.
void SetExclusionWindowDefaults(TPrefs& prefs);

// The program's encryption handler: every value whose lower-cased name
// holds "password" is stored scrambled.
TGetPreferenceEncryptionEvent PasswordEncryptionHandler();

// Loads the tree as the program does at start: cleared, `setDefaults`,
// then the machine-wide store, then the user's (either may be null).
void LoadPreferenceTree(TPrefs& root, const std::function<void(TPrefs&)>& setDefaults,
                        platform::registry::Store* localMachine,
                        platform::registry::Store* currentUser);
// Saves a copy of the tree to the user's store, with every unsaved account
// password blanked in the copy; the machine-wide store is never touched.
bool SavePreferenceTree(const TPrefs& live, platform::registry::Store* currentUser);

}  // namespace quorvane
