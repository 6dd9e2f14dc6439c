#include "platform/inet/ftp.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/text/percent_encoding.h"

namespace platform::inet {
namespace {

std::mutex settingsMutex;
FtpSettings currentSettings;

thread_local uint32_t threadLastError = 0;
thread_local std::string threadLastResponse;

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one session observed on its control connection. Only command verbs
// are kept, never their arguments, so the password of PASS is never stored.
struct Conversation {
    std::string lastVerb;
    std::string lastResponse;
    bool responseComplete = true;
    int lastCode = 0;
    std::string partialLine;

    void commandSent(std::string_view line) {
        size_t end = line.find_first_of(" \r\n");
        lastVerb = std::string(line.substr(0, end == std::string_view::npos ? line.size() : end));
        for (auto& c : lastVerb)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }

    void responseLine(std::string line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (responseComplete) {
            lastResponse.clear();
            responseComplete = false;
        }
        if (!lastResponse.empty()) lastResponse += "\r\n";
        lastResponse += line;
        // "ddd " ends a reply; "ddd-" and free text lines continue it.
        if (line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]) &&
            (line.size() == 3 || line[3] == ' ')) {
            responseComplete = true;
            lastCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        }
    }

    void responseData(std::string_view data) {
        partialLine.append(data);
        size_t nl;
        while ((nl = partialLine.find('\n')) != std::string::npos) {
            responseLine(partialLine.substr(0, nl + 1));
            partialLine.erase(0, nl + 1);
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
};

int debugCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* conv = static_cast<Conversation*>(user);
    if (type == CURLINFO_HEADER_OUT)
        conv->commandSent(std::string_view(data, size));
    else if (type == CURLINFO_HEADER_IN)
        conv->responseData(std::string_view(data, size));
    return 0;
}

size_t readCallback(char* buffer, size_t size, size_t count, void* user) {
    auto* file = static_cast<FILE*>(user);
    size_t n = std::fread(buffer, size, count, file);
    if (n == 0 && std::ferror(file)) return CURL_READFUNC_ABORT;
    return n;
}

size_t discardCallback(char*, size_t size, size_t count, void*) {
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// The handles of one session: the transfer handle, and the multi handle
// whose cache keeps the control connection open between transfers (the
// cached connections say goodbye when it goes, after the transfer handle).
struct CurlSession {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, CurlDeleter> curl;
};

// libcurl's own wait can miss the control connection's reply while it is
// in the middle of a command sequence (and sleep its full second then), so
// the transfer is driven here with waits of at most this long.
constexpr int PollSliceMilliseconds = 1;

CURLcode perform(CurlSession& session) {
    CURLM* multi = session.multi.get();
    CURL* c = session.curl.get();
    if (curl_multi_add_handle(multi, c) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    int running = 1;
    CURLcode code = CURLE_OK;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running && curl_multi_poll(multi, nullptr, 0, PollSliceMilliseconds, nullptr) !=
                           CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == c)
            code = message->data.result;
    curl_multi_remove_handle(multi, c);
    return code;
}
struct CurlUrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

FtpOutcome failure(FtpStep step, uint32_t error, std::string response = {}) {
    FtpOutcome out;
    out.ok = false;
    out.step = step;
    out.error = error;
    out.lastResponse = std::move(response);
    return out;
}

FtpOutcome finish(FtpOutcome out) {
    threadLastError = out.error;
    threadLastResponse = out.lastResponse;
    return out;
}

uint32_t localFileError(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return inet_error::FileNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return inet_error::AccessDenied;
        default:
            return inet_error::ReadFault;
    }
}

enum class Operation { Put, Delete, Probe };

FtpStep stepOfVerb(const std::string& verb, Operation op) {
    if (verb.empty() || verb == "USER" || verb == "PASS" || verb == "ACCT" || verb == "PWD" ||
        verb == "SYST" || verb == "FEAT" || verb == "OPTS" || verb == "AUTH")
        return FtpStep::Connect;
    if (verb == "CWD") return FtpStep::SetCurrentDirectory;
    return op == Operation::Delete ? FtpStep::DeleteFile : FtpStep::PutFile;
}

uint32_t errorOf(CURLcode code, const Conversation& conv) {
    if (code == CURLE_LOGIN_DENIED) {
        if (conv.lastVerb == "USER") return inet_error::IncorrectUserName;
        if (conv.lastVerb == "PASS") return inet_error::IncorrectPassword;
        return inet_error::LoginFailure;
    }
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return inet_error::NameNotResolved;
        case CURLE_COULDNT_CONNECT:
            return inet_error::CannotConnect;
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_FTP_ACCEPT_TIMEOUT:
            return inet_error::Timeout;
        case CURLE_READ_ERROR:
        case CURLE_ABORTED_BY_CALLBACK:  // only the local file's reader aborts
            return inet_error::ReadFault;
        default:
            break;
    }
    // The server refused the command in flight: its reply tells why.
    if (conv.responseComplete && conv.lastCode >= 400) return inet_error::ExtendedError;
    switch (code) {
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return inet_error::ConnectionAborted;
        default:
            return inet_error::InternalError;
    }
}

// One exchange over a session's handle: log on (unless the handle's
// connection is still open), change folder (from the URL path), then put
// the file, or (Delete, Probe) transfer nothing; the commands in `after`
// follow a transfer that the server confirmed (a "*" in front: its failure
// does not count).
struct Request {
    std::string urlPath;
    Operation op = Operation::Probe;
    FILE* upload = nullptr;
    curl_off_t uploadSize = 0;
    bool binary = false;
    std::vector<std::string> after;
    // Folders of the path that the server lacks are made, one level at a
    // time (each level changed into on its own).
    bool createFolders = false;
};

FtpOutcome runRequest(CurlSession& session, const FtpLogin& login, const Request& request) {
    CURL* c = session.curl.get();
    const Operation op = request.op;
    const FtpSettings settings = ftpSettings();
    const FtpStep lastStep = op == Operation::Put      ? FtpStep::PutFile
                             : op == Operation::Delete ? FtpStep::DeleteFile
                                                       : FtpStep::Connect;
    // Options from scratch; the handle keeps its open connection.
    curl_easy_reset(c);
    const std::string& urlPath = request.urlPath;

    // The host goes through the URL parser's host check alone, so a server
    // text cannot smuggle a user, a port or a path into the URL.
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url) return failure(FtpStep::Open, inet_error::OutOfHandles);
    const std::string port = std::to_string(settings.defaultPort);
    if (login.server.empty() || login.server.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, login.server.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, urlPath.c_str(), 0) != CURLUE_OK)
        return failure(FtpStep::Connect, inet_error::NameNotResolved);
    char* full = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK || !full)
        return failure(FtpStep::Connect, inet_error::NameNotResolved);
    std::string fullUrl(full);
    curl_free(full);

    Conversation conv;
    curl_easy_setopt(c, CURLOPT_URL, fullUrl.c_str());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (!login.user.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, login.user.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, login.password.c_str());
    }
    if (request.createFolders) {
        curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
        // A folder someone else made meanwhile is changed into all the same.
        curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS,
                         static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
    } else {
        curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    }
    curl_easy_setopt(c, CURLOPT_FTPPORT, login.passive ? nullptr : "-");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS,
                     static_cast<long>(settings.responseTimeout.count()));
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((settings.responseTimeout.count() + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>((settings.stallTimeout.count() + 999) / 1000));
    // The debug hook sees the control connection; nothing is printed.
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, debugCallback);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &conv);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discardCallback);

    std::unique_ptr<curl_slist, SlistDeleter> quote;
    for (const auto& command : request.after) {
        // Appending returns the list's head, or null (the list untouched).
        curl_slist* head = curl_slist_append(quote.get(), command.c_str());
        if (!head) return failure(lastStep, inet_error::InternalError);
        if (!quote) quote.reset(head);
    }
    if (quote) curl_easy_setopt(c, CURLOPT_POSTQUOTE, quote.get());
    if (op == Operation::Put) {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, readCallback);
        curl_easy_setopt(c, CURLOPT_READDATA, request.upload);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, request.uploadSize);
        curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, request.binary ? 0L : 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    }

    CURLcode code = perform(session);
    // Stop listening before the handle says goodbye to the server.
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // The list goes with this exchange: nothing may point to it afterwards.
    curl_easy_setopt(c, CURLOPT_POSTQUOTE, nullptr);
    if (code == CURLE_OK) {
        FtpOutcome out;
        out.ok = true;
        out.step = lastStep;
        out.lastResponse = conv.lastResponse;
        return out;
    }
    FtpStep step = stepOfVerb(conv.lastVerb, op);
    if (op == Operation::Probe && step != FtpStep::SetCurrentDirectory) step = FtpStep::Connect;
    FtpOutcome out = failure(step, errorOf(code, conv), conv.lastResponse);
    out.lastVerb = conv.lastVerb;
    return out;
}

}  // namespace

std::string inetErrorMessage(uint32_t error) {
    static const std::map<uint32_t, const char*> table = {
        {inet_error::FileNotFound, "The system cannot find the file specified."},
        {inet_error::AccessDenied, "Access is denied."},
        {inet_error::ReadFault, "The system cannot read from the specified device."},
        {inet_error::InvalidParameter, "The parameter is incorrect."},
        {inet_error::OutOfHandles, "No more handles could be generated at this time."},
        {inet_error::Timeout, "The operation timed out."},
        {inet_error::ExtendedError, "The server returned extended information."},
        {inet_error::InternalError, "An internal error occurred."},
        {inet_error::NameNotResolved, "The server name or address could not be resolved."},
        {inet_error::IncorrectUserName, "The user name is incorrect."},
        {inet_error::IncorrectPassword, "The password is incorrect."},
        {inet_error::LoginFailure, "The login request was denied."},
        {inet_error::CannotConnect, "A connection with the server could not be established."},
        {inet_error::ConnectionAborted,
         "The connection with the server was terminated abnormally."},
        {inet_error::ConnectionReset, "The connection with the server was reset."},
    };
    auto it = table.find(error);
    return it == table.end() ? std::string() : std::string(it->second);
}

const char* ftpStepName(FtpStep step) {
    switch (step) {
        case FtpStep::Open:
            return "InternetOpen";
        case FtpStep::Connect:
            return "InternetConnect";
        case FtpStep::SetCurrentDirectory:
            return "FtpSetCurrentDirectory";
        case FtpStep::PutFile:
            return "FtpPutFile";
        case FtpStep::DeleteFile:
            return "FtpDeleteFile";
    }
    return "";
}

bool ftpNameAcceptable(std::string_view name) {
    // The server reads its control connection line by line, and libcurl
    // refuses every other control character in a path only after logon.
    for (unsigned char c : name)
        if (c < 0x20) return false;
    return true;
}

bool ftpFileNameAcceptable(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && ftpNameAcceptable(name);
}

bool ftpCredentialAcceptable(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

namespace {

// Arguments are checked before a session opens, each refusal tied to the
// step that would have sent it: the logon, the change of folder or the
// command on the file.
bool refuseArguments(const FtpLogin& login, std::string_view remoteFolder,
                     std::string_view remoteName, FtpStep fileStep, FtpOutcome& out) {
    if (!ftpCredentialAcceptable(login.user) || !ftpCredentialAcceptable(login.password))
        out = failure(FtpStep::Connect, inet_error::InvalidParameter);
    else if (!ftpNameAcceptable(remoteFolder))
        out = failure(FtpStep::SetCurrentDirectory, inet_error::InvalidParameter);
    else if (!ftpFileNameAcceptable(remoteName))
        out = failure(fileStep, inet_error::InvalidParameter);
    else
        return false;
    return true;
}

}  // namespace

std::string ftpUrlPath(std::string_view remoteFolder, std::string_view remoteName) {
    if (!ftpNameAcceptable(remoteFolder) ||
        (!remoteName.empty() && !ftpFileNameAcceptable(remoteName)))
        return {};
    std::string path = "/";
    if (!remoteFolder.empty() && remoteFolder.front() == '/') path += "%2F";
    size_t start = 0;
    while (start < remoteFolder.size()) {
        size_t end = remoteFolder.find('/', start);
        if (end == std::string_view::npos) end = remoteFolder.size();
        if (end > start)
            path += platform::text::PercentEncode(remoteFolder.substr(start, end - start)) + "/";
        start = end + 1;
    }
    // An absolute folder of segments already ends in "/"; the root alone is
    // "%2F", which the file name follows directly.
    return path + platform::text::PercentEncode(remoteName);
}

namespace {

// A local file opened for an upload, with its size; `error` (a system
// number) when it cannot be read as a file.
struct LocalFile {
    std::unique_ptr<FILE, FileCloser> file;
    curl_off_t size = 0;
    int error = 0;
};

LocalFile openLocalFile(const std::filesystem::path& localFile) {
    LocalFile local;
    int fd = ::open(localFile.c_str(), O_RDONLY | O_CLOEXEC);
    local.error = fd < 0 ? errno : 0;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
        local.error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        fd = -1;
    }
    local.file.reset(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
    if (fd >= 0 && !local.file) {
        local.error = errno;
        ::close(fd);
    }
    local.size = static_cast<curl_off_t>(st.st_size);
    return local;
}

}  // namespace

struct FtpSession::Handle : CurlSession {};

FtpSession::FtpSession(FtpLogin login) : login_(std::move(login)), handle_(new Handle) {}

FtpSession::~FtpSession() = default;

void FtpSession::close() {
    handle_->curl.reset();
    handle_->multi.reset();  // QUIT where a connection is open
}

namespace {

// Runs a request over the session's handle, made on first use.
FtpOutcome run(CurlSession& session, const FtpLogin& login,
               const Request& request) {
    ensureCurlInitialised();
    if (!session.multi) session.multi.reset(curl_multi_init());
    if (session.multi && !session.curl) session.curl.reset(curl_easy_init());
    if (!session.curl) return failure(FtpStep::Open, inet_error::OutOfHandles);
    return runRequest(session, login, request);
}

// The local file could not be opened: logon and folder are checked (and
// reported) first, as a transfer would, then the file's error.
FtpOutcome localFileFailure(CurlSession& session, const FtpLogin& login,
                            std::string_view remoteFolder, const LocalFile& local) {
    Request probe;
    probe.urlPath = ftpUrlPath(remoteFolder, "");
    FtpOutcome checked = run(session, login, probe);
    if (!checked.ok) return checked;
    return failure(FtpStep::PutFile, localFileError(local.error), checked.lastResponse);
}

// The folder up to `length` characters of `folder`, without its trailing
// slashes; "" for the logon folder.
std::string_view folderPrefix(std::string_view folder, size_t length) {
    std::string_view prefix = folder.substr(0, length);
    while (prefix.size() > 1 && prefix.back() == '/') prefix.remove_suffix(1);
    return prefix;
}

}  // namespace

FtpOutcome FtpSession::putFileWhole(const std::filesystem::path& localFile,
                                    std::string_view remoteFolder, std::string_view remoteName,
                                    bool binary, size_t existingLength) {
    FtpOutcome refused;
    if (refuseArguments(login_, remoteFolder, remoteName, FtpStep::PutFile, refused))
        return finish(refused);
    LocalFile local = openLocalFile(localFile);
    if (!local.file)
        return finish(localFileFailure(*handle_, login_, remoteFolder, local));

    const std::string partial = ftpPartialName(remoteName);
    const std::string name(remoteName);
    Request put;
    put.urlPath = ftpUrlPath(remoteFolder, partial);
    put.op = Operation::Put;
    put.upload = local.file.get();
    put.uploadSize = local.size;
    put.binary = binary;
    put.after = {"RNFR " + partial, "RNTO " + name};
    FtpOutcome out = run(*handle_, login_, put);

    if (!out.ok && out.step == FtpStep::SetCurrentDirectory && existingLength < remoteFolder.size()) {
        // A folder below the one that must exist is missing: made when the
        // one above it is there, never in its place.
        const std::string_view base = folderPrefix(remoteFolder, existingLength);
        Request probe;
        probe.urlPath = ftpUrlPath(base, "");
        if (base.empty() || base == "/" || run(*handle_, login_, probe).ok) {
            std::rewind(local.file.get());
            put.createFolders = true;
            out = run(*handle_, login_, put);
        }
    }
    if (!out.ok && out.lastVerb == "RNTO" && out.error == inet_error::ExtendedError) {
        // Some servers rename only onto a free name.
        Request rename;
        rename.urlPath = ftpUrlPath(remoteFolder, "");
        rename.op = Operation::Delete;
        rename.after = {"*DELE " + name, "RNFR " + partial, "RNTO " + name};
        out = run(*handle_, login_, rename);
        if (!out.ok) out.step = FtpStep::PutFile;
    }
    return finish(out);
}

FtpOutcome FtpSession::deleteFile(std::string_view remoteFolder, std::string_view remoteName) {
    FtpOutcome refused;
    if (refuseArguments(login_, remoteFolder, remoteName, FtpStep::DeleteFile, refused))
        return finish(refused);
    Request remove;
    remove.urlPath = ftpUrlPath(remoteFolder, "");
    remove.op = Operation::Delete;
    remove.after = {"DELE " + std::string(remoteName)};
    return finish(run(*handle_, login_, remove));
}

FtpOutcome ftpPutFile(const FtpLogin& login, const std::filesystem::path& localFile,
                      std::string_view remoteFolder, std::string_view remoteName, bool binary) {
    FtpOutcome refused;
    if (refuseArguments(login, remoteFolder, remoteName, FtpStep::PutFile, refused))
        return finish(refused);
    CurlSession session;
    LocalFile local = openLocalFile(localFile);
    if (!local.file) return finish(localFileFailure(session, login, remoteFolder, local));
    Request put;
    put.urlPath = ftpUrlPath(remoteFolder, remoteName);
    put.op = Operation::Put;
    put.upload = local.file.get();
    put.uploadSize = local.size;
    put.binary = binary;
    return finish(run(session, login, put));
}

std::string ftpPartialName(std::string_view remoteName) {
    return std::string(remoteName) + ".part";
}

FtpOutcome ftpPutFileWhole(const FtpLogin& login, const std::filesystem::path& localFile,
                           std::string_view remoteFolder, std::string_view remoteName,
                           bool binary) {
    return FtpSession(login).putFileWhole(localFile, remoteFolder, remoteName, binary);
}

FtpOutcome ftpDeleteFile(const FtpLogin& login, std::string_view remoteFolder,
                         std::string_view remoteName) {
    return FtpSession(login).deleteFile(remoteFolder, remoteName);
}

uint32_t lastInetError() {
    return threadLastError;
}
std::string lastResponseInfo() {
    return threadLastResponse;
}

FtpSettings ftpSettings() {
    std::lock_guard lock(settingsMutex);
    return currentSettings;
}

void setFtpSettings(const FtpSettings& settings) {
    std::lock_guard lock(settingsMutex);
    currentSettings = settings;
}

}  // namespace platform::inet
