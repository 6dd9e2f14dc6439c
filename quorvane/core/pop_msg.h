#pragma once
// One message on a server as far as it was fetched: the header lines and the
// first body lines (or the whole message for the preview), split into named
// fields, with decoded subject and addresses, parsed Received headers, the
// candidate reply addresses and a program-wide identifier.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/account_info.h"
#include "quorvane/core/header_decode.h"

namespace quorvane {

class TFastStringList;

// One address header: its addresses, display name and raw text.
class TPOPMsgUser {
  public:
    // Clears the addresses, then collects them (duplicates kept) and the name.
    void Parse(std::string_view value);
    // The address at index; index 0 of an empty list gives "". Any other
    // index outside the list throws "Invalid address index <n>".
    std::string GetAddress(int index) const;
    // Name + " (" + first address + ")", or the first address when the name is it.
    std::string GetDisplayText() const;
    bool HasAddress() const { return !Addresses.empty(); }
    void Assign(const TPOPMsgUser& source);

    std::vector<std::string> Addresses;  // lower case, in order found
    std::string Name;
    std::string RawValue;
};

class TPOPMsg {
  public:
    TPOPMsg() = default;
    virtual ~TPOPMsg() = default;
    TPOPMsg(const TPOPMsg&) = delete;
    TPOPMsg& operator=(const TPOPMsg&) = delete;

    // --- virtual operations ---
    virtual void CollectAddresses();
    virtual std::string GetReplyAddress() const;
    // The virtual constructor: a new, empty message of this object's class.
    virtual std::unique_ptr<TPOPMsg> Create() const;
    // Copies every field; the account as a clone of the source's.
    virtual void Assign(const TPOPMsg& source);
    // Set MsgNum and Account (and UIDL when known) first. Parsing again
    // replaces the Received entries.
    virtual void Parse(const std::vector<std::string>& lines);
    void Parse(const TFastStringList& lines);

    std::unique_ptr<TPOPMsg> Clone() const;
    // Refused (internal error "R972") once the ID is built.
    void SetUIDL(const std::string& uidl);
    // The account the message belongs to (a clone of `account` is kept).
    void SetAccount(const TMailSessionAccountInfo& account);
    std::string GetHeader(std::string_view name) const;
    std::string GetXHeader(std::string_view name) const;
    std::string GetRawText() const;

    std::string MessageID;
    std::string HeaderDigest;
    std::string UIDL;
    std::string ID;
    std::vector<std::string> Headers;   // "name=value", names lower case
    std::vector<std::string> XHeaders;  // "name=value" without the "x-"
    std::vector<std::string> ReplyAddresses;
    int MsgNum = -1;
    TPOPMsgUser FromUser, ToUser, ReturnPathUser, ReplyToUser, SenderUser;
    TMsgReceivedFieldList ReceivedFields;
    std::string From, To, ReturnPath, ReplyTo, Sender;
    std::string RawSubject;
    std::string Subject;
    TDateTime Date = 0;
    std::string DateText;
    std::string Priority;
    bool IsMultipart = false;
    std::string ContentTransferEncoding;
    std::string ContentType;
    std::unique_ptr<TMailSessionAccountInfo> Account;
    std::string HeaderText;
    int HeaderLineCount = 0;
    std::string CarbonCopy;
    std::string BodyText;
    int BodyLineCount = 0;
    int TotalLineCount = 0;
};

// The value of a "date" header: the RFC 822 parser (to local time), else the
// positional parser; 0 when neither reads it.
TDateTime ParseDateHeader(std::string_view value);

// Replaces each "&#" + one to three digits + ";" by the character of that
// code, or "?" below 32 and above 255.
std::string ReplaceNumericCharRefs(std::string_view text);

}  // namespace quorvane
