/*
 * Keeps the log of the running program in memory, optionally mirrored to a file, and saves it at
 * the end of the run. InitializeProgramLog stores the environment, creates the log through
 * SetExtendedLogging and writes the start-up block; FinalizeProgramLog saves and frees it, and
 * lines added outside that span are dropped. TProgramLog's mutex guards which TLog is current, and
 * each TLog has its own mutex for its lines, taken second. g_stateMutex guards the box port,
 * registered logs, data folder and environment, and is released before logging or calling out,
 * since none of these mutexes is recursive.
 */
#include "quorvane/core/log.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>

#include "platform/inet/interfaces.h"
#include "platform/ports/ports.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "quorvane/core/utils.h"

namespace fs = std::filesystem;

namespace quorvane {

TProgramLog ProgramLog;
std::atomic<bool> ExtendedLogging{false};
std::atomic<bool> DebugMode{false};
std::atomic<bool> PreReleaseBuild{false};

namespace {

constexpr size_t kSpamLogLimit = 1000000;

std::mutex g_stateMutex;  // guards everything below
platform::ports::MessageBoxPort* g_boxes = nullptr;
std::vector<fs::path> g_registeredLogs;
std::optional<fs::path> g_dataFolder;
TLogEnvironment g_env;

std::string JoinCrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += "\r\n";
        out += lines[i];
    }
    return out;
}

// Splits text into lines at CR LF, LF or CR, as a string list's text does.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // Only a last line without a break is still pending here, so text that ends in a line break
    // gains no extra empty line.
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

// A string list saved as a text file: every line followed by CR LF.
std::string ListText(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

// The port is copied under the lock and called after its release, so a box that stays open does
// not hold up other users of the shared state, and code run by show may itself log or register a
// log.
void ShowBox(const platform::ports::MessageBoxRequest& request) {
    platform::ports::MessageBoxPort* port;
    {
        std::lock_guard lock(g_stateMutex);
        port = g_boxes;
    }
    if (port) port->show(request);
}

// Callers work on a copy so that the environment's callbacks run without g_stateMutex held; a
// callback may then call back into this unit.
TLogEnvironment EnvironmentCopy() {
    std::lock_guard lock(g_stateMutex);
    return g_env;
}

}  // namespace

// --- TLog ------------------------------------------------------------------

TLog::TLog(const fs::path& fileName) {
    if (fileName.empty()) return;
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) mirror_ = ::fdopen(fd, "wb");
    if (!mirror_) {
        // When fdopen fails the descriptor still belongs to this code and has to be closed here;
        // on success the FILE owns it.
        if (fd >= 0) ::close(fd);
        return;  // memory-only, nothing reported
    }
    // Set only once the file is open, so a memory-only log keeps an empty name and its destructor
    // removes nothing. Registering comes last because RegisterLog checks that the file exists.
    fileName_ = fileName;
    RegisterLog(fileName_);
}

// The file is closed before it is removed. No lock is taken, so no other thread may still be using
// the log; the error_code overload keeps a failed removal from throwing out of a destructor.
TLog::~TLog() {
    if (mirror_) std::fclose(mirror_);
    if (deleteOnFree_ && !fileName_.empty()) {
        std::error_code ec;
        fs::remove(fileName_, ec);
    }
}

int TLog::Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
    if (mirror_) {
        // The break goes before the line, not after it, which leaves the file's last line open for
        // AppendToLastLine. The file therefore begins with CR LF when its first record comes from
        // Add.
        std::fwrite("\r\n", 1, 2, mirror_);
        std::fwrite(line.data(), 1, line.size(), mirror_);
        std::fflush(mirror_);
    }
    // The result is the zero-based index of the new line: 0 for the first one.
    return static_cast<int>(lines_.size()) - 1;
}

void TLog::AppendToLastLine(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (lines_.empty())
        lines_.emplace_back(text);
    else
        lines_.back() += text;
    if (mirror_) {
        std::fwrite(text.data(), 1, text.size(), mirror_);
        std::fflush(mirror_);
    }
}

std::vector<std::string> TLog::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int TLog::Count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(lines_.size());
}

std::string TLog::Text() const {
    // Takes no lock itself, because Lines() does and mutex_ cannot be locked twice by one thread.
    // The joining then works on the copy without blocking writers.
    return JoinCrLf(Lines());
}

fs::path TLog::FileName() const {
    std::lock_guard lock(mutex_);
    return fileName_;
}

void TLog::SetDeleteOnFree(bool on) {
    std::lock_guard lock(mutex_);
    deleteOnFree_ = on;
}

// --- TProgramLog -----------------------------------------------------------

int TProgramLog::Add(std::string_view line) {
    std::lock_guard lock(mutex_);
    // -1 tells the caller that there is no log and the line was dropped.
    return log_ ? log_->Add(line) : -1;
}

void TProgramLog::AppendToLastLine(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (log_) log_->AppendToLastLine(text);
}

std::vector<std::string> TProgramLog::Lines() const {
    std::lock_guard lock(mutex_);
    return log_ ? log_->Lines() : std::vector<std::string>{};
}

std::string TProgramLog::Text() const {
    return JoinCrLf(Lines());
}

bool TProgramLog::Exists() const {
    std::lock_guard lock(mutex_);
    return log_ != nullptr;
}

// --- boxes and small services ------------------------------------------------

const std::string& BuildTag() {
    static const std::string tag = " ";
    return tag;
}

void SetMessageBoxPort(platform::ports::MessageBoxPort* port) {
    std::lock_guard lock(g_stateMutex);
    g_boxes = port;
}

platform::ports::MessageBoxPort* MessageBoxPortInUse() {
    std::lock_guard lock(g_stateMutex);
    return g_boxes;
}

void ShowWarningMessage(const std::string& text) {
    ProgramLog.Add("[  Message!   ] " + text);
    ShowBox({text, "Warning", platform::ports::MsgButtons::Ok, platform::ports::MsgIcon::Warning});
}

void ShowInfoMessage(const std::string& text) {
    // Unlike warnings and internal errors, an information message leaves no trace in the log
    // unless extended logging is on.
    if (ExtendedLogging) ProgramLog.Add("[   Message   ] " + text);
    ShowBox(
        {text, "Quorvane", platform::ports::MsgButtons::Ok, platform::ports::MsgIcon::Information});
}

void ShowInternalError(const std::string& code) {
    const std::string message = "An internal error has occured: Cryptic error message " + code;
    ProgramLog.Add("[    Error    ] " + message);
    ShowBox({message + "\r\n\r\n(Note: You have not done anything wrong)", "Error",
             platform::ports::MsgButtons::Ok, platform::ports::MsgIcon::Warning});
}

void DebugBreakpoint() {}

std::string StripControlChars(std::string_view text) {
    // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
    // negative and dropped. As unsigned they are 128 or more and stay.
    auto kept = [](char c) { return static_cast<unsigned char>(c) >= 32 || c == '\t'; };
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (kept(c)) out += c;
    return out;
}

std::string LogExcerpt(std::string_view outside) {
    if (outside.size() <= kLogExcerptLength) return std::string(outside);
    // The dots come on top of the limit: 300 bytes pass unchanged, while 301 bytes become 300 plus
    // "...", 303 in all.
    return std::string(outside.substr(0, kLogExcerptLength)) + "...";
}

void DeleteInstallerLeftovers() {}

void RegisterLog(const fs::path& fileName) {
    std::error_code ec;
    if (!fs::exists(fileName, ec)) {
        // Called before g_stateMutex is taken, because ShowInternalError reaches ShowBox, which
        // locks it.
        ShowInternalError("P643");
        return;
    }
    std::lock_guard lock(g_stateMutex);
    g_registeredLogs.push_back(fileName);
}

std::vector<fs::path> RegisteredLogFiles() {
    std::lock_guard lock(g_stateMutex);
    return g_registeredLogs;
}

fs::path GetDataFolder() {
    {
        std::lock_guard lock(g_stateMutex);
        if (g_dataFolder) return *g_dataFolder;
    }
    // The folder is looked up without the lock. Two threads may both get here at once; the first
    // to store its result wins and both return the stored path.
    fs::path folder = platform::shell::appDataDir("Quorvane");
    std::lock_guard lock(g_stateMutex);
    if (!g_dataFolder) g_dataFolder = folder;
    return *g_dataFolder;
}

void ClearDataFolderCache() {
    std::lock_guard lock(g_stateMutex);
    g_dataFolder.reset();
}

void SetExtendedLogging(bool on) {
    {
        std::lock_guard lock(ProgramLog.mutex_);
        // Returning early when nothing changes also protects a live session log, which making a
        // new TLog on the same file would truncate. The test of log_ lets the very first call
        // through, when "off" already equals the flag but no log exists yet.
        if (on == ExtendedLogging && ProgramLog.log_) return;
    }
    // Made outside the lock: making a log may itself log (RegisterLog).
    auto fresh =
        on ? std::make_unique<TLog>(GetDataFolder() / "session log.txt") : std::make_unique<TLog>();
    // Declared outside the locked block so that the replaced log is closed, and its file deleted,
    // after the lock is released.
    std::unique_ptr<TLog> old;
    {
        std::lock_guard lock(ProgramLog.mutex_);
        if (ProgramLog.log_) {
            // The whole old text goes in as the single first line of the new log, with its CR LF
            // breaks inside. Text() reads the same as before, but Lines() and the indexes returned
            // by Add start afresh. Holding the lock from here to the swap means no line added by
            // another thread falls between the two logs.
            fresh->AppendToLastLine(ProgramLog.log_->Text());
            fresh->Add(on ? "\r\n--- extended logging enabled ---\r\n"
                          : "\r\n--- extended logging disabled ---\r\n");
            if (!on) ProgramLog.log_->SetDeleteOnFree(true);
            old = std::move(ProgramLog.log_);
        }
        // A session log file lasts only as long as its log: it goes when extended logging is
        // switched off or when FinalizeProgramLog frees the log. For a memory-only log the flag
        // has no effect.
        fresh->SetDeleteOnFree(true);
        ProgramLog.log_ = std::move(fresh);
        ExtendedLogging = on;
    }
}

// --- spam log and debug bundle ---------------------------------------------

void SaveSpamLog() {
    const fs::path file = GetDataFolder() / "spamlog.txt";
    std::vector<std::string> lines;
    std::string existing;
    if (ReadWholeFile(file, existing)) lines = SplitLines(existing);
    // This run's log is added as one entry with its own line breaks; ListText puts the closing CR
    // LF after it.
    lines.push_back(ProgramLog.Text());
    std::string text = ListText(lines);
    // Cuts from the front so that the newest text survives: at 1000250 bytes the first 250 go. The
    // cut counts bytes and may fall inside a line.
    if (text.size() > kSpamLogLimit) text.erase(0, text.size() - kSpamLogLimit);
    // At the end of a run nothing else is left to tell.
    if (!WriteFileAtomically(file, text))
        std::cerr << "Quorvane: could not save " << file.string() << '\n';
    if (ExtendedLogging) WriteDebugBundle();
}

std::vector<std::string> ExportSettingsKey(platform::registry::Store* store,
                                           const std::string& hiveName, const std::string& key) {
    using platform::registry::ValueKind;
    const std::string full = hiveName + "\\" + key;
    std::vector<std::string> lines;
    lines.push_back("Registry export command: in-process export of \"" + full + "\"");
    lines.push_back("");
    // A null store or a missing key still gives a usable block of three lines, ending in the error
    // text, so the caller can append the result without a check.
    if (!store || !store->keyExists(key)) {
        lines.push_back("Error - could not open key " + full);
        return lines;
    }
    // Backslashes and quotes get a backslash before them: C:\a becomes "C:\\a", quotes included.
    auto quote = [](const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    auto hex = [](const std::string& bytes) {
        std::string out;
        char buf[4];
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
            if (i) out += ',';
            out += buf;
        }
        return out;
    };
    // A std::function, because a lambda held in auto could not call itself by name. It visits a
    // key's values first, then its subkeys; path is what the store understands, while shown
    // carries the hive name for the output.
    std::function<void(const std::string&, const std::string&)> walk =
        [&](const std::string& path, const std::string& shown) {
            lines.push_back("[" + shown + "]");
            for (const auto& name : store->valueNames(path)) {
                const auto v = store->read(path, name);
                if (!v) continue;
                std::string data;
                // Tested before the kind, so the data of such a value is masked whether it is
                // text, a number or binary. The name is lowered first, so "SmtpPassword" matches
                // too.
                if (LowerAscii(name).find("password") != std::string::npos) {
                    data = "\"<password not logged>\"";
                } else if (v->kind == ValueKind::String) {
                    data = quote(v->data);
                } else if (v->kind == ValueKind::DWord && v->asDWord()) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "dword:%08x", *v->asDWord());
                    data = buf;
                } else if (v->kind == ValueKind::Binary) {
                    data = "hex:" + hex(v->data);
                } else {
                    // Also takes a DWord value whose data does not convert to a number, which is
                    // then shown as raw bytes. A number that converts, say 255, appears above as
                    // dword:000000ff.
                    data = "hex(" + std::to_string(static_cast<uint32_t>(v->kind)) +
                           "):" + hex(v->data);
                }
                lines.push_back(quote(name) + "=" + data);
            }
            lines.push_back("");
            for (const auto& sub : store->subKeys(path))
                walk(path + "\\" + sub, shown + "\\" + sub);
        };
    walk(key, full);
    return lines;
}

void WriteDebugBundle() {
    const fs::path folder = GetDataFolder();
    std::vector<std::string> lines = ProgramLog.Lines();
    for (const char* l : {"", "", "Registry", "========", ""}) lines.push_back(l);
    const TLogEnvironment env = EnvironmentCopy();
    auto machine = env.LocalMachine ? env.LocalMachine() : platform::registry::localMachine();
    auto user = env.CurrentUser ? env.CurrentUser() : platform::registry::currentUser();
    // A null hive needs no test here, as ExportSettingsKey reports it as a key that could not be
    // opened.
    for (auto& l : ExportSettingsKey(machine.get(), "HKEY_LOCAL_MACHINE", "SOFTWARE\\Tellmark"))
        lines.push_back(std::move(l));
    for (auto& l :
         ExportSettingsKey(user.get(), "HKEY_CURRENT_USER", "SOFTWARE\\Tellmark\\Quorvane"))
        lines.push_back(std::move(l));

    std::vector<fs::path> logs;
    {
        std::lock_guard lock(g_stateMutex);
        // Takes the list and empties it in one step, so the files are read without the lock, and
        // logs registered meanwhile wait for a later bundle.
        logs.swap(g_registeredLogs);
    }
    const fs::path sessionLog = folder / "session log.txt";
    for (size_t i = 0; i < logs.size(); ++i) {
        // The session log mirrors the program log, whose lines are already at the top of the
        // bundle. Its place still counts in i, the number used in the error text below.
        if (logs[i] == sessionLog) continue;
        std::string content;
        if (ReadWholeFile(logs[i], content)) {
            lines.push_back(content);
        } else {
            lines.push_back("Trying to add socketlog" + std::to_string(i) +
                            ".txt to debug log: Cannot open file \"" + logs[i].string() + "\". " +
                            std::strerror(errno) + " (EFOpenError)");
        }
    }
    // The socket logs go only once the bundle holds them.
    if (!WriteFileAtomically(folder / "Quorvane_debug.txt", ListText(lines))) {
        std::cerr << "Quorvane: could not save " << (folder / "Quorvane_debug.txt").string()
                  << "; the socket logs are kept\n";
        return;
    }
    DeleteFilesByMask(folder / "socketlog*.txt");
}

// --- start-up block ----------------------------------------------------------

void SetLogEnvironment(TLogEnvironment env) {
    std::lock_guard lock(g_stateMutex);
    g_env = std::move(env);
}

std::string ProgramCommandLine() {
    std::lock_guard lock(g_stateMutex);
    return g_env.CommandLine;
}

TInternetConnectionState InterfaceInternetState() {
    TInternetConnectionState state;
    for (const auto& i : platform::inet::ListNetworkInterfaces()) {
        // Only interfaces that are up and running, are not loopback and have an IPv4 or IPv6
        // address count as a connection. With a wired interface and a point-to-point link both
        // active, Lan and Modem are both set.
        if (i.loopback || !i.up || !i.running) continue;
        if (i.ipv4.empty() && !i.hasIpv6) continue;
        if (i.pointToPoint)
            state.Modem = true;
        else
            state.Lan = true;
    }
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as no proxy. A proxy alone does not make
        // Connected true.
        if (v && *v) state.Proxy = true;
    }
    state.Connected = state.Lan || state.Modem;
    return state;
}

namespace {

std::string LocalDateTimeText(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    const TLocalDateTime l = LocalDateTimeOf(now, clock.utcOffsetMinutes(now));
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    tm.tm_year = l.Year - 1900;
    tm.tm_mon = l.Month - 1;
    tm.tm_mday = l.Day;
    tm.tm_hour = l.Hour;
    tm.tm_min = l.Minute;
    tm.tm_sec = l.Second;
    std::ostringstream out;
    // std::locale("") throws when the user's environment names a locale that is not installed; the
    // classic locale then still yields a date.
    try {
        out.imbue(std::locale(""));
    } catch (const std::exception&) {
        out.imbue(std::locale::classic());
    }
    out << std::put_time(&tm, "%x %X");
    return out.str();
}

std::string PlatformLine() {
    utsname u{};
    if (::uname(&u) != 0) return "Unknown platform";
    return std::string(u.sysname) + " " + u.release + " " + TrimRightChars(u.version, "");
}

std::string CompileSettingsMask() {
    uint32_t mask = 0;
#ifndef NDEBUG
    mask |= 1u;  // assertions compiled in
#endif
#if defined(__SANITIZE_ADDRESS__)
    mask |= 2u;
#endif
#if defined(__SANITIZE_THREAD__)
    mask |= 4u;
#endif
    if (PreReleaseBuild) mask |= 8u;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", mask);
    // Eight hex digits after 56 zeros make a fixed width of 64 characters. With assertions
    // compiled in and a pre-release build the mask is 1 + 8, so the text ends in 00000009.
    return std::string(56, '0') + buf;
}

}  // namespace

void LogStartupInfo() {
    const TLogEnvironment env = EnvironmentCopy();
    const platform::ports::Clock& clock =
        env.Clock ? *env.Clock : platform::ports::SystemClock::instance();
    ProgramLog.Add("");
    ProgramLog.Add("");
    ProgramLog.Add(std::string("Program Started - ver ") + kProgramVersion + BuildTag());
    ProgramLog.Add("===============");
    ProgramLog.Add("");
    ProgramLog.Add(LocalDateTimeText(clock));
    ProgramLog.Add(PlatformLine());
    // The environment's callback replaces the interface scan when it is set. The scan never sets
    // ModemBusy, so only a callback can bring up the busy-modem line.
    const TInternetConnectionState net =
        env.InternetState ? env.InternetState() : InterfaceInternetState();
    if (net.Modem) ProgramLog.Add("System uses a modem to connect to the Internet");
    if (net.Lan) ProgramLog.Add("System uses a local area network to connect to the Internet");
    if (net.Proxy) ProgramLog.Add("System uses a proxy server to connect to the Internet");
    if (net.ModemBusy) ProgramLog.Add("System's modem is busy with a non-Internet connection");
    ProgramLog.Add(net.Connected ? "Machine is currently connected to the internet"
                                 : "No internet connection detected");
    ProgramLog.Add("Command line: " + env.CommandLine);
    ProgramLog.Add("Quorvane data path: " + GetDataFolder().string() + "/");
    const auto proxy = env.ProxyInfo ? env.ProxyInfo() : std::nullopt;
    if (!proxy) {
        ProgramLog.Add("HTTP Proxy: could not obtain proxy details");
    } else {
        const char* kind = proxy->Kind == TStartupProxyInfo::Access::Direct ? "does not use proxy: "
                           : proxy->Kind == TStartupProxyInfo::Access::System
                               ? "Windows uses proxy "
                               : "Preconfig: ";
        ProgramLog.Add(std::string("HTTP Proxy: ") + kind + proxy->Host + ":" +
                       std::to_string(proxy->Port));
    }
    ProgramLog.Add("Compile settings: " + CompileSettingsMask());
    ProgramLog.Add("");
}

void InitializeProgramLog(TLogEnvironment env) {
    // The order matters: the command line is read from the environment stored here, the folder
    // cache must be empty before SetExtendedLogging resolves the session log's path, and the log
    // must exist before LogStartupInfo adds to it.
    SetLogEnvironment(std::move(env));
    DebugMode = false;
    PreReleaseBuild = !BuildTag().empty() && BuildTag() != " ";
    ClearDataFolderCache();
    // The blank in " -log" requires the switch to begin an argument, but nothing checks where it
    // ends: " -LOG" and " -logfile" both match.
    const bool on =
        PreReleaseBuild || LowerAscii(ProgramCommandLine()).find(" -log") != std::string::npos;
    SetExtendedLogging(on);
    LogStartupInfo();
}

void FinalizeProgramLog() {
    try {
        if (ExtendedLogging && !WriteObjectTrackerReport(GetDataFolder()))
            std::cerr << "Quorvane: could not save the object report\n";
        // Has to run while the log still exists, since it saves what ProgramLog.Text() returns.
        SaveSpamLog();
    } catch (...) {
        // Shutting down: nothing left to report to.
    }
    std::unique_ptr<TLog> last;
    {
        std::lock_guard lock(ProgramLog.mutex_);
        // Taken out under the lock, so later Adds find no log and are dropped; the file is then
        // closed and deleted outside the lock.
        last = std::move(ProgramLog.log_);
    }
    last.reset();
    ClearDataFolderCache();
}

}  // namespace quorvane
