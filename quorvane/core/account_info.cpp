/*
 * Copies, compares and clones mail accounts, and keeps a process-wide table of session classes by
 * name. Clone() works through the virtual Create() and Assign(), so a copy made through a base
 * reference keeps its class and fields. The table has its own mutex; the account objects have no
 * lock.
 */
#include "quorvane/core/account_info.h"

#include <map>
#include <mutex>

namespace quorvane {

TMailSessionErrorInfo MakeMailSessionErrorInfo(int code, int extendedCode,
                                               const std::string& message, uint8_t secondary,
                                               int state, const std::string& detail) {
    TMailSessionErrorInfo e;
    e.Code = code;
    e.ExtendedCode = extendedCode;
    e.Message = message;
    e.Secondary = secondary;
    e.State = state;
    e.Detail = detail;
    return e;
}

// --- TAccountInfo ---------------------------------------------------------------

std::unique_ptr<TAccountInfo> TAccountInfo::Create() const {
    return std::make_unique<TAccountInfo>();
}

void TAccountInfo::Assign(const TAccountInfo& source) {
    Server = source.Server;
    Port = source.Port;
    UserName = source.UserName;
    Password = source.Password;
}

bool TAccountInfo::Equals(const TAccountInfo& other) const {
    return Server == other.Server && Port == other.Port && UserName == other.UserName &&
           Password == other.Password;
}

std::unique_ptr<TAccountInfo> TAccountInfo::Clone() const {
    // A subclass that merely inherited Create() would get a plain TAccountInfo here and lose its
    // additional fields.
    std::unique_ptr<TAccountInfo> c = Create();
    c->Assign(*this);
    return c;
}

// --- session classes ------------------------------------------------------------

namespace {

struct ClassRegistry {
    std::mutex mutex;
    // Node-based: a found class stays at its address while others are added.
    std::map<std::string, TMailSessionClass, std::less<>> classes;
};

ClassRegistry& registry() {
    // Built on first use, so classes can be registered even while other static objects are still
    // being set up.
    static ClassRegistry r;
    return r;
}

}  // namespace

void RegisterMailSessionClass(TMailSessionClass sessionClass) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The key is a copy because the class moves into the map together with its own Name.
    std::string name = sessionClass.Name;
    // For a known name the entry is assigned in place, so pointers handed out earlier stay valid
    // and show the new class.
    r.classes.insert_or_assign(std::move(name), std::move(sessionClass));
}

const TMailSessionClass* FindMailSessionClass(std::string_view name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // The transparent comparison of the map allows a search by string_view without building a
    // string.
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : &it->second;
}

// --- TMailSessionAccountInfo ------------------------------------------------------

void TMailSessionAccountInfo::Assign(const TAccountInfo& source) {
    TAccountInfo::Assign(source);
    // A source of another kind sets only the four base fields; the rest keep their values here.
    if (auto* s = dynamic_cast<const TMailSessionAccountInfo*>(&source)) {
        if (s == this) return;
        Errors = s->Errors;
        DisplayName = s->DisplayName;
        AccountKey = s->AccountKey;
        Tag = s->Tag;
        UsesSSL = s->UsesSSL;
    }
}

// Errors are left out, so a clone stays equal to its source after one of them records an error.
bool TMailSessionAccountInfo::Equals(const TAccountInfo& other) const {
    auto* o = dynamic_cast<const TMailSessionAccountInfo*>(&other);
    if (!o) return false;
    return TAccountInfo::Equals(other) && DisplayName == o->DisplayName &&
           AccountKey == o->AccountKey && UsesSSL == o->UsesSSL && Tag == o->Tag;
}

void TMailSessionAccountInfo::AddError(int code, int extendedCode, const std::string& message,
                                       uint8_t secondary, int state, const std::string& detail) {
    AddErrorInfo(MakeMailSessionErrorInfo(code, extendedCode, message, secondary, state, detail));
}

void TMailSessionAccountInfo::AddErrorInfo(const TMailSessionErrorInfo& info) {
    Errors.push_back(info);
}

// With the codes 2001, 2005, 2001 a search for 2001 gives 0 from the front and 2 from the end;
// 2010 gives -1, as does any code on an empty list.
int TMailSessionAccountInfo::FindError(int code, bool fromEnd) const {
    const int n = static_cast<int>(Errors.size());
    if (fromEnd) {
        for (int i = n - 1; i >= 0; --i) {
            if (Errors[i].Code == code) return i;
        }
    } else {
        for (int i = 0; i < n; ++i) {
            if (Errors[i].Code == code) return i;
        }
    }
    return -1;
}

}  // namespace quorvane
