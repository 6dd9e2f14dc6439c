/*
 * Runs message checks and uploads on worker threads and hands the results back to the
 * user-interface thread. QueueMessage and Flush wake Execute, whose RunRound cuts the queue into
 * batches for the subclass's ProcessBatch, and that calls the transport and then Deliver.
 * QueueLock guards the queue, the wake flags and the transport pointer, and is not held while a
 * batch is processed. Callbacks and tuning belong before Start, and Stop must come before Join.
 */
#include "quorvane/core/kivo_workers.h"

#include <algorithm>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"

namespace quorvane {

namespace {

// The wait ends at least this often, which is how a message whose MaxWait has run out gets noticed
// when nothing else is queued.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// How long Join runs the user-interface queue before it waits plainly (a call
// in flight has been cancelled by then).
constexpr auto kJoinPumpLimit = std::chrono::seconds(30);

}  // namespace

void TKivoTransport::SetCredentials(int32_t accountNumber, const std::string& password) {
    std::lock_guard lock(CredentialsLock);
    AccountNumber_ = accountNumber;
    Password_ = password;
}

int32_t TKivoTransport::AccountNumber() const {
    std::lock_guard lock(CredentialsLock);
    return AccountNumber_;
}

std::string TKivoTransport::Password() const {
    std::lock_guard lock(CredentialsLock);
    return Password_;
}

TKivoQueueableCommand::TKivoQueueableCommand(TKivoTransport* transport,
                                             const platform::ports::Clock& clock,
                                             platform::threads::UiInvoker& invoker,
                                             int batchThreshold, int maxWait, int batchSize)
    : BatchThreshold(batchThreshold),
      MaxWait(maxWait),
      BatchSize(batchSize),
      clock_(clock),
      invoker_(invoker),
      FirstQueuedTick(0),
      Transport(transport) {
    FirstQueuedTick = tick();
}

TKivoQueueableCommand::~TKivoQueueableCommand() {
    // A subclass stops and joins in its own destructor; this is the last guard.
    Stop();
    Join();
}

uint32_t TKivoQueueableCommand::tick() const {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        clock_.monotonic().time_since_epoch());
    // Keeps the low 32 bits, so the value starts again from 0 after about 49.7 days; RunRound
    // allows for that.
    return static_cast<uint32_t>(ms.count());
}

void TKivoQueueableCommand::Start() {
    // A second Start does nothing while the thread exists. After Stop and Join a new thread would
    // end at once, because stop_ is never cleared.
    if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TKivoQueueableCommand::QueueMessage(TKivoMessage message) {
    {
        std::lock_guard lock(QueueLock);
        Queue.push_back(std::move(message));
        // Only the first message in an empty queue starts the clock, so later arrivals do not put
        // off the sending.
        if (Queue.size() == 1) FirstQueuedTick = tick();
        WakeUp = true;
    }
    wakeUpSignal_.notify_one();
}

void TKivoQueueableCommand::Flush() {
    {
        std::lock_guard lock(QueueLock);
        // A flush of an empty queue must leave no request behind, or the next message would go out
        // without waiting for its batch.
        if (Queue.empty()) return;
        FlushRequested = true;
        WakeUp = true;
    }
    wakeUpSignal_.notify_one();
}

void TKivoQueueableCommand::SetTransport(TKivoTransport* transport) {
    // A batch in progress may still use the pointer it fetched earlier, so the old transport must
    // outlive that call.
    std::lock_guard lock(QueueLock);
    Transport = transport;
}

TKivoTransport* TKivoQueueableCommand::CurrentTransport() const {
    std::lock_guard lock(QueueLock);
    return Transport;
}

int TKivoQueueableCommand::QueueCount() const {
    // Messages already taken into the batch in progress are not counted.
    std::lock_guard lock(QueueLock);
    return static_cast<int>(Queue.size());
}

void TKivoQueueableCommand::Stop() {
    {
        std::lock_guard lock(QueueLock);
        // Messages still queued are neither sent nor answered. A call in flight is not interrupted
        // here; that takes the transport's Cancel.
        stop_ = true;
        WakeUp = true;
    }
    wakeUpSignal_.notify_all();
}

void TKivoQueueableCommand::Join() {
    // Nothing to wait for if the thread was never started, and a thread cannot join itself.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    // A worker may be waiting for the user-interface thread to take its
    // result: run queued work meanwhile (the result itself is dropped).
    (void)invoker_.pumpUntil([this] { return finished_.load(); },
                             std::chrono::steady_clock::now() + kJoinPumpLimit);
    thread_.join();
}

void TKivoQueueableCommand::Deliver(const std::function<void()>& fn) {
    if (stop_) return;
    // The flag is tested again because Stop may come while the call waits for its turn. fn is held
    // by reference, so this relies on invoke not returning while the call is pending.
    invoker_.invoke([this, &fn] {
        if (!stop_) fn();
    });
}

void TKivoQueueableCommand::Execute() {
    // Sets finished_ when the function is left, which is what Join watches for while it pumps.
    struct FinishedMark {
        std::atomic<bool>& flag;
        ~FinishedMark() { flag = true; }
    } mark{finished_};
    while (!stop_) {
        {
            std::unique_lock lock(QueueLock);
            // The outcome of the wait is ignored on purpose: a round also runs after a plain
            // timeout.
            wakeUpSignal_.wait_for(lock, kPollInterval, [this] { return WakeUp || stop_; });
            // Cleared before the round, so a message queued during it sets the flag again and the
            // next wait ends at once.
            WakeUp = false;
        }
        if (stop_) break;
        RunRound();
    }
}

void TKivoQueueableCommand::RunRound() {
    const uint32_t now = tick();
    std::unique_lock lock(QueueLock);
    // This also covers a message queued after now was read. With now 1000 and a first tick of
    // 1002, the unsigned difference would be 4294967294 and the message would look overdue.
    if (now < FirstQueuedTick) FirstQueuedTick = now;  // the counter wrapped
    // With a threshold of 5 and a wait of 500, three messages stay queued at 500 ms and go at 501,
    // while a fifth message sends them all at the next round.
    const bool ready = !Queue.empty() &&
                       (FlushRequested || static_cast<int>(Queue.size()) >= BatchThreshold ||
                        now - FirstQueuedTick > static_cast<uint32_t>(MaxWait));
    if (!ready) return;
    FlushRequested = false;
    // Once ready, the whole queue is emptied, including a remainder below the threshold and
    // messages that arrive meanwhile. 45 messages with a batch size of 20 go as 20, 20 and 5.
    while (!Queue.empty() && !stop_) {
        // A batch size of 0 or less counts as 1; otherwise nothing would be taken and the loop
        // would not end.
        const size_t take = std::min(Queue.size(), static_cast<size_t>(std::max(BatchSize, 1)));
        std::vector<TKivoMessage> batch(std::make_move_iterator(Queue.begin()),
                                        std::make_move_iterator(Queue.begin() + take));
        Queue.erase(Queue.begin(), Queue.begin() + take);
        // ProcessBatch calls CurrentTransport, which takes this same lock, so holding it here
        // would deadlock. It also lets callers queue messages during a slow call.
        lock.unlock();
        ProcessBatch(batch);
        lock.lock();
    }
    FirstQueuedTick = tick();
}

// --- Checker -----------------------------------------------------------------

TKivoMessageChecker::TKivoMessageChecker(TKivoTransport* transport,
                                         const platform::ports::Clock& clock,
                                         platform::threads::UiInvoker& invoker)
    : TKivoQueueableCommand(transport, clock, invoker, 5, 500, 20) {}

TKivoMessageChecker::~TKivoMessageChecker() {
    // The thread must end here, while ProcessBatch and the callback members of this class still
    // exist. By the time the base destructor runs they are gone.
    Stop();
    Join();
}

void TKivoMessageChecker::ProcessBatch(std::vector<TKivoMessage>& batch) {
    const size_t n = batch.size();
    // Every message starts as not attempted, so those skipped below already hold their final code.
    std::vector<int> codes(n, kKivoNotAttempted);
    std::vector<std::vector<int32_t>> categories(n);
    // The messages that go out, and where each one's answer belongs.
    std::vector<TKivoSignatureList> lists;
    std::vector<size_t> sent;
    int32_t signatureVersion = 0;
    bool libraryMissing = !SignatureClass;
    for (size_t k = 0; k < n && !libraryMissing; ++k) {
        std::string text;
        try {
            text = AnonymizeMessage(batch[k].Lines);
        } catch (const EAnonymizeLimit&) {
            if (OnLog) OnLog("Kivo: message " + batch[k].ID + " not checked: anonymizer limit");
            continue;  // answered 5, never sent with an address left in it
        }
        TKivoSignatureList list;
        list.push_back(std::make_unique<TKivoSignatureChecksum>(text));
        list.push_back(std::make_unique<TKivoSignatureDigest>(text));
        try {
            list.push_back(SignatureClass(text));
        } catch (const EDLLNotAvailable&) {
            // One missing library ends the whole batch: lists already built are not sent, and
            // every message keeps kKivoNotAttempted.
            libraryMissing = true;
            break;
        }
        // The request carries a single version, so the one from the last list built stands for the
        // whole batch.
        signatureVersion = list.back()->Version;
        lists.push_back(std::move(list));
        sent.push_back(k);
    }
    if (libraryMissing) {
        if (!missingLibraryLogged_ && OnLog) OnLog(EDLLNotAvailable().what());
        missingLibraryLogged_ = true;
    } else if (!lists.empty()) {
        std::vector<std::vector<int32_t>> answered;
        TKivoTransport* transport = CurrentTransport();
        int code = kKivoNotAttempted;
        if (transport) code = transport->ContentCheck(lists, signatureVersion, answered);
        // If message 1 of three was skipped, sent is {0, 2} and the second answer belongs to
        // message 2.
        for (size_t j = 0; j < sent.size(); ++j) {
            codes[sent[j]] = code;
            // A failed call may give fewer lists than were sent; the messages left over keep empty
            // categories.
            if (j < answered.size()) categories[sent[j]] = std::move(answered[j]);
        }
    }
    // Runs over the full batch, not just over what was sent, so skipped messages are reported too.
    for (size_t k = 0; k < n; ++k)
        Deliver([&, k] {
            if (OnCheckResult) OnCheckResult(batch[k].ID, codes[k], categories[k]);
        });
}

// --- Submitter ---------------------------------------------------------------

TKivoMessageSubmitter::TKivoMessageSubmitter(TKivoTransport* transport,
                                             const platform::ports::Clock& clock,
                                             platform::threads::UiInvoker& invoker)
    : TKivoQueueableCommand(transport, clock, invoker, 1, 0, 1) {}

TKivoMessageSubmitter::~TKivoMessageSubmitter() {
    // Same need as in the checker: the thread uses this class's ProcessBatch and OnSubmitResult.
    Stop();
    Join();
}

void TKivoMessageSubmitter::ProcessBatch(std::vector<TKivoMessage>& batch) {
    for (auto& message : batch) {
        // Fetched anew for each message, so a changed transport takes effect from the next upload.
        // With none set, the message is answered kKivoNotAttempted.
        TKivoTransport* transport = CurrentTransport();
        const int code = transport ? transport->UploadContent(message.Lines) : kKivoNotAttempted;
        Deliver([&, code] {
            if (OnSubmitResult) OnSubmitResult(message.ID, code);
        });
    }
}

}  // namespace quorvane
