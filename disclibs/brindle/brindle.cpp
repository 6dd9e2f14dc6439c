/*
 * Keeps a table of log files opened for appending, each reached through an integer handle. A write
 * finds its log under the table lock, then writes under that log's own lock, so a slow write to
 * one log does not hold up the others. The shared pointer keeps a log alive for a writer that
 * found it just before it was closed.
 */
#include "disclibs/brindle/brindle.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/text/cp1252.h"

namespace {

struct Log {
    int fd = -1;
    std::mutex mutex;  // one write at a time, so that each arrives whole
};

std::mutex g_tableMutex;
std::map<int, std::shared_ptr<Log>> g_logs;
int g_nextHandle = 1;
// Borrowed, not owned: a clock set here must stay alive until another one, or null, replaces it.
std::atomic<const platform::ports::Clock*> g_clock{nullptr};

std::shared_ptr<Log> find(int handle) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = g_logs.find(handle);
    return it == g_logs.end() ? nullptr : it->second;
}

// A write may take only part of the bytes: if 60 of 100 go out, the loop tries again with the
// other 40. After a failure the part already written stays in the file.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// "2026-12-17 06:30:00" in local time.
std::string dateText() {
    const platform::ports::Clock* clock = g_clock.load();
    if (!clock) clock = &platform::ports::SystemClock::instance();
    const auto now = clock->now();
    // The offset is added to the instant itself, so that gmtime_r yields local time: 06:30 UTC
    // with an offset of 60 minutes reads 07:30.
    const auto local = now + std::chrono::minutes(clock->utcOffsetMinutes(now));
    const std::time_t t = std::chrono::system_clock::to_time_t(local);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

int writeText(int handle, std::string_view text) {
    const std::shared_ptr<Log> log = find(handle);
    if (!log) return 0;
    std::lock_guard<std::mutex> lock(log->mutex);
    // A writer may have found the log before CloseLogFile removed it and got the lock only
    // afterwards; fd is then -1 and nothing is written.
    return log->fd >= 0 && writeAll(log->fd, text) ? 1 : 0;
}

}  // namespace

int CreateLogFile(const char* name, const char* title) {
    if (!name || !*name) return -1;
    const int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    auto log = std::make_shared<Log>();
    log->fd = fd;
    const std::string header =
        "\r\n" + std::string(title ? title : "") + " - " + dateText() + "\r\n";
    if (!writeAll(fd, header)) {
        ::close(fd);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_tableMutex);
    // The header is already in the file when the handle appears in the table, so no text can come
    // before it. Closing a log does not free its number for reuse.
    const int handle = g_nextHandle++;
    g_logs[handle] = std::move(log);
    return handle;
}

int CloseLogFile(int handle) {
    std::shared_ptr<Log> log;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        auto it = g_logs.find(handle);
        if (it == g_logs.end()) return -1;
        log = std::move(it->second);
        g_logs.erase(it);
    }
    // A write still running on another thread finishes first.
    std::lock_guard<std::mutex> lock(log->mutex);
    ::close(log->fd);
    log->fd = -1;
    return 0;
}

int WriteLogFile(int handle, const void* text, uint32_t bytes) {
    if (!text && bytes) return 0;
    return writeText(handle, std::string_view(static_cast<const char*>(text), bytes));
}

int WriteLogFileAnsi(int handle, const void* text, uint32_t bytes) {
    if (!text && bytes) return 0;
    return writeText(handle, platform::text::cp1252ToUtf8(
                                 std::string_view(static_cast<const char*>(text), bytes)));
}

namespace brindle {
void SetClock(const platform::ports::Clock* clock) {
    g_clock.store(clock);
}
}  // namespace brindle
