#pragma once
// Single-file FTP upload and delete with status texts, and the error text
// built from an Internet API error number and the server's last response.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "traytools/common/numbers.h"

namespace platform::inet {
class FtpSession;
}

namespace traytools {

// Uploads one local file in a session of its own. Returns 0 when the file
// was uploaded and -1 when a step failed; `status` ends as "OK" or as the
// error text of the failed step.
int16_t VornFTPSingleFileUpload(const std::string& server, const std::string& user,
                                const std::string& password, Bool16 activeMode, Bool16 binary,
                                const std::string& localFile, const std::string& remoteFolder,
                                const std::string& remoteName, std::string& status);

// Deletes one remote file in a session of its own; results as above.
// `binary` is taken for symmetry with the upload and not used.
int16_t VornFTPSingleFileDelete(const std::string& server, const std::string& user,
                                const std::string& password, Bool16 activeMode, Bool16 binary,
                                const std::string& remoteFolder, const std::string& remoteName,
                                std::string& status);

// The two procedures above for a run of transfers (a watch pass): they
// share one logged-on connection, so that the server sees one log-on for
// the run instead of one per file. Results and status texts as above. A
// call with other log-on data closes the connection and opens another.
class SimpleFtpSession {
  public:
    SimpleFtpSession();
    ~SimpleFtpSession();
    SimpleFtpSession(const SimpleFtpSession&) = delete;
    SimpleFtpSession& operator=(const SimpleFtpSession&) = delete;

    // As VornFTPSingleFileUpload. The folders of `remoteFolder` after its
    // first `existingLength` characters are made where the server lacks
    // them, one level at a time.
    int16_t Upload(const std::string& server, const std::string& user, const std::string& password,
                   Bool16 activeMode, Bool16 binary, const std::string& localFile,
                   const std::string& remoteFolder, const std::string& remoteName,
                   std::string& status, size_t existingLength = std::string::npos);
    int16_t Delete(const std::string& server, const std::string& user, const std::string& password,
                   Bool16 activeMode, Bool16 binary, const std::string& remoteFolder,
                   const std::string& remoteName, std::string& status);
    // Says goodbye to the server; the next call logs on again.
    void Close();

  private:
    platform::inet::FtpSession& sessionFor(const std::string& server, const std::string& user,
                                           const std::string& password, Bool16 activeMode);
    std::unique_ptr<platform::inet::FtpSession> session_;
};

// step + " error code: " + n + " Message: " + the error's text; for 12003
// (the server's extended error) CR LF and the server's last response follow.
std::string FtpErrorText(uint32_t error, std::string_view step);

}  // namespace traytools
