/*
 * Carries out the Kivo calls as HTTP posts and turns each outcome into a result code. The public
 * calls build a command, wrap it with makeRequest and pass it to SendRequest, which answers digest
 * challenges and reads the reply. Settings sit behind settingsLock_, which is held just long
 * enough to copy them. ContextLock is held through the whole exchange, because the saved digest
 * context passes from one call to the next.
 */
#include "quorvane/core/kivo_transport.h"

#include "platform/ports/ports.h"

namespace quorvane {

namespace {

constexpr int kStatusUnauthorized = 401;
constexpr int kStatusServerError = 500;

// The path (and query) of a URL, for the digest's "uri".
std::string pathOf(const std::string& url) {
    // Stepping over the scheme keeps its slashes from being taken for the start of the path. A
    // host followed by /a?b=1 gives /a?b=1, and a bare host gives /.
    auto scheme = url.find("://");
    auto start = scheme == std::string::npos ? 0 : scheme + 3;
    auto slash = url.find('/', start);
    return slash == std::string::npos ? "/" : url.substr(slash);
}

}  // namespace

TKivoSOAPVer1Transport::TKivoSOAPVer1Transport(platform::ports::RandomSource& random)
    : random_(random) {}

void TKivoSOAPVer1Transport::SetServiceURL(const std::string& url) {
    std::lock_guard lock(settingsLock_);
    ServiceURL_ = url;
}

std::string TKivoSOAPVer1Transport::ServiceURL() const {
    std::lock_guard lock(settingsLock_);
    return ServiceURL_;
}

void TKivoSOAPVer1Transport::SetProxy(bool useProxy, const std::string& server, int port,
                                      const std::string& user, const std::string& password) {
    // All five values change under one lock, so a call cannot pair a new server with an old
    // password.
    std::lock_guard lock(settingsLock_);
    UseProxy = useProxy;
    ProxyServer = server;
    ProxyPort = port;
    ProxyUser = user;
    ProxyPassword = password;
}

void TKivoSOAPVer1Transport::SetGatewayNamespace(const std::string& uri) {
    std::lock_guard lock(settingsLock_);
    gatewayNamespace_ = uri;
}

void TKivoSOAPVer1Transport::SetTimeouts(std::chrono::milliseconds connect,
                                         std::chrono::milliseconds transfer) {
    std::lock_guard lock(settingsLock_);
    connectTimeout_ = connect;
    transferTimeout_ = transfer;
}

void TKivoSOAPVer1Transport::SetCredentials(int32_t accountNumber, const std::string& password) {
    TKivoTransport::SetCredentials(accountNumber, password);
    // Waits for a call in flight to finish, since SendRequest holds this lock while it talks to
    // the server.
    std::lock_guard lock(ContextLock);
    DigestContext.reset();
}

bool TKivoSOAPVer1Transport::HasDigestContext() {
    std::lock_guard lock(ContextLock);
    return DigestContext != nullptr;
}

TSOAPRequest TKivoSOAPVer1Transport::makeRequest(std::unique_ptr<TSOAPCommand> command) const {
    // Released on return, before SendRequest takes the same lock for the URL and the proxy.
    std::lock_guard lock(settingsLock_);
    return TSOAPRequest(std::move(command), gatewayNamespace_);
}

int TKivoSOAPVer1Transport::SendRequest(const TSOAPRequest& request, TSOAPResponse& response,
                                        bool* cut) {
    if (!request.Command) return kKivoNotAttempted;
    platform::inet::HttpCallRequest call;
    call.method = "POST";
    {
        // The settings are copied and the lock let go before any network work, so the setters need
        // not wait for a slow call.
        std::lock_guard lock(settingsLock_);
        // The two parts are joined as they are, with no slash added between them.
        call.url = ServiceURL_ + request.Command->ServiceName;
        if (UseProxy) {
            call.proxyHost = ProxyServer;
            call.proxyPort = ProxyPort;
            call.proxyUser = ProxyUser;
            call.proxyPassword = ProxyPassword;
        }
        call.connectTimeout = connectTimeout_;
        call.transferTimeout = transferTimeout_;
    }
    call.body = request.GetXML();
    const auto user = std::to_string(AccountNumber());
    const auto password = Password();

    // Loading the context, sending and saving must be one step. Two calls running side by side
    // could otherwise start from the same saved nonce count.
    std::unique_lock lock(ContextLock);
    std::unique_ptr<TIdDigestAuthentication> auth;
    auto newAuth = [&] {
        auto a = std::make_unique<TIdDigestAuthentication>(random_);
        a->Username = user;
        a->Password = password;
        a->Method = call.method;
        a->Uri = pathOf(call.url);
        return a;
    };
    // Without a saved context auth stays null and the first attempt goes out with no Authorization
    // header. The challenge in a 401 answer then creates it.
    if (DigestContext) {
        auth = newAuth();
        LoadContext(*auth, *DigestContext);
    }
    platform::inet::HttpCallResult result;
    // A 401 leads to another pass with a fresh answer to the challenge. The loop ends on any other
    // status, on a lost connection, or when DoNext gives up.
    for (;;) {
        // Rebuilt on each pass so that a refused Authorization header is not sent again beside the
        // new one.
        call.headers = {{"Content-Type", "text/xml"}, {"SOAPAction", SoapActionOf(*request.Command)}};
        const bool authorized = auth && !auth->Nonce.empty();
        if (authorized) call.headers.emplace_back("Authorization", auth->Authentication());
        result = http_.perform(call);
        if (authorized) {
            // Whatever came back (a failure, no answer at all, a refusal),
            // the server may have taken this nc: the next call goes above it.
            if (!DigestContext) DigestContext = std::make_unique<TIdDigestAuthenticationContext>();
            SaveContext(*auth, *DigestContext);
        }
        if (!result.transported) return kKivoNoConnection;
        if (result.status != kStatusUnauthorized) break;
        if (!auth) auth = newAuth();
        auth->AuthenticateHeaders = result.headerValues("WWW-Authenticate");
        int next = TIdDigestAuthentication::kFail;
        try {
            next = auth->DoNext();
        } catch (const EUnsupportedHashAlgorithm&) {
            // A challenge that asks for an unsupported hash cannot be answered, so it counts as
            // failed authentication.
            return kKivoAuthenticationFailed;
        }
        if (next == TIdDigestAuthentication::kFail) return kKivoAuthenticationFailed;
    }
    // Only 500 is reported as a server error; 404 and 503, for example, both become
    // kKivoInvalidResponse.
    if (result.status == kStatusServerError) return kKivoServerError;
    if (result.status < 200 || result.status >= 300) return kKivoInvalidResponse;
    // The exchange is over, so the next call may start while this answer is being parsed.
    lock.unlock();
    if (cut) *cut = result.bodyCut;
    // An answer longer than is read still is the service's answer: what
    // was read of it is read on (a content check needs only its first items).
    const std::string text = result.bodyCut ? ReadableCutAnswer(result.body) : std::move(result.body);
    (void)response.LoadFromXML(text);  // the caller judges the content
    // Success means a 2xx status was received, even if the body could not be parsed.
    return kKivoSuccess;
}

int TKivoSOAPVer1Transport::ContentCheck(const std::vector<TKivoSignatureList>& signatures,
                                         int32_t signatureVersion,
                                         std::vector<std::vector<int32_t>>& categories) {
    // Sized before the call, so a failure still leaves one empty list per message.
    categories.assign(signatures.size(), {});
    auto request = makeRequest(BuildContentCheckCommand(signatures, signatureVersion));
    TSOAPResponse response;
    bool cut = false;
    const int code = SendRequest(request, response, &cut);
    if (code != kKivoSuccess) return code;
    return ReadContentCheckAnswer(response, signatures.size(), categories, cut);
}

int TKivoSOAPVer1Transport::UploadContent(const std::vector<std::string>& lines) {
    std::unique_ptr<TSOAPCommand> command;
    try {
        command = BuildUploadContentCommand(lines);
    } catch (const EAnonymizeLimit&) {
        return kKivoNotAttempted;  // an address may be left in it
    }
    auto request = makeRequest(std::move(command));
    TSOAPResponse response;
    return SendRequest(request, response);
}

int TKivoSOAPVer1Transport::GetTime() {
    // Just the result code is passed on; the content of the answer is dropped.
    auto request = makeRequest(BuildGetTimeCommand());
    TSOAPResponse response;
    return SendRequest(request, response);
}

}  // namespace quorvane
