/*
 * Gathers session error reports and general errors, builds the rows a window shows from them, and
 * asks for logon details after a failed logon. Each addition first goes through Instance, which
 * makes the window and rereads the options, and then rebuilds the rows unless BeginUpdate holds
 * them back. New logon failures are also cloned into a pending list, worked off while the window
 * is shown or dropped by its buttons. Entries stay until OK is clicked, so changed options can
 * hide a report and bring it back.
 */
#include "quorvane/ui/controller/errors_digest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "platform/ports/ports.h"
#include "platform/text/replace.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/remotegroup.h"
#include "quorvane/sessions/sessiongroups.h"
#include "quorvane/sessions/smtp.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {

// The HTTPMail logon failure.
constexpr int kHotmailBadLogon = 2301;
// The logon failures in the order they decide a report's kind.
constexpr int kAuthFailureCodes[] = {pop3::BadLogon,  pop3::AuthUnsupported, smtp::BadLogon,
                                     smtp::AuthRequired, smtp::NoMechanism,  kHotmailBadLogon};
// The prompt kinds AskPassword takes.
constexpr int kIncomingPrompt = 1;
constexpr int kOutgoingPrompt = 0;

constexpr const char* kCRLF = "\r\n";
constexpr const char* kVerboseSeparator = "\r\n---\r\n";
constexpr const char* kNotifyingReason = "notifying user of error";
constexpr const char* kIncorrectLogon = "Possibly an incorrect username or password";

// Session details within this many years of 1970 ask the clock for the
// local offset of their own moment; the far-off times of a report that was
// never stamped take today's.
constexpr int kOffsetYears = 200;

// Kinds count from 1 and images from 0; an unknown kind gives a row without an image.
int GeneralImageIndex(int kind) {
    switch (kind) {
        case 1: return diSending;
        case 2: return diReceiving;
        case 3: return diService;
        default: return -1;
    }
}

// The logon failure that decides the report: the first of the codes, in
// their order, recorded before any abort; 0 when none.
int AuthFailureCode(const TMailSessionErrorReport& report) {
    if (!report.Account) return 0;
    const TMailSessionAccountInfo& account = *report.Account;
    const int abortAt = account.FindError(mse::Aborted, false);
    // The outer loop runs over the codes, so their order in the table decides, not the order of
    // the errors in the report.
    for (int code : kAuthFailureCodes) {
        const int at = account.FindError(code, false);
        // With an abort at index 1, a logon failure at index 0 counts and one at index 2 does not.
        // Without an abort, abortAt is negative and any position counts.
        if (at >= 0 && (abortAt < 0 || at < abortAt)) return code;
    }
    return 0;
}

std::string TwoDigits(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02u", v % 100);
    return text;
}

// The session times in local time: the date "yyyy-mm-dd", the time "hh:mm:ss".
struct LocalStamp {
    std::string Date, Time;
};

LocalStamp ToLocal(TReportTime when, const platform::ports::Clock& clock) {
    using namespace std::chrono;
    const auto limit = years(kOffsetYears);
    const TReportTime epoch{};
    system_clock::time_point asked = system_clock::now();
    // The clock's own duration can be as fine as nanoseconds, which reach only about 292 years
    // either side of 1970. The range test keeps the cast from overflowing on far-off times.
    if (when > epoch - limit && when < epoch + limit)
        asked = time_point_cast<system_clock::duration>(when);
    // The offset is added to the original time, so a far-off time still prints its own date even
    // though today's offset was asked for.
    const auto local = when + minutes(clock.utcOffsetMinutes(asked));
    // floor rounds towards the past, so one hour before 1970 becomes 23:00 of the day before and
    // the time of day is never negative.
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss<microseconds> t{local - day};
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return {date, TwoDigits(unsigned(t.hours().count())) + ":" +
                      TwoDigits(unsigned(t.minutes().count())) + ":" +
                      TwoDigits(unsigned(t.seconds().count()))};
}

// An account item read from the account's own folder.
TPrefKey FolderItem(TPrefKey key) {
    // The key is a copy, so the shared constant keeps its setting.
    key.AccountItem = false;
    return key;
}

}  // namespace

std::string DigestLogCell(const std::string& cell) {
    // Keeps a cell of several lines on one line of the log. Only CR LF pairs are replaced; a lone
    // CR or LF stays.
    return platform::text::ReplaceAll(cell, kCRLF, " -\xB6- ");
}

TErrorsDigest::TErrorsDigest(TDigestWindows windows, const platform::ports::Clock* clock)
    : windows_(std::move(windows)),
      clock_(clock ? clock : &platform::ports::SystemClock::instance()) {}

// Defined here and not in the header, because destroying the owned reports needs their full type,
// which the header only declares by name.
TErrorsDigest::~TErrorsDigest() = default;

TErrorsDigest& TErrorsDigest::SessionErrorFormInstance(const TPrefs* prefs) {
    // Without a factory the digest works on without a window, and each later call tries again, so
    // SetWindows may come after the first errors were added.
    if (!window_ && windows_.CreateWindow) window_ = windows_.CreateWindow();
    ApplyOptions(prefs);
    return *this;
}

TErrorsDigest& TErrorsDigest::Instance() {
    return SessionErrorFormInstance(controller_ ? &controller_->Prefs() : nullptr);
}

void TErrorsDigest::ApplyOptions(const TPrefs* prefs) {
    if (prefs)
        options_.Assign(*prefs);
    else
        options_.Clear();
    showBounceFailures_ = ReadBoolPref(options_, pref::ShowBounceFailures);
    showUserAborts_ = ReadBoolPref(options_, pref::ShowUserAborts);
    verboseErrors_ = ReadBoolPref(options_, pref::ShowVerboseErrors);
    showKivoErrors_ = ReadBoolPref(options_, pref::ShowKivoErrors);
    // The options decide which reports get a row and how their errors are worded, so the rows are
    // rebuilt after reading them.
    RefreshUnlessHeld();
}

// --- adding -----------------------------------------------------------------------------

bool TErrorsDigest::AddGeneralError(const std::string& errorText, const std::string& accountText,
                                    const std::string& detailsText, int kind,
                                    bool allowDuplicate) {
    Instance();
    auto report = std::make_unique<TGeneralErrorReport>(
        TGeneralErrorReport{GeneralImageIndex(kind), accountText, detailsText, errorText});
    if (!allowDuplicate) {
        // Only general entries are compared, as a session entry has no General part. One equal
        // entry anywhere in the list is enough to refuse the new one.
        for (const Entry& e : entries_)
            if (e.General && *e.General == *report) return false;
    }
    // An entry holds either a session report or a general one, and the other pointer stays null;
    // Refresh tells the two apart by this.
    entries_.push_back({nullptr, std::move(report)});
    RefreshUnlessHeld();
    return true;
}

void TErrorsDigest::AddSessionReport(const TMailSessionErrorReport& report) {
    Instance();
    // Has to be asked before the report joins the pending list, where it would otherwise match
    // itself.
    const bool newAuthFailure = IsNewAuthFailure(report);
    entries_.push_back({report.Clone(), nullptr});
    // A second clone, because the pending one is used up when it is put to the user while the
    // entry stays in the list. It is added before the refresh, which may deal with it at once.
    if (newAuthFailure) pending_.push_back(report.Clone());
    RefreshUnlessHeld();
}

void TErrorsDigest::BeginUpdate() {
    Instance();
    ++holdCount_;
}

void TErrorsDigest::EndUpdate() {
    // Holds nest: after two calls of BeginUpdate the first EndUpdate leaves the count at 1 and the
    // rows as they are. An unmatched EndUpdate does not take the count below zero.
    if (holdCount_ > 0) --holdCount_;
    // The outermost EndUpdate refreshes by way of Instance, which applies the options and rebuilds
    // the rows.
    if (holdCount_ == 0) Instance();
}

void TErrorsDigest::ShowIfAny() {
    Instance();
    // Tests the rows, not the entries, so reports hidden by the options do not open the window by
    // themselves.
    if (!rows_.empty() && window_) window_->ShowWindow();
}

void TErrorsDigest::Show() {
    Instance();
    if (window_) window_->ShowWindow();
}

bool TErrorsDigest::RunOptionsDialog(TPrefs& prefs) {
    return windows_.RunOptionsDialog && windows_.RunOptionsDialog(prefs);
}

void TErrorsDigest::TakeOptions() { Instance(); }

// --- the rows ---------------------------------------------------------------------------

bool TErrorsDigest::IsReportShown(const TMailSessionErrorReport& report) const {
    // This test comes first, so a remote session that was aborted follows the bounce option, not
    // the abort option.
    if (dynamic_cast<const TRemoteMailSessionErrorReport*>(&report)) return showBounceFailures_;
    // Only the first error counts: a session that failed in another way and was then aborted stays
    // visible.
    if (report.Account && !report.Account->Errors.empty() &&
        report.Account->Errors.front().Code == mse::Aborted)
        return showUserAborts_;
    return true;
}

std::string TErrorsDigest::SessionDetailsText(const TMailSessionErrorReport& report) const {
    const LocalStamp start = ToLocal(report.StartTime, *clock_);
    // Without a session number there is just the one moment to show, so the start time stands
    // alone.
    if (report.SessionNumber <= 0) return start.Date + " " + start.Time;
    const LocalStamp finish = ToLocal(report.FinishTime, *clock_);
    return "Session " + std::to_string(report.SessionNumber) + "    " + start.Date + kCRLF +
           "Started: " + start.Time + kCRLF + "Finished: " + finish.Time;
}

std::string TErrorsDigest::ErrorColumnText(const TMailSessionErrorReport& report) const {
    std::string text;
    if (!report.Account) return text;
    bool first = true;
    bool primaryTaken = false;
    for (const TMailSessionErrorInfo& error : report.Account->Errors) {
        if (!verboseErrors_) {
            const bool primary = error.Secondary == 0;
            // In the short form, errors with Secondary other than 0 are shown only until the first
            // primary one. Secondary values of 5, 0, 7 and 0 show the first, second and fourth
            // error.
            if (!primary && primaryTaken) continue;
            primaryTaken = primaryTaken || primary;
        }
        if (!first) text += verboseErrors_ ? kVerboseSeparator : kCRLF;
        text += error.Message;
        first = false;
        // What was recorded after an abort is left out of the short form.
        if (!verboseErrors_ && error.Code == mse::Aborted) break;
    }
    return text;
}

void TErrorsDigest::Refresh() {
    std::vector<TDigestRow> rows;
    // Entries are stored oldest first and read backwards, so the newest becomes the top row.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->General) {
            const TGeneralErrorReport& g = *it->General;
            rows.push_back({g.AccountText, g.DetailsText, g.ErrorText, g.ImageIndex});
        } else if (it->Session && it->Session->Account) {
            const TMailSessionErrorReport& r = *it->Session;
            if (!IsReportShown(r)) continue;
            const bool sending = r.SessionSupports(TMailSessionInterface::Bouncing) ||
                                 r.SessionSupports(TMailSessionInterface::Sending);
            rows.push_back({r.Account->DisplayName, SessionDetailsText(r), ErrorColumnText(r),
                            sending ? diSending : diReceiving});
        } else {
            ProgramLog.Add("[    Error    ] 578K");
        }
    }
    // The new rows replace the old ones in one step, before the window is told to read them.
    rows_ = std::move(rows);
    if (window_) window_->RowsChanged();
    // With the window already open there is no AfterShow to wait for, so prompts can open from
    // inside a refresh. A refresh caused by such a prompt comes back here, and handlingAuth_ stops
    // it from starting a second round.
    if (window_ && window_->IsShown()) HandlePendingAuthFailures();
}

void TErrorsDigest::RefreshUnlessHeld() {
    if (holdCount_ == 0) Refresh();
}

// --- showing and closing ----------------------------------------------------------------

void TErrorsDigest::FormShow() {
    if (rows_.empty())
        caption_ = "No errors have been encountered";
    else if (rows_.size() == 1)
        caption_ = "Session encountered errors";
    else
        caption_ = "Sessions encountered errors";
    if (window_) window_->SetCaption(caption_);
    if (ExtendedLogging.load()) LogRows();
}

void TErrorsDigest::LogRows() const {
    ProgramLog.Add("[Errors dialog] " + caption_);
    for (const TDigestRow& row : rows_) {
        ProgramLog.Add("          Account: " + DigestLogCell(row.Account));
        ProgramLog.Add("  Session details: " + DigestLogCell(row.Details));
        ProgramLog.Add("            Error: " + DigestLogCell(row.Error));
    }
    ProgramLog.Add("");
}

void TErrorsDigest::AfterShow() {
    if (!rows_.empty() && window_) window_->ExpandFirstRow();
    // Takes care of failures that were added while the window was closed.
    HandlePendingAuthFailures();
}

void TErrorsDigest::OKButtonClick() {
    if (DebugMode.load() && !pending_.empty()) ShowInfoMessage("J654");
    entries_.clear();
    // Must be emptied before the refresh, which would otherwise put the dropped failures to the
    // user while the window still shows. During a hold the old rows remain until EndUpdate.
    pending_.clear();
    RefreshUnlessHeld();
    if (window_) window_->CloseWindow();
}

void TErrorsDigest::HideButtonClick() {
    if (DebugMode.load() && !pending_.empty()) ShowInfoMessage("J653");
    // The entries stay, so the next showing lists them again, but without a prompt for these
    // failures. The same failure in a later session counts as new.
    pending_.clear();
    if (window_) window_->CloseWindow();
}

// --- logon failures ---------------------------------------------------------------------

bool TErrorsDigest::IsNewAuthFailure(const TMailSessionErrorReport& report) const {
    const int code = AuthFailureCode(report);
    if (code == 0) return false;
    // Compares with the failures still waiting only. One that was already put to the user has left
    // the list, so its next occurrence prompts again.
    for (const auto& p : pending_)
        if (p->SessionClass == report.SessionClass && AuthFailureCode(*p) == code) return false;
    return true;
}

void TErrorsDigest::HandlePendingAuthFailures() {
    if (handlingAuth_) return;
    handlingAuth_ = true;
    // Clears the flag on every way out, an exception included; a flag left set would silence all
    // later logon prompts.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release{handlingAuth_};
    if (!pending_.empty() && window_ && !window_->IsShown()) window_->ShowWindow();
    while (!pending_.empty()) {
        // The report is taken out of the list before it is handled, since other code runs while a
        // prompt is open and may add to the list or clear it. Owning it here keeps it alive for
        // HandleAuthReport, and the loop picks up failures added meanwhile.
        std::unique_ptr<TMailSessionErrorReport> report = std::move(pending_.front());
        pending_.erase(pending_.begin());
        HandleAuthReport(*report);
    }
}

void TErrorsDigest::HandleAuthReport(const TMailSessionErrorReport& report) {
    if (!controller_ || !report.Account) return;
    const TMailSessionAccountInfo& account = *report.Account;
    TPrefs* folder = controller_->GetAccountPrefs(account.AccountKey);
    if (!folder) {
        ShowInternalError("A221.3");
        return;
    }
    // Copied, because the folder may be gone by the time the prompt closes, and the name is needed
    // to look it up again.
    const std::string key = folder->Name();
    const std::string serverPart = account.DisplayName + " (" + account.Server + "):" + kCRLF + kCRLF;
    // Each logon error in the report gets its own prompt or message, so one report can ask more
    // than once.
    for (const TMailSessionErrorInfo& error : account.Errors) {
        std::string prefix = "The authentication failed for account " + serverPart;
        std::string explanation;
        bool prompt = true;
        int kind = kIncomingPrompt;
        switch (error.Code) {
            case pop3::AuthUnsupported:
                explanation = "The POP server does not appear to support the authentication "
                              "method selected";
                break;
            case pop3::BadLogon: explanation = kIncorrectLogon; break;
            case smtp::BadLogon:
                explanation = kIncorrectLogon;
                kind = kOutgoingPrompt;
                break;
            case smtp::AuthRequired:
                // The account's own setting picks the wording: with authentication switched on,
                // the server is said not to support it; with it off, to require it. Neither case
                // asks for a password, so a plain message follows.
                explanation = ReadBoolPref(*folder, FolderItem(pref::SmtpAuthentication))
                                  ? "The SMTP server does not support authentication."
                                  : "The SMTP server requires authentication (available in the "
                                    "advanced bouncing options).";
                prompt = false;
                break;
            case smtp::NoMechanism:
                explanation = "The SMTP server does not appear to support the authentication "
                              "method selected";
                kind = kOutgoingPrompt;
                break;
            case kHotmailBadLogon:
                prefix = "The authentication failed for Hotmail account " + serverPart;
                explanation = kIncorrectLogon;
                break;
            // Continues the loop over the errors, so errors that are not logon failures are
            // skipped without a message.
            default: continue;
        }
        // A primary error, with Secondary 0, is shown in its own words; the explanation chosen
        // above is used for the others.
        const std::string text = prefix + (error.Secondary == 0 ? error.Message : explanation);
        if (prompt) {
            // The account is checked again only when the prompt was answered with true.
            if (controller_->AskPassword(kind, *folder, text))
                controller_->CheckIndividualAccount(key);
            // Other windows ran while the prompt was open: the folder is
            // looked up again for the next error.
            folder = controller_->GetAccountPrefs(key);
            if (!folder) return;
        } else {
            // The hold lasts to the end of this branch, so it covers the whole time the message is
            // open. It names the default account check and the mail processing as the actions
            // concerned.
            TReasonHold hold(controller_->ControlEnable(),
                             {&controller_->CheckDefaultAccountsNoDialupAction,
                              &controller_->ProcessMailAction},
                             kNotifyingReason);
            ShowInfoMessage(text);
        }
    }
}

}  // namespace quorvane
