#include "quorvane/core/prefs.h"

#include <algorithm>

#include "platform/registry/registry.h"
#include "quorvane/core/base64.h"
#include "quorvane/core/comma_text.h"
#include "quorvane/core/log.h"
#include "quorvane/core/utils.h"

namespace quorvane {

using platform::registry::Store;
using platform::registry::Value;
using platform::registry::ValueKind;

namespace {

struct PathSplit {
    bool HasSeparator;
    std::string_view Head;
    std::string_view Tail;
};

PathSplit SplitFirst(std::string_view path) {
    const size_t pos = path.find('\\');
    if (pos == std::string_view::npos) return {false, path, {}};
    return {true, path.substr(0, pos), path.substr(pos + 1)};
}

bool IsBooleanWord(std::string_view s) {
    return SameTextAscii(s, "true") || SameTextAscii(s, "false");
}

}  // namespace

TPrefs::TPrefs() = default;

TPrefs::TPrefs(const std::string& name, TPrefs* parent)
    : Name_(name),
      Parent_(parent),
      OnGetPreferenceEncryption_(parent ? parent->OnGetPreferenceEncryption_
                                        : TGetPreferenceEncryptionEvent{}),
      KeyPath_(parent ? parent->KeyPath_ + "\\" + name : name) {}

TPrefs::~TPrefs() = default;

TPrefItem TPrefs::GetItem(int index) const {
    if (index < 0 || index >= ItemCount()) return {"error - index out of bounds", {}, {}};
    return Items_[static_cast<size_t>(index)];
}

TPrefs* TPrefs::GetFolder(int index) const {
    if (index < 0 || index >= FolderCount()) return nullptr;
    return Folders_[static_cast<size_t>(index)].get();
}

TPrefItem* TPrefs::FindOwnItem(std::string_view name) {
    for (auto& item : Items_)
        if (SameTextAscii(item.Name, name)) return &item;
    return nullptr;
}

const TPrefItem* TPrefs::FindOwnItem(std::string_view name) const {
    return const_cast<TPrefs*>(this)->FindOwnItem(name);
}

TPrefs* TPrefs::FindChild(std::string_view name) const {
    for (const auto& f : Folders_)
        if (SameTextAscii(f->Name_, name)) return f.get();
    return nullptr;
}

const TPrefItem* TPrefs::FindItem(std::string_view path) const {
    const auto s = SplitFirst(path);
    if (!s.HasSeparator) return FindOwnItem(path);
    const TPrefs* folder = s.Head.empty() ? this : FindChild(s.Head);
    return folder ? folder->FindItem(s.Tail) : nullptr;
}

TPrefs* TPrefs::FindFolder(std::string_view path) const {
    if (path.empty()) return const_cast<TPrefs*>(this);
    const auto s = SplitFirst(path);
    TPrefs* folder = s.Head.empty() ? const_cast<TPrefs*>(this) : FindChild(s.Head);
    if (!folder) return nullptr;
    return s.HasSeparator ? folder->FindFolder(s.Tail) : folder;
}

TPrefs* TPrefs::ForceFolder(std::string_view path) {
    if (path.empty()) return this;
    const auto s = SplitFirst(path);
    TPrefs* folder = this;
    if (!s.Head.empty()) {
        folder = FindChild(s.Head);
        if (!folder) {
            Folders_.push_back(std::make_unique<TPrefs>(std::string(s.Head), this));
            folder = Folders_.back().get();
        }
    }
    return s.HasSeparator ? folder->ForceFolder(s.Tail) : folder;
}

bool TPrefs::SetDefault(std::string_view path, const TPrefValue& value) {
    if (value.IsNull()) return false;
    const auto s = SplitFirst(path);
    if (s.HasSeparator) return ForceFolder(s.Head)->SetDefault(s.Tail, value);
    TPrefItem* item = FindOwnItem(path);
    if (!item) {
        Items_.push_back({std::string(path), value, value});
        item = &Items_.back();
    }
    item->Name = std::string(path);
    item->Default = value;
    return true;
}

TPrefValue TPrefs::GetPref(std::string_view path) const {
    const TPrefItem* item = FindItem(path);
    return item ? item->Value : TPrefValue();
}

void TPrefs::SetPref(std::string_view path, const TPrefValue& value) {
    if (value.IsNull()) return;
    if (auto* item = const_cast<TPrefItem*>(FindItem(path))) item->Value = value;
}

void TPrefs::SetOrAddPref(std::string_view path, const TPrefValue& value) {
    if (value.IsNull()) return;
    if (auto* item = const_cast<TPrefItem*>(FindItem(path)))
        item->Value = value;
    else
        SetDefault(path, value);
}

TPrefValue TPrefs::GetPrefSafely(std::string_view path, TPrefKind kind,
                                 const TPrefValue& defaultValue, int32_t min, int32_t max) const {
    auto ofKind = [kind](const TPrefValue& v) {
        switch (kind) {
            case pkInteger:
                return v.IsInteger();
            case pkBoolean:
                return v.IsBoolean();
            case pkString:
                return v.IsString();
        }
        return false;
    };
    if (!ofKind(defaultValue))
        throw EPrefsError("GetPrefSafely asked to retrieve " + std::string(path) +
                          " but type does not match default value provided");
    TPrefValue v = GetPref(path);
    if (!ofKind(v)) return defaultValue;
    if (kind == pkInteger && (v.AsInteger() < min || v.AsInteger() > max)) return defaultValue;
    return v;
}

void TPrefs::DeletePref(std::string_view path) {
    const auto s = SplitFirst(path);
    if (s.HasSeparator) {
        TPrefs* folder = s.Head.empty() ? this : FindChild(s.Head);
        if (folder) folder->DeletePref(s.Tail);
        return;
    }
    Items_.erase(std::remove_if(Items_.begin(), Items_.end(),
                                [&](const TPrefItem& i) { return SameTextAscii(i.Name, path); }),
                 Items_.end());
}

bool TPrefs::DeleteFolder(std::string_view path) {
    if (path.empty() && DebugMode)
        ShowWarningMessage("Warning: DeleteFolder() called with a name of '', probably an error.");
    TPrefs* folder = FindFolder(path);
    if (!folder || !folder->Parent_) return false;
    auto& siblings = folder->Parent_->Folders_;
    // The folder may be this one: nothing of it is touched after the erase.
    siblings.erase(
        std::remove_if(siblings.begin(), siblings.end(),
                       [folder](const std::unique_ptr<TPrefs>& f) { return f.get() == folder; }),
        siblings.end());
    return true;
}

void TPrefs::Clear() {
    Items_.clear();
    Folders_.clear();
}

void TPrefs::Import(const TPrefs& source) {
    if (!OnGetPreferenceEncryption_) {
        OnGetPreferenceEncryption_ = source.OnGetPreferenceEncryption_;
    } else if (source.OnGetPreferenceEncryption_ &&
               source.OnGetPreferenceEncryption_.Code != OnGetPreferenceEncryption_.Code) {
        throw EPrefsError(
            "Tried to import a TPrefs with a dfferent OnGetPreferenceEncryption handler");
    }
    for (const auto& src : source.Items_) {
        if (TPrefItem* mine = FindOwnItem(src.Name)) {
            *mine = src;
        } else {
            SetDefault(src.Name, src.Default);
            SetPref(src.Name, src.Value);
        }
    }
    for (const auto& child : source.Folders_) {
        TPrefs* mine = FindChild(child->Name_);
        if (!mine) {
            Folders_.push_back(std::make_unique<TPrefs>(child->Name_, this));
            mine = Folders_.back().get();
        }
        mine->Import(*child);
    }
}

void TPrefs::RemoveMissing(const TPrefs& source) {
    Items_.erase(
        std::remove_if(Items_.begin(), Items_.end(),
                       [&](const TPrefItem& i) { return source.FindOwnItem(i.Name) == nullptr; }),
        Items_.end());
    Folders_.erase(std::remove_if(Folders_.begin(), Folders_.end(),
                                  [&](const std::unique_ptr<TPrefs>& f) {
                                      return source.FindChild(f->Name_) == nullptr;
                                  }),
                   Folders_.end());
}

void TPrefs::Assign(const TPrefs& source) {
    Import(source);
    RemoveMissing(source);
}

void TPrefs::SetOnGetPreferenceEncryption(const TGetPreferenceEncryptionEvent& handler) {
    OnGetPreferenceEncryption_ = handler;
    for (auto& f : Folders_) f->SetOnGetPreferenceEncryption(handler);
}

bool TPrefs::WantsScrambling(const std::string& name) const {
    bool encrypt = false;
    if (OnGetPreferenceEncryption_)
        OnGetPreferenceEncryption_.Code(OnGetPreferenceEncryption_.Object, name, KeyPath_, encrypt);
    return encrypt;
}

bool TPrefs::SaveToRegistry(Store* root, const std::string& keyPath, bool removeUnknown) {
    // A path that names the hive's root would let RemoveUnknown empty the
    // whole hive.
    if (platform::registry::splitKeyPath(keyPath).empty())
        throw EPrefsError("DeleteKeyCompletely() called on root key");
    RootKey_ = root;
    KeyPath_ = keyPath;
    if (!root || root->readOnly()) return false;
    // One transaction for the whole tree: a crash or a failed write leaves
    // the settings as they were.
    Store::Transaction tx(*root);
    if (!tx.usable()) return false;
    if (!SaveKey(*root, keyPath, removeUnknown)) return false;
    return tx.commit();
}

bool TPrefs::SaveKey(Store& store, const std::string& keyPath, bool removeUnknown) {
    RootKey_ = &store;
    KeyPath_ = keyPath;
    if (!store.keyExists(keyPath) && !store.createKey(keyPath)) return false;
    bool result = true;
    for (const auto& item : Items_) {
        const TPrefValue& v = item.Value;
        bool ok = true;
        if (v.IsInteger()) {
            ok =
                store.write(keyPath, item.Name, Value::dword(static_cast<uint32_t>(v.AsInteger())));
        } else if (v.IsBoolean()) {
            ok = store.write(keyPath, item.Name, Value::string(v.AsBoolean() ? "true" : "false"));
        } else if (v.IsString()) {
            const std::string text =
                WantsScrambling(item.Name) ? Scramble(v.AsString()) : v.AsString();
            ok = store.write(keyPath, item.Name, Value::string(EscapeHashRun(text)));
        } else {
            ShowInternalError("L947");
        }
        if (!ok) result = false;
    }
    for (auto& child : Folders_) {
        if (!result) break;
        result = child->SaveKey(store, keyPath + "\\" + child->Name_, removeUnknown);
    }
    if (removeUnknown) {
        for (const auto& name : store.valueNames(keyPath))
            if (!FindOwnItem(name)) store.deleteValue(keyPath, name);
        for (const auto& sub : store.subKeys(keyPath))
            if (!FindChild(sub)) DeleteKeyCompletely(store, keyPath, sub);
    }
    return result;
}

void TPrefs::LoadFromRegistry(Store* root, const std::string& keyPath) {
    RootKey_ = root;
    KeyPath_ = keyPath;
    if (!root) return;
    if (!root->keyExists(keyPath) && (root->readOnly() || !root->createKey(keyPath))) return;
    for (const auto& name : root->valueNames(keyPath)) {
        const auto value = root->read(keyPath, name);
        if (!value) continue;
        const bool isString = value->kind == ValueKind::String;
        const bool isDWord = value->kind == ValueKind::DWord && value->asDWord().has_value();
        if (!FindOwnItem(name)) {
            if (isString)
                SetDefault(name, IsBooleanWord(value->data) ? TPrefValue(false) : TPrefValue(""));
            else if (isDWord)
                SetDefault(name, 0);
            else
                ShowInternalError("L948");
        }
        if (isString) {
            if (IsBooleanWord(value->data)) {
                SetPref(name, SameTextAscii(value->data, "true"));
            } else {
                std::string text = UnescapeHashRun(value->data);
                if (WantsScrambling(name)) text = Unscramble(text);
                SetPref(name, text);
            }
        } else if (isDWord) {
            SetPref(name, static_cast<int32_t>(*value->asDWord()));
        } else {
            ShowInternalError("L949");
        }
    }
    for (const auto& sub : root->subKeys(keyPath)) {
        TPrefs* child = FindChild(sub);
        if (!child) {
            Folders_.push_back(std::make_unique<TPrefs>(sub, this));
            child = Folders_.back().get();
        }
        child->LoadFromRegistry(root, keyPath + "\\" + sub);
    }
}

std::string EscapeHashRun(std::string_view text) {
    size_t k = 0;
    while (k < text.size() && text[k] == '#') ++k;
    const std::string_view rest = text.substr(k);
    if (!IsBooleanWord(rest)) return std::string(text);
    return std::string(k == 0 ? 1 : 2 * k, '#') + std::string(rest);
}

std::string UnescapeHashRun(std::string_view text) {
    size_t k = 0;
    while (k < text.size() && text[k] == '#') ++k;
    const std::string_view rest = text.substr(k);
    if (!IsBooleanWord(rest)) return std::string(text);
    return std::string(k / 2, '#') + std::string(rest);
}

std::string Scramble(std::string_view text) {
    if (text.empty()) return {};
    std::string out;
    {
        std::lock_guard lock(ScramblerLock());
        ScramblerRandomize();
        const int32_t a = ScramblerNext(58) + 65;
        const int32_t b = ScramblerNext(58) + 65;
        const int32_t c = ScramblerNext(58) + 65;
        const int32_t d = ScramblerNext(58) + 65;
        out += static_cast<char>(c);
        out += static_cast<char>(d);
        out += static_cast<char>(a);
        out += static_cast<char>(b);
        ScramblerSetSeed(static_cast<int64_t>(a) * b + kScramblerSeedAddend);
        for (char ch : text)
            out += static_cast<char>(ScramblerNext(256) ^ static_cast<unsigned char>(ch));
    }
    return Base64Encode(out);
}

std::string Unscramble(std::string_view text) {
    if (text.empty()) return {};
    std::string data;
    try {
        data = Base64Decode(text);
    } catch (const EBase64Error&) {
        return {};
    }
    if (data.size() <= 4) return {};
    const uint32_t third = static_cast<unsigned char>(data[2]);
    const uint32_t fourth = static_cast<unsigned char>(data[3]);
    std::string out;
    if (third > 26) {
        std::lock_guard lock(ScramblerLock());
        ScramblerSetSeed(static_cast<int64_t>(fourth) * third + kScramblerSeedAddend);
        for (size_t i = 4; i < data.size(); ++i)
            out += static_cast<char>(ScramblerNext(256) ^ static_cast<unsigned char>(data[i]));
    } else {
        // The older form: a 32-bit linear congruential generator.
        uint32_t state = fourth * third;
        for (size_t i = 4; i < data.size(); ++i) {
            state = state * 134775813u + 1u;
            const auto draw = static_cast<uint32_t>((static_cast<uint64_t>(state) * 255u) >> 32);
            out += static_cast<char>(draw ^ static_cast<unsigned char>(data[i]));
        }
    }
    return out;
}

namespace {
void EncryptPasswords(void*, const std::string& name, const std::string&, bool& encrypt) {
    if (LowerAscii(name).find("password") != std::string::npos) encrypt = true;
}

// Blanks the passwords of one account folder of the saved copy unless the
// account keeps them.
void BlankUnsavedPasswords(TPrefs& account) {
    // Read as every reader of the item reads it: true unless stored false.
    const bool savePassword = account.GetPrefBoolean("savepassword", true);
    if (!savePassword) account.SetPref("password", "");
    if (!account.GetPrefBoolean("smtp savepassword", savePassword))
        account.SetPref("smtp password", "");
}
}  // namespace

void SetExclusionWindowDefaults(TPrefs& prefs) {
    prefs.SetDefault("Exclusion time start", kDefaultExclusionStart);
    prefs.SetDefault("Exclusion time end", kDefaultExclusionEnd);
}

TGetPreferenceEncryptionEvent PasswordEncryptionHandler() {
    return {&EncryptPasswords, nullptr};
}

void LoadPreferenceTree(TPrefs& root, const std::function<void(TPrefs&)>& setDefaults,
                        Store* localMachine, Store* currentUser) {
    root.Clear();
    if (setDefaults) setDefaults(root);
    root.LoadFromRegistry(localMachine, kPrefsKey);
    root.LoadFromRegistry(currentUser, kPrefsKey);
}

bool SavePreferenceTree(const TPrefs& live, Store* currentUser) {
    TPrefs copy;
    copy.Assign(live);
    if (TPrefs* accounts = copy.FindFolder("account"))
        for (int i = 0; i < accounts->FolderCount(); ++i)
            BlankUnsavedPasswords(*accounts->GetFolder(i));
    // The older layout: the folders "accounts\" + name of the listed names.
    for (const auto& name : CommaTextToList(copy.GetPrefString("accounts\\accounts", ""))) {
        if (name.empty()) continue;
        if (TPrefs* folder = copy.FindFolder("accounts\\" + name);
            folder && folder != copy.FindFolder("accounts"))
            BlankUnsavedPasswords(*folder);
    }
    return copy.SaveToRegistry(currentUser, kPrefsKey, true);
}

}  // namespace quorvane
