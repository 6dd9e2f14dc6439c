#include "traytools/common/simple_ftp.h"

#include "platform/inet/ftp.h"

namespace inet = platform::inet;

namespace traytools {
namespace {

int16_t failed(const inet::FtpOutcome& out, std::string& status) {
    status = FtpErrorText(out.error, inet::ftpStepName(out.step));
    return -1;
}

}  // namespace

std::string FtpErrorText(uint32_t error, std::string_view step) {
    std::string text = std::string(step) + " error code: " + std::to_string(error) +
                       " Message: " + inet::inetErrorMessage(error);
    if (error == inet::inet_error::ExtendedError) text += "\r\n" + inet::lastResponseInfo();
    return text;
}

int16_t VornFTPSingleFileUpload(const std::string& server, const std::string& user,
                                const std::string& password, Bool16 activeMode, Bool16 binary,
                                const std::string& localFile, const std::string& remoteFolder,
                                const std::string& remoteName, std::string& status) {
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

}  // namespace traytools
