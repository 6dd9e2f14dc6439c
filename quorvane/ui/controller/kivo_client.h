#pragma once
// The Kivo client the program hands to the controller: one SOAP transport,
// one checker and one submitter thread, serving IKivoClient. Results reach
// the controller on the user-interface thread. The program makes the client
// before the controller and frees it after; Stop() ends both threads (a call
// in flight cancelled) and detaches the transport.
#include <filesystem>
#include <string>
#include <vector>

#include "quorvane/core/kivo_transport.h"
#include "quorvane/core/kivo_workers.h"
#include "quorvane/ui/controller/kivo_port.h"

namespace platform::ports {
class Clock;
class RandomSource;
}  // namespace platform::ports
namespace platform::threads {
class UiInvoker;
}

namespace quorvane {

class TKivoClient : public IKivoClient {
  public:
    // `signatureLibrary`: the absolute path of the outside signature library.
    TKivoClient(const platform::ports::Clock& clock, platform::threads::UiInvoker& invoker,
                platform::ports::RandomSource& random, std::filesystem::path signatureLibrary);
    ~TKivoClient() override;

    void SetCheckerBatching(int count, int delayMs, int maxPerRequest) override;
    int32_t AccountNumber() const override;
    std::string Password() const override;
    void SetCredentials(int32_t accountNumber, const std::string& password) override;
    bool AccountNumberValid(int32_t accountNumber) const override;
    void SetProxy(const std::string& host, int32_t port, bool use, const std::string& userName,
                  const std::string& password) override;
    void QueueCheck(const std::string& id, const std::vector<std::string>& lines) override;
    void FlushChecks() override;
    int CheckQueueCount() const override;
    int SubmitQueueCount() const override;
    bool SignatureLibraryAvailable() const override;

    void QueueSubmit(const std::string& id, const std::vector<std::string>& lines) override;
    void SetServiceURL(const std::string& url) override;
    void SetGatewayNamespace(const std::string& uri) override;
    // Before Start; an empty or relative path keeps the program folder's.
    void SetSignatureLibraryPath(const std::string& path) override;
    // Starts both threads (once; never again after Stop).
    void Start() override;
    void Stop() override;
    // Answers the options dialog's account test.
    int GetTime() { return transport_.GetTime(); }

    std::function<void(const std::string&)> OnLog;

  private:
    mutable TSignatureLibrary library_;
    TKivoSOAPVer1Transport transport_;
    TKivoMessageChecker checker_;
    TKivoMessageSubmitter submitter_;
    bool stopped_ = false;
};

}  // namespace quorvane
