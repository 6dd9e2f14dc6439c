#pragma once
// The HTTPMail client: web-mail accounts reached by WebDAV-style requests
// (PROPFIND lists folders and messages, GET fetches one message, MOVE moves
// one into another folder) over HTTP/1.1 written by hand, one TCP
// connection per request, with a digest logon on PROPFIND, the service's
// cookies, redirects, a small XML tree of the answers, and a pool of
// retrieval threads that fetch queued messages.
//
// Threads: the session thread makes the logon, listing and MOVE requests;
// up to ThreadCount pool threads make the GETs. Cookies, the queue and the
// threads' work are guarded by QueueLock. A pool thread hands each result
// to the user-interface thread through the invoker and holds no lock while
// it waits there; on the user-interface thread the hand-over first checks
// that the thread has not been stopped (so that its owner still lives).
// Abort() may come from any thread: it sets a flag and aborts every
// connection in use, and every request ends at its next check.
//
// What the server controls is bounded: redirects stop after the redirect
// limit, a Content-Length above the largest body fails the request before
// anything is allocated, header lines are capped, and a URL, href or ID
// holding a byte below 0x21 or 0x7F never reaches a request line or a
// header line. Cookies go back only to the host that set them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net/line_connection.h"

namespace platform::ports {
class RandomSource;
}
namespace platform::threads {
class UiInvoker;
}

namespace quorvane {

// What the web-mail road depends on, module-wide; tests set it.
struct THTTPMailSettings {
    // The service endpoints: for accounts of the "MSN Hotmail" kind, and
    // for the others.
    std::string MSNHotmailEndpoint = "http://oe.msn.example.com/cgi-bin/hmdata";
    std::string HotmailEndpoint = "http://services.hotmail.example.com/svcs/hotmail/httpmail.asp";
    // The largest response body taken, in bytes.
    size_t MaxBodyBytes = size_t(64) << 20;
    // 302 answers followed for one PROPFIND; the last one is then the result.
    int RedirectLimit = 10;
    // Where the digest's client nonce comes from; none: the system's.
    platform::ports::RandomSource* Random = nullptr;
};
THTTPMailSettings HTTPMailSettings();
void SetHTTPMailSettings(const THTTPMailSettings& settings);

namespace httpmail {

// One name and value.
struct Pair {
    std::string Name;
    std::string Value;
};

// Pairs in order; names compare exactly.
class PairList {
  public:
    int Add(std::string name, std::string value);
    std::string ValueOf(std::string_view name) const;
    int IndexOf(std::string_view name) const;
    const Pair& Items(int index) const { return items_[size_t(index)]; }
    int Count() const { return int(items_.size()); }
    void Delete(int index) { items_.erase(items_.begin() + index); }

  private:
    std::vector<Pair> items_;
};

// One response as received.
struct HttpResponse {
    std::string Host;
    std::string Path;
    int StatusCode = 0;
    PairList Headers;
    std::string Body;
};

// Host and path of an "http://" URL (compared with case); both empty for
// any other text or when no "/" follows the host.
class urlParser {
  public:
    explicit urlParser(std::string_view url);
    std::string BuildURL() const { return "http://" + Host + Path; }
    std::string Host;
    std::string Path;
};

class THTTPMailTag;
using THTTPMailTagList = std::vector<std::unique_ptr<THTTPMailTag>>;

// One element of a parsed answer: its name with the prefix replaced by the
// namespace URI, its decoded character data, its children.
class THTTPMailTag {
  public:
    std::string Name;
    THTTPMailTag* Parent = nullptr;
    THTTPMailTagList Children;
    std::string Text;
    // The first child named exactly `name`, or none.
    THTTPMailTag* Child(std::string_view name) const;
};

// One message of a folder listing.
struct THMMessage {
    std::string Href;
    bool Read = false;
    int Size = 0;
};

// One queued download.
struct TQueuedMessage {
    std::string ID;
    std::string FolderURL;
    int MaxLines = 0;
};

// "HTTP call failed with error code " + StatusCode + ".".
class THTTPException : public std::runtime_error {
  public:
    explicit THTTPException(int statusCode);
    int StatusCode;
};
// "Authorisation error."
class TAuthorisationException : public std::runtime_error {
  public:
    TAuthorisationException() : std::runtime_error("Authorisation error.") {}
};
// The client was aborted (no text).
class THotmailAbortedException : public std::runtime_error {
  public:
    THotmailAbortedException() : std::runtime_error("") {}
};
// A connection, read or write failed; the text carries the socket error
// number ("Socket Error # 10061 ...").
class ESocketFailure : public std::runtime_error {
  public:
    ESocketFailure(int code, const std::string& text);
    int Code;
};
// The server's answer could not be used (a malformed status line, a body
// above the largest, a URL the client refuses to send, a listing that
// lacks an element).
class EHTTPMailProtocol : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// The class name of an exception, for log and error texts.
std::string HTTPMailErrorKind(const std::exception& e);

// The text after the last "/" of an href; empty when it has none.
std::string MessageIDFromHref(std::string_view href);
// FolderURL + ID, with one "/" between them.
std::string MessageURL(std::string_view id, std::string_view folderURL);
// Character data decoded: the four named references, numeric references
// of one to three digits with a value 1 to 255; anything else as it stands.
std::string DecodeEntities(std::string_view text);
// The request text `HTTPRequest` sends (request line to body).
struct RequestText {
    std::string Method, Host, Path, Body, ExtraHeaders, ContentType, CookieLine;
    bool ViaProxy = false;
};
std::string BuildRequestText(const RequestText& r);
// The digest answer's header line (CR LF included) for `challenge`, a
// WWW-Authenticate value.
std::string DigestHeaderLine(std::string_view challenge, std::string_view url,
                             std::string_view user, std::string_view password,
                             const std::string& cnonce);

// Reads one response from a connection: the status line and header lines
// (ended at LF, a CR before it dropped, each capped), then the body as the
// client's rules say. The pieces the client needs from the reader, split
// out so that the framing can be tested and fuzzed on its own.
class ResponseReader {
  public:
    // Reads at most `max` more bytes into the reader; empty at the end of
    // the input. Throws on a failure.
    using Source = std::function<std::string(size_t max, bool lineRead)>;
    ResponseReader(Source source, size_t maxBodyBytes) : source_(std::move(source)), maxBody_(maxBodyBytes) {}

    // One line ended by LF (CR before it dropped); false at the end of input.
    bool ReadLfLine(std::string& line);
    // One line ended by CR LF; false at the end of input (a last unfinished
    // line is dropped).
    bool ReadCrLfLine(std::string& line);
    // Exactly n bytes; throws ESocketFailure when the input ends first.
    std::string ReadExactly(size_t n);

    // The status code from the status line.
    static int StatusCodeOf(std::string_view statusLine);
    // Reads status and headers into `response`; the Set-Cookie pairs are
    // handed to `cookie`. Answers the Content-Length (0 when none).
    size_t ReadHead(HttpResponse& response,
                    const std::function<void(const std::string&, const std::string&)>& cookie,
                    const std::function<void()>& check);
    // The body by the client's rules (see HTTPRequest).
    std::string ReadBody(size_t contentLength, int maxLines, const std::function<void()>& check);

    static constexpr size_t kMaxHeaderLine = 64 * 1024;
    static constexpr size_t kMaxHeaderLines = 1000;
    static constexpr size_t kPiece = 64 * 1024;

  private:
    bool fill(bool lineRead);
    Source source_;
    size_t maxBody_;
    std::string buffer_;
    size_t start_ = 0;
    bool ended_ = false;
};

// Parses an answer into a tree (see THotMail::ParseXML); none for a stray
// end tag or a malformed text. `check` runs before each part.
std::unique_ptr<THTTPMailTag> ParseHTTPMailXML(std::string_view text,
                                               const std::function<void()>& check = {});

}  // namespace httpmail

class THotMail;

// One thread of the pool.
class THotMailRetrieveThread : public std::enable_shared_from_this<THotMailRetrieveThread> {
  public:
    explicit THotMailRetrieveThread(THotMail* owner) : Owner(owner) {}
    // Told to stop: Owner cleared under OwnerLock, woken.
    void Stop();
    void Wake();
    bool Started() const { return thread_.joinable(); }
    bool Ended() const { return ended_.load(); }

    // Under THotMail's QueueLock.
    std::unique_ptr<httpmail::TQueuedMessage> Current;

  private:
    friend class THotMail;
    void Start(std::shared_ptr<platform::threads::UiInvoker> invoker);
    void Execute();
    void Fetch(const httpmail::TQueuedMessage& message);
    void Deliver(const httpmail::TQueuedMessage& message, bool failed, const std::string& text);

    THotMail* Owner;              // under OwnerLock
    std::shared_mutex OwnerLock;  // readers: a fetch; writer: Stop
    std::string ResultText;
    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::shared_ptr<platform::threads::UiInvoker> invoker_;
    std::thread thread_;
};

class THotMail {
  public:
    using TStatusEvent = std::function<void(const std::string& text)>;
    using TRetrievedEvent = std::function<void(const std::string& id, const std::string& folderURL,
                                               const std::string& text)>;

    static constexpr int kMaxThreads = 15;

    // `invoker`: where the pool's events run. `connection`: resolver and
    // time-outs of the connections (TLS is never used).
    THotMail(std::string url, int threadCount,
             std::shared_ptr<platform::threads::UiInvoker> invoker,
             platform::net::ConnectionSettings connection = {});
    // Stops every pool thread and waits for them (running the invoker's
    // queue meanwhile when on its thread) up to a bound; a thread that has
    // not ended by then frees itself later and reaches nothing.
    ~THotMail();
    THotMail(const THotMail&) = delete;
    THotMail& operator=(const THotMail&) = delete;

    // Raises "Illegal threadcount: " + count outside 1 to 15.
    void SetThreadCount(int count);
    int ThreadCount() const { return threadCount_; }
    void StopThread(int index);
    // From any thread.
    void Abort();
    bool Aborted() const { return aborted_.load(); }

    void HTTPRequest(const std::string& method, const std::string& url,
                     httpmail::HttpResponse& response, int maxLines, const std::string& body,
                     const std::string& extraHeaders, const std::string& contentType);
    void DigestPropfind(const std::string& url, const std::string& body,
                        httpmail::HttpResponse& response, const std::string& password,
                        const std::string& user);
    void Propfind(const std::string& url, const std::string& body,
                  httpmail::HttpResponse& response, const std::string& password,
                  const std::string& user);
    std::unique_ptr<httpmail::THTTPMailTag> ParseXML(std::string_view text);
    std::unique_ptr<httpmail::THTTPMailTag> Login(const std::string& user,
                                                  const std::string& password);
    std::unique_ptr<httpmail::THTTPMailTag> PropfindXML(const std::string& url,
                                                        const std::string& body);
    httpmail::PairList GetFolderList(const httpmail::THTTPMailTag& root);
    std::unique_ptr<httpmail::THTTPMailTag> getBriefMessageList(const std::string& folderURL);
    std::vector<httpmail::THMMessage> MakeMessageList(const httpmail::THTTPMailTag& root);
    static std::string MessageID(const httpmail::THMMessage& message) {
        return httpmail::MessageIDFromHref(message.Href);
    }
    void GetMessage(const std::string& id, const std::string& folderURL, std::string& text,
                    int maxLines);
    bool MoveMessage(const std::string& id, const std::string& folderURL,
                     const std::string& destinationFolderURL);
    // The status of the last MOVE's answer.
    int LastMoveStatus() const { return lastMoveStatus_; }
    bool QueueMessage(const std::string& id, const std::string& folderURL, int maxLines);
    void Dispatch();
    std::unique_ptr<httpmail::TQueuedMessage> TakeNext();

    // The cookies sent to `host`, as one "Cookie: " value ("" when none).
    std::string CookieValueFor(const std::string& host) const;
    // Every cookie kept, as name=value (for tests and traces).
    httpmail::PairList Cookies() const;

    // Set before use; OnStatus runs on the thread making the request.
    TStatusEvent OnStatus;
    // Read and written under the event lock; they run on the
    // user-interface thread.
    void SetOnMessageRetrieved(TRetrievedEvent handler);
    void SetOnRetrieveError(TRetrievedEvent handler);

    bool UseProxy = false;
    std::string ProxyHost;
    uint16_t ProxyPort = 0;
    std::string BaseURL;
    int LineTimeoutMs = -2;

    // The error text of a failed retrieval.
    static std::string RetrieveErrorText(const std::exception& e);

  private:
    friend class THotMailRetrieveThread;
    struct Cookie {
        std::string Host, Name, Value;
    };
    void status(const std::string& text) const;
    void check() const;
    void setCookie(const std::string& host, const std::string& name, const std::string& value);
    TRetrievedEvent retrievedEvent(bool failed) const;

    std::atomic<bool> aborted_{false};
    int lastMoveStatus_ = 0;
    mutable std::mutex queueLock_;  // QueueLock: queue, cookies, threads' Current
    std::vector<Cookie> cookies_;
    std::vector<httpmail::TQueuedMessage> queue_;
    std::vector<std::shared_ptr<THotMailRetrieveThread>> threads_;
    int threadCount_ = 0;
    mutable std::mutex eventLock_;
    TRetrievedEvent onMessageRetrieved_, onRetrieveError_;
    std::mutex connectionsLock_;
    std::vector<platform::net::LineConnection*> connections_;
    std::shared_ptr<platform::threads::UiInvoker> invoker_;
    platform::net::ConnectionSettings connection_;
    THTTPMailSettings settings_;
};

}  // namespace quorvane
