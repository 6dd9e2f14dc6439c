#pragma once
// The Kivo transport over SOAP 1.1 and HTTP with digest authentication. Every
// call is a POST of the request's XML to ServiceURL + the service's name;
// calls run one at a time; a saved digest context lets a later call carry
// its Authorization header at once. Result codes as TKivoResultCode.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/inet/http_call.h"
#include "quorvane/core/digest_auth.h"
#include "quorvane/core/kivo_calls.h"
#include "quorvane/core/kivo_workers.h"
#include "quorvane/core/pref_keys.h"

namespace platform::ports {
class RandomSource;
}

namespace quorvane {

class TKivoSOAPVer1Transport : public TKivoTransport {
  public:
    explicit TKivoSOAPVer1Transport(platform::ports::RandomSource& random);

    void SetServiceURL(const std::string& url);
    std::string ServiceURL() const;
    void SetProxy(bool useProxy, const std::string& server, int port, const std::string& user,
                  const std::string& password);
    void SetGatewayNamespace(const std::string& uri);
    void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds transfer);

    // Stores the credentials and drops the saved digest state.
    void SetCredentials(int32_t accountNumber, const std::string& password) override;
    int ContentCheck(const std::vector<TKivoSignatureList>& signatures, int32_t signatureVersion,
                     std::vector<std::vector<int32_t>>& categories) override;
    int UploadContent(const std::vector<std::string>& lines) override;
    int GetTime() override;
    // Ends the call in flight and every later one (for shutdown).
    void Cancel() override { http_.cancel(); }

    // Whether a digest context is saved (for tests and the options dialog).
    bool HasDigestContext();

  private:
    // `cut`, when given, tells whether the answer was longer than is read
    // (the part that was read is in the response).
    int SendRequest(const TSOAPRequest& request, TSOAPResponse& response, bool* cut = nullptr);
    TSOAPRequest makeRequest(std::unique_ptr<TSOAPCommand> command) const;

    platform::ports::RandomSource& random_;
    mutable std::mutex settingsLock_;  // the fields below up to ContextLock
    std::string ServiceURL_ = kDefaultKivoServiceURL;
    bool UseProxy = false;
    std::string ProxyServer;
    int ProxyPort = 0;
    std::string ProxyUser, ProxyPassword;
    std::string gatewayNamespace_ = kDefaultKivoGatewayNamespace;
    std::chrono::milliseconds connectTimeout_{std::chrono::seconds(30)};
    std::chrono::milliseconds transferTimeout_{std::chrono::seconds(120)};

    std::mutex ContextLock;  // guards DigestContext and serialises calls
    std::unique_ptr<TIdDigestAuthenticationContext> DigestContext;
    platform::inet::HttpCall http_;
};

}  // namespace quorvane
