/*
 * Performs one HTTP request with a free choice of method, headers and body, blocking the calling
 * thread until it ends. HttpCall::perform sets up a libcurl handle for the call and lends the
 * callbacks a CallState, through which they fill the result while the transfer runs. The cancel
 * flag is read before the start, by the progress callback during the transfer and once more when
 * the end is judged. The result is then either transported, possibly with a cut body, or carries
 * an error text.
 */
#include "platform/inet/http_call.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/text/ascii.h"

namespace platform::inet {

namespace {

// Borrowed pointers into perform()'s own call; they stay valid because curl_easy_perform returns
// before that call ends. tooLong marks an abort that onBodyData chose itself, which libcurl
// reports like any other write error.
struct CallState {
    const HttpCallRequest* request;
    HttpCallResult* result;
    std::atomic<bool>* cancelled;
    bool tooLong = false;
};

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<CallState*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto& r = *state->result;
    if (line.starts_with("HTTP/")) {
        // A new response (after a 100 Continue or a redirect) starts afresh.
        r.headers.clear();
        // For "HTTP/1.1 404 Not Found" the first blank is at 8, atoi reads 404 and stops at the
        // second blank, and the rest is the reason. "HTTP/2 200" has no second blank, so its
        // reason is empty.
        auto firstBlank = line.find(' ');
        if (firstBlank != std::string::npos) {
            r.status = std::atoi(line.c_str() + firstBlank + 1);
            auto second = line.find(' ', firstBlank + 1);
            r.reason = second == std::string::npos ? "" : line.substr(second + 1);
        }
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        r.headers.emplace_back(platform::text::TrimBlanks(line.substr(0, colon)),
                               platform::text::TrimBlanks(line.substr(colon + 1)));
    }
    return n;
}

size_t onBodyData(char* data, size_t size, size_t count, void* user) {
    auto* state = static_cast<CallState*>(user);
    const size_t n = size * count;
    // Cannot wrap below zero, since the body never grows past the limit. With a limit of 10, 8
    // bytes held and a chunk of 5, room is 2: two bytes are kept and the transfer stops.
    const size_t room = state->request->maxBodyBytes - state->result->body.size();
    if (n > room) {
        // What fits is kept; the transfer ends here.
        state->result->body.append(data, room);
        state->tooLong = true;
        // n is at least 1 here, so 0 differs from the size offered and libcurl ends with
        // CURLE_WRITE_ERROR, the code perform() looks for.
        return 0;
    }
    state->result->body.append(data, n);
    return n;
}

int onProgressTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // Nonzero aborts the transfer. Libcurl also calls this about once a second while nothing
    // arrives, so cancelling a silent connection may take that long.
    return static_cast<CallState*>(user)->cancelled->load() ? 1 : 0;
}

}  // namespace

std::vector<std::string> HttpCallResult::headerValues(const std::string& name) const {
    std::vector<std::string> values;
    // Names match in any letter case; a header sent several times gives one value each, and an
    // absent one gives an empty vector.
    for (const auto& [n, v] : headers)
        if (platform::text::EqualsIgnoringAsciiCase(n, name)) values.push_back(v);
    return values;
}

HttpCallResult HttpCall::perform(const HttpCallRequest& request) {
    initialiseOnce();
    HttpCallResult result;
    // A cancel that came before the call wins, and nothing is sent. perform() itself never clears
    // the flag.
    if (cancelled_) {
        result.error = "cancelled";
        return result;
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) {
        result.error = "no HTTP handle";
        return result;
    }
    CURL* easy = handle.get();
    CallState state{&request, &result, &cancelled_};
    curl_slist* headerList = nullptr;
    for (const auto& [n, v] : request.headers)
        headerList = curl_slist_append(headerList, (n + ": " + v).c_str());
    // No "Expect: 100-continue" pause before the body.
    headerList = curl_slist_append(headerList, "Expect:");
    // Libcurl keeps only a pointer to this list, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList,
                                                                        &curl_slist_free_all);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // A POST without a body still takes this path, so that it goes out with a length of 0. Libcurl
    // does not copy the data, so request.body must stay unchanged during the call; the explicit
    // size lets it contain NUL bytes.
    if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.transferTimeout.count()));
    if (request.proxyHost.empty()) {
        // The empty string also shuts out proxies named by environment variables.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, request.proxyHost.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(easy, CURLOPT_PROXYPORT, static_cast<long>(request.proxyPort));
        // Keeps a no_proxy environment variable from bypassing the given proxy.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        if (!request.proxyUser.empty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        }
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBodyData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgressTick);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    const CURLcode code = curl_easy_perform(easy);
    if (code == CURLE_OK) {
        // Says only that an answer arrived whole: a 404 or 500 ends here too, with its number in
        // status.
        result.transported = true;
    } else if (state.tooLong && code == CURLE_WRITE_ERROR && !cancelled_) {
        // The answer came; only its body was longer than the caller reads.
        result.transported = true;
        result.bodyCut = true;
    } else {
        // The flag takes precedence over libcurl's own text, which would speak of an aborted
        // callback. Status and body are reset so that half an answer is not taken for a whole one.
        result.error = cancelled_ ? "cancelled" : curl_easy_strerror(code);
        result.status = 0;
        result.body.clear();
    }
    return result;
}

}  // namespace platform::inet
