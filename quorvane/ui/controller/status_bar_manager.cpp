/*
 * Keeps counters for each account and boils them down to one status line and one progress value.
 * Changes generally end in UpdateStatus, which composes everything afresh from the infos, the live
 * sessions, the pending lookups and the idle or pushed texts, then hands the result to the window
 * through SetProgress and SetStatusText. A session should be registered before its counters are
 * touched, since InfoFor otherwise files a placeholder with no group and no registration. The
 * fields are shared without a lock, so calls must stay on one thread.
 */
#include "quorvane/ui/controller/status_bar_manager.h"

#include <algorithm>
#include <cmath>

#include "platform/ports/ports.h"
#include "platform/text/ascii.h"
#include "quorvane/core/log.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/sessiongroups.h"
#include "quorvane/sessions/sessionintf.h"
#include "quorvane/ui/controller/abstract_ui_form.h"
#include "quorvane/ui/controller/grid_layout.h"

namespace quorvane {

namespace {

// PushMessage and RemoveMessage both convert through here, so a text with line breaks still
// matches its stored form. A "\r\n" pair becomes two blanks.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// What one kind of work (downloads, deletions, bounces, sends) adds up to.
struct WorkKind {
    int Accounts = 0;
    std::string LastAccount;
    void Count(const std::string& name) {
        ++Accounts;
        LastAccount = name;
    }
    std::string Suffix() const {
        // LastAccount is the only account when the count is 1, so it can be named; otherwise just
        // the number is given.
        if (Accounts == 1) return " (from " + LastAccount + ")";
        return " (from " + std::to_string(Accounts) + " accounts)";
    }
};

int64_t MillisecondsSinceMidnight(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() +
        int64_t{clock.utcOffsetMinutes(now)} * 60000;
    constexpr int64_t kDay = 86400000;
    // The second modulo keeps the result in 0..kDay-1 even for a negative sum: -3600000 gives
    // -3600000, then 82800000, which is 23:00.
    return ((ms % kDay) + kDay) % kDay;
}

}  // namespace

std::string FormatStatusPercent(double percent) {
    return std::to_string(RoundHalfEven(percent));
}

TStatusBarManager2::TStatusBarManager2(const platform::ports::Clock* clock)
    : Clock_(clock ? clock : &platform::ports::SystemClock::instance()) {}

TStatusBarManager2::~TStatusBarManager2() = default;

// Linear search for the first match. Keys stay unique because new infos are added only after this
// search has failed.
TStatusBarmanagerInfo* TStatusBarManager2::Find(const std::string& accountKey) const {
    for (const auto& info : Infos)
        if (SameTextAscii(info->AccountKey, accountKey)) return info.get();
    return nullptr;
}

TStatusBarmanagerInfo* TStatusBarManager2::FindInfo(const std::string& accountKey) const {
    return Find(accountKey);
}

TStatusBarmanagerInfo& TStatusBarManager2::InfoFor(const std::string& accountKey) {
    if (TStatusBarmanagerInfo* info = Find(accountKey)) return *info;
    ProgramLog.Add("[    Error    ] 56H");
    auto info = std::make_unique<TStatusBarmanagerInfo>();
    info->AccountName = "<unknown>";
    info->AccountKey = accountKey;
    // The vector holds pointers, so a reference returned earlier stays valid when the vector
    // grows; only erasing its own info ends it.
    Infos.push_back(std::move(info));
    return *Infos.back();
}

void TStatusBarManager2::RegisterSession(const std::string& accountName,
                                         const std::string& accountKey, TMailSessionGroup* group) {
    if (TStatusBarmanagerInfo* info = Find(accountKey)) {
        // An info already on file keeps its counters and its Group; only the name and the count
        // change.
        info->AccountName = accountName;
        ++info->RegisterCount;
        return;
    }
    auto info = std::make_unique<TStatusBarmanagerInfo>();
    info->AccountName = accountName;
    info->AccountKey = accountKey;
    info->Group = group;
    info->RegisterCount = 1;
    Infos.push_back(std::move(info));
}

void TStatusBarManager2::UnregisterSession(const std::string& accountKey) {
    TStatusBarmanagerInfo& info = InfoFor(accountKey);
    // The test for > 0 keeps a placeholder's count from going below zero. After the erase, info
    // refers to a destroyed object and must not be used.
    if (info.RegisterCount > 0 && --info.RegisterCount == 0)
        Infos.erase(std::find_if(Infos.begin(), Infos.end(),
                                 [&](const auto& p) { return p.get() == &info; }));
    UpdateStatus();
}

void TStatusBarManager2::AddAutoDeleteTotal(const std::string& accountKey, int n) {
    InfoFor(accountKey).AutoDeleteTotal += n;
    UpdateStatus();
}

void TStatusBarManager2::CountAutoDeleted(const std::string& accountKey) {
    ++InfoFor(accountKey).AutoDeleted;
    UpdateStatus();
}

void TStatusBarManager2::AddDeleteTotal(const std::string& accountKey, int n) {
    InfoFor(accountKey).DeleteTotal += n;
    UpdateStatus();
}

void TStatusBarManager2::CountDeleted(const std::string& accountKey) {
    ++InfoFor(accountKey).Deleted;
    UpdateStatus();
}

void TStatusBarManager2::CountBounced(const std::string& accountKey) {
    TStatusBarmanagerInfo* info = Find(accountKey);
    // Find is used instead of InfoFor so that a bounce for an unknown key files no placeholder and
    // logs nothing; the count test also skips placeholders filed earlier.
    if (!info || info->RegisterCount == 0) return;
    ++info->Bounced;
    UpdateStatus();
}

void TStatusBarManager2::CountSent(const std::string& accountKey) {
    ++InfoFor(accountKey).Sent;
    UpdateStatus();
}

void TStatusBarManager2::AddDownloadTotal(const std::string& accountKey, int n) {
    InfoFor(accountKey).DownloadTotal += n;
    UpdateStatus();
}

void TStatusBarManager2::SetMessageListRequested(const std::string& accountKey) {
    InfoFor(accountKey).MessageListRequested = true;
    UpdateStatus();
}

void TStatusBarManager2::SetMessageListCount(const std::string& accountKey, int n) {
    TStatusBarmanagerInfo& info = InfoFor(accountKey);
    // The count enters the sums only if MessageListRequested is set too, and shows at the next
    // UpdateStatus.
    info.MessageListKnown = true;
    info.MessageListCount = n;
}

void TStatusBarManager2::CountDownloaded(const std::string& accountKey) {
    ++InfoFor(accountKey).Downloaded;
    UpdateStatus();
}

void TStatusBarManager2::BeginLocatingRemoteServers() {
    ++PendingLookups;
    UpdateStatus();
}

void TStatusBarManager2::EndLocatingRemoteServers() {
    // Stops at zero, so an End without a Begin cannot make the count negative and hide a later
    // lookup.
    if (PendingLookups > 0) --PendingLookups;
    if (PendingLookups == 0) UpdateStatus();
}

void TStatusBarManager2::PushMessage(const std::string& text) {
    // Equal texts are stored again, so each push needs its own RemoveMessage.
    Messages.insert(Messages.begin(), OneLine(text));
    UpdateStatus();
}

void TStatusBarManager2::RemoveMessage(const std::string& text) {
    const auto it = std::find(Messages.begin(), Messages.end(), OneLine(text));
    if (it != Messages.end()) Messages.erase(it);
    UpdateStatus();
}

void TStatusBarManager2::SetIdleText(const std::string& text) {
    IdleText = text;
    Messages.clear();
    UpdateStatus();
}

void TStatusBarManager2::Reset() {
    // Every info goes, registered or not: an "<unknown>" one was never
    // registered and could never be unregistered.
    while (!Infos.empty()) {
        // The text is recomposed after each removal, so it can pass through the single-account
        // form when one info is left. PendingLookups is not touched: while lookups run, the final
        // text is still the one about locating servers.
        Infos.erase(Infos.begin());
        UpdateStatus();
    }
    SetProgress(0);
    SetCaptionText("");
    SetIdleText("Done.");
}

// The first source that yields text wins: the single account's session line or the summary, then
// lookups, the count of automatic deletions, IdleText, and last the newest pushed message. If none
// does, the shown text is cleared.
void TStatusBarManager2::UpdateStatus() {
    // 1. The live sessions: one line per account, and their progress.
    std::vector<std::string> lines(Infos.size());
    double progressSum = 0;
    int liveSessions = 0;
    for (size_t i = 0; i < Infos.size(); ++i) {
        const TStatusBarmanagerInfo& info = *Infos[i];
        if (!info.Group) continue;
        std::shared_ptr<TMailSession> session =
            info.Group->LockSessionByAccountName(info.AccountKey);
        // The entry in lines stays empty but keeps its place, so indexes still match Infos. From
        // here to ReleaseSession there must be no early exit, or the session would not be given
        // back to its group.
        if (!session) continue;
        lines[i] = info.AccountName + ": " + session->StatusText();
        if (QueryInterface<IBouncingMailSession>(*session)) lines[i] = "sending from " + lines[i];
        // Progress is summed as fractions and averaged over live sessions only: 0.25 and 0.75 give
        // 100 * 1.0 / 2 = 50.
        progressSum += session->Progress();
        ++liveSessions;
        info.Group->ReleaseSession(*session);
    }

    // 2. The sums.
    int autoDeleted = 0, deletesDone = 0, downloaded = 0, sent = 0, bounced = 0;
    int downloadTotal = 0, deleteTotal = 0, sendTotal = 0, bounceTotal = 0;
    bool openEnded = false;
    WorkKind downloads, deletions, sends, bounces;
    for (const auto& p : Infos) {
        const TStatusBarmanagerInfo& info = *p;
        autoDeleted += info.AutoDeleted;
        // Automatic deletions count here as well, to match deleteTotal, which includes
        // AutoDeleteTotal; the separate autoDeleted sum serves the closing message in step 7.
        deletesDone += info.AutoDeleted + info.Deleted;
        downloaded += info.Downloaded;
        sent += info.Sent;
        bounced += info.Bounced;
        if (info.MessageListRequested) {
            // A list that was requested but has not been counted yet adds nothing and marks the
            // total as open. With 120 known mails in one account and another list outstanding, the
            // text reads "of 120+".
            if (info.MessageListKnown)
                downloadTotal += info.MessageListCount;
            else
                openEnded = true;
        }
        if (info.DownloadTotal > 0) downloadTotal += info.DownloadTotal;
        if (info.MessageListRequested || info.DownloadTotal > 0) downloads.Count(info.AccountName);
        if (info.DeleteTotal > 0) deleteTotal += info.DeleteTotal;
        if (info.AutoDeleteTotal > 0) deleteTotal += info.AutoDeleteTotal;
        if (info.DeleteTotal > 0 || info.AutoDeleteTotal > 0) deletions.Count(info.AccountName);
        if (info.SendTotal > 0) {
            sendTotal += info.SendTotal;
            sends.Count(info.AccountName);
        }
        if (info.BounceTotal > 0) {
            bounceTotal += info.BounceTotal;
            bounces.Count(info.AccountName);
        }
    }

    // 3. One account: its session line.
    std::string text;
    // The line is empty if the account has no live session. The summary is still skipped then, and
    // the later steps supply the text.
    if (Infos.size() == 1) text = lines[0];

    // 4. Otherwise a summary.
    if (Infos.size() != 1 && text.empty()) {
        const int kinds = (downloads.Accounts > 0) + (deletions.Accounts > 0) +
                          (bounces.Accounts > 0) + (sends.Accounts > 0);
        // Account suffixes are kept for one or two kinds of work and dropped from three on, which
        // limits the length: "downloaded 3 of 10 (from Home), deleted 1 of 4 (from 2 accounts)".
        const bool suffixes = kinds < 3;
        std::vector<std::string> parts;
        auto add = [&](std::string part, const WorkKind& kind) {
            if (suffixes) part += kind.Suffix();
            parts.push_back(std::move(part));
        };
        // A total above zero implies that at least one account was counted, so Suffix never has to
        // describe zero accounts. Without a total, a requested list still shows as initiating.
        if (downloadTotal > 0)
            add("downloaded " + std::to_string(downloaded) + " of " +
                    std::to_string(downloadTotal) + (openEnded ? "+" : ""),
                downloads);
        else if (downloads.Accounts > 0)
            add("Initiating mail download", downloads);
        if (deleteTotal > 0)
            add("deleted " + std::to_string(deletesDone) + " of " + std::to_string(deleteTotal),
                deletions);
        if (bounceTotal > 0)
            add("bounced " + std::to_string(bounced) + " of " + std::to_string(bounceTotal),
                bounces);
        if (sendTotal > 0)
            add("sent " + std::to_string(sent) + " of " + std::to_string(sendTotal), sends);
        // The comma goes before every part but the first.
        for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    }

    // 5. MX lookups of the remote bounce group.
    if (text.empty() && PendingLookups > 0) text = "locating remote servers to bounce to...";

    // 6. Progress.
    SetProgress(liveSessions > 0 ? 100.0 * progressSum / liveSessions : 0);

    // 7. The shown text.
    if (!text.empty()) {
        // Only composed text is capitalised, including an account name at its start; idle and
        // pushed texts are shown as given.
        text[0] = platform::text::AsciiUpper(text[0]);
    } else if (autoDeleted == 1) {
        text = "1 piece of blacklisted mail automatically deleted.";
    } else if (autoDeleted > 1) {
        text = std::to_string(autoDeleted) + " pieces of blacklisted mail automatically deleted.";
    } else if (!IdleText.empty()) {
        text = IdleText;
    } else if (!Messages.empty()) {
        text = Messages.front();
    }
    SetStatusText(text);

    // 8. The log.
    if (ExtendedLogging) LogStatus();
}

void TStatusBarManager2::LogStatus() const {
    // The time is written as plain milliseconds since local midnight. Progress and text were both
    // set before this call, so the line shows the new state.
    ProgramLog.Add("[  Statusbar  ] " + std::to_string(MillisecondsSinceMidnight(*Clock_)) + ": " +
                   CaptionText + " - " + FormatStatusPercent(ProgressPercent()) + "% - " +
                   StatusText);
}

void TStatusBarManager2::ShowDescription() {
    // The window takes caption and status as one two-line description, so a change to either sends
    // both again.
    if (Window) Window->SetProgressDescription(CaptionText + "\r\n" + StatusText);
}

void TStatusBarManager2::SetStatusText(const std::string& text) {
    StatusText = text;
    ShowDescription();
}

void TStatusBarManager2::SetCaptionText(const std::string& text) {
    CaptionText = text;
    ShowDescription();
}

double TStatusBarManager2::ProgressPercent() const {
    // Avoids a division by zero. With the default bounds 0 and 100 the percentage equals Progress;
    // values outside the bounds are not clamped.
    if (ProgressMax == ProgressMin) return 0;
    return (Progress - ProgressMin) * 100 / (ProgressMax - ProgressMin);
}

void TStatusBarManager2::SetProgress(double value) {
    // Stored even without a window, so GetProgress and the log still have the value.
    Progress = value;
    if (Window) Window->SetProgressPercent(static_cast<float>(ProgressPercent()));
}

}  // namespace quorvane
