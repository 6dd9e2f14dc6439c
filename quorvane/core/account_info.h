#pragma once
// The identity of a mail account as every session, parsed message and error
// report carries it: each holds its own clone, never the controller's object.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One error that a session recorded for its account.
struct TMailSessionErrorInfo {
    int Code = 0;          // session error number (2000 and up)
    int ExtendedCode = 0;  // the server's numeric reply, or the message number
    std::string Message;
    // 0: a primary error, shown as it stands; 1: a follow-up error; 2: a
    // socket failure without a known error number (counts as set).
    uint8_t Secondary = 0;
    int State = 0;       // the session state it happened in (0: no states)
    std::string Detail;  // e.g. the identifier of the message concerned
};

TMailSessionErrorInfo MakeMailSessionErrorInfo(int code, int extendedCode,
                                               const std::string& message, uint8_t secondary,
                                               int state, const std::string& detail);

class TAccountInfo {
  public:
    virtual ~TAccountInfo() = default;
    // The virtual constructor: a new, empty object of this object's own class.
    // Every concrete subclass overrides it.
    virtual std::unique_ptr<TAccountInfo> Create() const;
    virtual void Assign(const TAccountInfo& source);
    virtual bool Equals(const TAccountInfo& other) const;

    // A new object of this object's class with every field assigned from it.
    std::unique_ptr<TAccountInfo> Clone() const;
    template <class T>
    std::unique_ptr<T> CloneAs() const {
        auto c = Clone();
        if (auto* t = dynamic_cast<T*>(c.get())) {
            c.release();
            return std::unique_ptr<T>(t);
        }
        return nullptr;
    }

    std::string Server;  // empty for HTTPMail accounts
    int Port = 0;        // 0 for HTTPMail accounts
    std::string UserName;
    std::string Password;
};

class TMailSession;  // the session base of the mailbox sessions
class TMailSessionAccountInfo;

// The four ways of giving work to a session, as bits of a set.
enum class TMailSessionInterface : unsigned {
    Downloading = 1,
    Deleting = 2,
    Sending = 4,
    Bouncing = 8,
};

// A session class: its name, its virtual constructor, which takes the
// account, and the interfaces its sessions offer (so that a kind can be
// asked after its sessions have gone). The session code registers its
// classes; the core only names them.
struct TMailSessionClass {
    std::string Name;
    std::function<std::shared_ptr<TMailSession>(const TMailSessionAccountInfo& account)> Create;
    unsigned Interfaces = 0;  // TMailSessionInterface bits

    bool Supports(TMailSessionInterface i) const { return (Interfaces & unsigned(i)) != 0; }
};

// Registers (or replaces) a session class under its name. Thread-safe.
void RegisterMailSessionClass(TMailSessionClass sessionClass);
// The registered class of that name (exact), or none.
const TMailSessionClass* FindMailSessionClass(std::string_view name);

class TMailSessionAccountInfo : public TAccountInfo {
  public:
    void Assign(const TAccountInfo& source) override;
    bool Equals(const TAccountInfo& other) const override;
    // The class of the sessions that serve this account (none while the
    // protocol's session code has not registered it).
    virtual const TMailSessionClass* GetSessionClass() const = 0;

    void AddError(int code, int extendedCode, const std::string& message, uint8_t secondary,
                  int state, const std::string& detail);
    void AddErrorInfo(const TMailSessionErrorInfo& info);
    // Index of the first (or, fromEnd, the last) error with this code; -1 when none.
    int FindError(int code, bool fromEnd) const;

    std::vector<TMailSessionErrorInfo> Errors;
    std::string DisplayName;
    std::string AccountKey;
    int Tag = 0;
    bool UsesSSL = false;
};

}  // namespace quorvane
