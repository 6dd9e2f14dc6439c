/*
 * Turns the injected clock's time into German date and time texts and keeps the protocol file:
 * existence check, appended lines, deletion after a question. Both text functions share one
 * conversion that adds the clock's own UTC offset, so the time zone of the process plays no part.
 * The path is put together once in the constructor, so the application identity and data folder
 * must be settled before a Protocol is built.
 */
#include "traytools/tarnwick/protocol.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "traytools/common/app.h"
#include "traytools/common/log_line.h"

namespace traytools::tarnwick {
namespace {

// The offset goes into the seconds first and gmtime_r merely splits them into fields: 22:13:20 UTC
// with an offset of 60 minutes comes out as 23:13:20.
std::tm localTime(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now) +
                          static_cast<std::time_t>(clock.utcOffsetMinutes(now)) * 60;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::string DateTimeText(const platform::ports::Clock& clock) {
    const std::tm tm = localTime(clock);
    char text[80];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string TimeText(const platform::ports::Clock& clock) {
    const std::tm tm = localTime(clock);
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

Protocol::Protocol(const platform::ports::Clock& clock)
    : clock_(clock),
      path_(traytools::AppDataFolder() / (traytools::AppProductName() + "-Protokoll.txt")) {}

bool Protocol::exists() const {
    struct stat st {};
    // stat follows links, so a link to a regular file counts, while a folder of that name does
    // not.
    return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void Protocol::WriteProtocolLine(const std::string& text) {
    traytools::AppendLogLine(DateTimeText(clock_) + " " + text, path_.string());
}

void Protocol::DeleteProtocolFile() {
    platform::ports::MessageBoxRequest ask;
    ask.text = "Soll die Protokolldatei wirklich gelöscht werden?";
    ask.caption = traytools::AppProductName();
    ask.buttons = platform::ports::MsgButtons::YesNo;
    ask.icon = platform::ports::MsgIcon::Question;
    if (traytools::MessageBoxes().show(ask) == platform::ports::MsgResult::No) return;
    ::chmod(path_.c_str(), 0600);
    // unlink also fails on a missing name, so a file that is already gone ends in the error box
    // too.
    if (::unlink(path_.c_str()) != 0) {
        platform::ports::MessageBoxRequest error;
        error.text = "Die Datei »" + path_.string() + "« konnte nicht gelöscht werden.";
        error.caption = traytools::AppProductName();
        error.icon = platform::ports::MsgIcon::Error;
        traytools::MessageBoxes().show(error);
    }
}

}  // namespace traytools::tarnwick
