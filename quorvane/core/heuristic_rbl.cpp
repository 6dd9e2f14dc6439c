/*
 * Looks up on a background thread whether the hosts in a message's Received fields are listed by a
 * DNS blacklist zone, and brings the answer back to the waiting message. THeuristicRBL::Queue puts
 * the message in Waiting_ and gives TRBL2 a copy of its ID and fields; Execute takes these copies
 * in order, LookupMessage settles the result, and Complete, run through the invoker, ends in
 * LookupDone, which finds the message again by ID. The two threads share the queue under
 * QueueLock, the zones under ZoneLock and a few atomic flags.
 */
#include "quorvane/core/heuristic_rbl.h"

#include <netinet/in.h>

#include "platform/threads/ui_invoker.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"

namespace quorvane {

namespace {

// The DNS blacklist convention: a listing answers with an address in
// 127.0.0.0/8.
constexpr uint8_t kListedFirstOctet = 127;

std::array<uint8_t, 4> octetsOf(const platform::net::SocketAddress& address) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address.raw());
    const uint32_t host = ntohl(in->sin_addr.s_addr);
    return {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16),
            static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
}

std::string dotted(const std::array<uint8_t, 4>& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

}  // namespace

// --- TRBL2 ---------------------------------------------------------------------------

TRBL2::TRBL2(platform::threads::UiInvoker& invoker, platform::net::ResolverSettings settings)
    : invoker_(invoker), resolver_(std::move(settings)) {
    thread_ = std::thread([this] { Execute(); });
}

TRBL2::~TRBL2() {
    // Stop comes before abort, so that the thread finds Stopped_ set when its resolution ends and
    // does not go on to the next zone.
    Stop();
    resolver_.abort();
    // The thread may be waiting for a completion on this thread.
    while (!invoker_.pumpUntil(
        [this] { return Finished(); },
        platform::threads::UiInvoker::Clock::now() + std::chrono::seconds(10))) {
    }
    thread_.join();
}

void TRBL2::SetDNSList(const TDNSList& zones) {
    std::lock_guard lock(ZoneLock);
    Zones.Assign(zones);
}

void TRBL2::QueueEmail(const THeuristicEmail& message) {
    if (Stopping()) return;
    // The thread works on this copy alone, so the message may change or be freed while its lookup
    // runs.
    auto info = std::make_unique<TRBLMsgInfo>();
    info->MessageID = message.ID;
    info->Received.Assign(message.ReceivedFields);
    {
        std::lock_guard lock(QueueLock);
        Queue.push_back(std::move(info));
        wakeUpSet_ = true;
    }
    WakeUp.notify_one();
}

void TRBL2::Stop() {
    {
        std::lock_guard lock(QueueLock);
        // Set under QueueLock: the thread tests Stopped_ and starts to wait under the same lock,
        // so the wake-up cannot fall between the two.
        Stopped_ = true;
        wakeUpSet_ = true;
    }
    WakeUp.notify_one();
}

void TRBL2::CancelAll() {
    std::deque<std::unique_ptr<TRBLMsgInfo>> cancelled;
    {
        std::lock_guard lock(QueueLock);
        cancelled.swap(Queue);
        // Set only while a lookup is in progress; otherwise the mark would stay on and cancel the
        // next message queued.
        if (busy_) Cancelling = true;
    }
    // Completed after QueueLock is released, because a handler that queues another message takes
    // that lock again.
    for (auto& info : cancelled) {
        info->Result = rblCancelled;
        Complete(*info);
    }
}

void TRBL2::Execute() {
    for (;;) {
        std::unique_ptr<TRBLMsgInfo> info;
        {
            std::unique_lock lock(QueueLock);
            // Cleared before the queue is examined, in the same locked section: whatever is queued
            // later sets it again and ends the wait.
            wakeUpSet_ = false;
            if (Stopping()) break;
            if (Queue.empty()) {
                WakeUp.wait(lock, [this] { return wakeUpSet_; });
                continue;
            }
            info = std::move(Queue.front());
            Queue.pop_front();
            busy_ = true;
        }
        LookupMessage(*info);
        // Runs without QueueLock and blocks until the answer is handled, which keeps the local
        // info alive for the handler.
        if (!Stopping()) invoker_.invoke([&] { Complete(*info); });
        // Both marks are cleared together under the lock, so a cancellation that arrives just
        // after the completion does not carry over to the next lookup.
        std::lock_guard lock(QueueLock);
        busy_ = false;
        Cancelling = false;
    }
    Finished_ = true;
}

std::optional<std::array<uint8_t, 4>> TRBL2::FirstAddress(const std::string& name) {
    auto found = resolver_.ipv4Addresses(name);
    if (!found.ok() || found.value.empty()) return std::nullopt;
    return octetsOf(found.value.front());
}

bool TRBL2::Listed(const std::string& name) {
    auto found = resolver_.ipv4Addresses(name);
    if (!found.ok()) return false;
    for (const auto& address : found.value)
        if (octetsOf(address)[0] == kListedFirstOctet) return true;
    return false;
}

void TRBL2::LookupMessage(TRBLMsgInfo& info) {
    // Stays rblNotFound when no field yields an address; one usable address is enough to turn it
    // into a pass or a fail.
    info.Result = rblNotFound;
    for (int n = 1; n <= info.Received.Count(); ++n) {
        if (Stopping() || Cancelling) break;
        const TMsgReceivedFieldHost& host = info.Received.GetItem(n - 1).FromHost;
        const std::string prefix =
            "[DNS Blacklist] received field " + std::to_string(n) + " of message " + info.MessageID;
        std::optional<std::array<uint8_t, 4>> address;
        if (!host.IP.empty()) {
            address = host.Octets;
            if (DebugMode) ProgramLog.Add(prefix + " contains IP of " + host.IP);
        } else if (!host.HostName.empty()) {
            address = FirstAddress(host.HostName);
            if (DebugMode)
                ProgramLog.Add(prefix + " contains host name of " + host.HostName +
                               " which resolves to " +
                               dotted(address.value_or(std::array<uint8_t, 4>{})));
        }
        if (!address) continue;

        info.Result = rblPass;
        const auto& a = *address;
        const std::string base = std::to_string(a[3]) + "." + std::to_string(a[2]) + "." +
                                 std::to_string(a[1]) + "." + std::to_string(a[0]);
        // The first listing ends the search, for the other zones and the remaining fields alike. A
        // lookup cancelled here may still hold rblPass; Complete replaces that with rblCancelled.
        for (int i = 0; info.Result != rblFail && !Stopping() && !Cancelling; ++i) {
            std::unique_ptr<TDNSBlacklist> zone;
            {
                // Held just long enough to copy one zone, so SetDNSList never waits for a
                // resolution and the copy outlives a replaced list.
                std::lock_guard lock(ZoneLock);
                if (i >= Zones.Count()) break;
                if (Zones.GetItem(i)->Enabled()) zone = Zones.GetItem(i)->Copy();
            }
            if (!zone) continue;
            const std::string name = base + "." + zone->Domain();
            const bool listed = Listed(name);
            if (listed) {
                info.Result = rblFail;
                info.Zone = std::move(zone);
            }
            if (ExtendedLogging)
                ProgramLog.Add("[DNS Blacklist] lookup of " + name +
                               (listed ? " result: Fail" : " result: Pass"));
        }
        if (info.Result == rblFail) break;
    }
}

void TRBL2::Complete(TRBLMsgInfo& info) {
    if (!OnLookupDone) return;
    if (Cancelling) info.Result = rblCancelled;
    const TDNSBlacklist* zone = nullptr;
    if (info.Result == rblFail && info.Zone) {
        // Kept in a member, so the zone pointer given to the handler does not depend on the
        // lookup's own info.
        CompletionZone = info.Zone->Copy();
        zone = CompletionZone.get();
    }
    try {
        OnLookupDone(*this, info.MessageID, zone, info.Result);
    } catch (const std::exception& e) {
        ProgramLog.Add(std::string("Exception in TRBL2.SynchronizedDoComplete: ") + e.what() +
                       " (" + ExceptionClassName(e) + ")");
    }
}

// --- THeuristicRBL ------------------------------------------------------------------------

THeuristicRBL::THeuristicRBL(platform::threads::UiInvoker& invoker,
                             platform::net::ResolverSettings settings) {
    Waiting_ = std::make_unique<THeuristicEmailList>(false, "RBL mail");
    Lookup = std::make_unique<TRBL2>(invoker, std::move(settings));
    Lookup->OnLookupDone = [this](TRBL2&, const std::string& id, const TDNSBlacklist* zone,
                                  int result) { LookupDone(id, zone, result); };
}

THeuristicRBL::~THeuristicRBL() {
    // Unbound first, because TRBL2's destructor serves the invoker and a completion run there
    // would otherwise reach this half-destroyed object.
    Lookup->OnLookupDone = nullptr;
    Lookup.reset();
    Waiting_.reset();
}

void THeuristicRBL::Queue(THeuristicEmail& message) {
    THeuristicEmailList::TEmailPtr held = message.weak_from_this().lock();
    // Shares ownership with an empty pointer: it points at the message but neither keeps it alive
    // nor frees it.
    if (!held) held = THeuristicEmailList::TEmailPtr(THeuristicEmailList::TEmailPtr(), &message);
    Waiting_->Add(held);
    // LookupDone sets a zone only on a fail, so an old match would otherwise survive a later pass.
    message.RBLMatchedBySite.reset();
    Lookup->QueueEmail(message);
    if (OnChange) OnChange(*this);
}

void THeuristicRBL::Forget(THeuristicEmail& message) {
    if (!Waiting_) {
        ShowInternalError("L998");
        return;
    }
    // A message queued twice is listed twice; Remove takes out one occurrence at a time and
    // returns -1 when none is left.
    while (Waiting_->Remove(&message) >= 0) {
    }
}

void THeuristicRBL::SetDNSList(const TDNSList& zones) {
    Lookup->SetDNSList(zones);
}

void THeuristicRBL::CancelAll() {
    Lookup->CancelAll();
}

void THeuristicRBL::AllDone() {
    // Raised before the count is reset, so its handler can still read AnswerCount; the OnChange
    // that follows sees 0.
    if (OnAllDone) OnAllDone(*this);
    AnswerCount_ = 0;
    if (OnChange) OnChange(*this);
}

void THeuristicRBL::SetHoldCompletion(bool hold) {
    if (hold == HoldCompletion_) return;
    HoldCompletion_ = hold;
    if (!hold && AnswerCount_ > 0 && Waiting_->Count() == 0) AllDone();
}

void THeuristicRBL::LookupDone(const std::string& messageID, const TDNSBlacklist* zone,
                               int result) {
    if (!Waiting_) {
        ShowInternalError("L988");
        return;
    }
    const int index = Waiting_->IndexOfID(messageID);
    if (index < 0) {
        ProgramLog.Add("email free'd before UDP returned");
        return;
    }
    // The shared pointer is copied, so a message with an owner stays alive even if a handler takes
    // it off the lists.
    const THeuristicEmailList::TEmailPtr message = Waiting_->GetEmail(index);
    if (result == rblFail && zone) {
        if (!message->RBLMatchedBySite)
            message->RBLMatchedBySite = std::make_unique<TDNSBlacklist>();
        // Assigned before SetRBLResult, so that the handlers it runs already find the matching
        // zone.
        message->RBLMatchedBySite->Assign(*zone);
    }
    message->SetRBLResult(result);
    // The message's own handlers may have changed the list meanwhile.
    const int now = Waiting_->IndexOf(message.get());
    if (now >= 0) Waiting_->Delete(now);
    // With two messages waiting, the first answer makes the count 1 and leaves one waiting; the
    // second makes it 2, empties the list and, unless held, leads to AllDone, which sets it back
    // to 0.
    ++AnswerCount_;
    if (OnChange) OnChange(*this);
    if (!HoldCompletion_ && Waiting_->Count() == 0) AllDone();
}

}  // namespace quorvane
