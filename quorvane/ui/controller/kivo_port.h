#pragma once
// What the controller hands to the Kivo content-check client when the
// settings are applied. The client implements it over its transport and
// checker; until one is installed the controller sets only the fetch limits.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvane {

class IKivoClient {
  public:
    virtual ~IKivoClient() = default;
    // The checker sends a request when `count` messages are queued or
    // `delayMs` after the first of a batch was queued, with at most
    // `maxPerRequest` messages in one request.
    virtual void SetCheckerBatching(int count, int delayMs, int maxPerRequest) = 0;
    // The credentials the transport holds.
    virtual int32_t AccountNumber() const = 0;
    virtual std::string Password() const = 0;
    virtual void SetCredentials(int32_t accountNumber, const std::string& password) = 0;
    // Whether the account number passes the service's form check.
    virtual bool AccountNumberValid(int32_t accountNumber) const = 0;
    // The transport's proxy.
    virtual void SetProxy(const std::string& host, int32_t port, bool use,
                          const std::string& userName, const std::string& password) = 0;

    // The checker: queues a message's text under its ID; sends what is
    // queued now, without waiting for the batch rules.
    virtual void QueueCheck(const std::string& id, const std::vector<std::string>& lines) = 0;
    virtual void FlushChecks() = 0;
    // Messages waiting in the checker's and the submitter's queues.
    virtual int CheckQueueCount() const = 0;
    virtual int SubmitQueueCount() const = 0;
    // Whether the outside signature library the checker uses is there.
    virtual bool SignatureLibraryAvailable() const = 0;
    // The submitter: queues a reported message's whole text under its ID.
    virtual void QueueSubmit(const std::string& id, const std::vector<std::string>& lines) = 0;

    // Start-up and shutdown: the service's base URL (read once), both
    // threads started; Stop ends them (a call in flight cancelled), joins
    // them and detaches the transport, after which nothing is delivered.
    virtual void SetServiceURL(const std::string& url) = 0;
    // The service's gateway namespace; the outside signature library's
    // absolute path (empty: the one in the program's folder).
    virtual void SetGatewayNamespace(const std::string& uri) = 0;
    virtual void SetSignatureLibraryPath(const std::string& path) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;

    // The answers, delivered on the user-interface thread.
    std::function<void(const std::string& id, int code, const std::vector<std::string>& categories)>
        OnCheckResult;
    std::function<void(const std::string& id, int code)> OnSubmitResult;
};

}  // namespace quorvane
