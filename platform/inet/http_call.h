#pragma once
// A blocking HTTP request that any thread may make: method, URL, request
// headers and body in; status, reason, response headers and body out, or a
// transport failure. It returns on the calling thread and hands nothing to
// the user-interface thread. cancel() from another thread ends it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform::inet {

struct HttpCallRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A named proxy; empty host: none, whatever the environment says.
    std::string proxyHost;
    int proxyPort = 0;
    std::string proxyUser;
    std::string proxyPassword;
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(120)};
    // The most of the body that is read: past it the transfer ends, and the
    // result holds the answer's status and headers with the body's first
    // maxBodyBytes bytes (bodyCut set).
    size_t maxBodyBytes = 4 * 1024 * 1024;
    bool followRedirects = false;
    // Certificates of the authorities to trust instead of the system's.
    std::string caFile;
};

struct HttpCallResult {
    bool transported = false;  // a response arrived (any status), whole or cut
    bool bodyCut = false;      // the body went on past maxBodyBytes
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;  // of the last response
    std::string body;
    std::string error;  // when not transported

    // Every value of the headers named `name` (ignoring case), in order.
    std::vector<std::string> headerValues(const std::string& name) const;
};

// One call at a time per object; cancel() may come from any thread.
class HttpCall {
  public:
    HttpCallResult perform(const HttpCallRequest& request);
    void cancel() { cancelled_ = true; }
    void reset() { cancelled_ = false; }

  private:
    std::atomic<bool> cancelled_{false};
};

}  // namespace platform::inet
