#pragma once
// Single-file FTP transfers in the manner of the old Internet API: one call
// opens its own session, logs on, changes to a folder, puts or deletes one
// file and closes everything again. Failures are reported as that API's
// error numbers, tied to the step that failed, together with the server's
// last response, so that callers can build the same error texts as before.
//
// Credentials reach libcurl through its options only: they never appear in
// a URL, an outcome, a response record or a log. Remote folder and file
// names travel as percent-encoded path segments. Before anything is sent,
// a user name or password holding CR, LF or NUL is refused at the logon,
// a folder holding a control character at the change of folder, and a file
// name that is not one plain name ("/" inside, ".", "..", a control
// character) at the command on the file; each with error 87.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform::inet {

// Error numbers of the old Internet API (and the few system numbers that
// its FTP calls report for local files and bad arguments).
namespace inet_error {
inline constexpr uint32_t FileNotFound = 2;
inline constexpr uint32_t AccessDenied = 5;
inline constexpr uint32_t ReadFault = 30;
inline constexpr uint32_t InvalidParameter = 87;
inline constexpr uint32_t OutOfHandles = 12001;
inline constexpr uint32_t Timeout = 12002;
inline constexpr uint32_t ExtendedError = 12003;
inline constexpr uint32_t InternalError = 12004;
inline constexpr uint32_t NameNotResolved = 12007;
inline constexpr uint32_t IncorrectUserName = 12013;
inline constexpr uint32_t IncorrectPassword = 12014;
inline constexpr uint32_t LoginFailure = 12015;
inline constexpr uint32_t CannotConnect = 12029;
inline constexpr uint32_t ConnectionAborted = 12030;
inline constexpr uint32_t ConnectionReset = 12031;
}  // namespace inet_error

// The message text of an error number; empty for a number the table lacks.
std::string inetErrorMessage(uint32_t error);

// The steps of one single-file operation, named after the calls of the old
// API ("InternetOpen", "InternetConnect", "FtpSetCurrentDirectory",
// "FtpPutFile", "FtpDeleteFile").
enum class FtpStep { Open, Connect, SetCurrentDirectory, PutFile, DeleteFile };
const char* ftpStepName(FtpStep step);

struct FtpLogin {
    std::string server;  // host name or address; nothing else
    std::string user;    // empty: anonymous logon
    std::string password;
    bool passive = true;  // false: active mode (PORT/EPRT)
};

struct FtpOutcome {
    bool ok = false;
    FtpStep step = FtpStep::Open;  // the step that failed (the last step when ok)
    uint32_t error = 0;            // 0 when ok
    std::string lastResponse;      // the server's last reply, lines joined by CR LF
    std::string lastVerb;          // the command that failed (when not ok)
};

// Puts `localFile` as `remoteName` into `remoteFolder` (empty: the logon
// folder; a leading "/" makes it absolute; "/" separates segments).
FtpOutcome ftpPutFile(const FtpLogin& login, const std::filesystem::path& localFile,
                      std::string_view remoteFolder, std::string_view remoteName, bool binary);

// As ftpPutFile, but no partial file ever stands under `remoteName`: the
// data goes to ftpPartialName(remoteName) in the same folder, which the
// same session renames (RNFR/RNTO; where the server renames only onto a
// free name, the old file is deleted first) once the server confirmed the
// whole transfer. A transfer that breaks off leaves at most the partial
// name, which the next upload of the same name overwrites. A refused
// rename fails at the put step with the server's reply.
FtpOutcome ftpPutFileWhole(const FtpLogin& login, const std::filesystem::path& localFile,
                           std::string_view remoteFolder, std::string_view remoteName,
                           bool binary);

// Several operations over one logged-on control connection: the first one
// logs on, the later ones go on where the last one left off, and log on
// again only where the server closed the connection meanwhile. Each call
// behaves and reports as its single-session function above. One thread at
// a time; close() (or the destructor) says goodbye to the server.
class FtpSession {
  public:
    explicit FtpSession(FtpLogin login);
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    const FtpLogin& login() const { return login_; }

    // As ftpPutFileWhole. The folders of `remoteFolder` after its first
    // `existingLength` characters are created where the server lacks them
    // (MKD, one level at a time); the folder up to there must exist, as
    // must the whole of it when `existingLength` is npos.
    FtpOutcome putFileWhole(const std::filesystem::path& localFile, std::string_view remoteFolder,
                            std::string_view remoteName, bool binary,
                            size_t existingLength = std::string_view::npos);
    // As ftpDeleteFile.
    FtpOutcome deleteFile(std::string_view remoteFolder, std::string_view remoteName);
    void close();

  private:
    struct Handle;
    FtpLogin login_;
    std::unique_ptr<Handle> handle_;
};
// The name an upload runs under: `remoteName` + ".part".
std::string ftpPartialName(std::string_view remoteName);

// Deletes `remoteName` in `remoteFolder` (as above).
FtpOutcome ftpDeleteFile(const FtpLogin& login, std::string_view remoteFolder,
                         std::string_view remoteName);

// The calling thread's last error number and the server's last response,
// both left by the thread's last FTP operation (as the old API kept them
// per thread).
uint32_t lastInetError();
std::string lastResponseInfo();

// Session settings: the port that stands for the protocol's default port
// and bounds on waiting, so that no transfer hangs for ever.
struct FtpSettings {
    uint16_t defaultPort = 21;
    std::chrono::milliseconds connectTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds responseTimeout{std::chrono::seconds(60)};
    // A transfer slower than one byte per second for this long is aborted.
    std::chrono::milliseconds stallTimeout{std::chrono::seconds(60)};
};
FtpSettings ftpSettings();
void setFtpSettings(const FtpSettings& settings);

// The URL path for a folder and a file name: segments percent-encoded, an
// absolute folder marked by an encoded leading slash. Empty when the folder
// or the (non-empty) file name is not acceptable.
std::string ftpUrlPath(std::string_view remoteFolder, std::string_view remoteName);
// A folder: no control character. A file name: one name in the folder.
// A user name or password: no CR, LF or NUL (they would end the command).
bool ftpNameAcceptable(std::string_view name);
bool ftpFileNameAcceptable(std::string_view name);
bool ftpCredentialAcceptable(std::string_view text);

}  // namespace platform::inet
