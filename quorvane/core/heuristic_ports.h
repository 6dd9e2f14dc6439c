#pragma once
// What the judging needs from the parts of the program built around it:
// the errors digest, the DNS-blacklist queue, the bounce check of an
// account and the program's preferences. The owner installs them
// (SetHeuristicPorts); tests install fakes.
#include <functional>
#include <memory>
#include <string>

namespace quorvane {

class TPrefs;
class THeuristicEmail;
class TDNSList;

// The errors digest window.
class IErrorsDigest {
  public:
    virtual ~IErrorsDigest() = default;
    // Adds a general entry; false (nothing added) for a duplicate unless
    // duplicates are allowed.
    virtual bool AddGeneralError(const std::string& errorText, const std::string& accountText,
                                 const std::string& detailsText, int kind, bool allowDuplicate) = 0;
    // Shows the window when it holds entries.
    virtual void ShowIfAny() = 0;
};

// The shared object that holds the messages waiting for a DNS blacklist
// answer.
class IHeuristicRBL {
  public:
    virtual ~IHeuristicRBL() = default;
    virtual void Queue(THeuristicEmail& message) = 0;
    // Removes every occurrence of the message from the waiting list.
    virtual void Forget(THeuristicEmail& message) = 0;
    // The zones to ask (copied).
    virtual void SetDNSList(const TDNSList& zones) = 0;
    // Holds or releases the report that every lookup has been answered.
    virtual void SetHoldCompletion(bool hold) = 0;
    // Answers every waiting lookup "lookup cancelled".
    virtual void CancelAll() = 0;
};

// Whether an account can bounce, from its preference folder.
class IAccountBounceCheck {
  public:
    virtual ~IAccountBounceCheck() = default;
    virtual bool AccountCanBounce(const TPrefs& accountPrefs, std::string& reason) = 0;
};

// The program-wide preferences the judging reads.
class IJudgingPreferences {
  public:
    virtual ~IJudgingPreferences() = default;
    virtual bool DisplayOldEmails() const = 0;
};

// Reads them from the program's preference tree.
class TPrefsJudgingPreferences : public IJudgingPreferences {
  public:
    explicit TPrefsJudgingPreferences(const TPrefs& prefs) : Prefs_(prefs) {}
    bool DisplayOldEmails() const override;

  private:
    const TPrefs& Prefs_;
};

struct THeuristicPorts {
    IErrorsDigest* ErrorsDigest = nullptr;
    IAccountBounceCheck* BounceCheck = nullptr;
    IJudgingPreferences* Preferences = nullptr;  // "Display old emails" is true without
    // Creates the shared DNS-blacklist object on first use.
    std::function<std::unique_ptr<IHeuristicRBL>()> CreateHeuristicRBL;
};

// Installs the ports (not owned; they must outlive the judging).
void SetHeuristicPorts(THeuristicPorts ports);
const THeuristicPorts& HeuristicPorts();

}  // namespace quorvane
