/*
 * Ties one shared transport to a checker thread and a submitter thread and forwards the owner's
 * calls to whichever of the three handles them. Texts go out through the two queues, and answers
 * come back through the callbacks bound in the constructor, which pass them to the owner's own
 * handlers. Start and Stop bracket the threads' life, and Stop is final: a later Start does
 * nothing.
 */
#include "quorvane/ui/controller/kivo_client.h"

namespace quorvane {

TKivoClient::TKivoClient(const platform::ports::Clock& clock,
                         platform::threads::UiInvoker& invoker,
                         platform::ports::RandomSource& random,
                         std::filesystem::path signatureLibrary)
    : library_(std::move(signatureLibrary)),
      transport_(random),
      checker_(&transport_, clock, invoker),
      submitter_(&transport_, clock, invoker) {
    // The callback reaches library_ through this object, which is declared before the workers and
    // so is destroyed after them.
    checker_.SignatureClass = [this](std::string_view text) -> std::unique_ptr<TKivoSignature> {
        return std::make_unique<TExternalKivoSignatureAlgorithm>(library_, text);
    };
    // The events run on the user-interface thread, where the controller
    // binds and unbinds them.
    checker_.OnCheckResult = [this](const std::string& id, int code,
                                    const std::vector<int32_t>& categories) {
        // The handler is looked up at each result, so it may be bound or cleared after
        // construction. The category numbers become decimal texts in the same order: {3, 12}
        // arrives as {"3", "12"}.
        if (!OnCheckResult) return;
        std::vector<std::string> texts;
        for (int32_t c : categories) texts.push_back(std::to_string(c));
        OnCheckResult(id, code, texts);
    };
    submitter_.OnSubmitResult = [this](const std::string& id, int code) {
        if (OnSubmitResult) OnSubmitResult(id, code);
    };
    checker_.OnLog = [this](const std::string& line) {
        if (OnLog) OnLog(line);
    };
}

// Both threads must be joined before the members they use go away. After an explicit Stop this
// call returns at once.
TKivoClient::~TKivoClient() {
    Stop();
}

void TKivoClient::SetCheckerBatching(int count, int delayMs, int maxPerRequest) {
    checker_.BatchThreshold = count;
    checker_.MaxWait = delayMs;
    checker_.BatchSize = maxPerRequest;
}

int32_t TKivoClient::AccountNumber() const {
    return transport_.AccountNumber();
}

std::string TKivoClient::Password() const {
    return transport_.Password();
}

void TKivoClient::SetCredentials(int32_t accountNumber, const std::string& password) {
    transport_.SetCredentials(accountNumber, password);
}

bool TKivoClient::AccountNumberValid(int32_t accountNumber) const {
    return IsValidKivoAccountNumber(accountNumber);
}

// The transport takes the on/off switch first, so the arguments change places here.
void TKivoClient::SetProxy(const std::string& host, int32_t port, bool use,
                           const std::string& userName, const std::string& password) {
    transport_.SetProxy(use, host, port, userName, password);
}

void TKivoClient::QueueCheck(const std::string& id, const std::vector<std::string>& lines) {
    checker_.QueueMessage({id, lines});
}

void TKivoClient::FlushChecks() {
    checker_.Flush();
}

int TKivoClient::CheckQueueCount() const {
    return checker_.QueueCount();
}

int TKivoClient::SubmitQueueCount() const {
    return submitter_.QueueCount();
}

bool TKivoClient::SignatureLibraryAvailable() const {
    return library_.Available();
}

void TKivoClient::SetServiceURL(const std::string& url) {
    transport_.SetServiceURL(url);
}

void TKivoClient::SetGatewayNamespace(const std::string& uri) {
    transport_.SetGatewayNamespace(uri);
}

// An empty path is not absolute either, so this one test also turns down an empty setting and
// library_ keeps the path it had.
void TKivoClient::SetSignatureLibraryPath(const std::string& path) {
    std::filesystem::path p(path);
    if (p.is_absolute()) library_.SetPath(p);
}

void TKivoClient::QueueSubmit(const std::string& id, const std::vector<std::string>& lines) {
    submitter_.QueueMessage({id, lines});
}

void TKivoClient::Start() {
    if (stopped_) return;
    checker_.Start();
    submitter_.Start();
}

// The order matters. Both threads are told to stop before either is joined, so they wind down side
// by side, and Cancel ends a call in flight that Join would otherwise wait for. The transport is
// detached only once both threads are gone, so neither can find its pointer cleared in the middle
// of its work.
void TKivoClient::Stop() {
    if (stopped_) return;
    stopped_ = true;
    checker_.Stop();
    submitter_.Stop();
    transport_.Cancel();
    checker_.Join();
    submitter_.Join();
    checker_.SetTransport(nullptr);
    submitter_.SetTransport(nullptr);
}

}  // namespace quorvane
