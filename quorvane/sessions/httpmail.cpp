/*
 * Speaks HTTP/1.1 to a WebDAV-style mail service: it builds request texts, reads the answers,
 * turns their XML into a tag tree and runs a pool of download threads. Requests all pass through
 * HTTPRequest, which opens a connection, sends one request and closes it; Propfind adds Digest
 * logon and redirects, and GetFolderList and MakeMessageList read the trees. QueueMessage queues a
 * download, Dispatch gives it to an idle pool thread, and the result is reported through the
 * invoker. queueLock_ guards the queue, thread list, cookies and the mark of a busy thread. After
 * Abort, check throws wherever a request or the queue consults it.
 */
#include "quorvane/sessions/httpmail.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "platform/ports/ports.h"
#include "platform/text/ascii.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/digest_auth.h"
#include "quorvane/core/mini_xml.h"

namespace quorvane {

namespace {

// Guards g_settings, which is handed out and replaced as a whole copy. A client takes its own copy
// when constructed, so a later SetHTTPMailSettings reaches only clients made after it.
std::mutex g_settingsLock;
THTTPMailSettings g_settings;

constexpr int kDefaultHttpPort = 80;
constexpr int kNoLineLimit = -2;
// Limits the reads that ReadExactly makes for a body fetched by byte count. Header lines, and
// bodies cut to a number of lines, use the line timeout worked out in HTTPRequest instead.
constexpr std::chrono::milliseconds kHeadTimeout{60000};
// How long the end of a client waits for its pool threads.
constexpr std::chrono::seconds kPoolJoinLimit{30};
constexpr int kNonceLength = 143;
// Characters 32 to 125, which is 94 values. Quotes and backslashes are among them, but the string
// goes through MD5Hex first, so just hexadecimal digits reach the quoted cnonce parameter.
constexpr uint32_t kNonceFirstChar = 32, kNonceCharCount = 125 - 32 + 1;
constexpr const char* kUserAgent =
    "User-Agent: Outlook-Express/5.5 (MSIE 5.01; Windows NT 5.0; TmstmpExt)";
constexpr std::string_view kHttpScheme = "http://";
constexpr std::string_view kHttpMailPrefix = "urn:schemas:httpmail:";
// MakeMessageList throws for an entry without a read flag or a content length, so both properties
// must stay in this request.
constexpr const char* kBriefListBody =
    "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\" "
    "xmlns:m=\"urn:schemas:mailheader:\"><D:prop><D:isfolder/><hm:read/><D:getcontentlength/>"
    "</D:prop></D:propfind>";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           platform::text::EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// A URL, href, ID or header value the client sends must not hold blanks or
// control characters: they could end the request line or a header line and
// add requests or headers of the server's making.
bool safeToSend(std::string_view text) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative there, fall
    // below 0x21 and be refused. With it such bytes pass, and so does an empty text.
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x21 || b == 0x7F;
    });
}

void requireSafe(std::string_view text, const char* what) {
    if (!safeToSend(text))
        throw httpmail::EHTTPMailProtocol(std::string("Refused to send a ") + what +
                                " holding blanks or control characters");
}

// Host and port of "host[:port]".
std::pair<std::string, uint16_t> splitHostPort(const std::string& host, int defaultPort) {
    // The last colon is tried as the port separator, unless a ']' follows it, which marks it as
    // part of a bracketed IPv6 address. "[::1]:8080" gives "[::1]" and 8080, while "[::1]" keeps
    // the default port. A port that is missing, not a number, or outside 1 to 65535 leaves the
    // text whole, colon included, with the default port.
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos &&
        colon + 1 < host.size()) {
        int port = 0;
        const char* first = host.data() + colon + 1;
        const char* last = host.data() + host.size();
        auto [end, error] = std::from_chars(first, last, port);
        if (error == std::errc() && end == last && port > 0 && port <= 65535)
            return {host.substr(0, colon), uint16_t(port)};
    }
    return {host, uint16_t(defaultPort)};
}

// Callers write "throw socketFailure(...)", but for an aborted connection the exception leaves
// from in here. A connection cut by Abort thus surfaces as THotmailAbortedException and is not
// reported as a network error.
httpmail::ESocketFailure socketFailure(const platform::net::Outcome& o) {
    if (o.kind == platform::net::FailureKind::Aborted) throw httpmail::THotmailAbortedException();
    return httpmail::ESocketFailure(o.code, o.text);
}

}  // namespace

THTTPMailSettings HTTPMailSettings() {
    std::lock_guard lock(g_settingsLock);
    return g_settings;
}

void SetHTTPMailSettings(const THTTPMailSettings& settings) {
    std::lock_guard lock(g_settingsLock);
    g_settings = settings;
}

namespace httpmail {

// --- small types ----------------------------------------------------------------------

int PairList::Add(std::string name, std::string value) {
    // Duplicate names are kept, and lookups return the first one added. The result is the index of
    // the new pair.
    items_.push_back({std::move(name), std::move(value)});
    return int(items_.size()) - 1;
}

// A missing name and a present but empty value both give an empty string; IndexOf tells them
// apart.
std::string PairList::ValueOf(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? std::string() : items_[size_t(i)].Value;
}

int PairList::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Name == name) return int(i);
    return -1;
}

urlParser::urlParser(std::string_view url) {
    if (!url.starts_with(kHttpScheme)) return;
    const std::string_view rest = url.substr(kHttpScheme.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return;
    Host = rest.substr(0, slash);
    Path = rest.substr(slash);
}

// Looks at direct children only and returns the first match. The pointer belongs to the tree and
// dies with it.
THTTPMailTag* THTTPMailTag::Child(std::string_view name) const {
    for (const auto& c : Children)
        if (c->Name == name) return c.get();
    return nullptr;
}

THTTPException::THTTPException(int statusCode)
    : std::runtime_error("HTTP call failed with error code " + std::to_string(statusCode) + "."),
      StatusCode(statusCode) {}

// A code of zero leaves the number out, as for a connection closed by the server. With a code the
// number becomes part of the text, and RetrieveErrorText relies on that when it searches for
// 10060.
ESocketFailure::ESocketFailure(int code, const std::string& text)
    : std::runtime_error(code ? "Socket Error # " + std::to_string(code) + " " + text : text),
      Code(code) {}

std::string HTTPMailErrorKind(const std::exception& e) {
    if (dynamic_cast<const THTTPException*>(&e)) return "THTTPException";
    if (dynamic_cast<const TAuthorisationException*>(&e)) return "TAuthorisationException";
    if (dynamic_cast<const THotmailAbortedException*>(&e)) return "THotmailAbortedException";
    if (dynamic_cast<const ESocketFailure*>(&e)) return "ESocketFailure";
    if (dynamic_cast<const EHTTPMailProtocol*>(&e)) return "EHTTPMailProtocol";
    return "Exception";
}

std::string MessageIDFromHref(std::string_view href) {
    const size_t slash = href.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(href.substr(slash + 1));
}

std::string MessageURL(std::string_view id, std::string_view folderURL) {
    std::string url(folderURL);
    if (!url.ends_with('/')) url += '/';
    return url + std::string(id);
}

// One pass from left to right whose output is not scanned again, so "&amp;lt;" becomes "&lt;" and
// not "<". An entity it does not know is copied unchanged, starting with its ampersand.
std::string DecodeEntities(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::string_view rest = text.substr(i);
        bool done = false;
        for (const auto& [name, ch] : kNamed) {
            if (rest.starts_with(name)) {
                out += ch;
                i += name.size();
                done = true;
                break;
            }
        }
        if (done) continue;
        // "&#" with one to three digits and ";", valued 1 to 255.
        if (rest.starts_with("&#")) {
            size_t digits = 0;
            // Stops after three digits, and the next character must then be the semicolon. "&#65;"
            // gives "A" and moves on by 3 + 2 = 5 characters; "&#1234;" has a digit where the
            // semicolon should be, so it is copied as plain text.
            while (digits < 3 && 2 + digits < rest.size() &&
                   (rest[2 + digits] >= '0' && rest[2 + digits] <= '9'))
                ++digits;
            if (digits > 0 && 2 + digits < rest.size() && rest[2 + digits] == ';') {
                int value = 0;
                for (size_t d = 0; d < digits; ++d) value = value * 10 + (rest[2 + d] - '0');
                if (value >= 1 && value <= 255) {
                    out += char(value);
                    i += 3 + digits;
                    continue;
                }
                // Out of range: copied as it stands, the scan goes on after it.
                out += rest.substr(0, 3 + digits);
                i += 3 + digits;
                continue;
            }
        }
        out += '&';
        ++i;
    }
    return out;
}

// By way of a proxy the request line carries the full URL, since the proxy has to learn the target
// host from it; a direct request sends the path alone. A GET goes out without content headers, and
// a Body given for it is ignored.
std::string BuildRequestText(const RequestText& r) {
    const bool get = r.Method == "GET";
    std::string t;
    if (r.ViaProxy)
        t += r.Method + " http://" + r.Host + r.Path + " HTTP/1.1\r\n";
    else
        t += r.Method + " " + r.Path + " HTTP/1.1\r\n";
    t += "Depth: 0\r\n";
    if (!get) t += "Content-Type: " + r.ContentType + "\r\n";
    t += "Brief: t\r\n";
    t += std::string(kUserAgent) + "\r\n";
    t += "Host: " + r.Host + "\r\n";
    if (!get) t += "Content-Length: " + std::to_string(r.Body.size()) + "\r\n";
    t += "Connection: Keep-Alive\r\n";
    t += "Cache-Control: no-cache\r\n";
    if (!r.CookieLine.empty()) t += "Cookie: " + r.CookieLine + "\r\n";
    // Each extra header must bring its own line end, because the next line adds the blank line
    // that closes the head. Without it the last header would swallow that break and the head would
    // not end.
    t += r.ExtraHeaders;
    t += "\r\n";
    if (!get) t += r.Body;
    return t;
}

// Answers the first Digest challenge found; the scheme is compared without case. The method hashed
// into the response is fixed as PROPFIND, so the line does not fit other kinds of request. The
// count nc can stay at 1 because DigestPropfind makes a new cnonce for each answer.
std::string DigestHeaderLine(std::string_view challenge, std::string_view url,
                             std::string_view user, std::string_view password,
                             const std::string& cnonce) {
    AuthChallenge digest;
    for (auto& c : ParseAuthChallenges(challenge))
        if (platform::text::EqualsIgnoringAsciiCase(c.Scheme, "Digest")) {
            digest = std::move(c);
            break;
        }
    const std::string realm = digest.Param("realm"), nonce = digest.Param("nonce"),
                      opaque = digest.Param("opaque");
    std::string qop = digest.Param("qop");
    // A list of options: "auth" is the one answered.
    if (qop.find(',') != std::string::npos) {
        // With "auth-int, auth" the first comma is at 8, "auth-int" does not match, and the second
        // part is " auth", which matches once trimmed. The last part has no comma, so the end of
        // the text stands in for one, and from then passes qop.size() and ends the loop.
        for (size_t from = 0; from <= qop.size();) {
            size_t comma = qop.find(',', from);
            if (comma == std::string::npos) comma = qop.size();
            if (platform::text::TrimBlanks(qop.substr(from, comma - from)) == "auth") {
                qop = "auth";
                break;
            }
            from = comma + 1;
        }
    }
    const std::string nc = "00000001";
    const std::string path = urlParser(url).Path;
    const std::string uri = path.substr(0, path.find('?'));
    const std::string ha1 = MD5Hex(std::string(user) + ":" + realm + ":" + std::string(password));
    const std::string ha2 = MD5Hex("PROPFIND:" + uri);
    const std::string response =
        MD5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
    std::string line = "Authorization: Digest username=\"" + std::string(user) + "\", realm=\"" +
                       realm + "\", qop=\"" + qop + "\", algorithm=\"MD5\", uri=\"" + uri +
                       "\", nonce=\"" + nonce + "\", nc=" + nc + ", cnonce=\"" + cnonce + "\"";
    if (!opaque.empty()) line += ", opaque=\"" + opaque + "\"";
    // The closing line break is part of the result: DigestPropfind cuts exactly two characters off
    // before its check, and BuildRequestText needs the break after an extra header.
    line += ", response=\"" + response + "\"\r\n";
    return line;
}

// --- the response reader --------------------------------------------------------------

bool ResponseReader::fill(bool lineRead) {
    // Once the source has returned an empty piece the stream counts as ended, and the source is
    // not asked again. lineRead is handed on so that the source can pick its timeout. The buffer
    // is emptied only when all of it has been used, so positions kept across a call must be
    // relative to start_.
    if (ended_) return false;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    std::string more = source_(kPiece, lineRead);
    if (more.empty()) {
        ended_ = true;
        return false;
    }
    buffer_ += more;
    return true;
}

// Accepts LF as well as CR LF as the line end. False means that the stream ended before a line end
// came. The length limit is tested after the search has failed, so it bounds what is held while
// waiting for the rest of a line.
bool ResponseReader::ReadLfLine(std::string& line) {
    for (;;) {
        const size_t lf = buffer_.find('\n', start_);
        if (lf != std::string::npos) {
            line.assign(buffer_, start_, lf - start_);
            start_ = lf + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (buffer_.size() - start_ > kMaxHeaderLine)
            throw EHTTPMailProtocol("A header line of the response is too long");
        if (!fill(true)) return false;
    }
}

bool ResponseReader::ReadCrLfLine(std::string& line) {
    // Bytes after start_ already searched (a last CR may still end a line);
    // counted from start_, since filling may move the buffer.
    size_t searched = 0;
    for (;;) {
        // Only the pair CR LF ends a line here; a single LF stays inside it. If "abc" and a CR are
        // held, that is 4 bytes, searched becomes 3 and the next search starts at the CR, so the
        // pair is found even when its LF arrives in the next piece.
        const size_t end = buffer_.find("\r\n", start_ + searched);
        if (end != std::string::npos) {
            line.assign(buffer_, start_, end - start_);
            start_ = end + 2;
            return true;
        }
        const size_t held = buffer_.size() - start_;
        if (held > maxBody_)
            throw EHTTPMailProtocol("A line of the response is longer than the largest body");
        searched = held > 0 ? held - 1 : 0;
        if (!fill(true)) return false;
    }
}

// Uses up the bytes left over from reading the head before it asks the source for more. A close
// before n bytes have come is an error, not a short result.
std::string ResponseReader::ReadExactly(size_t n) {
    std::string out;
    while (out.size() < n) {
        if (start_ == buffer_.size() && !fill(false))
            throw ESocketFailure(0, "Connection Closed Gracefully.");
        const size_t take = std::min(n - out.size(), buffer_.size() - start_);
        out.append(buffer_, start_, take);
        start_ += take;
    }
    return out;
}

// For "HTTP/1.1 207 Multi-Status" the blank is at 8, so at least 12 characters are needed and the
// digits are "207". The first character is also tested as a digit, since from_chars would take the
// minus sign of "-12".
int ResponseReader::StatusCodeOf(std::string_view statusLine) {
    const size_t blank = statusLine.find(' ');
    if (blank == std::string_view::npos || statusLine.size() < blank + 4)
        throw EHTTPMailProtocol("'" + std::string(statusLine.substr(0, 80)) +
                                "' is not a valid status line");
    const std::string_view digits = statusLine.substr(blank + 1, 3);
    int code = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + 3, code);
    if (error != std::errc() || end != digits.data() + 3 || digits[0] < '0' || digits[0] > '9')
        throw EHTTPMailProtocol("'" + std::string(statusLine.substr(blank + 1, 3)) +
                                "' is not a valid integer value");
    return code;
}

// Returns the announced body length, or 0 when there is no Content-Length, in which case ReadBody
// reads nothing. Lines without a colon and blank are skipped. The check function runs before each
// header line, so an abort is noticed between lines.
size_t ResponseReader::ReadHead(
    HttpResponse& response,
    const std::function<void(const std::string&, const std::string&)>& cookie,
    const std::function<void()>& check) {
    std::string line;
    if (!ReadLfLine(line)) throw ESocketFailure(0, "Connection Closed Gracefully.");
    response.StatusCode = StatusCodeOf(line);
    size_t contentLength = 0;
    for (size_t count = 0;; ++count) {
        if (check) check();
        // The count starts at 0, so kMaxHeaderLines headers and the blank line after them still
        // get through; one more line throws.
        if (count > kMaxHeaderLines) throw EHTTPMailProtocol("Too many header lines");
        if (!ReadLfLine(line)) throw ESocketFailure(0, "Connection Closed Gracefully.");
        if (line.empty()) break;
        const size_t sep = line.find(": ");
        if (sep == std::string::npos) continue;
        std::string name = line.substr(0, sep), value = line.substr(sep + 2);
        if (name == "Content-Length") {
            size_t length = 0;
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (error != std::errc() || end != value.data() + value.size())
                throw EHTTPMailProtocol("'" + value.substr(0, 40) +
                                        "' is not a valid integer value");
            // Tested before any of the body is read, so an answer announcing too much is refused
            // without being stored.
            if (length > maxBody_)
                throw EHTTPMailProtocol("The response body of " + value +
                                        " bytes is larger than the largest taken");
            contentLength = length;
        } else if (name == "Set-Cookie") {
            // Attributes after the first semicolon are dropped, and the name ends at the first
            // equals sign: "A=b=c; path=/" gives the name "A" and the value "b=c". A cookie
            // without an equals sign is not passed on but stays in the headers.
            const std::string pair = value.substr(0, value.find(';'));
            const size_t eq = pair.find('=');
            if (eq != std::string::npos && cookie) cookie(pair.substr(0, eq), pair.substr(eq + 1));
        }
        response.Headers.Add(std::move(name), std::move(value));
    }
    return contentLength;
}

// A negative maxLines reads the whole body by count, in pieces so that check runs between them,
// and an early close throws. Otherwise the message's header is read, then up to maxLines lines
// after the first blank line: with 2, the header, the blank line and two lines of text. In this
// mode an early close returns the lines received so far. Zero returns an empty body without
// reading.
std::string ResponseReader::ReadBody(size_t contentLength, int maxLines,
                                     const std::function<void()>& check) {
    if (contentLength == 0) return {};
    if (maxLines < 0) {
        std::string body;
        while (body.size() < contentLength) {
            if (check) check();
            body += ReadExactly(std::min(kPiece, contentLength - body.size()));
        }
        return body;
    }
    std::string body;
    size_t count = 0;
    bool inBody = false;
    int bodyLines = 0;
    std::string line;
    while (count < contentLength && !(inBody && bodyLines >= maxLines)) {
        if (!inBody && maxLines == 0) break;
        if (check) check();
        if (!ReadCrLfLine(line)) break;  // closed by the server
        // Adds 2 for the CR LF that ReadCrLfLine took off, so that count keeps step with the
        // announced length in bytes.
        count += line.size() + 2;
        if (inBody)
            ++bodyLines;
        else if (line.empty())
            inBody = true;
        body += line;
        body += "\r\n";
    }
    return body;
}

// --- the XML tree -----------------------------------------------------------------------

std::unique_ptr<THTTPMailTag> ParseHTTPMailXML(std::string_view text,
                                               const std::function<void()>& check) {
    auto root = std::make_unique<THTTPMailTag>();
    // The innermost open element, where new children and text go. The raw pointer stays valid
    // while the tree grows, because each tag has its own allocation and a growing Children vector
    // moves only the owning pointers.
    THTTPMailTag* current = root.get();
    PairList prefixes;
    // The names of the open elements as written: each end tag must name the
    // innermost one, else the answer is malformed.
    std::vector<std::string> open;
    XmlTokenizer reader(text);
    XmlTokenizer::Part part;
    for (;;) {
        if (check) check();
        const auto step = reader.Next(part);
        if (step == XmlTokenizer::Step::End) break;
        if (step == XmlTokenizer::Step::Malformed) return nullptr;
        switch (part.kind) {
            case XmlTokenizer::Kind::StartTag:
            case XmlTokenizer::Kind::EmptyTag: {
                // Prefixes are collected before the element's own name is resolved, as it may use
                // one that it declares itself. They hold for the whole document, and the first
                // binding of a prefix wins.
                for (const auto& a : part.attributes)
                    if (a.Name.starts_with("xmlns:") && prefixes.IndexOf(a.Name.substr(6)) < 0)
                        prefixes.Add(a.Name.substr(6), a.Value);
                std::string name = part.name;
                if (const size_t colon = name.find(':'); colon != std::string::npos) {
                    const int bound = prefixes.IndexOf(name.substr(0, colon));
                    // With D bound to "DAV:", the name "D:prop" becomes "DAV:prop", the form in
                    // which the lookups ask for it. A name whose prefix is unbound stays as
                    // written.
                    if (bound >= 0) name = prefixes.Items(bound).Value + name.substr(colon + 1);
                }
                auto tag = std::make_unique<THTTPMailTag>();
                tag->Name = std::move(name);
                tag->Parent = current;
                THTTPMailTag* made = tag.get();
                current->Children.push_back(std::move(tag));
                // An empty tag gets no end tag, so it must not become the current element or enter
                // the list of open names.
                if (part.kind == XmlTokenizer::Kind::StartTag) {
                    current = made;
                    open.push_back(std::move(part.name));
                }
                break;
            }
            case XmlTokenizer::Kind::EndTag:
                if (open.empty() || open.back() != part.name) return nullptr;
                open.pop_back();
                current = current->Parent;
                break;
            case XmlTokenizer::Kind::Text:
            case XmlTokenizer::Kind::CData:
                // Appended and not assigned, since an element's text can come in several parts
                // with child elements or CDATA between them.
                current->Text += DecodeEntities(part.text);
                break;
        }
    }
    return root;
}

}  // namespace httpmail

// --- the client -------------------------------------------------------------------------


THotMail::THotMail(std::string url, int threadCount,
                   std::shared_ptr<platform::threads::UiInvoker> invoker,
                   platform::net::ConnectionSettings connection)
    : BaseURL(std::move(url)),
      invoker_(std::move(invoker)),
      connection_(std::move(connection)),
      settings_(HTTPMailSettings()) {
    connection_.tls = false;
    // Out-of-range counts are clamped here, while SetThreadCount throws for them. The pool objects
    // made next have no running thread yet; Dispatch starts one when it first has work for it.
    threadCount_ = std::clamp(threadCount, 1, kMaxThreads);
    for (int i = 0; i < threadCount_; ++i)
        threads_.push_back(std::make_shared<THotMailRetrieveThread>(this));
}

// Abort comes first because it breaks off running requests, and Stop has to wait for them. The
// list is then moved out, so that Stop runs without queueLock_: pool threads take OwnerLock and
// then queueLock_, and waiting for OwnerLock while holding queueLock_ could deadlock.
THotMail::~THotMail() {
    Abort();
    std::vector<std::shared_ptr<THotMailRetrieveThread>> threads;
    {
        std::lock_guard lock(queueLock_);
        threads.swap(threads_);
    }
    for (auto& t : threads)
        if (t) t->Stop();
    const auto ended = [&] {
        return std::all_of(threads.begin(), threads.end(),
                           [](const auto& t) { return !t || !t->Started() || t->Ended(); });
    };
    const auto deadline = std::chrono::steady_clock::now() + kPoolJoinLimit;
    // On the user-interface thread the wait has to keep pumping, since a pool thread may be inside
    // Deliver, which needs that thread to run its call. Elsewhere a short sleep between looks is
    // enough.
    if (invoker_ && invoker_->onUiThread()) {
        (void)invoker_->pumpUntil(ended, deadline);
    } else {
        while (!ended() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Each started thread must be joined or detached here, since destroying a std::thread that is
    // still joinable ends the program.
    for (auto& t : threads) {
        if (!t || !t->thread_.joinable()) continue;
        // A thread that did not end in time keeps itself alive and reaches
        // no owner; it ends on its own.
        if (t->Ended())
            t->thread_.join();
        else
            t->thread_.detach();
    }
}

// New entries stay idle until Dispatch gives them work. Surplus ones are taken from the back and
// stopped after queueLock_ is released, for the same lock order as in the destructor. Stop waits
// for a fetch in progress, so lowering the count can block the caller; a result not yet delivered
// is then dropped.
void THotMail::SetThreadCount(int count) {
    if (count < 1 || count > kMaxThreads)
        throw std::runtime_error("Illegal threadcount: " + std::to_string(count));
    std::vector<std::shared_ptr<THotMailRetrieveThread>> stopping;
    {
        std::lock_guard lock(queueLock_);
        while (int(threads_.size()) < count)
            threads_.push_back(std::make_shared<THotMailRetrieveThread>(this));
        while (int(threads_.size()) > count) {
            stopping.push_back(std::move(threads_.back()));
            threads_.pop_back();
        }
        threadCount_ = count;
    }
    for (auto& t : stopping) {
        t->Stop();
        // A thread never started has nothing to end; a running one frees
        // itself when it has.
        if (t->thread_.joinable()) t->thread_.detach();
    }
}

// An index out of range is ignored. threadCount_ follows the real size of the pool and can reach 0
// this way; queued messages then wait until SetThreadCount adds threads and Dispatch runs.
void THotMail::StopThread(int index) {
    std::shared_ptr<THotMailRetrieveThread> t;
    {
        std::lock_guard lock(queueLock_);
        if (index < 0 || index >= int(threads_.size())) return;
        t = std::move(threads_[size_t(index)]);
        threads_.erase(threads_.begin() + index);
        threadCount_ = int(threads_.size());
    }
    if (!t) return;
    t->Stop();
    if (t->thread_.joinable()) t->thread_.detach();
}

// The flag is set before the connections are cut, and HTTPRequest registers its connection before
// it checks the flag. A request is therefore either in the list and cut here, or sees the flag
// before it connects. The lock is held during the cuts so that no connection can leave the list
// and be destroyed meanwhile. The error handler stays set.
void THotMail::Abort() {
    SetOnMessageRetrieved(nullptr);
    aborted_.store(true);
    std::lock_guard lock(connectionsLock_);
    for (auto* c : connections_) c->abort();
}

void THotMail::SetOnMessageRetrieved(TRetrievedEvent handler) {
    std::lock_guard lock(eventLock_);
    onMessageRetrieved_ = std::move(handler);
}

void THotMail::SetOnRetrieveError(TRetrievedEvent handler) {
    std::lock_guard lock(eventLock_);
    onRetrieveError_ = std::move(handler);
}

// Returns a copy, so the caller can run the handler without holding eventLock_, and a handler may
// replace itself while it runs.
THotMail::TRetrievedEvent THotMail::retrievedEvent(bool failed) const {
    std::lock_guard lock(eventLock_);
    return failed ? onRetrieveError_ : onMessageRetrieved_;
}

// Runs on whichever thread makes the request, pool threads included, so a handler must not assume
// the user-interface thread.
void THotMail::status(const std::string& text) const {
    if (OnStatus) OnStatus(text);
}

void THotMail::check() const {
    if (aborted_.load()) throw httpmail::THotmailAbortedException();
}

// A cookie with the same host and name is replaced, and the new one goes to the end of the list.
// The host is the one in the URL, with its port if it has one.
void THotMail::setCookie(const std::string& host, const std::string& name,
                         const std::string& value) {
    std::lock_guard lock(queueLock_);
    std::erase_if(cookies_, [&](const Cookie& c) { return c.Host == host && c.Name == name; });
    cookies_.push_back({host, name, value});
}

// Gives the value of one Cookie header, such as "A=1; B=2", or an empty string, for which
// BuildRequestText leaves the header out.
std::string THotMail::CookieValueFor(const std::string& host) const {
    std::lock_guard lock(queueLock_);
    std::string line;
    for (const auto& c : cookies_) {
        if (!platform::text::EqualsIgnoringAsciiCase(c.Host, host)) continue;
        if (!line.empty()) line += "; ";
        line += c.Name + "=" + c.Value;
    }
    return line;
}

httpmail::PairList THotMail::Cookies() const {
    std::lock_guard lock(queueLock_);
    httpmail::PairList list;
    for (const auto& c : cookies_) list.Add(c.Name, c.Value);
    return list;
}

// Any HTTP status counts as success here, and callers judge StatusCode themselves; network
// failures, malformed answers and aborts throw. Body is set only after the whole read has
// succeeded, so after an exception the response may hold a status and headers but no body.
void THotMail::HTTPRequest(const std::string& method, const std::string& url,
                           httpmail::HttpResponse& response, int maxLines, const std::string& body,
                           const std::string& extraHeaders, const std::string& contentType) {
    const httpmail::urlParser parsed(url);
    // DigestPropfind and Propfind reuse one response object for several requests, so headers from
    // an earlier answer, such as its challenge, must be cleared.
    response = httpmail::HttpResponse();
    response.Host = parsed.Host;
    response.Path = parsed.Path;
    requireSafe(parsed.Host + parsed.Path, "URL");

    platform::net::ConnectionSettings settings = connection_;
    if (LineTimeoutMs > 0) settings.ioTimeout = std::chrono::milliseconds(LineTimeoutMs);
    platform::net::LineConnection connection(settings);
    {
        std::lock_guard lock(connectionsLock_);
        connections_.push_back(&connection);
    }
    // Declared after the connection and so destroyed before it, on every way out. The list
    // therefore never keeps a pointer to a connection that is gone, which Abort would otherwise
    // use.
    struct Unregister {
        THotMail& self;
        platform::net::LineConnection* c;
        ~Unregister() {
            std::lock_guard lock(self.connectionsLock_);
            std::erase(self.connections_, c);
        }
    } unregister{*this, &connection};

    const bool viaProxy = UseProxy && !ProxyHost.empty() && ProxyPort != 0;
    try {
        check();
        platform::net::Outcome opened;
        if (viaProxy) {
            status("Connecting to http://" + parsed.Host + parsed.Path + " by way of " + ProxyHost +
                   ":" + std::to_string(ProxyPort) + "...");
            opened = connection.connect(ProxyHost, ProxyPort);
        } else {
            status("Connecting to http://" + parsed.Host + parsed.Path + "...");
            const auto [host, port] = splitHostPort(parsed.Host, kDefaultHttpPort);
            opened = connection.connect(host, port);
        }
        if (!opened.ok()) throw socketFailure(opened);
        check();

        httpmail::RequestText request{method, parsed.Host, parsed.Path, body, extraHeaders, contentType,
                            CookieValueFor(parsed.Host), viaProxy};
        if (auto sent = connection.writeRaw(httpmail::BuildRequestText(request)); !sent.ok())
            throw socketFailure(sent);
        check();

        // Zero and negative settings mean no practical limit, written as a wait of 8760 hours; a
        // setting of 5000 gives five seconds for each read that waits for a line.
        const auto lineTimeout =
            LineTimeoutMs == kNoLineLimit || LineTimeoutMs <= 0
                ? std::chrono::milliseconds(std::chrono::hours(24 * 365))
                : std::chrono::milliseconds(LineTimeoutMs);
        httpmail::ResponseReader reader(
            [&](size_t max, bool lineRead) {
                auto got = connection.readSome(max, lineRead ? lineTimeout : kHeadTimeout);
                if (got.ok()) return got.value;
                // An orderly close becomes an empty piece, which the reader takes as the end of
                // the stream and judges by where it stands: an error within the head, the end of
                // the text in a line-limited body.
                if (got.outcome.kind == platform::net::FailureKind::ClosedGracefully)
                    return std::string();
                throw socketFailure(got.outcome);
            },
            settings_.MaxBodyBytes);
        const auto checker = [this] { check(); };
        const size_t length = reader.ReadHead(
            response,
            [&](const std::string& name, const std::string& value) {
                setCookie(parsed.Host, name, value);
            },
            checker);
        std::string text = reader.ReadBody(length, maxLines, checker);
        connection.close();
        status("Done.");
        response.Body = std::move(text);
    } catch (const httpmail::THotmailAbortedException&) {
        connection.close();
        status("Aborted.");
        throw;
    }
}

// The first request carries no Authorization header; only a 401 with a challenge leads to a second
// one. If that is refused too, its 401 is left in the response for the caller, so a wrong password
// cannot loop.
void THotMail::DigestPropfind(const std::string& url, const std::string& body,
                              httpmail::HttpResponse& response, const std::string& password,
                              const std::string& user) {
    HTTPRequest("PROPFIND", url, response, -1, body, "", "text/xml");
    if (response.StatusCode != 401) return;
    const std::string challenge = response.Headers.ValueOf("WWW-Authenticate");
    if (challenge.empty()) return;
    platform::ports::RandomSource& random =
        settings_.Random ? *settings_.Random : platform::ports::SystemRandom::instance();
    std::string characters(kNonceLength, ' ');
    for (char& c : characters) c = char(kNonceFirstChar + random.below(kNonceCharCount));
    const std::string line = httpmail::DigestHeaderLine(challenge, url, user, password, MD5Hex(characters));
    // The server's challenge values go into a header line: no line break or
    // other control character of its making may come with them.
    const std::string_view value = std::string_view(line).substr(0, line.size() - 2);
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        throw httpmail::EHTTPMailProtocol("Refused to answer a challenge holding control characters");
    HTTPRequest("PROPFIND", url, response, -1, body, line, "text/xml");
}

// A redirect goes through DigestPropfind again, because the new address may send its own
// challenge. With a RedirectLimit of 5 at most six addresses are tried. When the limit is reached,
// or Location is neither an http URL nor a path starting with a slash, the 302 stays in the
// response and the callers turn it into THTTPException.
void THotMail::Propfind(const std::string& url, const std::string& body, httpmail::HttpResponse& response,
                        const std::string& password, const std::string& user) {
    std::string current = url;
    for (int redirects = 0;; ++redirects) {
        DigestPropfind(current, body, response, password, user);
        if (response.StatusCode != 302 || redirects >= settings_.RedirectLimit) return;
        const std::string location = response.Headers.ValueOf("Location");
        if (startsWithNoCase(location, kHttpScheme))
            current = "http://" + location.substr(kHttpScheme.size());
        else if (location.starts_with("/"))
            current = "http://" + httpmail::urlParser(current).Host + location;
        else
            return;
    }
}

// Returns null for malformed XML, so callers of Login and PropfindXML must test the result even
// after a successful status.
std::unique_ptr<httpmail::THTTPMailTag> THotMail::ParseXML(std::string_view text) {
    status("Parsing XML...");
    auto root = httpmail::ParseHTTPMailXML(text, [this] { check(); });
    if (!root) {
        status("Parsing error.");
        return nullptr;
    }
    status("Done.");
    return root;
}

// A 401 that is left after the Digest answer gets its own exception type, so that a refused logon
// can be told from other failures. Cookies set by the answers along the way are kept and sent with
// later requests to the same host.
std::unique_ptr<httpmail::THTTPMailTag> THotMail::Login(const std::string& user,
                                              const std::string& password) {
    httpmail::HttpResponse response;
    Propfind(BaseURL, "", response, password, user);
    if (response.StatusCode == 401) throw httpmail::TAuthorisationException();
    if (response.StatusCode < 200 || response.StatusCode > 299)
        throw httpmail::THTTPException(response.StatusCode);
    return ParseXML(response.Body);
}

// Passes no user or password, so it depends on cookies from earlier answers to show who is asking.
// A 401 is an ordinary THTTPException here.
std::unique_ptr<httpmail::THTTPMailTag> THotMail::PropfindXML(const std::string& url,
                                                    const std::string& body) {
    httpmail::HttpResponse response;
    Propfind(url, body, response, "", "");
    if (response.StatusCode < 200 || response.StatusCode > 299)
        throw httpmail::THTTPException(response.StatusCode);
    return ParseXML(response.Body);
}

// Follows the first response down to its properties; if a level is missing the list is empty and
// nothing is thrown. A property "urn:schemas:httpmail:inbox" becomes a pair named "inbox" with the
// element's text as its value.
httpmail::PairList THotMail::GetFolderList(const httpmail::THTTPMailTag& root) {
    httpmail::PairList folders;
    const httpmail::THTTPMailTag* tag = &root;
    for (const char* name : {"DAV:multistatus", "DAV:response", "DAV:propstat", "DAV:prop"}) {
        tag = tag->Child(name);
        if (!tag) return folders;
    }
    for (const auto& child : tag->Children)
        if (startsWithNoCase(child->Name, kHttpMailPrefix))
            folders.Add(child->Name.substr(kHttpMailPrefix.size()), child->Text);
    return folders;
}

std::unique_ptr<httpmail::THTTPMailTag> THotMail::getBriefMessageList(const std::string& folderURL) {
    return PropfindXML(folderURL, kBriefListBody);
}

// A tree without a multistatus element gives an empty list, but one entry lacking a field, or with
// a size that is not a number, throws and the whole listing is lost.
std::vector<httpmail::THMMessage> THotMail::MakeMessageList(const httpmail::THTTPMailTag& root) {
    status("Making message list...");
    std::vector<httpmail::THMMessage> list;
    const httpmail::THTTPMailTag* multistatus = root.Child("DAV:multistatus");
    if (multistatus) {
        for (const auto& entry : multistatus->Children) {
            if (!startsWithNoCase(entry->Name, "DAV:response")) continue;
            const httpmail::THTTPMailTag* href = entry->Child("DAV:href");
            const httpmail::THTTPMailTag* propstat = entry->Child("DAV:propstat");
            const httpmail::THTTPMailTag* prop = propstat ? propstat->Child("DAV:prop") : nullptr;
            const httpmail::THTTPMailTag* read = prop ? prop->Child("urn:schemas:httpmail:read") : nullptr;
            const httpmail::THTTPMailTag* size = prop ? prop->Child("DAV:getcontentlength") : nullptr;
            if (!href || !read || !size)
                throw httpmail::EHTTPMailProtocol("A message of the listing lacks its href, read flag or size");
            httpmail::THMMessage m;
            m.Href = href->Text;
            m.Read = read->Text == "1";
            const std::string sizeText = platform::text::TrimBlanks(size->Text);
            auto [end, error] =
                std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), m.Size);
            if (sizeText.empty() || error != std::errc() || end != sizeText.data() + sizeText.size())
                throw httpmail::EHTTPMailProtocol("'" + sizeText.substr(0, 40) +
                                        "' is not a valid integer value");
            list.push_back(std::move(m));
        }
    }
    status("Done.");
    return list;
}

// maxLines has the meaning it has in ReadBody: negative for the whole message. text is left
// unchanged when the request fails.
void THotMail::GetMessage(const std::string& id, const std::string& folderURL, std::string& text,
                          int maxLines) {
    requireSafe(id, "message ID");
    requireSafe(folderURL, "folder URL");
    httpmail::HttpResponse response;
    HTTPRequest("GET", httpmail::MessageURL(id, folderURL), response, maxLines, "",
                "Accept: message/rfc822\r\n", "");
    if (response.StatusCode < 200 || response.StatusCode > 299)
        throw httpmail::THTTPException(response.StatusCode);
    text = std::move(response.Body);
}

// A refusal by the server returns false and leaves its code in lastMoveStatus_, while network
// failures and aborts throw and leave the earlier code there. The ID is appended directly to
// destinationFolderURL, which must therefore end in a slash, unlike folderURL, where MessageURL
// adds a missing one.
bool THotMail::MoveMessage(const std::string& id, const std::string& folderURL,
                           const std::string& destinationFolderURL) {
    requireSafe(id, "message ID");
    requireSafe(folderURL, "folder URL");
    requireSafe(destinationFolderURL, "folder URL");
    httpmail::HttpResponse response;
    HTTPRequest("MOVE", httpmail::MessageURL(id, folderURL), response, -1, "",
                "Destination: " + destinationFolderURL + id + "\r\nAllow-Rename: t\r\n", "");
    lastMoveStatus_ = response.StatusCode;
    return response.StatusCode >= 200 && response.StatusCode <= 299;
}

bool THotMail::QueueMessage(const std::string& id, const std::string& folderURL, int maxLines) {
    {
        std::lock_guard lock(queueLock_);
        queue_.push_back({id, folderURL, maxLines});
    }
    Dispatch();
    return true;
}

// A thread with Current set counts as busy, so setting it under queueLock_ reserves the thread.
// With three messages and two idle threads, two are handed out and the third stays queued for
// whichever thread calls TakeNext first. Starting and waking happen after the lock is released;
// the shared pointers keep the threads alive until then.
void THotMail::Dispatch() {
    check();
    std::vector<std::shared_ptr<THotMailRetrieveThread>> toWake;
    {
        std::lock_guard lock(queueLock_);
        for (auto& t : threads_) {
            if (queue_.empty()) break;
            if (!t || t->Current) continue;
            t->Current = std::make_unique<httpmail::TQueuedMessage>(std::move(queue_.front()));
            queue_.erase(queue_.begin());
            toWake.push_back(t);
        }
    }
    for (auto& t : toWake) {
        if (!t->Started()) t->Start(invoker_);
        t->Wake();
    }
}

std::unique_ptr<httpmail::TQueuedMessage> THotMail::TakeNext() {
    check();
    std::lock_guard lock(queueLock_);
    if (queue_.empty()) return nullptr;
    auto next = std::make_unique<httpmail::TQueuedMessage>(std::move(queue_.front()));
    queue_.erase(queue_.begin());
    return next;
}

// HTTP failures are told apart by status. Other failures are searched for 10060, the Windows code
// for a connection that timed out, which ESocketFailure puts into its text.
std::string THotMail::RetrieveErrorText(const std::exception& e) {
    if (const auto* http = dynamic_cast<const httpmail::THTTPException*>(&e)) {
        switch (http->StatusCode) {
            case 404:
                return "The message was not found, it is unknown whether this is permanent (404)";
            case 403:
                return "Access to this message was forbidden (403)";
            case 500:
                return "Hotmail internal server error (500)";
            default:
                return std::string(e.what()) + " (" + httpmail::HTTPMailErrorKind(e) + ")";
        }
    }
    if (std::string_view(e.what()).find("10060") != std::string_view::npos)
        return "Could not connect to Hotmail, the connection timed out (10060)";
    return "An unexpected error occurred while connecting to Hotmail to retrieve the message: " +
           std::string(e.what()) + " (" + httpmail::HTTPMailErrorKind(e) + ")";
}

// --- the pool ---------------------------------------------------------------------------

void THotMailRetrieveThread::Start(std::shared_ptr<platform::threads::UiInvoker> invoker) {
    // Set before the thread starts, because Deliver reads it on that thread without a lock.
    invoker_ = std::move(invoker);
    // The thread keeps its object alive until it ends.
    thread_ = std::thread([self = shared_from_this()] { self->Execute(); });
}

// The flag comes first, so the thread finds it as soon as it can go on. Taking OwnerLock
// exclusively waits for a fetch in progress, which holds it shared; after that the thread can no
// longer reach its owner. The wake at the end is for a thread that is asleep, which would
// otherwise never see the flag.
void THotMailRetrieveThread::Stop() {
    stop_.store(true);
    {
        std::unique_lock lock(OwnerLock);
        Owner = nullptr;
    }
    Wake();
}

void THotMailRetrieveThread::Wake() {
    {
        std::lock_guard lock(wakeLock_);
        // The flag is set under the lock and stays set until Execute clears it, so a wake that
        // comes before the thread has begun to wait is not lost.
        woken_ = true;
    }
    wake_.notify_all();
}

void THotMailRetrieveThread::Execute() {
    std::unique_ptr<httpmail::TQueuedMessage> current;
    try {
        for (;;) {
            {
                std::unique_lock wait(wakeLock_);
                wake_.wait(wait, [this] { return woken_ || stop_.load(); });
                woken_ = false;
            }
            if (stop_.load()) break;
            // The work Dispatch handed over, then whatever is queued.
            {
                std::shared_lock owner(OwnerLock);
                if (!Owner) break;
                std::lock_guard queue(Owner->queueLock_);
                // A copy is taken, and Current stays set while the message is fetched, so that
                // Dispatch goes on treating this thread as busy.
                if (Current) current = std::make_unique<httpmail::TQueuedMessage>(*Current);
            }
            while (current && !stop_.load()) {
                Fetch(*current);
                current.reset();
                std::shared_lock owner(OwnerLock);
                if (!Owner || stop_.load()) break;
                try {
                    // Called before queueLock_ is taken below, because TakeNext locks it itself.
                    // After an abort it throws, which is treated like an empty queue.
                    current = Owner->TakeNext();
                } catch (const httpmail::THotmailAbortedException&) {
                    current.reset();
                }
                std::lock_guard queue(Owner->queueLock_);
                if (current)
                    Current = std::make_unique<httpmail::TQueuedMessage>(*current);
                else
                    Current.reset();  // idle: Dispatch may hand work again
            }
        }
    } catch (const std::exception& e) {
        // A download taken still reports, as failed.
        if (current) Deliver(*current, true, THotMail::RetrieveErrorText(e));
    }
    // Comes last, since the client's destructor joins a thread once this is set and counts on that
    // join being short.
    ended_.store(true);
}

// OwnerLock is held shared for the whole request, so the client cannot be destroyed under it. It
// is released before Deliver, because the event may make the user-interface thread call Stop,
// which needs the lock exclusively. An aborted fetch reports nothing.
void THotMailRetrieveThread::Fetch(const httpmail::TQueuedMessage& message) {
    bool failed = false;
    bool aborted = false;
    {
        std::shared_lock owner(OwnerLock);
        if (!Owner) return;
        try {
            std::string text;
            Owner->GetMessage(message.ID, message.FolderURL, text, message.MaxLines);
            ResultText = std::move(text);
        } catch (const httpmail::THotmailAbortedException&) {
            aborted = true;
        } catch (const std::exception& e) {
            failed = true;
            ResultText = THotMail::RetrieveErrorText(e);
        }
    }
    if (aborted) return;
    Deliver(message, failed, ResultText);
}

// stop_ is tested here and again on the user-interface thread, as a stop may come between the two.
// The call holds copies of the message and text and a reference to the thread object, so it does
// not depend on what the pool thread does next. The handler is copied under OwnerLock and run
// after its release, so it may stop this thread.
void THotMailRetrieveThread::Deliver(const httpmail::TQueuedMessage& message, bool failed,
                                     const std::string& text) {
    if (stop_.load() || !invoker_) return;
    // No lock is held while the user-interface thread runs the event; there
    // the thread's owner still lives unless the thread was stopped.
    (void)invoker_->invoke([self = shared_from_this(), message, failed, text] {
        if (self->stop_.load()) return;
        THotMail::TRetrievedEvent event;
        {
            std::shared_lock owner(self->OwnerLock);
            if (self->Owner) event = self->Owner->retrievedEvent(failed);
        }
        if (event) event(message.ID, message.FolderURL, text);
    });
}

}  // namespace quorvane
