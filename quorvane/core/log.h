#pragma once
// The program log, the logged message boxes, the data folder and the
// start-up and shut-down services around them.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ports {
class MessageBoxPort;
class Clock;
}  // namespace platform::ports
namespace platform::registry {
class Store;
}

namespace quorvane {

// A list of lines mirrored line by line to an optional text file. Every
// Add and AppendToLastLine is one indivisible step, safe from any thread.
class TLog {
  public:
    // With a file name: creates or truncates the file (mode 0600); when that
    // fails the log is memory-only. A log with a file registers it.
    explicit TLog(const std::filesystem::path& fileName = {});
    ~TLog();
    TLog(const TLog&) = delete;
    TLog& operator=(const TLog&) = delete;

    // Appends a line; with a file writes CR LF, then the line, and flushes.
    int Add(std::string_view line);
    // Appends text to the last line (adds a line when there is none); with a
    // file writes the text without a line break and flushes.
    void AppendToLastLine(std::string_view text);

    std::vector<std::string> Lines() const;
    int Count() const;
    // The lines joined with CR LF.
    std::string Text() const;
    std::filesystem::path FileName() const;
    void SetDeleteOnFree(bool on);

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::filesystem::path fileName_;
    std::FILE* mirror_ = nullptr;
    bool deleteOnFree_ = false;
};

// The program log. Callers never hold on to the log behind it: every call
// goes through this handle, which the extended-logging switch swaps under
// the same lock, so no thread writes into a log that is being replaced.
// Before the log unit starts and after it ends, lines are dropped.
class TProgramLog {
  public:
    int Add(std::string_view line);
    void AppendToLastLine(std::string_view text);
    std::vector<std::string> Lines() const;
    std::string Text() const;
    bool Exists() const;

  private:
    friend void SetExtendedLogging(bool on);
    friend void FinalizeProgramLog();
    mutable std::mutex mutex_;
    std::unique_ptr<TLog> log_;
};

extern TProgramLog ProgramLog;
extern std::atomic<bool> ExtendedLogging;
extern std::atomic<bool> DebugMode;
extern std::atomic<bool> PreReleaseBuild;

// The program's version and build tag ("" or a single blank in a release).
inline constexpr const char* kProgramVersion = "2.0.12";
const std::string& BuildTag();

// Message boxes go through this port (set by the program; tests set a
// recording one). Without a port, boxes are only logged.
void SetMessageBoxPort(platform::ports::MessageBoxPort* port);
platform::ports::MessageBoxPort* MessageBoxPortInUse();

// Logs "[  Message!   ] " + text, then shows a warning box with OK.
void ShowWarningMessage(const std::string& text);
// With extended logging logs "[   Message   ] " + text; then shows an
// information box captioned "Quorvane".
void ShowInfoMessage(const std::string& text);
// Logs and shows "An internal error has occured: Cryptic error message "
// + code; work goes on.
void ShowInternalError(const std::string& code);
// An empty hook called after an internal anomaly is logged.
void DebugBreakpoint();

// Keeps every character of code 32 or more, and TAB.
std::string StripControlChars(std::string_view text);

// The most bytes a log line carries of any one outside text (a subject, a
// sender, a server's reply), so that one message cannot push the log's
// other records out.
inline constexpr size_t kLogExcerptLength = 300;
// The text, or its first kLogExcerptLength bytes followed by "...".
std::string LogExcerpt(std::string_view outside);

// Nothing is installed into a temporary folder on this platform, so there
// is nothing to clean up.
void DeleteInstallerLeftovers();

// Adds a log file to the list the debug bundle collects;
// ShowInternalError("P643") when the file does not exist.
void RegisterLog(const std::filesystem::path& fileName);
std::vector<std::filesystem::path> RegisteredLogFiles();

// Switches the program log between a memory log and one mirrored to
// "session log.txt" in the data folder, carrying every line over.
void SetExtendedLogging(bool on);

// $XDG_DATA_HOME/Quorvane, created when missing; computed once.
std::filesystem::path GetDataFolder();
void ClearDataFolderCache();

// Appends this run's log to "spamlog.txt" (at most its last 1000000
// characters are kept); with extended logging also writes the debug bundle.
void SaveSpamLog();
// Writes "Quorvane_debug.txt": the log, a settings export with every value
// whose name contains "password" masked, and the registered log files; then
// deletes the socket logs.
void WriteDebugBundle();

// What the start-up block reports about the Internet connection.
struct TInternetConnectionState {
    bool Modem = false, Lan = false, Proxy = false, ModemBusy = false;
    bool Connected = false;
};
// The HTTP proxy line of the start-up block.
struct TStartupProxyInfo {
    enum class Access { Direct, System, Preconfigured } Kind = Access::Direct;
    std::string Host;
    int Port = 0;
};

// What the log unit needs from its surroundings; tests replace parts.
struct TLogEnvironment {
    std::string CommandLine;                 // the whole command line, arguments joined by blanks
    const platform::ports::Clock* Clock = nullptr;                // the system clock when null
    std::function<TInternetConnectionState()> InternetState;      // from the interfaces when empty
    std::function<std::optional<TStartupProxyInfo>()> ProxyInfo;  // "could not obtain" when empty
    // The settings hives the debug bundle exports (either may be null).
    std::function<std::shared_ptr<platform::registry::Store>()> LocalMachine;
    std::function<std::shared_ptr<platform::registry::Store>()> CurrentUser;
};
void SetLogEnvironment(TLogEnvironment env);
std::string ProgramCommandLine();

// The start-up block.
void LogStartupInfo();

// Unit start: debug mode off, pre-release flag from the build tag, data
// folder cache cleared, extended logging on for a pre-release build or a
// command line holding " -log" (lower-cased), then the start-up block.
void InitializeProgramLog(TLogEnvironment env);
// Unit end: SaveSpamLog, then the log is freed (a session log file is
// deleted) and the data folder cache cleared.
void FinalizeProgramLog();

// Our own: the connection state as the network interfaces tell it.
TInternetConnectionState InterfaceInternetState();
// Our own: an in-process export of one key of a settings hive in the shape
// of a registry export, with password values masked.
std::vector<std::string> ExportSettingsKey(platform::registry::Store* store,
                                           const std::string& hiveName, const std::string& key);

}  // namespace quorvane
