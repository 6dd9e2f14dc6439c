#pragma once
// HTTP GET transfers in the manner of the old transfer control: one request
// at a time, started asynchronously, with exactly one end event handed to
// the user-interface thread, or run synchronously on that thread.
//
// Only http and https URLs are fetched (anything else is refused before a
// byte is sent); redirects are followed at most five times, to http or
// https only and never from https down to http; TLS is always verified.
// Proxy credentials reach libcurl through its options only: the layer logs
// no URL, query or credential.
//
// Failures carry the old Internet API's error numbers (see inet_error in
// ftp.h): a reply with a status of 400 or above fails with the status as
// number and the server's reason phrase as text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads

namespace platform::inet {

// Error numbers beyond the FTP half's table that HTTP transfers report.
namespace inet_error {
inline constexpr uint32_t UnrecognizedScheme = 12006;
inline constexpr uint32_t InvalidCertificateAuthority = 12045;
inline constexpr uint32_t InvalidServerResponse = 12152;
}  // namespace inet_error

// The message text of an error number of either half; empty for a number
// no table names.
std::string transferErrorMessage(uint32_t error);

enum class HttpAccess {
    System,      // the system's proxy (the proxy environment variables)
    Direct,      // no proxy, whatever the environment says
    NamedProxy,  // HttpRequest::proxy
};

struct HttpRequest {
    std::string url;
    HttpAccess access = HttpAccess::System;
    std::string proxy;      // "host:port" for NamedProxy
    std::string proxyUser;  // empty: no proxy logon
    std::string proxyPassword;
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(30)};
    // The whole request, redirects included.
    std::chrono::milliseconds transferTimeout{std::chrono::seconds(120)};
    // A longer body fails with InvalidServerResponse.
    size_t maxBodyBytes = 4 * 1024 * 1024;
    // Certificates of the authorities to trust instead of the system's.
    std::string caFile;
};

struct HttpResult {
    bool completed = false;  // a reply below 400 arrived whole
    int status = 0;          // the last reply's status (0: none arrived)
    std::string reason;      // its reason phrase
    std::string body;        // completed only
    uint32_t error = 0;      // failed: the status (>= 400) or an inet_error number
    std::string errorText;   // failed: the reason phrase or the error's message
};

enum class StartOutcome {
    Started,
    Busy,     // a request is still executing
    Refused,  // not an http or https URL
};

// What the cores take: the transfer control of one window.
class HttpTransfer {
  public:
    using EndHandler = std::function<void(const HttpResult&)>;
    virtual ~HttpTransfer() = default;

    // Where end events go (on the UI thread).
    virtual void setEndHandler(EndHandler handler) = 0;
    // Starts a GET and returns at once. After Started exactly one end event
    // follows, unless cancel() comes first; it arrives once executing() is
    // false again, so its handler may start the next request.
    [[nodiscard]] virtual StartOutcome start(const HttpRequest& request) = 0;
    virtual bool executing() const = 0;
    // From any thread: stops the running request; no end event follows.
    virtual void cancel() = 0;
    // On the UI thread: runs queued UI work until nothing executes or the
    // deadline passes; true when nothing executes.
    [[nodiscard]] virtual bool waitUntilStopped(std::chrono::steady_clock::time_point deadline) = 0;
    // On the UI thread: runs the request to its end (UI work keeps running
    // meanwhile) and returns what the end event would have carried. A
    // refused URL fails with UnrecognizedScheme, a busy control with
    // InternalError; the end handler is not called.
    virtual HttpResult get(const HttpRequest& request) = 0;
};

// The libcurl implementation. Each request runs on a worker thread of its
// own; end events reach the UI thread through `invoker`, which must outlive
// the transfer. The destructor cancels and joins its workers (bounded).
std::unique_ptr<HttpTransfer> makeCurlHttpTransfer(threads::UiInvoker& invoker);

// True for http and https URLs.
bool httpUrlAcceptable(const std::string& url);

// A reply's status line ("HTTP/1.1 404 Not Found" and its line end): its
// three-digit status and the reason phrase as the server wrote it. False
// for any other line (a header, a folded line, garbage).
struct StatusLine {
    int status = 0;
    std::string reason;
};
[[nodiscard]] bool parseStatusLine(std::string_view line, StatusLine& out);

}  // namespace platform::inet
