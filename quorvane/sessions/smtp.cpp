/*
 * Sends queued emails and bounce reports over one SMTP connection and reports through events what
 * was sent and what was not. The constructor binds protocol states to handlers; a handler
 * typically takes one reply line, writes the next command and sets the next state. The path runs
 * from the greeting through HELO, or EHLO and a login, into a loop of MAIL, RCPT, DATA and RSET,
 * and ends with QUIT. The queues, counts, mechanisms and progress shares are guarded by
 * queueLock_, while current_ owns the message in hand. After the states end, Run hands back what
 * is still unsent.
 */
#include "quorvane/sessions/smtp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "quorvane/core/base64.h"
#include "quorvane/core/comma_text.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/pop_msg.h"
#include "quorvane/core/utils.h"
#include "quorvane/core/wildcards.h"

namespace quorvane {

using namespace smtp;
using platform::net::Outcome;
namespace winsock = platform::net::winsock;

namespace smtp {

// Gives the three-digit code at the start of a reply, or -1 when there is none. "250 OK",
// "250-SIZE" and a bare "250" all give 250; "25" is too short, and "2500" fails because a fourth
// digit means the number is not a reply code.
int ReplyCode(std::string_view line) {
    if (line.size() < 3) return -1;
    for (size_t i = 0; i < 3; ++i)
        if (line[i] < '0' || line[i] > '9') return -1;
    if (line.size() > 3 && line[3] >= '0' && line[3] <= '9') return -1;
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// Takes 2xx and 3xx as positive, so the 334 and 354 that ask for more input pass too. A line
// without a code gives -1 and counts as negative.
bool IsPositive(std::string_view line) {
    const int code = ReplyCode(line);
    return code >= 200 && code <= 399;
}

// Adds the mechanisms of one EHLO line to the list in lower case, the form ChooseAuth compares
// with. "250-AUTH LOGIN CRAM-MD5" has "AUTH " at offset 4 and adds "login" and "cram-md5"; other
// lines add nothing. The length test comes first because substr throws when its start lies beyond
// the end.
void CollectMechanisms(std::string_view line, std::vector<std::string>& into) {
    if (line.size() <= 9 || !SameTextAscii(line.substr(4, 5), "auth ")) return;
    const std::string rest = TrimBlanks(line.substr(9));
    size_t from = 0;
    while (from <= rest.size()) {
        size_t blank = rest.find(' ', from);
        if (blank == std::string::npos) blank = rest.size();
        const std::string piece =
            LowerAscii(TrimBlanks(std::string_view(rest).substr(from, blank - from)));
        // Two blanks in a row give an empty piece between them, which is no mechanism.
        if (!piece.empty()) into.push_back(piece);
        from = blank + 1;
    }
}

// Builds the CRAM-MD5 answer: the password is the HMAC key and the decoded challenge is the text.
// The 16-byte digest becomes 32 lower-case hex digits after the user name and a blank, and the
// whole is Base64 encoded. A failing HMAC throws, which CramChallenge turns into a protocol error.
std::string CramMd5Response(const std::string& user, const std::string& password,
                            const std::string& challenge) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_md5(), password.data(), int(password.size()),
              reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest,
              &length))
        throw std::runtime_error("HMAC-MD5 failed");
    static const char* const hex = "0123456789abcdef";
    std::string text = user + " ";
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return Base64Encode(text);
}

// Splits one stored line at CR, LF or CR LF and doubles a leading dot in each piece. "a\r\n.b"
// gives "a" and "..b". Without the split, a break inside a stored line could put a lone "." on the
// wire and end DATA early. Empty input gives one empty line, so blank lines of the message
// survive.
std::vector<std::string> WireLines(std::string_view line) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t end = line.find_first_of("\r\n", from);
        const std::string_view piece =
            line.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        out.push_back((!piece.empty() && piece[0] == '.' ? "." : "") + std::string(piece));
        if (end == std::string_view::npos) break;
        // CR LF is one break, so the LF is skipped; otherwise an extra empty line would appear.
        if (line[end] == '\r' && end + 1 < line.size() && line[end + 1] == '\n') ++end;
        from = end + 1;
    }
    return out;
}

}  // namespace smtp

namespace {

const char* const kNonConform = "The SMTP server does not appear to conform to the SMTP protocol: ";

const char* const kRelayHelp =
    "\r\n--\r\n\r\nThe most likely cause of this error is that you are trying to use the SMTP "
    "server of an ISP that is not the ISP your computer is currently connected to the internet "
    "through. For spam prevention reasons, nearly all ISPs require that their SMTP servers only "
    "send messages from computers within the ISP's network. To resolve this, configure your "
    "Quorvane account settings to use the SMTP server of the ISP you are currently connecting to "
    "the internet with.\r\n\r\nIf you are using the SMTP server of the ISP you are connected with "
    "and this used to work with previous versions of Quorvane (or this is the first version you "
    "have tried), then the SMTP server may have incorrectly reported that this is a relaying "
    "error. It might instead be caused by sending a bounce as bounces normally have an empty "
    "return path and some SMTP servers don't like that.";

// An address that can stand between "<" and ">" of an SMTP command (the
// empty return path of a bounce included).
bool IsEnvelopeAddress(std::string_view address) {
    // The limit of 32 covers blanks, CR and LF, which would break up the command line. The
    // unsigned type matters: as negative chars, bytes from 128 up would fall under that limit,
    // whereas here they pass.
    for (const unsigned char c : address)
        if (c <= 32 || c == 127 || c == '<' || c == '>') return false;
    return true;
}

// The decoded text of a 334 reply, trimmed; throws when it cannot be decoded.
std::string DecodeChallenge(const std::string& line) {
    // The text starts after the code, so a reply of only three characters decodes as empty text.
    const std::string text = line.size() > 3 ? TrimBlanks(std::string_view(line).substr(3)) : "";
    return TrimBlanks(Base64Decode(text));
}

}  // namespace

// --- the account kind -------------------------------------------------------------

std::unique_ptr<TAccountInfo> TMailSessionSMTPAccountInfo::Create() const {
    return std::make_unique<TMailSessionSMTPAccountInfo>();
}

// The base part is copied from any source, the SMTP fields only when the source is an SMTP account
// too; otherwise they keep their values. A new field must be added both here and in Equals.
void TMailSessionSMTPAccountInfo::Assign(const TAccountInfo& source) {
    TMailSessionAccountInfo::Assign(source);
    if (auto* s = dynamic_cast<const TMailSessionSMTPAccountInfo*>(&source)) {
        AuthKind = s->AuthKind;
        BounceSendMethod = s->BounceSendMethod;
        EmailAddress = s->EmailAddress;
    }
}

// An account of another kind is never equal, even when the base fields agree.
bool TMailSessionSMTPAccountInfo::Equals(const TAccountInfo& other) const {
    auto* o = dynamic_cast<const TMailSessionSMTPAccountInfo*>(&other);
    return o && TMailSessionAccountInfo::Equals(other) && AuthKind == o->AuthKind &&
           BounceSendMethod == o->BounceSendMethod && EmailAddress == o->EmailAddress;
}

const TMailSessionClass* TMailSessionSMTPAccountInfo::GetSessionClass() const {
    return FindMailSessionClass(kSMTPSessionClassName);
}

// Registers the kind under the name GetSessionClass looks up, with a factory for its sessions. The
// two flags let a caller ask what the kind offers without creating a session, so they have to
// agree with the interfaces the session class implements.
void RegisterSMTPSessionClass() {
    RegisterMailSessionClass(
        {kSMTPSessionClassName,
         [](const TMailSessionAccountInfo& account) -> std::shared_ptr<TMailSession> {
             return TMailSession::New<TMailSessionSMTP>(&account);
         },
         unsigned(TMailSessionInterface::Sending) | unsigned(TMailSessionInterface::Bouncing)});
}

// --- the session ------------------------------------------------------------------

TMailSessionSMTP::TMailSessionSMTP(const TAccountInfo* account)
    : TStateMachineMailSession(account) {
    // With an account that is not of the SMTP kind, both fields keep their initial values.
    if (auto* s = dynamic_cast<const TMailSessionSMTPAccountInfo*>(&Account())) {
        authKind_ = s->AuthKind;
        emailAddress_ = s->EmailAddress;
    }
    // Plain states act as soon as they are entered, without waiting for the server; their handlers
    // get the state the session came from.
    auto plain = [this](int state, void (TMailSessionSMTP::*handler)(int)) {
        AddPlainState(state, [this, handler](int previous) { (this->*handler)(previous); });
    };
    // These states run their handler with a line from the server, so the command it answers must
    // have been written before the state is set.
    auto nextLine = [this](int state, void (TMailSessionSMTP::*handler)(int, const std::string&)) {
        AddGNLState(state, [this, handler](int previous, const std::string& line) {
            (this->*handler)(previous, line);
        });
    };
    plain(smtp::LogOut, &TMailSessionSMTP::LogOut);
    nextLine(smtp::QuitReply, &TMailSessionSMTP::QuitReply);
    nextLine(smtp::Greeting, &TMailSessionSMTP::Greeting);
    nextLine(smtp::HeloReply, &TMailSessionSMTP::HeloReply);
    nextLine(smtp::EhloReply, &TMailSessionSMTP::EhloReply);
    nextLine(smtp::EhloLines, &TMailSessionSMTP::EhloLines);
    plain(smtp::ChooseAuth, &TMailSessionSMTP::ChooseAuth);
    nextLine(smtp::AuthResult, &TMailSessionSMTP::AuthResult);
    nextLine(smtp::CramChallenge, &TMailSessionSMTP::CramChallenge);
    nextLine(smtp::LoginUser, &TMailSessionSMTP::LoginUser);
    nextLine(smtp::LoginPassword, &TMailSessionSMTP::LoginPassword);
    plain(smtp::NextMessage, &TMailSessionSMTP::NextMessage);
    nextLine(smtp::MailReply, &TMailSessionSMTP::MailReply);
    nextLine(smtp::RcptReply, &TMailSessionSMTP::RcptReply);
    nextLine(smtp::DataReply, &TMailSessionSMTP::DataReply);
    nextLine(smtp::DataEndReply, &TMailSessionSMTP::DataEndReply);
    plain(smtp::SendRset, &TMailSessionSMTP::SendRset);
    nextLine(smtp::RsetReply, &TMailSessionSMTP::RsetReply);
}

// Run empties current_ when it finishes, so a message found here means that the hand-over was
// missed. It is logged, because no event has told the caller about this message.
TMailSessionSMTP::~TMailSessionSMTP() {
    if (current_) {
        ProgramLog.Add("[    Error    ] P882");
        if (DebugMode.load()) ShowInternalError("P882");
        current_.reset();
    }
}

// The check is a numeric range, so the states from Connect on must stay contiguous, with RsetReply
// the highest. A state numbered after it would be rejected.
bool TMailSessionSMTP::IsValidState(TMailSessionState state) const {
    return state == mss::None || (state >= mss::Connect && state <= smtp::RsetReply);
}

// Adds the SMTP codes to those of the base class. This is a range as well: a new code has to lie
// between BadLogon and MessageRefused.
bool TMailSessionSMTP::IsValidError(TMailSessionError code) const {
    return TStateMachineMailSession::IsValidError(code) ||
           (code >= smtp::BadLogon && code <= smtp::MessageRefused);
}

// Swallows an aborted connection once the session is logging out, since by then the messages have
// had their outcome or an earlier error was reported. Anything else goes to the base class.
void TMailSessionSMTP::ReportError(TMailSessionError code, const std::string& message,
                                   const std::string& detail, int extendedCode, uint8_t secondary) {
    const int state = State();
    if (extendedCode == winsock::ConnectionAborted &&
        (state == smtp::LogOut || state == smtp::QuitReply)) {
        Log("Connection dropped prematurely, but session was finished.");
        return;
    }
    TStateMachineMailSession::ReportError(code, message, detail, extendedCode, secondary);
}

// Does for reading what ReportError does for an aborted connection: in the two logout states a
// reset or an orderly close is logged and not reported. Other failures, and the same ones in
// earlier states, reach the base class.
void TMailSessionSMTP::ReportReadFailure(const Outcome& failure) {
    const int state = State();
    // A server that closes the line after QUIT has finished with us.
    if ((state == smtp::LogOut || state == smtp::QuitReply) &&
        (failure.code == winsock::ConnectionReset ||
         failure.kind == platform::net::FailureKind::ClosedGracefully)) {
        Log("Connection dropped prematurely, but session was finished.");
        return;
    }
    TStateMachineMailSession::ReportReadFailure(failure);
}

// Leaves out the message being sent, because NextMessage has already moved it from the queue into
// current_.
int TMailSessionSMTP::GetQueuedMessageCount() {
    std::lock_guard lock(queueLock_);
    return int(messageQueue_.size());
}

int TMailSessionSMTP::GetSentCount() {
    std::lock_guard lock(queueLock_);
    return sentCount_;
}

int TMailSessionSMTP::GetQueuedBounceCount() {
    std::lock_guard lock(queueLock_);
    return int(bounceQueue_.size());
}

int TMailSessionSMTP::GetBouncedCount() {
    std::lock_guard lock(queueLock_);
    return bouncedCount_;
}

// The test and the insertion share one lock, so nothing can slip into the queue after Run has
// closed and drained it. False comes back once the last queued item has been taken, or when logout
// or the end of the session has closed the queue.
bool TMailSessionSMTP::QueueMessage(const TMailSessionMessage& message) {
    std::lock_guard lock(queueLock_);
    if (accepting_) messageQueue_.push_back(message.CloneMessage());
    return accepting_;
}

// The report is composed at once and under the lock, so accepting_ cannot change between the test
// and the insertion.
bool TMailSessionSMTP::QueueBounce(const THeuristicEmail& email, const std::string& address,
                                   int number) {
    std::lock_guard lock(queueLock_);
    if (!accepting_) return false;
    std::string failure;
    if (auto report = ComposeBounce(email, address, number, &failure))
        bounceQueue_.push_back(std::move(report));
    else
        Log("No bounce report composed: " + failure);
    return true;
}

// Takes queueLock_ itself; the handlers call it after releasing the lock.
TMailSessionSMTP::Shares TMailSessionSMTP::ProgressShares() const {
    std::lock_guard lock(queueLock_);
    return shares_;
}

// Returns a copy, so ChooseAuth can search the list without holding the lock.
std::vector<std::string> TMailSessionSMTP::AuthMechanisms() const {
    std::lock_guard lock(queueLock_);
    return authMechanisms_;
}

// Turns a fraction of the login into a fraction of the session. The callers' numbers are roughly
// sevenths for the path that may use LOGIN (0.14, 0.28, 0.57) and sixths for the CRAM-MD5 path
// that authKind_ 2 insists on (0.17, 0.33, 0.67).
float TMailSessionSMTP::LogonFraction(float authAny, float authSecure) const {
    return ProgressShares().Logon * (authKind_ == 2 ? authSecure : authAny);
}

// Names this client in HELO and EHLO: the domain of the account's email address, or else the local
// address in brackets. A colon marks the address as IPv6, which needs the "IPv6:" tag; an unknown
// address falls back to loopback.
std::string TMailSessionSMTP::GreetingName() const {
    std::string localPart, domain;
    SplitEmailAddress(emailAddress_, localPart, domain);
    if (!domain.empty()) return domain;
    // An address literal of our own end of the connection.
    const std::string local = LocalAddressText();
    if (local.find(':') != std::string::npos) return "[IPv6:" + local + "]";
    return "[" + (local.empty() ? std::string("127.0.0.1") : local) + "]";
}

// --- states ---------------------------------------------------------------------------

void TMailSessionSMTP::BeginSession() {
    bool empty;
    {
        std::lock_guard lock(queueLock_);
        // Weighs the parts of the session for the progress display: twice a for the login, 2 for
        // the logout, and line count plus 6 for each message. With authKind_ 2 and one email of 8
        // lines, x is 10 + 2 + 14 = 26, so the login gets 10/26 and the email 14/26. The sum is at
        // least 4, so the division is always defined. Items queued later do not change the shares.
        const float a = authKind_ == 1 ? 6.f : authKind_ == 2 ? 5.f : 1.f;
        float m = 0, b = 0;
        for (const auto& msg : messageQueue_) m += float(msg->Lines.size() + 6);
        for (const auto& msg : bounceQueue_) b += float(msg->Lines.size() + 6);
        const float x = 2 * a + 2 + m + b;
        shares_ = {2 * a / x, m / x, b / x};
        empty = messageQueue_.empty() && bounceQueue_.empty();
    }
    if (empty) {
        ProgramLog.Add(
            "[   WARNING   ] SMTP mail session started, but not messages were queued for sending, "
            "or bouncing");
        SetState(smtp::LogOut);
    } else {
        SetState(smtp::Greeting);
    }
}

// Closes the queues before QUIT, since nothing accepted from here on could still be sent. The
// previous state is kept for Run, which puts it into the error it makes up when none was recorded.
void TMailSessionSMTP::LogOut(int previous) {
    {
        std::lock_guard lock(queueLock_);
        accepting_ = false;
    }
    SetStatusAndProgress("logging out", 1);
    WriteLine("QUIT");
    logoutFromState_ = previous;
    SetState(smtp::QuitReply);
}

// The outcome of the messages is settled by now, so a bad answer is only logged and the session
// still ends as done.
void TMailSessionSMTP::QuitReply(int, const std::string& line) {
    if (!smtp::IsPositive(line)) Log("Session did not end gracefully");
    SetState(mss::Done);
}

void TMailSessionSMTP::Greeting(int, const std::string& line) {
    if (!smtp::IsPositive(line)) {
        Log("error logging in, \"220 ...\" or similar expected");
        ReportSMTPError(mse::CannotConnect,
                        "The SMTP server is not responding appropriately, ensure that you have "
                        "specified the address of an SMTP server",
                        0, line);
        SetState(smtp::LogOut);
        return;
    }
    // A hyphen after the code, as in "220-", announces another line. The state stays as it is and
    // EHLO or HELO waits for the last line.
    if (line.size() > 3 && line[3] == '-') return;
    // A login needs EHLO, because only its reply lists the mechanisms. With authKind_ 0 the plain
    // HELO is enough.
    if (authKind_ != 0) {
        SetProgress(LogonFraction(0.14f, 0.17f));
        WriteLine("EHLO " + GreetingName());
        SetState(smtp::EhloReply);
    } else {
        SetProgress(ProgressShares().Logon * 0.5f);
        WriteLine("HELO " + GreetingName());
        SetState(smtp::HeloReply);
    }
}

// Without a login this is the last step before the first message. A refusal is reported as a
// missing login, with the server's own words in the text.
void TMailSessionSMTP::HeloReply(int, const std::string& line) {
    if (smtp::IsPositive(line)) {
        SetState(smtp::NextMessage);
        return;
    }
    ReportSMTPError(smtp::AuthRequired,
                    "The SMTP server does not allow anonymous sending, an authenticated login "
                    "might be required: " +
                        line,
                    0, line);
    SetState(smtp::LogOut);
}

void TMailSessionSMTP::EhloReply(int, const std::string& line) {
    if (!smtp::IsPositive(line)) {
        ReportSMTPError(smtp::AuthRequired, "The SMTP server does not support authentication", 0,
                        line);
        SetState(smtp::LogOut);
        return;
    }
    {
        // The first line of the reply is not searched for mechanisms; it only starts a fresh list.
        // If it is also the last line, ChooseAuth finds the list empty and reports that a login is
        // not possible.
        std::lock_guard lock(queueLock_);
        authMechanisms_.clear();
    }
    SetState(line.size() > 3 && line[3] == '-' ? smtp::EhloLines : smtp::ChooseAuth);
    SetProgress(LogonFraction(0.28f, 0.33f));
}

void TMailSessionSMTP::EhloLines(int, const std::string& line) {
    if (!smtp::IsPositive(line)) {
        ReportSMTPError(smtp::ProtocolError,
                        std::string(kNonConform) + "negative response inside an EHLO listing", 1,
                        line);
        SetState(smtp::LogOut);
        return;
    }
    {
        // Adds to the list, so mechanisms spread over several AUTH lines are all kept.
        std::lock_guard lock(queueLock_);
        CollectMechanisms(line, authMechanisms_);
    }
    SetState(line.size() > 3 && line[3] == '-' ? smtp::EhloLines : smtp::ChooseAuth);
    // The number of lines is not known beforehand, so each one covers half of the remaining way.
    // For authKind_ 1 the login fraction goes from 0.28 to 0.425 and then to 0.4975, nearing 0.57
    // without passing it.
    const float current = Progress();
    SetProgress(current + (LogonFraction(0.57f, 0.67f) - current) / 2);
}

// Picks the mechanism by preference, not by the server's order: CRAM-MD5 whenever it is offered,
// then LOGIN unless authKind_ is 2. The branches that find a mechanism write the AUTH command and
// return; the rest report an error and fall through to the logout at the end.
void TMailSessionSMTP::ChooseAuth(int) {
    const auto mechanisms = AuthMechanisms();
    auto has = [&](const char* m) {
        return std::find(mechanisms.begin(), mechanisms.end(), m) != mechanisms.end();
    };
    if (has("cram-md5")) {
        SetProgress(ProgressShares().Logon * 0.67f);
        WriteLine("AUTH CRAM-MD5");
        SetState(smtp::CramChallenge);
        return;
    }
    // This test must come before the one for LOGIN, which sends the password merely Base64
    // encoded. With authKind_ 2 the session ends rather than do that.
    if (authKind_ == 2) {
        ReportError(smtp::NoMechanism,
                    "Secure SMTP authentication could not be negotiated. The SMTP server does not "
                    "support any secure authentication mechanism that is supported by Quorvane. "
                    "The SMTP server supports the following (not all are secure): " +
                        ListToCommaText(mechanisms),
                    "", 0, 0);
    } else if (has("login")) {
        SetProgress(ProgressShares().Logon * 0.57f);
        WriteLine("AUTH LOGIN");
        SetState(smtp::LoginUser);
        return;
    } else if (!mechanisms.empty()) {
        ReportError(smtp::NoMechanism,
                    "SMTP authentication could not be negotiated. The SMTP server does not "
                    "support any authentication mechanisms supported by Quorvane. The SMTP "
                    "server supports the following: " +
                        ListToCommaText(mechanisms),
                    "", 0, 0);
    } else {
        ReportError(smtp::AuthRequired,
                    "SMTP authentication could not be negotiated. The SMTP server does not "
                    "support any authentication mechanisms.",
                    "", 0, 0);
    }
    SetState(smtp::LogOut);
}

// Only 235 completes a login. Another positive code, such as 250, breaks the protocol and is
// reported as such, while a negative one such as 535 is put down to the user name or password.
void TMailSessionSMTP::AuthResult(int, const std::string& line) {
    if (ReplyCode(line) == 235) {
        SetState(smtp::NextMessage);
        return;
    }
    SetState(smtp::LogOut);
    if (smtp::IsPositive(line))
        ReportSMTPError(smtp::ProtocolError,
                        std::string(kNonConform) + "non-235 positive response to AUTH", 1, line);
    else
        ReportSMTPError(smtp::BadLogon, "The password or username is not correct", 0, line);
}

void TMailSessionSMTP::CramChallenge(int, const std::string& line) {
    if (ReplyCode(line) != 334) {
        ReportSMTPError(smtp::ProtocolError,
                        std::string(kNonConform) + "non-334 response to AUTH CRAM-MD5", 1, line);
        SetState(smtp::LogOut);
        return;
    }
    SetProgress(ProgressShares().Logon * 0.83f);
    std::string response;
    // Covers both a challenge that cannot be decoded and a failing HMAC; either one ends the login
    // as a protocol error.
    try {
        response = CramMd5Response(Account().UserName, Account().Password, DecodeChallenge(line));
    } catch (const std::exception&) {
        ReportSMTPError(smtp::ProtocolError,
                        std::string(kNonConform) + "CRAM-MD5 challenge of " + line, 1, line);
        SetState(smtp::LogOut);
        return;
    }
    // The response lets a reader of the trace try passwords offline.
    WriteSecretLine(response, 0);
    SetState(smtp::AuthResult);
}

void TMailSessionSMTP::LoginUser(int, const std::string& line) {
    if (ReplyCode(line) != 334) {
        ReportSMTPError(smtp::ProtocolError,
                        std::string(kNonConform) + "non-334 response to AUTH LOGIN", 1, line);
        SetState(smtp::LogOut);
        return;
    }
    SetProgress(ProgressShares().Logon * 0.71f);
    bool prompt = false;
    try {
        // Compares only the first eight characters and ignores case, so "Username:" and "username"
        // both pass. A challenge that cannot be decoded leaves prompt false and takes the same
        // error path as a wrong one.
        prompt = SameTextAscii(DecodeChallenge(line).substr(0, 8), "username");
    } catch (const std::exception&) {
    }
    if (!prompt) {
        ReportSMTPError(smtp::ProtocolError,
                        std::string(kNonConform) + "LOGIN challenge of " + line, 1, line);
        SetState(smtp::LogOut);
        return;
    }
    WriteLine(Base64Encode(Account().UserName));
    SetState(smtp::LoginPassword);
}

void TMailSessionSMTP::LoginPassword(int, const std::string& line) {
    if (ReplyCode(line) != 334) {
        ReportSMTPError(smtp::ProtocolError,
                        std::string(kNonConform) + "non-334 response to the AUTH LOGIN username", 1,
                        line);
        SetState(smtp::LogOut);
        return;
    }
    SetProgress(ProgressShares().Logon * 0.86f);
    bool prompt = false;
    try {
        // The prompt is checked before the password is written, so a server asking for something
        // else does not get it.
        prompt = SameTextAscii(DecodeChallenge(line).substr(0, 8), "password");
    } catch (const std::exception&) {
    }
    if (!prompt) {
        ReportSMTPError(smtp::ProtocolError,
                        std::string(kNonConform) + "LOGIN password challenge of " + line, 1, line);
        SetState(smtp::LogOut);
        return;
    }
    // Base64 hides nothing, so the password goes out as a secret line like the CRAM-MD5 response,
    // whereas the user name is written as an ordinary line.
    WriteSecretLine(Base64Encode(Account().Password), 0);
    SetState(smtp::AuthResult);
}

void TMailSessionSMTP::NextMessage(int) {
    // The reply handlers give up current_ through CurrentSent or CurrentNotSent before coming back
    // here. A message still present has had no event and is logged before it is dropped.
    if (current_) {
        ProgramLog.Add("[    Error    ] P881");
        if (DebugMode.load()) ShowInternalError("P881");
        current_.reset();
    }
    int q, b, s, d;
    {
        std::lock_guard lock(queueLock_);
        q = int(messageQueue_.size());
        b = int(bounceQueue_.size());
        s = sentCount_;
        d = bouncedCount_;
    }
    const Shares shares = ProgressShares();
    // Adds the finished part of each stage to the login share. With one email sent and three
    // queued, the email stage stands at 1/4 and the status reads "sending email 2 of 4". An empty
    // queue counts as a finished stage, which also avoids dividing zero by zero.
    const float f = shares.Logon + shares.Message * (q == 0 ? 1.f : float(s) / float(q + s)) +
                    shares.Bounce * (b == 0 ? 1.f : float(d) / float(b + d));
    std::string status;
    {
        std::lock_guard lock(queueLock_);
        // Emails go first; bounces start when no email is left.
        if (!messageQueue_.empty()) {
            current_ = std::move(messageQueue_.front());
            messageQueue_.erase(messageQueue_.begin());
            status = "sending email " + std::to_string(s + 1) + " of " + std::to_string(q + s);
        } else if (!bounceQueue_.empty()) {
            current_ = std::move(bounceQueue_.front());
            bounceQueue_.erase(bounceQueue_.begin());
            status = "bouncing email " + std::to_string(d + 1) + " of " + std::to_string(b + d);
        }
        // Closes the queues when the last item is taken, so a request made while that item is
        // being sent is refused.
        accepting_ = !messageQueue_.empty() || !bounceQueue_.empty();
    }
    if (!current_) {
        SetState(smtp::LogOut);
        return;
    }
    SetStatusAndProgress(status, f);
    // The server has not seen this message yet, so the next one can start without RSET. The error
    // is built first, as the argument, because its text needs current_, which CurrentNotSent then
    // gives up. Passing false says that the empty reply line is expected and need not be logged as
    // invalid.
    if (!IsEnvelopeAddress(current_->ReturnPath)) {
        // Never written: it would change what the command says.
        CurrentNotSent(ReportSMTPError(
            smtp::MessageRefused,
            "The SMTP server can not or will not send messages from <" + current_->ReturnPath + ">",
            1, "", false));
        SetState(smtp::NextMessage);
        return;
    }
    WriteLine("MAIL from:<" + current_->ReturnPath + ">");
    SetState(smtp::MailReply);
}

// Any refusal from here on leads to RSET, so the server forgets the sender before the next
// message.
void TMailSessionSMTP::MailReply(int, const std::string& line) {
    if (!smtp::IsPositive(line)) {
        CurrentNotSent(ReportSMTPError(
            smtp::MessageRefused,
            "The SMTP server can not or will not send messages from <" + current_->ReturnPath + ">",
            1, line));
        SetState(smtp::SendRset);
        return;
    }
    // Unlike the return path, which is empty for a bounce, the recipient must not be empty. The
    // server has already accepted MAIL by now, so this local refusal needs RSET as well.
    if (current_->Recipient.empty() || !IsEnvelopeAddress(current_->Recipient)) {
        CurrentNotSent(ReportSMTPError(
            smtp::MessageRefused,
            "The SMTP server can not or will not send messages to <" + current_->Recipient + ">", 1,
            "", false));
        SetState(smtp::SendRset);
        return;
    }
    WriteLine("RCPT to:<" + current_->Recipient + ">");
    SetState(smtp::RcptReply);
}

// A message has a single recipient, so one positive reply is enough to go on to DATA, and a
// refusal ends the message.
void TMailSessionSMTP::RcptReply(int, const std::string& line) {
    if (!smtp::IsPositive(line)) {
        CurrentNotSent(ReportSMTPError(
            smtp::MessageRefused,
            "The SMTP server can not or will not send messages to <" + current_->Recipient + ">", 1,
            line));
        SetState(smtp::SendRset);
        return;
    }
    WriteLine("DATA");
    SetState(smtp::DataReply);
}

void TMailSessionSMTP::DataReply(int, const std::string& line) {
    if (!smtp::IsPositive(line)) {
        CurrentNotSent(ReportSMTPError(smtp::MessageRefused,
                                       "The SMTP server returned an unexpected error: " + line, 1,
                                       line));
        SetState(smtp::SendRset);
        return;
    }
    // Writes the whole message without waiting for replies; the server answers once, after the
    // lone "." that ends the data. WireLines has doubled leading dots, so no line of the message
    // can be taken for that end.
    for (const auto& messageLine : current_->Lines)
        for (const auto& wire : WireLines(messageLine)) WriteLine(wire);
    WriteLine(".");
    SetState(smtp::DataEndReply);
}

// The server's answer to the finished data decides the outcome; before it, a message never counts
// as sent.
void TMailSessionSMTP::DataEndReply(int, const std::string& line) {
    if (smtp::IsPositive(line)) {
        CurrentSent();
    } else {
        CurrentNotSent(ReportSMTPError(
            smtp::MessageRefused, "The SMTP server can not or will not send the message: " + line,
            1, line));
    }
    SetState(smtp::SendRset);
}

// Follows a sent message as well as a refused one, so each MAIL command starts with no sender or
// recipient left over.
void TMailSessionSMTP::SendRset(int) {
    WriteLine("RSET");
    SetState(smtp::RsetReply);
}

// A refused RSET is reported, yet the next message is still tried. The error names no email,
// because current_ was given up before RSET.
void TMailSessionSMTP::RsetReply(int, const std::string& line) {
    SetState(smtp::NextMessage);
    if (!smtp::IsPositive(line))
        ReportSMTPError(smtp::ProtocolError, std::string(kNonConform) + "RSET returned" + line, 1,
                        line);
}

// --- errors and events --------------------------------------------------------------

TMailSessionErrorInfo TMailSessionSMTP::ReportSMTPError(int code, std::string text, uint8_t flag,
                                                        const std::string& replyLine,
                                                        bool fromServer) {
    // Completes the text from the server's reply and the message in hand, reports the error, and
    // returns the same details for the not-sent event. It must run while current_ still holds the
    // message, or the text will not say which email failed.
    int replyCode = 0;
    const int replyValue = ReplyCode(replyLine);
    if (replyValue < 0) {
        if (fromServer) ProgramLog.Add("[    Error    ] Invalid SMTP error string: " + replyLine);
    } else {
        const std::string replyText = LowerAscii(
            TrimBlanks(std::string_view(replyLine).substr(std::min<size_t>(3, replyLine.size()))));
        // A reply such as "550 relaying denied" gets the long explanation added, and the caller's
        // flag is replaced by 0.
        if (replyText.find("relay") != std::string::npos) {
            text += kRelayHelp;
            flag = 0;
        }
        if (replyCode == 0) {
            // Keeps only codes outside the positive range: 550 is passed on, while an unexpected
            // 250 leaves replyCode at 0.
            if (replyValue < 200 || replyValue >= 400) replyCode = replyValue;
            if (replyValue < 200)
                ProgramLog.Add("[    Error    ] Invalid SMTP error string: " + replyLine);
        }
    }
    // Errors during greeting and login have no message in hand, so their text goes out without
    // this part.
    if (current_) {
        if (auto* bounce = dynamic_cast<TMailSessionBounceMessage*>(current_.get())) {
            text += "\r\n--\r\n\r\nThe problem occurred while trying to bounce the email \"" +
                    bounce->BouncedSubject + "\" sent from " + bounce->BouncedFrom.RawValue;
        } else {
            // An ordinary message is parsed from its lines to get the subject; a bounce already
            // carries the subject and sender of the email it answers.
            TPOPMsg parsed;
            parsed.MsgNum = 1;
            parsed.SetAccount(Account());
            parsed.Parse(current_->Lines);
            text += "\r\n--\r\n\r\nThe problem occurred while trying to send the email \"" +
                    parsed.Subject + "\" to " + current_->Recipient;
        }
        // These counts leave out the failed message, which is no longer in a queue. One email and
        // two bounces waiting give "1 email and 2 bounces were also queued when the problem
        // occurred."
        int n, m;
        {
            std::lock_guard lock(queueLock_);
            n = int(messageQueue_.size());
            m = int(bounceQueue_.size());
        }
        if (n + m > 0) {
            std::string count;
            if (n > 0) count += n == 1 ? "1 email " : std::to_string(n) + " emails ";
            if (n > 0 && m > 0) count += "and ";
            if (m > 0) count += m == 1 ? "1 bounce " : std::to_string(m) + " bounces ";
            text += "\r\n\r\n" + count + "were also queued when the problem occurred.";
        }
    }
    ReportError(code, text, "", replyCode, flag);
    return MakeMailSessionErrorInfo(code, replyCode, text, flag, State(), "");
}

// Picks the handler by the message's class, so bounces and emails report separately. The closure
// holds locals and the message by reference, so it has to finish before SynchronizeEvent returns.
// An exception from the handler is logged and goes no further, so the remaining messages still get
// their turn.
void TMailSessionSMTP::FireNotSent(TMailSessionMessage& message, bool flag,
                                   const TMailSessionErrorInfo& error) {
    const bool bounce = dynamic_cast<TMailSessionBounceMessage*>(&message) != nullptr;
    SynchronizeEvent([&] {
        const auto& handler = bounce ? onBounceNotSent_ : onMessageNotSent_;
        if (!handler) return;
        try {
            handler(*this, Account(), flag, error, message);
        } catch (const std::exception& e) {
            ProgramLog.Add(
                std::string("[    Error    ] exception in TMailSessionSMTP.") +
                (bounce ? "SynchronizedBounceMessageNotSent: " : "SynchronizedMessageNotSent: ") +
                e.what() + " (" + ExceptionClassName(e) + ")");
        }
    });
}

// Empties current_ before the event, which keeps the check in NextMessage quiet. The local owner
// keeps the message alive during the handler and frees it afterwards.
void TMailSessionSMTP::CurrentNotSent(const TMailSessionErrorInfo& error) {
    auto message = std::move(current_);
    if (message) FireNotSent(*message, true, error);
}

void TMailSessionSMTP::CurrentSent() {
    auto message = std::move(current_);
    if (!message) return;
    const bool bounce = dynamic_cast<TMailSessionBounceMessage*>(message.get()) != nullptr;
    {
        // The count goes up before the event, so a handler asking for it finds this message
        // included. The lock is released first, because the count methods take it too.
        std::lock_guard lock(queueLock_);
        ++(bounce ? bouncedCount_ : sentCount_);
    }
    SynchronizeEvent([&] {
        const auto& handler = bounce ? onBounceSent_ : onMessageSent_;
        if (!handler) return;
        try {
            handler(*this, Account(), *message);
        } catch (const std::exception& e) {
            ProgramLog.Add(
                std::string("[    Error    ] exception in TMailSessionSMTP.") +
                (bounce ? "SynchronizedBounceMessageSent: " : "SynchronizedMessageSent: ") +
                e.what() + " (" + ExceptionClassName(e) + ")");
        }
    });
}

// Lets the base class run the session to its end, then reports each message that had no outcome.
// Closing and emptying the queues under one lock means that a message is either refused by the
// queueing call or reported here.
void TMailSessionSMTP::Run() {
    TStateMachineMailSession::Run();
    std::vector<std::unique_ptr<TMailSessionMessage>> messages;
    std::vector<std::unique_ptr<TMailSessionMessage>> bounces;
    {
        std::lock_guard lock(queueLock_);
        accepting_ = false;
        for (auto& m : messageQueue_) messages.push_back(std::move(m));
        for (auto& b : bounceQueue_) bounces.push_back(std::move(b));
        messageQueue_.clear();
        bounceQueue_.clear();
    }
    // A message still in hand had no final answer when the session stopped, so it joins the unsent
    // ones of its kind.
    if (current_) {
        if (dynamic_cast<TMailSessionBounceMessage*>(current_.get()))
            bounces.push_back(std::move(current_));
        else
            messages.push_back(std::move(current_));
    }
    if (messages.empty() && bounces.empty()) return;
    const auto errors = Errors();
    // The last recorded error stands for all the remaining messages. Without one, a substitute is
    // made that carries the state from which the logout began.
    const TMailSessionErrorInfo error =
        errors.empty()
            ? MakeMailSessionErrorInfo(0, 0, "No error recorded", 1, logoutFromState_, "")
            : errors.back();
    // The events run with queueLock_ released, so handlers can ask for counts. False marks these
    // messages as caught by the end of the session.
    for (auto& m : messages) FireNotSent(*m, false, error);
    for (auto& b : bounces) FireNotSent(*b, false, error);
}

}  // namespace quorvane
