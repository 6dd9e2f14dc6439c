/*
 * Plays back a scripted session: the account carries the script, the constructor copies it into
 * the session, and Run acts it out on the session's thread. The queueing calls that can succeed
 * all go through one gate, which appends a text line under a lock or refuses. Run reads those
 * lines back to decide which sent events to raise, so only requests queued before it reads them
 * get one. Registration must come before an account can find its session class by name. The
 * handlers are plain members without a lock, so set them before the session runs.
 */
#pragma once
// A session kind for the group tests: it offers all four interfaces, records
// what is queued on it, and plays a small script on its thread instead of
// talking to a server.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/mailsession.h"
#include "quorvane/sessions/sessionintf.h"

namespace session_peers {

inline constexpr const char* kFakeSessionClassName = "TFakeSession";

class TFakeAccountInfo : public quorvane::TMailSessionAccountInfo {
  public:
    std::unique_ptr<quorvane::TAccountInfo> Create() const override {
        return std::make_unique<TFakeAccountInfo>();
    }
    // An account of another type gives only its base part; the four script fields then keep the
    // values they had.
    void Assign(const quorvane::TAccountInfo& source) override {
        TMailSessionAccountInfo::Assign(source);
        if (auto* f = dynamic_cast<const TFakeAccountInfo*>(&source)) {
            Capacity = f->Capacity;
            Hold = f->Hold;
            ErrorCount = f->ErrorCount;
            KindName = f->KindName;
        }
    }
    // Looked up by KindName on every call, so an account given another registered name counts as
    // that kind.
    const quorvane::TMailSessionClass* GetSessionClass() const override {
        return quorvane::FindMailSessionClass(KindName);
    }

    int Capacity = -1;   // requests taken before refusing (-1: all)
    bool Hold = false;   // runs until released (Release) or aborted
    int ErrorCount = 0;  // errors reported before it ends
    std::string KindName = kFakeSessionClassName;
};

class TFakeSession : public quorvane::TMailSession,
                     public quorvane::IDownloadingMailSession,
                     public quorvane::IDeletingMailSession,
                     public quorvane::ISendingMailSession,
                     public quorvane::IBouncingMailSession {
  public:
    // The cast is unchecked, so the account must be a TFakeAccountInfo. The script is copied here,
    // and later changes to the account's settings don't reach the session.
    explicit TFakeSession(const quorvane::TAccountInfo* account) : TMailSession(account) {
        auto& a = static_cast<const TFakeAccountInfo&>(Account());
        capacity_ = a.Capacity;
        hold_ = a.Hold;
        errors_ = a.ErrorCount;
    }
    // Stops the thread while this class's members still exist: Run uses the lock, the requests and
    // the handlers, which are gone by the time the base destructor runs.
    ~TFakeSession() override { FinishOrSuspend(2000); }

    std::string GetSessionTypeName() const override { return "Fake"; }
    // Run reports ConnectionFailed, so it has to count as valid beyond the codes the base accepts.
    bool IsValidError(quorvane::TMailSessionError code) const override {
        return TMailSession::IsValidError(code) || code == quorvane::mse::ConnectionFailed;
    }
    void Release() { released_.store(true); }
    // What was asked of it, in order ("check 20/4000", "delete-uidl u" ...).
    std::vector<std::string> Requests() const {
        // Returns a copy, so the caller can walk it without the lock while Take appends from
        // another thread.
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // IDownloadingMailSession
    quorvane::TMessageDownloadedEvent GetOnMessageDownloaded() const override {
        return onDownloaded_;
    }
    void SetOnMessageDownloaded(quorvane::TMessageDownloadedEvent h) override { onDownloaded_ = h; }
    quorvane::TMessageListEvent GetOnMessageList() const override { return onList_; }
    void SetOnMessageList(quorvane::TMessageListEvent h) override { onList_ = h; }
    quorvane::TMessageLineEvent GetOnMessageLine() const override { return {}; }
    void SetOnMessageLine(quorvane::TMessageLineEvent) override {}
    int GetQueuedDownloadCount() override { return 0; }
    bool GetCheckPending() override { return false; }
    int GetDownloadedCount() override { return 0; }
    bool GetCheckDone() override { return false; }
    bool CheckMail(int lines, int limit) override {
        return Take("check " + std::to_string(lines) + "/" + std::to_string(limit));
    }
    // Keeps only how many ids were known: two ids with 20 and 4000 give "check 20/4000 except 2".
    bool CheckMailExcept(int lines, int limit, const std::vector<std::string>& known) override {
        return Take("check " + std::to_string(lines) + "/" + std::to_string(limit) + " except " +
                    std::to_string(known.size()));
    }
    // Downloads are refused whatever the capacity, and leave no line in Requests.
    bool QueueDownload(int, int) override { return false; }
    bool QueueDownloadByUIDL(const std::string&, int) override { return false; }

    // IDeletingMailSession
    quorvane::TMessageDeletedEvent GetOnMessageDeleted() const override { return onDeleted_; }
    void SetOnMessageDeleted(quorvane::TMessageDeletedEvent h) override { onDeleted_ = h; }
    int GetQueuedDeleteCount() override { return 0; }
    int GetDeletedCount() override { return 0; }
    bool QueueDelete(int number, const std::string& id) override {
        return Take("delete " + std::to_string(number) + " " + id);
    }
    bool QueueDeleteByUIDL(const std::string& uidl) override { return Take("delete-uidl " + uidl); }

    // ISendingMailSession
    quorvane::TMessageSentEvent GetOnMessageSent() const override { return onSent_; }
    void SetOnMessageSent(quorvane::TMessageSentEvent h) override { onSent_ = h; }
    quorvane::TMessageNotSentEvent GetOnMessageNotSent() const override { return onNotSent_; }
    void SetOnMessageNotSent(quorvane::TMessageNotSentEvent h) override { onNotSent_ = h; }
    int GetQueuedMessageCount() override { return 0; }
    int GetSentCount() override { return 0; }
    // Only the number survives as text; the message Run hands to the sent event is a new one with
    // just that number set.
    bool QueueMessage(const quorvane::TMailSessionMessage& m) override {
        return Take("message " + std::to_string(m.MessageNumber));
    }

    // IBouncingMailSession
    quorvane::TMessageSentEvent GetOnBounceMessageSent() const override { return onBounceSent_; }
    void SetOnBounceMessageSent(quorvane::TMessageSentEvent h) override { onBounceSent_ = h; }
    quorvane::TMessageNotSentEvent GetOnBounceMessageNotSent() const override {
        return onBounceNotSent_;
    }
    void SetOnBounceMessageNotSent(quorvane::TMessageNotSentEvent h) override {
        onBounceNotSent_ = h;
    }
    int GetQueuedBounceCount() override { return 0; }
    int GetBouncedCount() override { return 0; }
    bool QueueBounce(const quorvane::THeuristicEmail&, const std::string& address,
                     int number) override {
        return Take("bounce " + std::to_string(number) + " " + address);
    }

  protected:
    // Progress, then one sent event per queued message or bounce, the
    // errors, and the wait for Release or Abort when told to hold.
    void Run() override {
        SetStatusAndProgress("working", 0.5f);
        // Works on a copy, so no lock is held while a handler runs and a handler may queue more;
        // such late requests are recorded but get no event.
        for (const auto& r : Requests()) {
            quorvane::TMailSessionMessage m;
            m.MessageNumber = std::atoi(r.substr(r.find(' ') + 1).c_str());
            if (r.rfind("message ", 0) == 0)
                SynchronizeEvent([&] {
                    if (onSent_) onSent_(*this, Account(), m);
                });
            if (r.rfind("bounce ", 0) == 0)
                SynchronizeEvent([&] {
                    if (onBounceSent_) onBounceSent_(*this, Account(), m);
                });
        }
        for (int i = 0; i < errors_; ++i)
            ReportError(quorvane::mse::ConnectionFailed, "failure " + std::to_string(i + 1), "", 0,
                        0);
        // The errors are out by now, so a held session has already reported them. A Release before
        // this point means no wait at all.
        while (hold_ && !released_.load() && !Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SetStatusAndProgress("done", 1);
    }

  private:
    // One count covers all kinds of request. Testing and appending under one lock keeps
    // simultaneous callers from exceeding the capacity. With capacity 2, sizes 0 and 1 pass and
    // size 2 is refused; 0 refuses everything, and a negative value sets no limit.
    bool Take(const std::string& request) {
        std::lock_guard lock(mutex_);
        if (Finished() || (capacity_ >= 0 && int(requests_.size()) >= capacity_)) return false;
        requests_.push_back(request);
        return true;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    int capacity_ = -1;
    bool hold_ = false;
    int errors_ = 0;
    // Atomic because Release is called from outside while Run polls it.
    std::atomic<bool> released_{false};
    quorvane::TMessageDownloadedEvent onDownloaded_;
    quorvane::TMessageListEvent onList_;
    quorvane::TMessageDeletedEvent onDeleted_;
    quorvane::TMessageSentEvent onSent_, onBounceSent_;
    quorvane::TMessageNotSentEvent onNotSent_, onBounceNotSent_;
};

// The flags name the four interfaces TFakeSession derives from; the two lists must change
// together.
inline void RegisterFakeSessionClass() {
    using quorvane::TMailSessionInterface;
    quorvane::RegisterMailSessionClass(
        {kFakeSessionClassName,
         [](const quorvane::TMailSessionAccountInfo& account)
             -> std::shared_ptr<quorvane::TMailSession> {
             return quorvane::TMailSession::New<TFakeSession>(&account);
         },
         unsigned(TMailSessionInterface::Downloading) | unsigned(TMailSessionInterface::Deleting) |
             unsigned(TMailSessionInterface::Sending) | unsigned(TMailSessionInterface::Bouncing)});
}

}  // namespace session_peers
