#pragma once
// The Kivo client's transport interface and its two worker threads: the
// checker, which sends messages' signatures in batches and reports which are
// known spam, and the submitter, which uploads reported messages one by one.
// Every queued message that is processed gets exactly one result, delivered
// on the user-interface thread through the UiInvoker.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/core/kivo_signatures.h"

namespace platform::ports {
class Clock;
}
namespace platform::threads {
class UiInvoker;
}

namespace quorvane {

// Result codes of every service call.
enum TKivoResultCode : int {
    kKivoSuccess = 0,
    kKivoNoConnection = 1,
    kKivoInvalidResponse = 2,
    kKivoServerError = 3,
    kKivoAuthenticationFailed = 4,
    kKivoNotAttempted = 5,
};

using TKivoSignatureList = std::vector<std::unique_ptr<TKivoSignature>>;

// The service as the workers see it. The credentials are guarded by their
// own lock; calls may come from both workers.
class TKivoTransport {
  public:
    virtual ~TKivoTransport() = default;
    // One signature list per message; `categories` gets one list per message.
    virtual int ContentCheck(const std::vector<TKivoSignatureList>& signatures,
                             int32_t signatureVersion,
                             std::vector<std::vector<int32_t>>& categories) = 0;
    virtual int UploadContent(const std::vector<std::string>& lines) = 0;
    virtual int GetTime() = 0;
    virtual void SetCredentials(int32_t accountNumber, const std::string& password);
    // Ends a call in flight from another thread (it then fails).
    virtual void Cancel() {}

    int32_t AccountNumber() const;
    std::string Password() const;

  private:
    mutable std::mutex CredentialsLock;
    int32_t AccountNumber_ = 0;
    std::string Password_;
};

// One queued message: the judged message's ID and its lines.
struct TKivoMessage {
    std::string ID;
    std::vector<std::string> Lines;
};

// A worker thread with a queue that sends in batches: when BatchThreshold
// messages wait, when MaxWait ms passed since the first of them was queued,
// or on Flush; at most BatchSize messages per batch. Created idle; set the
// tuning and events, then Start().
class TKivoQueueableCommand {
  public:
    TKivoQueueableCommand(TKivoTransport* transport, const platform::ports::Clock& clock,
                          platform::threads::UiInvoker& invoker, int batchThreshold, int maxWait,
                          int batchSize);
    virtual ~TKivoQueueableCommand();
    TKivoQueueableCommand(const TKivoQueueableCommand&) = delete;
    TKivoQueueableCommand& operator=(const TKivoQueueableCommand&) = delete;

    int BatchThreshold;
    int MaxWait;
    int BatchSize;

    void Start();
    void QueueMessage(TKivoMessage message);
    void Flush();
    void SetTransport(TKivoTransport* transport);
    int QueueCount() const;
    // Asks the thread to end: it ends within one poll or after the batch in
    // progress, whose remaining results are not delivered. Join() waits,
    // running the user-interface queue meanwhile when called on its thread.
    void Stop();
    void Join();

    // One pass of the worker loop after a wake-up (public for tests that
    // drive the loop without the thread): sends every batch when ready.
    void RunRound();

    // Called (on the worker thread) with one line for the program log.
    std::function<void(const std::string&)> OnLog;

  protected:
    virtual void ProcessBatch(std::vector<TKivoMessage>& batch) = 0;
    TKivoTransport* CurrentTransport() const;
    bool Stopping() const { return stop_; }
    // Runs `fn` on the user-interface thread unless the thread is stopping.
    void Deliver(const std::function<void()>& fn);

  private:
    uint32_t tick() const;
    void Execute();

    const platform::ports::Clock& clock_;
    platform::threads::UiInvoker& invoker_;
    mutable std::mutex QueueLock;
    std::condition_variable wakeUpSignal_;
    bool WakeUp = false;
    std::deque<TKivoMessage> Queue;
    bool FlushRequested = false;
    uint32_t FirstQueuedTick;
    TKivoTransport* Transport;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// The checker: a checksum, a digest and the third signature per message,
// sent with ContentCheck. Default tuning 5, 500 ms, 20.
class TKivoMessageChecker : public TKivoQueueableCommand {
  public:
    TKivoMessageChecker(TKivoTransport* transport, const platform::ports::Clock& clock,
                        platform::threads::UiInvoker& invoker);
    ~TKivoMessageChecker() override;
    // Makes the third signature; none (or one that throws EDLLNotAvailable)
    // answers every message 5 without a call.
    TKivoSignatureClass SignatureClass;
    std::function<void(const std::string& id, int code, const std::vector<int32_t>& categories)>
        OnCheckResult;

  protected:
    void ProcessBatch(std::vector<TKivoMessage>& batch) override;

  private:
    bool missingLibraryLogged_ = false;
};

// The submitter: UploadContent per message. Tuning 1, 0 ms, 1.
class TKivoMessageSubmitter : public TKivoQueueableCommand {
  public:
    TKivoMessageSubmitter(TKivoTransport* transport, const platform::ports::Clock& clock,
                          platform::threads::UiInvoker& invoker);
    ~TKivoMessageSubmitter() override;
    std::function<void(const std::string& id, int code)> OnSubmitResult;

  protected:
    void ProcessBatch(std::vector<TKivoMessage>& batch) override;
};

}  // namespace quorvane
