/*
 * Appends lines to a remembered log file, opening and closing it for each line written. One mutex
 * covers both the remembered path and the writing, so lines from several threads of the program do
 * not mix.
 */
#include "traytools/common/log_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

#include "platform/text/cp1252.h"
#include "traytools/common/app.h"

namespace traytools {
namespace {
std::mutex logMutex;
std::filesystem::path logPath;
}  // namespace

void AppendLogLine(std::string_view text, std::string_view logFile, Bool16 suppress) {
    std::lock_guard lock(logMutex);
    if (!logFile.empty()) {
        if (logFile.find('/') != std::string_view::npos)
            logPath = std::filesystem::path(logFile);
        else
            logPath = AppDataFolder() / std::filesystem::path(logFile);
    }
    if (logPath.empty()) logPath = AppDataFolder() / "Application.log";
    // Stays below the path steps so that a suppressed call still chooses the file for later lines.
    if (IsTrue(suppress)) return;
    const std::string line = platform::text::utf8ToCp1252(text) + "\r\n";
    int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < line.size()) {
        // A write may take only part of the line, so the loop goes on from there. An interrupted
        // call is repeated; other errors drop the rest.
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::filesystem::path LogPath() {
    std::lock_guard lock(logMutex);
    return logPath;
}

void ResetLogPath() {
    std::lock_guard lock(logMutex);
    logPath.clear();
}

}  // namespace traytools
