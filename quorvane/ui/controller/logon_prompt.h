#pragma once
// The logon prompt's logic: what it shows for an account (POP3, HTTPMail
// or the account's SMTP logon) read from the account's preference folder,
// and the checks and writes of its OK. The dialog in quorvane/ui shows the
// fields and hands them back.
#include <string>

namespace quorvane {

class TPrefs;

// The prompt's modes.
enum TLogonMode : int { lmNone = -1, lmPOP3 = 0, lmHotmail = 1, lmSMTP = 2 };

// The texts and values of the prompt's controls.
struct TLogonFields {
    std::string Caption;
    std::string Description;    // descLabel
    std::string UserNameLabel;  // "User name" or "Hotmail address:"
    std::string Server;         // ServerLabel
    std::string User;
    std::string Password;
    bool Remember = true;
    std::string SecureCaption;  // the secure box
    bool Secure = false;
    bool SecureVisible = true;
    bool MethodsVisible = true;  // the APOP and MSN buttons
    bool APOP = true;            // else MSN
};

// The mode from the direction and the folder's "account kind", and the
// fields from the folder. An unknown kind of an incoming prompt is the
// internal error "D242" and gives lmNone.
TLogonMode LoadLogonFields(bool isIncoming, const TPrefs& accountFolder, TLogonFields& fields);

// Which control a refused OK goes back to.
enum class TLogonFault { None, Password, User };

// OK's checks in order (each refusal warns the user); when they pass, the
// trimmed values go into the folder by mode ("D242.2" for no mode) and the
// answer is None.
[[nodiscard]] TLogonFault SaveLogonFields(TLogonMode mode, const TLogonFields& fields,
                                          TPrefs& accountFolder);

}  // namespace quorvane
