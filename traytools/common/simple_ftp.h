#pragma once
// Single-file FTP upload and delete with status texts, and the error text
// built from an Internet API error number and the server's last response.
#include <cstdint>
#include <string>
#include <string_view>

#include "traytools/common/numbers.h"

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

// step + " error code: " + n + " Message: " + the error's text; for 12003
// (the server's extended error) CR LF and the server's last response follow.
std::string FtpErrorText(uint32_t error, std::string_view step);

}  // namespace traytools
