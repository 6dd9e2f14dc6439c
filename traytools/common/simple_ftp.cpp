/*
 * Turns the outcomes of the platform's FTP calls into 0 or -1 and a text in `status`. The free
 * functions build a login and pass it to a library helper for one transfer; SimpleFtpSession keeps
 * its connection in session_ and fetches it through sessionFor, which decides between reusing it
 * and opening another. Both routes report errors through failed, so their texts have the same
 * form.
 */
#include "traytools/common/simple_ftp.h"

#include "platform/inet/ftp.h"

namespace inet = platform::inet;

namespace traytools {
namespace {

// The result is the same for every error, so a caller can fill `status` and leave in a single
// return statement; what went wrong is told by the text alone.
int16_t failed(const inet::FtpOutcome& out, std::string& status) {
    status = FtpErrorText(out.error, inet::ftpStepName(out.step));
    return -1;
}

}  // namespace

std::string FtpErrorText(uint32_t error, std::string_view step) {
    std::string text = std::string(step) + " error code: " + std::to_string(error) +
                       " Message: " + inet::inetErrorMessage(error);
    // The server's reply is not part of the outcome. lastResponseInfo takes no argument and gives
    // the latest one, so the text has to be built before another transfer is started.
    if (error == inet::inet_error::ExtendedError) text += "\r\n" + inet::lastResponseInfo();
    return text;
}

int16_t VornFTPSingleFileUpload(const std::string& server, const std::string& user,
                                const std::string& password, Bool16 activeMode, Bool16 binary,
                                const std::string& localFile, const std::string& remoteFolder,
                                const std::string& remoteName, std::string& status) {
    // The last field is the passive flag, the reverse of activeMode.
    const inet::FtpLogin login{server, user, password, !IsTrue(activeMode)};
    auto out = inet::ftpPutFileWhole(login, localFile, remoteFolder, remoteName, IsTrue(binary));
    if (!out.ok) return failed(out, status);
    // The steps' own progress texts are overwritten before the caller can
    // see them; only the last one counts.
    status = "OK";
    return 0;
}

int16_t VornFTPSingleFileDelete(const std::string& server, const std::string& user,
                                const std::string& password, Bool16 activeMode, Bool16,
                                const std::string& remoteFolder, const std::string& remoteName,
                                std::string& status) {
    const inet::FtpLogin login{server, user, password, !IsTrue(activeMode)};
    auto out = inet::ftpDeleteFile(login, remoteFolder, remoteName);
    if (!out.ok) return failed(out, status);
    status = "OK";
    return 0;
}

// Constructor and destructor stand here because the header only declares FtpSession: unique_ptr
// needs the complete type to delete it.
SimpleFtpSession::SimpleFtpSession() = default;
SimpleFtpSession::~SimpleFtpSession() = default;

// The reference is valid until Close or a call with other log-on data destroys the session, so
// callers use it at once and don't keep it.
inet::FtpSession& SimpleFtpSession::sessionFor(const std::string& server, const std::string& user,
                                               const std::string& password, Bool16 activeMode) {
    const inet::FtpLogin login{server, user, password, !IsTrue(activeMode)};
    // The transfer mode counts as log-on data too: same server, user and password but a switched
    // activeMode still replaces the session. The old one is destroyed before the new one is made.
    if (session_) {
        const inet::FtpLogin& open = session_->login();
        if (open.server != login.server || open.user != login.user ||
            open.password != login.password || open.passive != login.passive)
            session_.reset();
    }
    // If the constructor throws, session_ stays empty and the next call tries again.
    if (!session_) session_ = std::make_unique<inet::FtpSession>(login);
    return *session_;
}

int16_t SimpleFtpSession::Upload(const std::string& server, const std::string& user,
                                 const std::string& password, Bool16 activeMode, Bool16 binary,
                                 const std::string& localFile, const std::string& remoteFolder,
                                 const std::string& remoteName, std::string& status,
                                 size_t existingLength) {
    auto out = sessionFor(server, user, password, activeMode)
                   .putFileWhole(localFile, remoteFolder, remoteName, IsTrue(binary),
                                 existingLength);
    if (!out.ok) return failed(out, status);
    status = "OK";
    return 0;
}

int16_t SimpleFtpSession::Delete(const std::string& server, const std::string& user,
                                 const std::string& password, Bool16 activeMode, Bool16,
                                 const std::string& remoteFolder, const std::string& remoteName,
                                 std::string& status) {
    auto out = sessionFor(server, user, password, activeMode).deleteFile(remoteFolder, remoteName);
    if (!out.ok) return failed(out, status);
    status = "OK";
    return 0;
}

// Does nothing when no session is open.
void SimpleFtpSession::Close() {
    session_.reset();
}

}  // namespace traytools
