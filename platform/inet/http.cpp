/*
 * Fetches http and https URLs with GET through libcurl and turns the outcome into an HttpResult.
 * Each request gets a CurlJob that holds the request, a multi handle and the reply as it grows;
 * runRequest sets up one easy handle and sends it through performHop once per redirect hop. The
 * libcurl callbacks write status, reason and body into the job, and runRequest reads them after
 * the hop to choose between failure, another hop and a completed result. Cancelling works through
 * the job's flag, seen by the hop loop and the progress callback, and through wake(), which cuts a
 * waiting poll short.
 */
#include "platform/inet/http.h"

#include <curl/curl.h>

#include <map>
#include <mutex>

#include "platform/inet/ftp.h"
#include "platform/inet/threaded_http_transfer.h"
#include "platform/text/ascii.h"

namespace platform::inet {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int MaxRedirects = 5;

// The once_flag lets several threads arrive here together: one runs curl_global_init, the others
// wait until it is done.
void initialiseCurlForHttp() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HttpUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, HttpUrlDeleter>;

// The URL's scheme in lower case, or "" when libcurl cannot parse it.
std::string schemeOf(const std::string& url) {
    UrlHandle u(curl_url());
    // c_str() ends at the first NUL, so without this test libcurl would judge only the part before
    // it.
    if (!u || url.find('\0') != std::string::npos) return "";
    // With flags 0 libcurl neither guesses nor adds a scheme, so "example.com/x" fails here and
    // yields "".
    if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
    char* scheme = nullptr;
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme) return "";
    std::string s = platform::text::LowerAscii(scheme);
    curl_free(scheme);
    return s;
}

// "host:port" as a proxy URL built part by part, so that the text cannot
// carry a scheme, a logon or a path; "" when it is no host and port.
std::string proxyUrl(const std::string& hostPort) {
    // Splitting at the last colon keeps a bracketed IPv6 address whole: "[::1]:8080" gives host
    // "[::1]" and port "8080". Without a colon the whole text is the host and the port stays
    // empty.
    const size_t colon = hostPort.rfind(':');
    const std::string host = hostPort.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : hostPort.substr(colon + 1);
    if (host.empty() || hostPort.find('\0') != std::string::npos) return "";
    UrlHandle u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK ||
        curl_url_set(u.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK)
        return "";
    if (!port.empty() && curl_url_set(u.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK)
        return "";
    char* full = nullptr;
    if (curl_url_get(u.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || !full) return "";
    std::string s(full);
    curl_free(full);
    return s;
}

}  // namespace

HttpResult httpFailure(uint32_t error, int status, std::string reason) {
    HttpResult r;
    r.status = status;
    r.reason = std::move(reason);
    r.error = error;
    r.errorText = transferErrorMessage(error);
    return r;
}

HttpResult httpStatusFailure(int status, std::string reason) {
    HttpResult r;
    r.status = status;
    // Copied here and moved only into errorText below; the other way round one of the two would be
    // left empty. A 404 "Not Found" ends with error 404 and "Not Found" in both texts.
    r.reason = reason;
    r.error = static_cast<uint32_t>(status);
    r.errorText = std::move(reason);
    return r;
}

namespace {

// One request's state. The worker and the libcurl callbacks it runs fill the reply fields; another
// thread touches only the cancel flag and wake(). The multi handle lives from constructor to
// destructor, so wake() may come before, during or after a hop.
struct CurlJob : ThreadedHttpTransfer::Job {
    explicit CurlJob(HttpRequest r) : Job(std::move(r)) { multi = curl_multi_init(); }
    ~CurlJob() override {
        if (multi) curl_multi_cleanup(multi);
    }
    void wake() override {
        // curl_multi_wakeup is the one multi call that libcurl allows from another thread while
        // the handle is in use.
        if (multi) curl_multi_wakeup(multi);
    }
    CURLM* multi = nullptr;
    // Per reply.
    int status = 0;
    std::string reason;
    std::string body;
    bool bodyTooLarge = false;
    // Set by the first status line of a hop; errorOfCurl uses it to tell a broken reply from a
    // server that never answered.
    bool anyResponse = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<CurlJob*>(user);
    const std::string_view line(data, size * count);
    // A status line starts every reply (interim, proxy and redirect replies
    // included); the last one seen is the one that counts.
    StatusLine parsed;
    if (parseStatusLine(line, parsed)) {
        job->anyResponse = true;
        job->status = parsed.status;
        job->reason = std::move(parsed.reason);
        // Drops what an earlier reply of the same transfer left, so that the body belongs to the
        // status just stored.
        job->body.clear();
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* job = static_cast<CurlJob*>(user);
    const size_t n = size * count;
    // Tested before appending, so the body never grows past the limit, while a body of exactly
    // that size passes. With a limit of 10 and 8 bytes held, a chunk of 2 is taken and a chunk of
    // 3 aborts.
    if (job->body.size() + n > job->request.maxBodyBytes) {
        job->bodyTooLarge = true;
        return 0;  // aborts the transfer
    }
    job->body.append(data, n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero return makes libcurl abort the transfer, which ends a cancelled hop even while
    // curl_multi_perform is busy.
    return static_cast<CurlJob*>(user)->cancelled.load() ? 1 : 0;
}

uint32_t errorOfCurl(CURLcode code, const CurlJob& job) {
    if (job.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return inet_error::InvalidServerResponse;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return inet_error::Timeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return inet_error::NameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return inet_error::CannotConnect;
        // An unreadable CA file counts as a certificate failure too, since no peer can be verified
        // without it.
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return inet_error::InvalidCertificateAuthority;
        default:
            break;
    }
    // Codes not listed above are judged by how far the hop got: a connection dropped in the middle
    // of a body gives InvalidServerResponse, one dropped before any status line gives
    // CannotConnect.
    return job.anyResponse ? inet_error::InvalidServerResponse : inet_error::CannotConnect;
}

// One hop: performs the easy handle through the job's multi handle, woken
// by cancel(). Returns the transfer's result code.
CURLcode performHop(CurlJob& job, CURL* easy) {
    curl_multi_add_handle(job.multi, easy);
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done && !job.cancelled) {
        int still = 0;
        if (curl_multi_perform(job.multi, &still) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // The queue is emptied completely; only one easy handle is attached, so a DONE message is
        // always about this hop. The result is copied because the message does not outlive the
        // handle's removal.
        while (CURLMsg* msg = curl_multi_info_read(job.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || job.cancelled) break;
        // Sleeps until there is socket activity, a libcurl timer is due, wake() is called or a
        // second has passed. A wake() that comes just before the poll is not lost: it makes the
        // next poll return at once.
        curl_multi_poll(job.multi, nullptr, 0, 1000, nullptr);
    }
    // Runs after a cancelled hop as well: the next hop must be able to add the handle again, and
    // it must be detached before runRequest cleans it up.
    curl_multi_remove_handle(job.multi, easy);
    if (!done) result = CURLE_ABORTED_BY_CALLBACK;
    return result;
}

// False when the named proxy is no "host:port": then nothing goes out,
// rather than going out directly behind the user's back.
[[nodiscard]] bool applyAccess(CURL* easy, const HttpRequest& r) {
    switch (r.access) {
        case HttpAccess::System:
            break;  // libcurl reads the proxy environment variables
        case HttpAccess::Direct:
            // An empty string switches proxies off explicitly; leaving the option unset would let
            // the environment variables decide.
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            break;
        case HttpAccess::NamedProxy: {
            const std::string proxy = proxyUrl(r.proxy);
            if (proxy.empty()) return false;
            curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
            // Overrides the no_proxy environment variable, which could otherwise send some hosts
            // past the named proxy.
            curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
            if (!r.proxyUser.empty()) {
                curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
                curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
                // Lets libcurl choose among the methods the proxy offers, which can take an extra
                // round trip: a 407 reply comes first and onHeader then replaces it with the final
                // one.
                curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
            }
            break;
        }
    }
    return true;
}

// Everything but the URL and the time left; false when the access is
// unusable.
[[nodiscard]] bool configure(CURL* easy, CurlJob& job) {
    // Called once per request; the options stay on the easy handle, so they hold for the later
    // hops too.
    const HttpRequest& r = job.request;
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // runRequest follows redirects itself, so that it can check each target's scheme and keep one
    // deadline over all hops.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, r.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &job);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &job);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &job);
    // Progress reporting is off by default; without this line onProgress would never be called.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    return applyAccess(easy, r);
}

// Runs the request with its redirects to the end; the worker's whole job.
HttpResult runRequest(CurlJob& job) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easyHandle(curl_easy_init(),
                                                                   &curl_easy_cleanup);
    if (!easyHandle || !job.multi) return httpFailure(inet_error::InternalError);
    CURL* easy = easyHandle.get();
    // configure fails only for a named proxy that is no host and port, hence the name error;
    // nothing has been sent yet.
    if (!configure(easy, job)) return httpFailure(inet_error::NameNotResolved);
    const HttpRequest& r = job.request;

    // One deadline covers all hops. With 120 s allowed and 45 s spent on the first hop, the second
    // gets 75 s.
    const auto deadline = Clock::now() + r.transferTimeout;
    std::string url = r.url;
    for (int hop = 0;; ++hop) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Must come before the option is set: libcurl takes a timeout of 0 as no limit at all.
        if (left.count() <= 0) return httpFailure(inet_error::Timeout);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // The job is reused for each hop; without the reset, a hop that fails before any reply
        // would report the status of the redirect before it.
        job.status = 0;
        job.reason.clear();
        job.body.clear();
        job.anyResponse = false;
        const CURLcode code = performHop(job, easy);
        // Comes before the code is looked at, so a cancelled request is not reported as a network
        // failure.
        if (job.cancelled) return httpFailure(inet_error::InternalError);
        if (code != CURLE_OK) {
            long connectCode = 0;
            curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            // A proxy that refused the tunnel answered with its own status.
            if (connectCode >= 400 && job.status >= 400)
                return httpFailure(static_cast<uint32_t>(job.status), job.status, job.reason);
            return httpFailure(errorOfCurl(code, job), job.status, job.reason);
        }
        const int status = job.status;
        if (status >= 400) return httpStatusFailure(status, job.reason);
        char* next = nullptr;
        // Libcurl returns the absolute target even for a relative Location, and null when there is
        // none; a 304 therefore falls through to the completed result. The string belongs to the
        // easy handle and is copied into url before the next hop.
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next);
        if (status >= 300 && status < 400 && next) {
            const std::string from = schemeOf(url);
            const std::string to = schemeOf(next);
            // Permits http to http, http to https and https to https. A target that schemeOf
            // cannot parse gives "" and is refused.
            const bool allowed = (to == "https") || (to == "http" && from == "http");
            // Hops 0 to 4 may each redirect; a redirect answered at hop 5 fails because 5 + 1 > 5,
            // so at most six requests go out.
            if (!allowed || hop + 1 > MaxRedirects)
                return httpFailure(inet_error::InvalidServerResponse, status, job.reason);
            url = next;
            continue;
        }
        HttpResult ok;
        ok.completed = true;
        ok.status = status;
        ok.reason = job.reason;
        ok.body = std::move(job.body);
        return ok;
    }
}

class CurlHttpTransfer : public ThreadedHttpTransfer {
  public:
    explicit CurlHttpTransfer(threads::UiInvoker& invoker) : ThreadedHttpTransfer(invoker) {
        initialiseCurlForHttp();
    }
    // Workers are stopped while this class is still whole: run() is virtual, and its override is
    // gone once the base destructor starts.
    ~CurlHttpTransfer() override { stopWorkers(); }

  protected:
    std::shared_ptr<Job> makeJob(const HttpRequest& request) override {
        return std::make_shared<CurlJob>(request);
    }
    // The cast holds because makeJob creates nothing but CurlJobs.
    HttpResult run(Job& job) override { return runRequest(static_cast<CurlJob&>(job)); }
};

}  // namespace

bool httpUrlAcceptable(const std::string& url) {
    initialiseCurlForHttp();
    const std::string s = schemeOf(url);
    return s == "http" || s == "https";
}

bool parseStatusLine(std::string_view line, StatusLine& out) {
    // "HTTP/" digit "." digit SP 3DIGIT [SP reason] line end
    constexpr std::string_view prefix = "HTTP/";
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.substr(0, prefix.size()) != prefix) return false;
    const size_t sp = line.find(' ');
    // Ensures three characters after the blank, so the indexing below stays in range: "HTTP/1.1
    // 20" has its blank at 8 and length 11, and 12 > 11 refuses it.
    if (sp == std::string_view::npos || sp + 4 > line.size()) return false;
    const std::string_view code = line.substr(sp + 1, 3);
    if (!digit(code[0]) || !digit(code[1]) || !digit(code[2])) return false;
    // Refuses a longer number such as "2000"; after the third digit only a blank or the end may
    // follow.
    if (sp + 4 < line.size() && line[sp + 4] != ' ') return false;
    out.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    // In "HTTP/1.1 404 Not Found" the blank is at 8, so the reason starts at 13. With "HTTP/1.1
    // 200", of length 12, 13 lies past the end and the reason is empty.
    out.reason = sp + 5 <= line.size() ? std::string(line.substr(sp + 5)) : std::string();
    return true;
}

std::string transferErrorMessage(uint32_t error) {
    static const std::map<uint32_t, const char*> more = {
        {inet_error::UnrecognizedScheme, "The URL does not use a recognized protocol."},
        {inet_error::InvalidCertificateAuthority,
         "The server's certificate is invalid or was issued by an authority that is not "
         "trusted."},
        {inet_error::InvalidServerResponse, "The server response could not be parsed."},
    };
    auto it = more.find(error);
    return it != more.end() ? std::string(it->second) : inetErrorMessage(error);
}

std::unique_ptr<HttpTransfer> makeCurlHttpTransfer(threads::UiInvoker& invoker) {
    return std::make_unique<CurlHttpTransfer>(invoker);
}

}  // namespace platform::inet
