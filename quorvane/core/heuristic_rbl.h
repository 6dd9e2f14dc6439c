#pragma once
// DNS blacklist lookups. TRBL2 is the one background thread that resolves
// the hosts named in a message's Received headers and asks every enabled
// zone about each address; THeuristicRBL is the program's one shared object
// that holds the messages waiting for an answer, owns the thread and hands
// each answer to its message on the user-interface thread.
//
// A zone lists an address only when its answer holds an address in
// 127.0.0.0/8 (the DNS blacklist convention); any other answer is a pass, so
// a lapsed zone that answers every name blacklists nothing. Each resolution
// has a time-out of its own (ResolverSettings::queryTimeout): a host that
// does not resolve in time contributes no address.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/net/resolver.h"
#include "quorvane/core/dns_lists.h"
#include "quorvane/core/header_decode.h"
#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/heuristic_ports.h"

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads

namespace quorvane {

// One queued lookup: the message's ID, its own copy of the Received fields,
// the result (a TRBLResult, rblError until looked up) and the zone that
// listed it.
class TRBLMsgInfo {
  public:
    std::string MessageID;
    TMsgReceivedFieldList Received;
    uint8_t Result = rblError;
    std::unique_ptr<TDNSBlacklist> Zone;
};

// The lookup thread. Its public operations run on the user-interface
// thread; the thread hands each answer there through the invoker and waits
// until it has been handled.
class TRBL2 {
  public:
    using LookupDoneEvent = std::function<void(TRBL2& sender, const std::string& messageID,
                                               const TDNSBlacklist* zone, int result)>;

    // Starts the thread at once.
    TRBL2(platform::threads::UiInvoker& invoker, platform::net::ResolverSettings settings);
    // Stops the thread, aborts a resolution in flight and serves the
    // invoker until the thread has ended (so a completion in flight can
    // run). A lookup in progress is not completed.
    ~TRBL2();
    TRBL2(const TRBL2&) = delete;
    TRBL2& operator=(const TRBL2&) = delete;

    // The thread's own copy of the zones.
    void SetDNSList(const TDNSList& zones);
    // Queues a lookup of the message's Received hosts; ignored once stopped.
    void QueueEmail(const THeuristicEmail& message);
    // Answers every queued lookup "lookup cancelled" now, in queue order;
    // a lookup in progress stops at its next step and is answered so too.
    void CancelAll();
    // Tells the thread to stop.
    void Stop();
    bool Finished() const { return Finished_.load(); }

    // Set and read on the user-interface thread only.
    LookupDoneEvent OnLookupDone;

  private:
    void Execute();
    void LookupMessage(TRBLMsgInfo& info);
    // The first IPv4 address of a name, or none.
    std::optional<std::array<uint8_t, 4>> FirstAddress(const std::string& name);
    // Whether a zone's answer for the name lists it.
    bool Listed(const std::string& name);
    // On the user-interface thread.
    void Complete(TRBLMsgInfo& info);
    bool Stopping() const { return Stopped_.load(); }

    platform::threads::UiInvoker& invoker_;
    platform::net::Resolver resolver_;

    std::mutex ZoneLock;
    TDNSList Zones{true};

    std::mutex QueueLock;  // guards Queue, the wake-up mark and busy_
    std::deque<std::unique_ptr<TRBLMsgInfo>> Queue;
    std::condition_variable WakeUp;
    bool wakeUpSet_ = false;
    bool busy_ = false;  // a lookup has been taken out and not yet completed
    std::atomic<bool> Cancelling{false};
    std::atomic<bool> Stopped_{false};
    std::atomic<bool> Finished_{false};

    std::unique_ptr<TDNSBlacklist> CompletionZone;
    std::thread thread_;
};

// The program's shared DNS-blacklist object (GetHeuristicRBL).
class THeuristicRBL : public IHeuristicRBL {
  public:
    using Event = std::function<void(THeuristicRBL& sender)>;

    explicit THeuristicRBL(platform::threads::UiInvoker& invoker,
                           platform::net::ResolverSettings settings = {});
    // Unbinds the completion, ends the thread, then drops the waiting list.
    ~THeuristicRBL() override;

    // Adds the message to the waiting list, drops its old matching zone and
    // queues the lookup. A message not held by a shared pointer is held
    // without ownership until its own end takes it out (Forget).
    void Queue(THeuristicEmail& message) override;
    void Forget(THeuristicEmail& message) override;
    void SetDNSList(const TDNSList& zones) override;
    // While held, the all-done event waits; releasing it raises the event
    // when answers came and nothing waits.
    void SetHoldCompletion(bool hold) override;
    void CancelAll() override;

    int AnswerCount() const { return AnswerCount_; }
    bool HoldCompletion() const { return HoldCompletion_; }
    const THeuristicEmailList& Waiting() const { return *Waiting_; }

    // Raised when a message is queued and after each answer.
    Event OnChange;
    // Raised when every queued message has been answered, unless held.
    Event OnAllDone;

  private:
    void LookupDone(const std::string& messageID, const TDNSBlacklist* zone, int result);
    void AllDone();

    std::unique_ptr<THeuristicEmailList> Waiting_;
    std::unique_ptr<TRBL2> Lookup;
    int AnswerCount_ = 0;
    bool HoldCompletion_ = false;
};

}  // namespace quorvane
