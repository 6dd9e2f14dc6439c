#pragma once
// The status bar manager: composes the main window's one-line status text
// and progress value from what the mail sessions are doing. The controller
// feeds it from its session-group handlers; the remote bounce group tells
// it about its MX lookups; the grid pushes and removes its hover hint.
//
// Everything here runs on the user-interface thread; sessions are reached
// through their group's locked look-up and released at once.
#include <memory>
#include <string>
#include <vector>

#include "quorvane/sessions/remotelocating.h"

namespace platform::ports {
class Clock;
}  // namespace platform::ports

namespace quorvane {

class TMailSessionGroup;
class TAbstractQuorvaneUIForm;

// The counters of one account that has work running.
struct TStatusBarmanagerInfo {
    std::string AccountName;  // display name, "File import" or "<unknown>"
    std::string AccountKey;
    TMailSessionGroup* Group = nullptr;  // whose session serves the account
    int AutoDeleteTotal = 0;
    int AutoDeleted = 0;
    int DeleteTotal = 0;
    int Deleted = 0;
    int BounceTotal = 0;
    int Bounced = 0;
    int SendTotal = 0;
    int Sent = 0;
    int DownloadTotal = 0;
    int Downloaded = 0;
    int RegisterCount = 0;
    bool MessageListRequested = false;
    bool MessageListKnown = false;
    int MessageListCount = 0;
};

class TStatusBarManager2 : public IRemoteServerLocating {
  public:
    // `clock` stamps the extended-logging lines (the system clock when null).
    explicit TStatusBarManager2(const platform::ports::Clock* clock = nullptr);
    ~TStatusBarManager2() override;
    TStatusBarManager2(const TStatusBarManager2&) = delete;
    TStatusBarManager2& operator=(const TStatusBarManager2&) = delete;

    // Where the text and progress are shown (none: only kept here).
    void SetWindow(TAbstractQuorvaneUIForm* window) { Window = window; }

    // Files an info for the key (or renames an existing one and counts one
    // more registration); does not recompose.
    void RegisterSession(const std::string& accountName, const std::string& accountKey,
                         TMailSessionGroup* group);
    // One registration less; the info goes at none.
    void UnregisterSession(const std::string& accountKey);

    // The counters. A key without an info gets one named "<unknown>" (not
    // registered) and the log line "[    Error    ] 56H".
    void AddAutoDeleteTotal(const std::string& accountKey, int n);
    void CountAutoDeleted(const std::string& accountKey);
    void AddDeleteTotal(const std::string& accountKey, int n);
    void CountDeleted(const std::string& accountKey);
    // Only for a registered key; else nothing at all.
    void CountBounced(const std::string& accountKey);
    void CountSent(const std::string& accountKey);
    void AddDownloadTotal(const std::string& accountKey, int n);
    void SetMessageListRequested(const std::string& accountKey);
    // Does not recompose.
    void SetMessageListCount(const std::string& accountKey, int n);
    void CountDownloaded(const std::string& accountKey);

    // MX lookups of the remote bounce group.
    void BeginLocatingRemoteServers() override;
    // Recomposes only once no lookup is left.
    void EndLocatingRemoteServers() override;

    // Line breaks in the text become blanks; the newest message is on top.
    void PushMessage(const std::string& text);
    // Removes the first equal message.
    void RemoveMessage(const std::string& text);
    // Also forgets every pushed message.
    void SetIdleText(const std::string& text);
    // The pushed messages, newest first.
    const std::vector<std::string>& PushedMessages() const { return Messages; }
    // Forgets every account, registered or not; progress 0, empty caption,
    // idle text "Done.".
    void Reset();

    // Recomposes the text and the progress and shows them.
    void UpdateStatus();
    void SetStatusText(const std::string& text);
    void SetCaptionText(const std::string& text);
    void SetProgress(double value);

    const std::string& GetStatusText() const { return StatusText; }
    const std::string& GetCaptionText() const { return CaptionText; }
    double GetProgress() const { return Progress; }
    // The percentage shown: (Progress - ProgressMin) x 100 / (ProgressMax -
    // ProgressMin), 0 when the bounds are equal.
    double ProgressPercent() const;
    int PendingLookupCount() const { return PendingLookups; }
    int InfoCount() const { return static_cast<int>(Infos.size()); }
    // The info of the key, or none. Its counters are plain fields; changing
    // them recomposes nothing.
    TStatusBarmanagerInfo* FindInfo(const std::string& accountKey) const;

  private:
    TStatusBarmanagerInfo* Find(const std::string& accountKey) const;
    // The info of the key; an "<unknown>" one (logged) when there is none.
    TStatusBarmanagerInfo& InfoFor(const std::string& accountKey);
    void ShowDescription();
    void LogStatus() const;

    const platform::ports::Clock* Clock_;
    std::string IdleText;
    std::vector<std::string> Messages;  // newest first
    std::vector<std::unique_ptr<TStatusBarmanagerInfo>> Infos;
    int PendingLookups = 0;
    TAbstractQuorvaneUIForm* Window = nullptr;
    std::string CaptionText;
    std::string StatusText;
    double Progress = 0, ProgressMin = 0, ProgressMax = 100.0;
};

// The status line's percentage as the log shows it: rounded to a whole
// number ("37").
std::string FormatStatusPercent(double percent);

}  // namespace quorvane
