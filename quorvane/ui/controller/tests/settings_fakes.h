/*
 * Stands in for two ports of the controller, so that tests can see what the settings code passed
 * on without any lookup or network traffic. FakeRBL ignores its queueing calls and keeps just the
 * zone lists. FakeKivoClient stores the latest credentials, proxy and addresses, counts or
 * collects the repeated calls, and answers its queries from plain fields that a test may set
 * directly. Nothing is refused on the way in: AccountNumberValid only answers, and SetCredentials
 * stores whatever it gets.
 */
#pragma once
// Fakes for the settings: a DNS blacklist lookup object that records the
// zones it was given, and a Kivo client that records what it was told.
#include <string>
#include <vector>

#include "quorvane/core/dns_lists.h"
#include "quorvane/core/heuristic_ports.h"
#include "quorvane/ui/controller/kivo_port.h"

namespace controller_fakes {

class FakeRBL : public quorvane::IHeuristicRBL {
  public:
    void Queue(quorvane::THeuristicEmail&) override {}
    void Forget(quorvane::THeuristicEmail&) override {}
    void SetDNSList(const quorvane::TDNSList& zones) override {
        // Appends instead of replacing, so the size also tells how often the list was handed over:
        // one entry after a start means one call.
        zoneLists.push_back(zones.GetCommaText());
    }
    void SetHoldCompletion(bool) override {}
    void CancelAll() override {}
    std::vector<std::string> zoneLists;  // the comma text of every list given
};

// Account numbers of five digits pass the form check here.
class FakeKivoClient : public quorvane::IKivoClient {
  public:
    void SetCheckerBatching(int count, int delayMs, int maxPerRequest) override {
        batching = {count, delayMs, maxPerRequest};
    }
    // The two getters return what SetCredentials stored last, so a caller that compares before
    // setting sees the result of its own previous call.
    int32_t AccountNumber() const override { return number; }
    std::string Password() const override { return password; }
    void SetCredentials(int32_t accountNumber, const std::string& pw) override {
        number = accountNumber;
        password = pw;
        ++credentialsSet;
    }
    bool AccountNumberValid(int32_t accountNumber) const override {
        return accountNumber >= 10000 && accountNumber <= 99999;
    }
    void SetProxy(const std::string& host, int32_t port, bool use, const std::string& user,
                  const std::string& pw) override {
        proxyHost = host;
        proxyPort = port;
        proxyUse = use;
        proxyUser = user;
        proxyPassword = pw;
    }
    void QueueCheck(const std::string& id, const std::vector<std::string>& lines) override {
        checks.emplace_back(id, lines);
    }
    void FlushChecks() override { ++flushes; }
    int CheckQueueCount() const override { return checkQueue; }
    int SubmitQueueCount() const override { return submitQueue; }
    bool SignatureLibraryAvailable() const override { return signatureLibrary; }
    void QueueSubmit(const std::string& id, const std::vector<std::string>& lines) override {
        submits.emplace_back(id, lines);
    }
    void SetServiceURL(const std::string& url) override { serviceURL = url; }
    void SetGatewayNamespace(const std::string& uri) override { gatewayNamespace = uri; }
    void SetSignatureLibraryPath(const std::string& path) override { libraryPath = path; }
    void Start() override { ++starts; }
    void Stop() override { ++stops; }

    std::vector<int> batching;
    int32_t number = 0;
    std::string password;
    int credentialsSet = 0;
    // "unset" differs from empty text, which lets a test tell a call with an empty user name from
    // no call at all.
    std::string proxyHost = "unset", proxyUser = "unset", proxyPassword = "unset";
    int32_t proxyPort = -1;
    bool proxyUse = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> checks;
    int flushes = 0, checkQueue = 0, submitQueue = 0;
    bool signatureLibrary = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> submits;
    std::string serviceURL, gatewayNamespace, libraryPath = "unset";
    int starts = 0, stops = 0;
};

}  // namespace controller_fakes
