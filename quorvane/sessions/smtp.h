#pragma once
// The SMTP session: logs on to one server (HELO, or EHLO with CRAM-MD5 or
// LOGIN), sends every queued plain message and then every queued bounce
// report on the one connection, and reports each as sent or not sent,
// exactly once.
//
// Requests come from the user-interface thread under the queue lock. The
// session stops taking work once it has begun to log out, and once the
// last queued item is in transfer; a refused request belongs on a fresh
// session. No event is fired while the queue lock is held.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/sessions/bouncemsg.h"
#include "quorvane/sessions/mailsession.h"
#include "quorvane/sessions/sessionintf.h"

namespace quorvane {

namespace smtp {
// The states of the session.
inline constexpr int LogOut = 1003, QuitReply = 1004, Greeting = 1005, HeloReply = 1006,
                     EhloReply = 1007, EhloLines = 1008, ChooseAuth = 1009, AuthResult = 1010,
                     CramChallenge = 1011, LoginUser = 1012, LoginPassword = 1013,
                     NextMessage = 1014, MailReply = 1015, RcptReply = 1016, DataReply = 1017,
                     DataEndReply = 1018, SendRset = 1019, RsetReply = 1020;
// Its errors.
inline constexpr int BadLogon = 2210, AuthRequired = 2211, NoMechanism = 2212, ProtocolError = 2213,
                     MessageRefused = 2214;

// The reply code of a line: the value of its first three characters when
// they are digits and the fourth is not; -1 otherwise.
int ReplyCode(std::string_view line);
// 200 to 399.
bool IsPositive(std::string_view line);
// Adds the mechanisms an "AUTH" line of an EHLO listing announces (lower
// case) to `into`.
void CollectMechanisms(std::string_view line, std::vector<std::string>& into);
// The CRAM-MD5 response to a decoded challenge: Base64 of the user name, a
// blank and the lower-case hex HMAC-MD5 of the challenge under the password.
std::string CramMd5Response(const std::string& user, const std::string& password,
                            const std::string& challenge);
// A message line as it goes on the wire: split at CR LF, lone CR and lone
// LF, each piece with a leading "." doubled.
std::vector<std::string> WireLines(std::string_view line);
}  // namespace smtp

inline constexpr const char* kSMTPSessionClassName = "TMailSessionSMTP";

class TMailSessionSMTPAccountInfo : public TMailSessionAccountInfo {
  public:
    enum : uint8_t { AuthNone = 0, AuthAny = 1, AuthSecure = 2 };
    enum : uint8_t { BounceRemote = 0, BounceLocal = 1, BounceBoth = 2 };

    TMailSessionSMTPAccountInfo() = default;
    TMailSessionSMTPAccountInfo(const TMailSessionSMTPAccountInfo& source)
        : TMailSessionAccountInfo() {
        Assign(source);
    }
    TMailSessionSMTPAccountInfo& operator=(const TMailSessionSMTPAccountInfo& source) {
        Assign(source);
        return *this;
    }

    std::unique_ptr<TAccountInfo> Create() const override;
    void Assign(const TAccountInfo& source) override;
    bool Equals(const TAccountInfo& other) const override;
    const TMailSessionClass* GetSessionClass() const override;

    uint8_t AuthKind = AuthNone;
    uint8_t BounceSendMethod = BounceRemote;
    std::string EmailAddress;  // its domain names this client in EHLO/HELO
};

// Registers the SMTP session kind; the program and the tests call it at start.
void RegisterSMTPSessionClass();

class TMailSessionSMTP : public TStateMachineMailSession,
                         public ISendingMailSession,
                         public IBouncingMailSession {
  public:
    explicit TMailSessionSMTP(const TAccountInfo* account);
    ~TMailSessionSMTP() override;

    std::string GetSessionTypeName() const override { return "SMTP"; }
    bool IsValidState(TMailSessionState state) const override;
    bool IsValidError(TMailSessionError code) const override;
    // A dropped connection (10053) while logging out is only noted.
    void ReportError(TMailSessionError code, const std::string& message, const std::string& detail,
                     int extendedCode, uint8_t secondary) override;

    // ISendingMailSession
    TMessageSentEvent GetOnMessageSent() const override { return onMessageSent_; }
    void SetOnMessageSent(TMessageSentEvent handler) override { onMessageSent_ = handler; }
    TMessageNotSentEvent GetOnMessageNotSent() const override { return onMessageNotSent_; }
    void SetOnMessageNotSent(TMessageNotSentEvent handler) override { onMessageNotSent_ = handler; }
    int GetQueuedMessageCount() override;
    int GetSentCount() override;
    bool QueueMessage(const TMailSessionMessage& message) override;

    // IBouncingMailSession
    TMessageSentEvent GetOnBounceMessageSent() const override { return onBounceSent_; }
    void SetOnBounceMessageSent(TMessageSentEvent handler) override { onBounceSent_ = handler; }
    TMessageNotSentEvent GetOnBounceMessageNotSent() const override { return onBounceNotSent_; }
    void SetOnBounceMessageNotSent(TMessageNotSentEvent handler) override {
        onBounceNotSent_ = handler;
    }
    int GetQueuedBounceCount() override;
    int GetBouncedCount() override;
    bool QueueBounce(const THeuristicEmail& email, const std::string& address, int number) override;

    // The shares of the progress bar (set when the session begins).
    struct Shares {
        float Logon = 0, Message = 0, Bounce = 0;
    };
    Shares ProgressShares() const;
    // The mechanisms the server announced, lower case.
    std::vector<std::string> AuthMechanisms() const;

  protected:
    void BeginSession() override;
    void Run() override;
    void ReportReadFailure(const platform::net::Outcome& failure) override;

  private:
    void LogOut(int previous);
    void QuitReply(int previous, const std::string& line);
    void Greeting(int previous, const std::string& line);
    void HeloReply(int previous, const std::string& line);
    void EhloReply(int previous, const std::string& line);
    void EhloLines(int previous, const std::string& line);
    void ChooseAuth(int previous);
    void AuthResult(int previous, const std::string& line);
    void CramChallenge(int previous, const std::string& line);
    void LoginUser(int previous, const std::string& line);
    void LoginPassword(int previous, const std::string& line);
    void NextMessage(int previous);
    void MailReply(int previous, const std::string& line);
    void RcptReply(int previous, const std::string& line);
    void DataReply(int previous, const std::string& line);
    void DataEndReply(int previous, const std::string& line);
    void SendRset(int previous);
    void RsetReply(int previous, const std::string& line);

    // Reports the error with the server's reply, the relay help and what
    // was in transfer and queued; answers the error record it made. A
    // refusal of our own (an envelope address that cannot be written) has
    // no reply line.
    TMailSessionErrorInfo ReportSMTPError(int code, std::string text, uint8_t flag,
                                          const std::string& replyLine, bool fromServer = true);
    // Fires the sent or not-sent event of the message in transfer and drops it.
    void CurrentSent();
    void CurrentNotSent(const TMailSessionErrorInfo& error);
    void FireNotSent(TMailSessionMessage& message, bool flag, const TMailSessionErrorInfo& error);
    std::string GreetingName() const;
    float LogonFraction(float authAny, float authSecure) const;

    uint8_t authKind_ = 0;
    std::string emailAddress_;

    // Set before the start, called on the user-interface thread.
    TMessageSentEvent onMessageSent_, onBounceSent_;
    TMessageNotSentEvent onMessageNotSent_, onBounceNotSent_;

    // The session thread's own.
    std::unique_ptr<TMailSessionMessage> current_;
    int logoutFromState_ = 0;

    // Guarded by queueLock_.
    mutable std::mutex queueLock_;
    std::vector<std::unique_ptr<TMailSessionMessage>> messageQueue_;
    std::vector<std::unique_ptr<TMailSessionBounceMessage>> bounceQueue_;
    int sentCount_ = 0;
    int bouncedCount_ = 0;
    bool accepting_ = true;
    Shares shares_;
    std::vector<std::string> authMechanisms_;
};

}  // namespace quorvane
