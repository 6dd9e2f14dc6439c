/*
 * Carries out one POP3 session as a state machine: log on, list, download, delete, log out. The
 * constructor ties each state to a method, which does its step or judges a reply line, often
 * writes the next command, and names the next state with SetState. Dispatch is the hub that picks
 * the next job until nothing is left. Mail checks, queued downloads and the header check before a
 * delete share one fetch path, from SendFetch to Fetched, which returns to the state that asked.
 * Requests, counters and progress weights are guarded by queueLock_, since callers may add work
 * while the session runs.
 */
#include "quorvane/sessions/pop3.h"

#include <algorithm>
#include <charconv>

#include "quorvane/core/list_files.h"
#include "quorvane/core/pop_msg.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/msnspa.h"

namespace quorvane {

using namespace pop3;
using platform::net::Outcome;
namespace winsock = platform::net::winsock;

namespace {

// Compares just the first three characters, with case: "+OK" and "+OK ready" both pass.
bool IsPositive(std::string_view reply) {
    return reply.substr(0, 3) == "+OK";
}
bool IsNegative(std::string_view reply) {
    return reply.substr(0, 4) == "-ERR";
}
// What follows the first space of a reply.
std::string ServerText(std::string_view reply) {
    // "-ERR mailbox locked" gives "mailbox locked"; a bare "-ERR" gives an empty text.
    const size_t blank = reply.find(' ');
    return blank == std::string_view::npos ? std::string() : std::string(reply.substr(blank + 1));
}

// A decimal integer (optional sign), or `fallback`.
int ToIntDef(std::string_view text, int fallback) {
    // std::from_chars takes a minus sign but no plus, so the plus is removed by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12" gives 12, while "12x", an empty text and a number too
    // large for int give the fallback.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return fallback;
    return value;
}

std::string LowerHex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would index in front of the digit table. The high half
    // comes first: byte 0xA7 becomes "a7".
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

constexpr const char* kNotConforming =
    "The POP server does not appear to conform to the POP3 protocol";

}  // namespace

// --- parsers ----------------------------------------------------------------------

int pop3::ParseStatCount(std::string_view reply) {
    // Skips the status and its blank: "+OK 3 1200" leaves "3 1200" and gives 3. A count with no
    // second field behind it gives -1, which StatReply treats as a protocol error.
    const std::string rest = TrimBlanks(reply.size() > 4 ? reply.substr(4) : std::string_view());
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos) return -1;
    return ToIntDef(rest.substr(0, blank), -1);
}

bool pop3::ParseScanLine(std::string_view line, int& number, int& size) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    number = ToIntDef(TrimBlanks(line.substr(0, blank)), 0);
    const std::string rest = TrimBlanks(line.substr(blank + 1));
    const size_t end = rest.find(' ');
    // Servers may add text behind the size: from "3 1200 extra" the number is 3 and the size 1200.
    // Without a further blank `end` is npos and the whole rest is taken.
    size = ToIntDef(TrimBlanks(std::string_view(rest).substr(0, end)), -1);
    // Message numbers start at 1, so the fallback 0 marks a bad number; a size of 0 is allowed, so
    // its fallback is -1. The out parameters may have been written even when this returns false.
    return number > 0 && size >= 0;
}

bool pop3::ParseUidlLine(std::string_view line, int& number, std::string& uidl) {
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    number = ToIntDef(TrimBlanks(line.substr(0, blank)), 0);
    uidl = TrimBlanks(line.substr(blank + 1));
    return number > 0 && !uidl.empty();
}

std::string pop3::FindApopStamp(std::string_view greeting) {
    // Searches from the end, so angle brackets earlier in the greeting do no harm. "+OK ready
    // <18.42@mail>" gives "<18.42@mail>", with the brackets, which belong to the text that is
    // hashed.
    const size_t close = greeting.rfind('>');
    if (close == std::string_view::npos) return {};
    const size_t open = greeting.rfind('<', close);
    if (open == std::string_view::npos) return {};
    return std::string(greeting.substr(open, close - open + 1));
}

// --- the account ------------------------------------------------------------------

std::unique_ptr<TAccountInfo> TMailSessionPOP3AccountInfo::Create() const {
    return std::make_unique<TMailSessionPOP3AccountInfo>();
}

void TMailSessionPOP3AccountInfo::Assign(const TAccountInfo& source) {
    TMailSessionAccountInfo::Assign(source);
    // An account of another kind gives only its common fields. Assigning an object to itself skips
    // the copy.
    if (auto* s = dynamic_cast<const TMailSessionPOP3AccountInfo*>(&source); s && s != this) {
        AuthMode = s->AuthMode;
        DeletedMessageNumbers.Assign(s->DeletedMessageNumbers);
    }
}

bool TMailSessionPOP3AccountInfo::Equals(const TAccountInfo& other) const {
    auto* o = dynamic_cast<const TMailSessionPOP3AccountInfo*>(&other);
    // DeletedMessageNumbers is copied by Assign but not compared here, so two accounts differing
    // only in that list count as equal.
    return o && TMailSessionAccountInfo::Equals(other) && AuthMode == o->AuthMode;
}

const TMailSessionClass* TMailSessionPOP3AccountInfo::GetSessionClass() const {
    return FindMailSessionClass(kPOP3SessionClassName);
}

// Makes the class known by name with a factory and the two things it can do; GetSessionClass looks
// it up under the same name.
void RegisterPOP3SessionClass() {
    RegisterMailSessionClass(
        {kPOP3SessionClassName,
         [](const TMailSessionAccountInfo& account) -> std::shared_ptr<TMailSession> {
             return TMailSession::New<TMailSessionPOP3>(&account);
         },
         unsigned(TMailSessionInterface::Downloading) | unsigned(TMailSessionInterface::Deleting)});
}

// --- the session ------------------------------------------------------------------

TMailSessionPOP3::TMailSessionPOP3(const TAccountInfo* account)
    : TStateMachineMailSession(account) {
    // For an account of another type authMode_ keeps its initial value.
    if (auto* pop = dynamic_cast<const TMailSessionPOP3AccountInfo*>(&Account()))
        authMode_ = pop->AuthMode;
    // Two kinds of state: a plain one runs as soon as it is entered, the other waits for the next
    // line and gets it as an argument. Both receive the state they were entered from, which
    // NextCheck, SendFetch and ConfirmDelete rely on.
    auto plain = [this](int state, void (TMailSessionPOP3::*handler)(int)) {
        AddPlainState(state, [this, handler](int previous) { (this->*handler)(previous); });
    };
    auto nextLine = [this](int state, void (TMailSessionPOP3::*handler)(int, const std::string&)) {
        AddGNLState(state, [this, handler](int previous, const std::string& line) {
            (this->*handler)(previous, line);
        });
    };
    // The states carry the same names as the methods, so the pop3:: prefix is needed here and
    // wherever a state is named.
    nextLine(pop3::Greeting, &TMailSessionPOP3::Greeting);
    nextLine(pop3::LogonResult, &TMailSessionPOP3::LogonResult);
    plain(pop3::Dispatch, &TMailSessionPOP3::Dispatch);
    nextLine(pop3::UserReply, &TMailSessionPOP3::UserReply);
    nextLine(pop3::AuthReply, &TMailSessionPOP3::AuthReply);
    nextLine(pop3::SpaChallenge, &TMailSessionPOP3::SpaChallenge);
    plain(pop3::SendStat, &TMailSessionPOP3::SendStat);
    plain(pop3::ListingComplete, &TMailSessionPOP3::ListingComplete);
    nextLine(pop3::StatReply, &TMailSessionPOP3::StatReply);
    nextLine(pop3::ListReply, &TMailSessionPOP3::ListReply);
    nextLine(pop3::ListLines, &TMailSessionPOP3::ListLines);
    nextLine(pop3::UidlReply, &TMailSessionPOP3::UidlReply);
    nextLine(pop3::UidlLines, &TMailSessionPOP3::UidlLines);
    plain(pop3::NextCheck, &TMailSessionPOP3::NextCheck);
    plain(pop3::NextDownload, &TMailSessionPOP3::NextDownload);
    plain(pop3::NextDelete, &TMailSessionPOP3::NextDelete);
    plain(pop3::SendFetch, &TMailSessionPOP3::SendFetch);
    plain(pop3::Fetched, &TMailSessionPOP3::Fetched);
    nextLine(pop3::FetchReply, &TMailSessionPOP3::FetchReply);
    nextLine(pop3::MessageLines, &TMailSessionPOP3::MessageLines);
    plain(pop3::SendDele, &TMailSessionPOP3::SendDele);
    nextLine(pop3::DeleReply, &TMailSessionPOP3::DeleReply);
    plain(pop3::ConfirmDelete, &TMailSessionPOP3::ConfirmDelete);
    plain(pop3::LogOut, &TMailSessionPOP3::LogOut);
    nextLine(pop3::RsetReply, &TMailSessionPOP3::RsetReply);
    nextLine(pop3::QuitReply, &TMailSessionPOP3::QuitReply);
}

TMailSessionPOP3::~TMailSessionPOP3() = default;

bool TMailSessionPOP3::IsValidState(TMailSessionState state) const {
    // Relies on the states being numbered without foreign values from Connect to QuitReply; a new
    // state must be placed inside that range.
    return state == mss::None || (state >= mss::Connect && state <= pop3::QuitReply);
}

bool TMailSessionPOP3::IsValidError(TMailSessionError code) const {
    return TStateMachineMailSession::IsValidError(code) ||
           (code >= pop3::AuthUnsupported && code <= pop3::MessageChanged);
}

// --- requests -------------------------------------------------------------------------

void TMailSessionPOP3::SetOnMessageDownloaded(TMessageDownloadedEvent handler) {
    onMessageDownloaded_ = std::move(handler);
}
void TMailSessionPOP3::SetOnMessageList(TMessageListEvent handler) {
    onMessageList_ = std::move(handler);
}
void TMailSessionPOP3::SetOnMessageLine(TMessageLineEvent handler) {
    onMessageLine_ = std::move(handler);
}
void TMailSessionPOP3::SetOnMessageDeleted(TMessageDeletedEvent handler) {
    onMessageDeleted_ = std::move(handler);
}

// This and the counters below take the lock because the session changes the queues and counts
// while other code may ask.
int TMailSessionPOP3::GetQueuedDownloadCount() {
    std::lock_guard lock(queueLock_);
    return static_cast<int>(downloadQueue_.size());
}
bool TMailSessionPOP3::GetCheckPending() {
    std::lock_guard lock(queueLock_);
    return checkRequested_ && !checkDone_;
}
int TMailSessionPOP3::GetDownloadedCount() {
    std::lock_guard lock(queueLock_);
    return downloadedCount_;
}
bool TMailSessionPOP3::GetCheckDone() {
    std::lock_guard lock(queueLock_);
    return checkDone_;
}
int TMailSessionPOP3::GetQueuedDeleteCount() {
    std::lock_guard lock(queueLock_);
    return static_cast<int>(deleteQueue_.size());
}
int TMailSessionPOP3::GetDeletedCount() {
    std::lock_guard lock(queueLock_);
    return deletedCount_;
}

bool TMailSessionPOP3::CheckMail(int linesToDownload, int wholeMessageSizeLimit) {
    return CheckMailExcept(linesToDownload, wholeMessageSizeLimit, {});
}

bool TMailSessionPOP3::CheckMailExcept(int linesToDownload, int wholeMessageSizeLimit,
                                       const std::vector<std::string>& knownUIDLs) {
    std::lock_guard lock(queueLock_);
    // Asked under the lock under which Dispatch closes the session. A request is therefore either
    // queued in time to be served or refused with false, and never accepted and then forgotten.
    if (!Accepting()) return false;
    checkRequested_ = true;
    linesToDownload_ = linesToDownload;
    wholeMessageSizeLimit_ = wholeMessageSizeLimit;
    knownUidls_.clear();
    // Stored in lower case because NextCheck lowers each listed UIDL before looking it up.
    for (const auto& uidl : knownUIDLs) knownUidls_.insert(LowerAscii(uidl));
    // Lets a further check run in the same session. Dispatch then goes straight to NextCheck,
    // since the listing is fetched only once.
    checkDone_ = false;
    return true;
}

bool TMailSessionPOP3::QueueDownload(int msgNum, int linesToDownload) {
    std::lock_guard lock(queueLock_);
    if (!Accepting()) return false;
    // An empty UIDL means "by number"; the request by UIDL has number 0 and is translated through
    // the listing later.
    downloadQueue_.push_back({msgNum, "", "", linesToDownload});
    return true;
}

bool TMailSessionPOP3::QueueDownloadByUIDL(const std::string& uidl, int linesToDownload) {
    std::lock_guard lock(queueLock_);
    if (!Accepting()) return false;
    downloadQueue_.push_back({0, uidl, "", linesToDownload});
    return true;
}

bool TMailSessionPOP3::QueueDelete(int msgNum, const std::string& messageId) {
    std::lock_guard lock(queueLock_);
    if (!Accepting()) return false;
    // The id is what ConfirmDelete compares with the header on the server before it deletes by
    // number.
    deleteQueue_.push_back({msgNum, "", messageId, 0});
    return true;
}

bool TMailSessionPOP3::QueueDeleteByUIDL(const std::string& uidl) {
    std::lock_guard lock(queueLock_);
    if (!Accepting()) return false;
    deleteQueue_.push_back({0, uidl, "", 0});
    return true;
}

TMailSessionPOP3::Weights TMailSessionPOP3::ProgressWeights() const {
    std::lock_guard lock(queueLock_);
    return weights_;
}

// --- the run ----------------------------------------------------------------------------

void TMailSessionPOP3::Run() {
    TStateMachineMailSession::Run();
    std::lock_guard lock(queueLock_);
    // Set whatever way the run ended, so that requests made after it are refused.
    closed_ = true;
}

void TMailSessionPOP3::ReportReadFailure(const Outcome& failure) {
    // The test below needs LogOut, RsetReply and QuitReply to stay next to each other in the
    // numbering.
    const int state = State();
    // A server that drops the line while we log out has finished with us.
    if (state >= pop3::LogOut && state <= pop3::QuitReply &&
        (failure.code == winsock::ConnectionAborted || failure.code == winsock::ConnectionReset ||
         failure.kind == platform::net::FailureKind::ClosedGracefully)) {
        Log("Connection dropped prematurely, but session was finished.");
        return;
    }
    TStateMachineMailSession::ReportReadFailure(failure);
}

void TMailSessionPOP3::InternalAnomaly(const std::string& code) {
    if (DebugMode.load())
        ShowInternalError(code);
    else
        ProgramLog.Add("[    Error    ] " + code);
}

// For errors after which the conversation can still be ended in order: the server gets its QUIT.
// EndOverlong is the harsher way out.
void TMailSessionPOP3::ProtocolFailure(const std::string& message) {
    ReportError(pop3::ProtocolError, message, "", 0, 0);
    SetState(pop3::LogOut);
}

bool TMailSessionPOP3::AcceptsCutLines(TMailSessionState state) const {
    // Message text may be taken in pieces; a piece of a reply or of a listing line would be
    // misread by the parsers.
    return state == pop3::MessageLines;
}

void TMailSessionPOP3::EndOverlong(const std::string& message) {
    ReportError(pop3::ProtocolError, message, "", 0, 0);
    messageLines_.clear();
    // clear keeps the capacity, and after an oversized message that may be a lot of memory.
    messageLines_.shrink_to_fit();
    // Whatever else it sends is never read: no further command, no DELE.
    CloseConnection();
    // Goes past LogOut, because with the connection closed neither RSET nor QUIT can be sent.
    SetState(mss::Done);
}

bool TMailSessionPOP3::CountListingLine(const std::string& line) {
    // The 2 stands for the line end that was stripped. LIST and UIDL lines add to the same sum, so
    // the limit covers both listings together.
    listingBytes_ += line.size() + 2;
    if (listingBytes_ <= Environment().MaxMessageBytes) return true;
    EndOverlong(std::string(kNotConforming) + " (the listing is larger than " +
                std::to_string(Environment().MaxMessageBytes) + " bytes)");
    return false;
}

void TMailSessionPOP3::RefuseListing(const std::string& message) {
    ReportError(pop3::ProtocolError, message, "", 0, 0);
    // The state stays as it is: the rest of the listing is still on its way and has to be read
    // first, or its lines would be taken for the reply to QUIT.
    refusingListing_ = true;
}

// Returns true when it has used up the line. ListLines and UidlLines call it before anything else,
// so nothing more of a refused listing is parsed.
bool TMailSessionPOP3::DrainRefusedListing(const std::string& line) {
    if (!refusingListing_) return false;
    if (TrimBlanks(line) == ".") {
        refusingListing_ = false;
        SetState(pop3::LogOut);
    } else {
        // Still counted, so a listing that never ends is cut off by EndOverlong. The result is not
        // needed, as the state has then been set already.
        CountListingLine(line);
    }
    return true;
}

void TMailSessionPOP3::ShowProgress() {
    Weights w;
    {
        // The weights are copied and the lock released before the progress is reported.
        std::lock_guard lock(queueLock_);
        w = weights_;
    }
    SetProgress(w.Login + w.List + w.Download * downloadFraction_);
}

void TMailSessionPOP3::BeginSession() {
    Weights w;
    bool balanced = true;
    {
        std::lock_guard lock(queueLock_);
        const int deletes = static_cast<int>(deleteQueue_.size());
        const int downloads = static_cast<int>(downloadQueue_.size());
        const int check = checkRequested_ ? 1 : 0;
        bool list = checkRequested_;
        // A single request by UIDL is enough to need the listing, as only that gives the message
        // number.
        for (const auto& q : downloadQueue_) list |= !q.UIDL.empty();
        for (const auto& q : deleteQueue_) list |= !q.UIDL.empty();
        // A check weighs as much as four downloads, since the number of messages is not yet known.
        const float b = 5.0f * float(downloads + 4 * check);
        const float c = 7.0f * (list ? 1.0f : 0.0f);
        const float t = b + c + 4.0f * float(deletes);
        if (t > 0) {
            // Logon gets a fixed 0.2 and the rest is shared by estimated effort. A check with 3
            // downloads and 2 deletes gives b = 35, c = 7 and t = 50, so List is 0.112, Download
            // 0.56 and Delete 0.128; together with the logon that makes 1.
            w = {0.2f, 0.8f * c / t, 0.8f * b / t, 0.8f * 4.0f * float(deletes) / t};
        } else {
            // Nothing was requested; fixed weights that add up to 1 avoid a division by zero, and
            // the anomaly is reported once the lock is released.
            w = {0.2f, 0.2f, 0.3f, 0.3f};
        }
        weights_ = w;
        if (t <= 0) balanced = false;
    }
    if (!balanced) InternalAnomaly("654J");
    SetProgress(0.05f);
    SetState(pop3::Greeting);
}

void TMailSessionPOP3::Greeting(int, const std::string& line) {
    // Until LogonResult sets it, a failure leads LogOut straight to QUIT, as RSET is a command for
    // a session that is logged on.
    loggedIn_ = false;
    if (!IsPositive(line)) {
        Log("error logging in, +OK expected");
        ReportError(
            mse::CannotConnect,
            "The POP server is not responding appropriately, ensure that you have specified the "
            "address of a POP server",
            "", 0, 0);
        SetState(pop3::LogOut);
        return;
    }
    SetStatusAndProgress("logging in", ProgressWeights().Login * 0.5f);
    const auto& account = Account();
    switch (authMode_) {
        case TMailSessionPOP3AccountInfo::AuthAPOP: {
            const std::string stamp = FindApopStamp(line);
            if (stamp.empty()) {
                ReportError(pop3::AuthUnsupported,
                            "The POP3 server does not support APOP authentication", "", 0, 0);
                SetState(pop3::LogOut);
                return;
            }
            std::string digest;
            // APOP proves knowledge of the password without sending it: the digest covers the
            // stamp from the greeting followed directly by the password.
            MD5DigestBytes(stamp + account.Password, digest);
            const std::string command = "APOP " + account.UserName + " ";
            // Passes the length of the part in front of the digest: for the user "ann" that is
            // "APOP ann ", 9 characters.
            WriteSecretLine(command + LowerHex(digest), command.size());
            SetState(pop3::LogonResult);
            return;
        }
        case TMailSessionPOP3AccountInfo::AuthMSNSPA:
            WriteLine("AUTH MSN");
            SetState(pop3::AuthReply);
            return;
        default:
            WriteLine("USER " + account.UserName);
            SetState(pop3::UserReply);
            return;
    }
}

void TMailSessionPOP3::UserReply(int, const std::string& line) {
    if (IsPositive(line)) {
        WriteLine("PASS " + Account().Password);
        SetState(pop3::LogonResult);
        return;
    }
    Log("plaintext authentication not supported");
    ReportError(pop3::AuthUnsupported,
                "Plaintext password authentication is not supported for this account.", "", 0, 0);
    SetState(pop3::LogOut);
}

void TMailSessionPOP3::AuthReply(int, const std::string& line) {
    // A continuation reply to AUTH is a plain "+", not "+OK", so any line starting with a plus
    // counts as consent.
    if (IsPositive(line) || (!line.empty() && line[0] == '+')) {
        WriteLine(SPANegotiateLine());
        SetState(pop3::SpaChallenge);
        return;
    }
    Log("MSN SPA authentication not supported");
    ReportError(pop3::AuthUnsupported,
                "MSN Secure Password Authentication is not supported for this account.", "", 0, 0);
    SetState(pop3::LogOut);
}

void TMailSessionPOP3::SpaChallenge(int, const std::string& line) {
    if (IsPositive(line) || (!line.empty() && line[0] == '+')) {
        const std::string response =
            SPAGetAuthenticateMessage(line, Account().UserName, Account().Password);
        // An empty response means that no answer could be built from this challenge, so nothing is
        // sent and the session logs out.
        if (response.empty()) {
            ReportError(pop3::AuthUnsupported,
                        "The MSN SPA mechanism in use by this server is not recognised", "", 0, 0);
            SetState(pop3::LogOut);
            return;
        }
        // Here the length in front is 0, as no part of the line is a readable command.
        WriteSecretLine(response, 0);
        SetState(pop3::LogonResult);
        return;
    }
    Log("MSN SPA authentication not working");
    ReportError(pop3::AuthUnsupported,
                "The MSN SPA mechanism in use by this server is not supported (yet)", "", 0, 0);
    SetState(pop3::LogOut);
}

void TMailSessionPOP3::LogonResult(int, const std::string& line) {
    if (IsPositive(line)) {
        SetState(pop3::Dispatch);
        // From now on LogOut may send RSET.
        loggedIn_ = true;
        SetStatusAndProgress("logged in", ProgressWeights().Login);
        return;
    }
    if (authMode_ == TMailSessionPOP3AccountInfo::AuthMSNSPA &&
        LowerAscii(line).find("couldn't open inbox for") != std::string::npos) {
        Log("unable to log in, account had no inbox.");
        ReportError(pop3::NoInbox, "The account is not set up to provide POP3 access to mail", "",
                    0, 0);
    } else {
        // The reason is only found in the server's free text, so it is searched in lower case.
        // "-ERR Mailbox locked" is reported as locked and not as a wrong password, which the user
        // would try to correct in vain.
        const std::string text = LowerAscii(ServerText(line));
        if (IsNegative(line) && (text.find("lock") != std::string::npos ||
                                 text.find("seconds apart") != std::string::npos)) {
            ReportError(pop3::Locked,
                        "The account is currently locked. This is probably caused by it either "
                        "being in use by "
                        "another session, or temporarily locked for maintenance. Try again later.",
                        "", 0, 0);
        } else {
            ReportError(pop3::BadLogon, "Bad username or password.", "", 0, 0);
        }
    }
    SetState(pop3::LogOut);
}

// Chooses the next job in a fixed order: listing, check, downloads, deletes, logout. Deletes come
// last because a message marked by DELE can no longer be fetched in the same session.
void TMailSessionPOP3::Dispatch(int) {
    int next = pop3::LogOut;
    {
        std::lock_guard lock(queueLock_);
        bool byUidl = false;
        for (const auto& q : downloadQueue_) byUidl |= !q.UIDL.empty();
        for (const auto& q : deleteQueue_) byUidl |= !q.UIDL.empty();
        // Taken once, as ListingComplete sets listed_. Requests by number alone never need the
        // listing.
        if (!listed_ && (checkRequested_ || byUidl))
            next = pop3::SendStat;
        else if (listed_ && checkRequested_ && !checkDone_)
            next = pop3::NextCheck;
        else if (!downloadQueue_.empty())
            next = pop3::NextDownload;
        else if (!deleteQueue_.empty())
            next = pop3::NextDelete;
        // From here on nothing new would be served.
        if (next == pop3::LogOut) closed_ = true;
    }
    // activity_ tells FetchReply and MessageLines later on whom the fetched message is for.
    switch (next) {
        case pop3::SendStat:
            activity_ = Listing;
            break;
        case pop3::NextCheck:
            activity_ = CheckFetching;
            break;
        case pop3::NextDownload:
            activity_ = Downloading;
            break;
        case pop3::NextDelete:
            activity_ = Deleting;
            break;
        default:
            activity_ = Idle;
            break;
    }
    SetState(next);
}

void TMailSessionPOP3::SendStat(int) {
    WriteLine("STAT");
    SetState(pop3::StatReply);
    SetStatus("checking mail");
}

void TMailSessionPOP3::StatReply(int, const std::string& line) {
    // A refusal and an unreadable count both become -1 and end in the same protocol error.
    const int count = IsPositive(line) ? ParseStatCount(line) : -1;
    if (count > 0) {
        WriteLine("LIST");
        SetState(pop3::ListReply);
    } else if (count == 0) {
        // An empty mailbox skips LIST but still passes through ListingComplete, so the receiver
        // gets its empty list and a waiting check is finished.
        SetState(pop3::ListingComplete);
    } else {
        ProtocolFailure(kNotConforming);
    }
}

void TMailSessionPOP3::ListReply(int, const std::string& line) {
    if (!IsPositive(line)) return ProtocolFailure(kNotConforming);
    // A tenth of the listing's share is shown when LIST is accepted, half when UIDL is, and the
    // whole in ListingComplete.
    listFraction_ = 0.1f;
    const Weights w = ProgressWeights();
    SetProgress(w.Login + w.List * listFraction_);
    SetState(pop3::ListLines);
}

void TMailSessionPOP3::ListLines(int, const std::string& line) {
    if (DrainRefusedListing(line)) return;
    if (IsPositive(line) || IsNegative(line)) return ProtocolFailure(kNotConforming);
    if (TrimBlanks(line) == ".") {
        // UIDL is asked for only when there are messages to name; otherwise the listing is already
        // complete.
        if (!listing_.empty() && uidlSupported_) {
            WriteLine("UIDL");
            SetState(pop3::UidlReply);
        } else {
            SetState(pop3::ListingComplete);
        }
        return;
    }
    // On false the session has been ended by EndOverlong, and no further state may be set.
    if (!CountListingLine(line)) return;
    int number = 0, size = 0;
    if (!ParseScanLine(line, number, size))
        return RefuseListing(std::string(kNotConforming) + " (I couldn't parse the scan listing)");
    // A number listed twice updates the size of its first entry, so each number has one entry in
    // listing_ and the index stays valid.
    if (auto at = listingByNumber_.find(number); at != listingByNumber_.end()) {
        listing_[at->second].Size = size;
        return;
    }
    listingByNumber_.emplace(number, listing_.size());
    listing_.push_back({number, size, ""});
}

void TMailSessionPOP3::UidlReply(int, const std::string& line) {
    if (IsPositive(line)) {
        listFraction_ = 0.5f;
        const Weights w = ProgressWeights();
        SetProgress(w.Login + w.List * listFraction_);
        SetState(pop3::UidlLines);
        return;
    }
    // UIDL is optional in POP3, so a refusal is no error: the messages are then handled by number.
    Log("[ Info  ] Assuming UIDL not supported");
    uidlSupported_ = false;
    SetState(pop3::ListingComplete);
}

void TMailSessionPOP3::UidlLines(int, const std::string& line) {
    if (DrainRefusedListing(line)) return;
    if (IsPositive(line) || IsNegative(line)) {
        Log("[=ERROR=] Expecting unique-id listing, got +OK or -Err");
        Log("[ Info  ] Assuming UIDL not supported");
        uidlSupported_ = false;
        SetState(pop3::ListingComplete);
        return;
    }
    if (TrimBlanks(line) == ".") {
        SetState(pop3::ListingComplete);
        return;
    }
    if (!CountListingLine(line)) return;
    int number = 0;
    std::string uidl;
    if (!ParseUidlLine(line, number, uidl))
        return RefuseListing(std::string(kNotConforming) +
                             " (I couldn't parse the unique-id listing)");
    // The index built by ListLines finds the entry, so the order of the UIDL lines does not
    // matter.
    if (auto at = listingByNumber_.find(number); at != listingByNumber_.end()) {
        listing_[at->second].UIDL = uidl;
        return;
    }
    // A UIDL for a number that LIST did not name is logged and dropped; reading goes on with the
    // next line.
    InternalAnomaly("G783");
    Log("[=ERROR=] UIDL message num not in list");
}

void TMailSessionPOP3::ListingComplete(int) {
    // A UIDL given to more than one message identifies none of them (a
    // server that derives UIDLs from Message-IDs lets a sender reuse a
    // friend's): those messages are listed, fetched and deleted as on a
    // server without UIDL, by number with the check of their header.
    listingByUidl_.clear();
    for (size_t i = 0; i < listing_.size(); ++i) {
        const std::string& uidl = listing_[i].UIDL;
        if (uidl.empty()) continue;
        // emplace fails from the second message with the same UIDL on. With messages 1 "a", 2 "b",
        // 3 "a" the index holds "a" and "b", and "a" is noted as shared.
        if (!listingByUidl_.emplace(uidl, i).second) sharedUidls_.insert(uidl);
    }
    if (!sharedUidls_.empty()) {
        // Needs a second pass, because the first bearer of a UIDL is known to share it only after
        // a later one was seen. In the example messages 1 and 3 lose their UIDL.
        for (auto& entry : listing_) {
            if (entry.UIDL.empty() || !sharedUidls_.count(entry.UIDL)) continue;
            sharedUidlNumbers_.insert(entry.MsgNum);
            entry.UIDL.clear();
        }
        // Only "b" stays in the index. sharedUidls_ is kept, so that NextDelete can tell a shared
        // UIDL from a missing one.
        for (const auto& uidl : sharedUidls_) listingByUidl_.erase(uidl);
        Log("[ Info  ] " + std::to_string(sharedUidlNumbers_.size()) +
            " messages share their UIDL with another message; they are treated as without UIDL");
    }
    listFraction_ = 1;
    const Weights w = ProgressWeights();
    SetProgress(w.Login + w.List);
    listed_ = true;
    // The receiver gets a copy, so listing_ and the two indexes into it remain the session's own.
    const TMailSessionMessageInfoArray listing = listing_;
    SynchronizeEvent([&] {
        if (onMessageList_) onMessageList_(*this, Account(), listing);
    });
    SetState(pop3::Dispatch);
}

// Gives the position in listing_, or -1. Shared UIDLs have been taken out of the index and are not
// found either.
int TMailSessionPOP3::FindInListing(const std::string& uidl) const {
    const auto at = listingByUidl_.find(uidl);
    return at == listingByUidl_.end() ? -1 : static_cast<int>(at->second);
}

void TMailSessionPOP3::NextCheck(int previous) {
    // Coming back from Fetched goes on behind the last message; any other way in starts a new pass
    // at the first one.
    if (previous != pop3::Fetched) checkIndex_ = -1;
    int found = -1;
    int lines = 0, limit = 0, queued = 0;
    {
        std::lock_guard lock(queueLock_);
        lines = linesToDownload_;
        limit = wholeMessageSizeLimit_;
        queued = static_cast<int>(downloadQueue_.size());
        for (size_t i = static_cast<size_t>(checkIndex_ + 1); i < listing_.size(); ++i) {
            const auto& uidl = listing_[i].UIDL;
            // A message without UIDL can never be recognised as known and is fetched at every
            // check.
            const bool known =
                !uidl.empty() && !knownUidls_.empty() && knownUidls_.count(LowerAscii(uidl));
            if (!known) {
                found = static_cast<int>(i);
                break;
            }
        }
        checkFetching_ = found >= 0;
        if (found < 0) checkDone_ = true;
    }
    if (found >= 0) {
        checkIndex_ = found;
        // A negative line count asks for whole messages, which is what RETR gives.
        useTop_ = topSupported_ && lines >= 0;
        current_ = listing_[static_cast<size_t>(found)];
        // With a limit of 50000 and 20 lines, a message of 60000 bytes is asked for with TOP 20,
        // and one of 40000 with 9999 lines, in effect as a whole.
        topLines_ = current_.Size > limit ? lines : 9999;
        // The third of 8 messages has index 2 and gives 0.25: the messages already passed, not the
        // one under way.
        downloadFraction_ = float(found) / float(listing_.size());
        Weights w;
        {
            std::lock_guard lock(queueLock_);
            w = weights_;
        }
        // One hand-over for the status and the bar.
        SetStatusAndProgress("downloading " + std::to_string(found + 1) + " of " +
                                 std::to_string(listing_.size() + static_cast<size_t>(queued)),
                             w.Login + w.List + w.Download * downloadFraction_);
        SetState(pop3::SendFetch);
        return;
    }
    // The check has gone through the whole listing; Dispatch now turns to the queued work.
    downloadFraction_ = 1;
    ShowProgress();
    SetState(pop3::Dispatch);
}

void TMailSessionPOP3::NextDownload(int) {
    TMSPQueuedMessageInfo request;
    bool any = false;
    int queued = 0, downloaded = 0;
    {
        std::lock_guard lock(queueLock_);
        if (downloadQueue_.empty()) {
            downloadFraction_ = 1;
        } else {
            any = true;
            // Taken out before it is served, so a request that fails is not met again.
            request = downloadQueue_.front();
            downloadQueue_.erase(downloadQueue_.begin());
            queued = static_cast<int>(downloadQueue_.size());
            downloaded = downloadedCount_;
        }
    }
    if (!any) {
        ShowProgress();
        SetState(pop3::Dispatch);
        return;
    }
    if (request.UIDL.empty()) {
        // By number nothing else is known about the message, so its size is given as 0.
        current_ = {request.MsgNum, 0, ""};
    } else {
        const int at = FindInListing(request.UIDL);
        if (at < 0) {
            ReportError(
                pop3::MessageMissing,
                "A Message queued for download was not found on the POP server, it may have been "
                "downloaded or deleted by another mail application.",
                request.UIDL, 0, 0);
            return;  // the next request
        }
        current_ = listing_[static_cast<size_t>(at)];
    }
    // Only -1 asks for the whole message here; any other count goes to TOP if the server knows it.
    useTop_ = topSupported_ && request.Lines != -1;
    topLines_ = request.Lines;
    // The total is what is done, this one and what still waits: 2 done and 3 waiting show
    // "downloading 3 of 6".
    SetStatus("downloading " + std::to_string(downloaded + 1) + " of " +
              std::to_string(queued + downloaded + 1));
    SetState(pop3::SendFetch);
}

void TMailSessionPOP3::SendFetch(int previous) {
    // Remembers who asked: NextCheck, NextDownload or ConfirmDelete. Fetched goes back there, so
    // another user of the fetch path needs no change in it.
    returnState_ = previous;
    if (useTop_)
        WriteLine("TOP " + std::to_string(current_.MsgNum) + " " + std::to_string(topLines_));
    else
        WriteLine("RETR " + std::to_string(current_.MsgNum));
    SetState(pop3::FetchReply);
}

void TMailSessionPOP3::FetchReply(int, const std::string& line) {
    if (IsPositive(line)) {
        // Emptied here and not only after use, so that no lines or bytes of an earlier message
        // count for this one.
        messageLines_.clear();
        messageBytes_ = 0;
        SetState(pop3::MessageLines);
        return;
    }
    if (!IsNegative(line)) {
        return ProtocolFailure(std::string(kNotConforming) + " (I couldn't parse the " +
                               (useTop_ ? "TOP" : "RETR") + " listing)");
    }
    // TOP is optional, and the first refusal turns it off for the rest of the session. Clearing
    // useTop_ makes a refusal of the RETR final and gives MessageLines the limit for whole
    // messages.
    if (useTop_) {
        topSupported_ = false;
        useTop_ = false;
        WriteLine("RETR " + std::to_string(current_.MsgNum));
        return;  // stays, for the reply to RETR
    }
    const std::string text = LogExcerpt(TrimBlanks(ServerText(line)));
    const std::string suffix = text.empty() ? "" : " - the pop server replied \"" + text + "\"";
    // The message is gone or refused, but the session goes on: after the report Fetched leads back
    // to the state that asked, which handles the missing text.
    if (activity_ == Deleting) {
        ReportError(pop3::MessageMissing,
                    "An attempt was made to delete an email that no longer exists" + suffix,
                    current_.UIDL, 0, 0);
    } else {
        ReportError(
            pop3::MessageMissing,
            "An attempt was made to delete an email that no longer exists, another application may "
            "have deleted it (K282 - " +
                std::to_string(current_.MsgNum) + ")",
            current_.UIDL, 0, 0);
    }
    SetState(pop3::Fetched);
}

void TMailSessionPOP3::MessageLines(int, const std::string& received) {
    if (received != ".") {
        // Counts the stripped line end as well: a line of 78 characters adds 80.
        messageBytes_ += received.size() + 2;
        const size_t cap = useTop_ ? Environment().MaxTopBytes : Environment().MaxMessageBytes;
        // Checked before the line is stored, so the buffer does not grow past the limit.
        if (messageBytes_ > cap)
            return EndOverlong("Message too large: the POP server sent more than " +
                               std::to_string(cap) + " bytes for message " +
                               std::to_string(current_.MsgNum));
        // The server doubles a dot at the start of a line so that it cannot be taken for the end:
        // "..x" becomes ".x", and a line holding a single dot arrives as "..".
        std::string line = received.rfind("..", 0) == 0 ? received.substr(1) : received;
        // Line by line only to a receiver that asked for lines (the preview).
        if (onMessageLine_)
            SynchronizeEvent([&] { onMessageLine_(*this, Account(), line, current_); });
        messageLines_.push_back(std::move(line));
        if (messageBytes_ > messageBytesPeak_.load()) messageBytesPeak_.store(messageBytes_);
        if (messageLines_.size() > messageLinesPeak_.load())
            messageLinesPeak_.store(messageLines_.size());
        return;
    }
    // For a delete the text serves only to identify the message: its HeaderDigest goes to
    // ConfirmDelete, and the receiver of downloads never sees it.
    if (activity_ == Deleting) {
        TPOPMsg message;
        message.MsgNum = current_.MsgNum;
        message.SetAccount(Account());
        message.Parse(messageLines_);
        fetchedMessageId_ = message.HeaderDigest;
    } else {
        HandOverDownloaded();
    }
    messageLines_.clear();
    if (activity_ == Downloading) {
        bool anomaly;
        {
            std::lock_guard lock(queueLock_);
            // Counts only downloads from the queue; messages fetched by a check leave it alone.
            ++downloadedCount_;
            anomaly = static_cast<int>(downloadQueue_.size()) < downloadedCount_;
        }
        if (anomaly) ProgramLog.Add("[    Error    ] K277");
    }
    SetState(pop3::Fetched);
}

void TMailSessionPOP3::HandOverDownloaded() {
    if (!onMessageDownloaded_) return;
    // The receiver judges the message while the session waits: work it
    // queues on this session (an auto-delete) is there before the
    // dispatcher next decides whether to log out.
    SynchronizeEvent([&] { onMessageDownloaded_(*this, Account(), messageLines_, current_); });
}

void TMailSessionPOP3::Fetched(int) {
    const int back = returnState_;
    // The return address is used once; entering Fetched without a new SendFetch would lead to the
    // logout.
    returnState_ = pop3::LogOut;
    SetState(back);
}

void TMailSessionPOP3::NextDelete(int) {
    TMSPQueuedMessageInfo request;
    bool any = false;
    int queued = 0, deleted = 0;
    {
        std::lock_guard lock(queueLock_);
        if (!deleteQueue_.empty()) {
            any = true;
            request = deleteQueue_.front();
            deleteQueue_.erase(deleteQueue_.begin());
            queued = static_cast<int>(deleteQueue_.size());
            deleted = deletedCount_;
        }
    }
    if (!any) {
        // Back to Dispatch and not straight to LogOut, as a receiver may have queued more work in
        // the meantime.
        deleteFraction_ = 1;
        SetState(pop3::Dispatch);
        return;
    }
    SetStatus("deleting " + std::to_string(deleted + 1) + " of " +
              std::to_string(queued + deleted + 1));
    // With 1 deleted and 2 waiting this is the second of 4: the fraction is 0.5 and the status
    // says "deleting 2 of 4".
    deleteFraction_ = float(deleted + 1) / float(queued + deleted + 1);
    const Weights w = ProgressWeights();
    SetProgress(w.Login + w.List + w.Download + w.Delete * deleteFraction_);
    // A number alone may point to another message than the user saw, because numbers hold for one
    // session only. Such a request takes the way through ConfirmDelete.
    if (request.UIDL.empty()) {
        deleteMsgNum_ = request.MsgNum;
        deleteUidl_.clear();
        deleteMessageId_ = request.MessageID;
        SetState(pop3::ConfirmDelete);
        return;
    }
    // Has to come before FindInListing, which would report a shared UIDL as a missing message.
    if (sharedUidls_.count(request.UIDL)) {
        // Which of its messages was meant cannot be told: none is deleted.
        ProgramLog.Add("[    Error    ] Not deleted: the UIDL \"" + LogExcerpt(request.UIDL) +
                       "\" names more than one message on " + Account().Server);
        ReportError(pop3::NotDeleted,
                    "Will not delete the message with the UIDL \"" + LogExcerpt(request.UIDL) +
                        "\": the POP server gives it to more than one message. Check mail again "
                        "and delete it from the new list.",
                    "", 0, 0);
        return;  // the next request
    }
    const int at = FindInListing(request.UIDL);
    if (at < 0) {
        ReportError(pop3::MessageMissing,
                    "A Message queued for delete was not found on the POP server, it may have been "
                    "downloaded "
                    "or deleted by another mail application.",
                    request.UIDL, 0, 0);
        return;  // the next request
    }
    // The UIDL names the message beyond doubt within this listing, so DELE is sent without looking
    // at the header.
    deleteMsgNum_ = listing_[static_cast<size_t>(at)].MsgNum;
    deleteUidl_ = request.UIDL;
    deleteMessageId_.clear();
    SetState(pop3::SendDele);
}

void TMailSessionPOP3::ConfirmDelete(int previous) {
    // Runs twice for each delete by number: first to fetch the header, then, coming from Fetched,
    // to judge it.
    if (previous != pop3::Fetched) {
        useTop_ = topSupported_;
        // TOP with 0 lines gives the header alone; a server without TOP sends the whole message.
        topLines_ = 0;
        current_ = {deleteMsgNum_, 0, ""};
        // Cleared first, so that a failed fetch leaves it empty and cannot confirm this delete
        // with the id of an earlier message.
        fetchedMessageId_.clear();
        SetState(pop3::SendFetch);
        return;
    }
    // An empty id confirms nothing. Without the first test a request without id and a message
    // without one would match, and the message would be deleted unidentified.
    if (!fetchedMessageId_.empty() && fetchedMessageId_ == deleteMessageId_) {
        SetState(pop3::SendDele);
        return;
    }
    const std::string n = std::to_string(deleteMsgNum_);
    if (sharedUidlNumbers_.count(deleteMsgNum_))
        ProgramLog.Add("[    Error    ] Not deleted: message " + n +
                       " shares its UIDL with another message and its header does not confirm "
                       "it is the message to delete");
    // Two different refusals: no id could be read, or one was read and belongs to another message.
    if (fetchedMessageId_.empty()) {
        ReportError(
            pop3::NotDeleted,
            "Will not delete message " + n +
                ". Quorvane could not confirm the index of the email message "
                "to delete in its doublecheck. This is because the POP server does not support "
                "UIDL and the "
                "email does not contain a message ID, delete this email using your email client.",
            "", deleteMsgNum_, 0);
    } else {
        ReportError(pop3::MessageChanged,
                    "Could not identify the email message to delete as the POP server does not "
                    "support UIDL and "
                    "the messages in the POP account have been changed (by another program) since "
                    "the Quorvane "
                    "last looked. Recheck mail for this account to resync Quorvane (and find out "
                    "whether the "
                    "message you want to delete has already been deleted from the server by "
                    "something else).",
                    "", deleteMsgNum_, 0);
    }
    // Nothing was sent to the server for this message; the remaining deletes are still tried.
    SetState(pop3::NextDelete);
}

void TMailSessionPOP3::SendDele(int) {
    WriteLine("DELE " + std::to_string(deleteMsgNum_));
    SetState(pop3::DeleReply);
}

void TMailSessionPOP3::DeleReply(int, const std::string& line) {
    const std::string n = std::to_string(deleteMsgNum_);
    if (IsPositive(line)) {
        // One of the two is filled: the UIDL for a delete by UIDL, the id for one by number.
        const std::string uidl = deleteUidl_, id = deleteMessageId_;
        const int number = deleteMsgNum_;
        SynchronizeEvent([&] {
            if (onMessageDeleted_) onMessageDeleted_(*this, Account(), uidl, id, number);
        });
        {
            std::lock_guard lock(queueLock_);
            // Only confirmed deletes are counted, as LogOut uses the count to choose between RSET
            // and QUIT.
            ++deletedCount_;
        }
    } else if (IsNegative(line)) {
        const std::string text = LogExcerpt(ServerText(line));
        ReportError(pop3::NotDeleted,
                    text.empty() ? "Delete of message " + n + " failed"
                                 : "Delete of message " + n + " failed: " + text,
                    "", 0, 1);
    } else {
        ReportError(pop3::ProtocolError,
                    "Delete of message " + n +
                        " failed, an unknown response was received from the POP3 server: " +
                        LogExcerpt(line),
                    "", 0, 1);
    }
    // A refused delete does not end the session; the next one gets its turn.
    SetState(pop3::NextDelete);
}

void TMailSessionPOP3::LogOut(int) {
    bool deletedAny;
    {
        std::lock_guard lock(queueLock_);
        // Errors lead here without passing through Dispatch, so the session is closed to new
        // requests at this point too.
        closed_ = true;
        deletedAny = deletedCount_ > 0;
    }
    SetStatusAndProgress("logging out", 1);
    // RSET takes back any delete marks. With no confirmed delete there should be none, and this
    // makes sure that QUIT removes nothing after a DELE with an unclear reply.
    if (loggedIn_ && !deletedAny) {
        WriteLine("RSET");
        SetState(pop3::RsetReply);
    } else {
        // A POP3 server removes the marked messages only on QUIT, so after confirmed deletes RSET
        // must not be sent before it.
        WriteLine("QUIT");
        SetState(pop3::QuitReply);
    }
}

void TMailSessionPOP3::RsetReply(int, const std::string& line) {
    // A refused RSET is only logged; the session says goodbye either way.
    if (!IsPositive(line)) Log("RSET failed");
    WriteLine("QUIT");
    SetState(pop3::QuitReply);
}

void TMailSessionPOP3::QuitReply(int, const std::string& line) {
    if (!IsPositive(line)) Log("Session did not end gracefully");
    // Done is reached whatever the reply says, as there is nothing left to ask the server.
    SetState(mss::Done);
}

}  // namespace quorvane
