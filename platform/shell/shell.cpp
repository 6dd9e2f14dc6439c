/*
 * Finds a program's folders, keeps its autostart entry as a desktop file and starts other
 * programs. Folder lookups read the environment at each call, so a changed variable takes effect
 * at once. The autostart entry is written through quoteExecArgument and read back through
 * splitExecLine, so a change to one needs the matching change in the other. Children are spawned
 * in the launch overload that takes options; the functions that wait build on it and differ in who
 * reaps the child: their own polling loop, or a detached thread blocked in waitpid.
 */
#include "platform/shell/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/files/save_file.h"

extern char** environ;

namespace fs = std::filesystem;

namespace platform::shell {
namespace {

// An empty HOME counts as unset; both give /tmp, so the default config folder is then
// /tmp/.config.
fs::path home() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? fs::path(h) : fs::path("/tmp");
}

fs::path fromEnv(const char* name, const fs::path& fallback) {
    const char* v = std::getenv(name);
    // Relative paths in these variables are ignored, as the XDG rules say.
    return (v && *v == '/') ? fs::path(v) : fallback;
}

fs::path autostartFile(const std::string& id) { return configHome() / "autostart" / (id + ".desktop"); }

// The returned pointers refer into `storage`, which must outlive them and stay unchanged. All
// strings are in place before the first pointer is taken, because a growing vector moves its
// strings and would leave earlier pointers dangling. The closing null ends the list, as exec
// requires.
std::vector<char*> argv(const fs::path& program, const std::vector<std::string>& arguments,
                        std::vector<std::string>& storage) {
    storage.clear();
    storage.push_back(program.string());
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> out;
    for (auto& s : storage) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

fs::path configHome() { return fromEnv("XDG_CONFIG_HOME", home() / ".config"); }
fs::path dataHome() { return fromEnv("XDG_DATA_HOME", home() / ".local" / "share"); }
fs::path cacheHome() { return fromEnv("XDG_CACHE_HOME", home() / ".cache"); }

fs::path runtimeDir() {
    fs::path dir = fromEnv("XDG_RUNTIME_DIR", {});
    std::error_code ec;
    if (!dir.empty() && fs::is_directory(dir, ec)) return dir;
    // With uid 1000 and a temp folder of /tmp this is /tmp/runtime-1000, the same on each call.
    // The mkdir result is not needed: the folder may exist already, and the check below decides
    // either way.
    dir = tempDir() / ("runtime-" + std::to_string(::getuid()));
    ::mkdir(dir.c_str(), 0700);
    // lstat looks at the name itself, so a symbolic link fails S_ISDIR even when it leads to a
    // folder. Mode 0700 & 077 is 0 and passes; 0750 & 077 is 050 and does not.
    struct stat st {};
    // Only a folder we own and nobody else can enter will do.
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0)
        return dir;
    // mkdtemp writes the generated name over the X's, so this must be a writable array; the folder
    // it makes has mode 0700.
    char tmpl[] = "/tmp/runtime-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    return made ? fs::path(made) : tempDir();
}

fs::path tempDir() {
    std::error_code ec;
    auto t = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : t;
}

fs::path appDataDir(const std::string& app) {
    fs::path dir = dataHome() / app;
    std::error_code ec;
    fs::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

// When the link cannot be read the working directory stands in, whereas programFile then returns
// an empty path.
fs::path programDir() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

fs::path programFile() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe;
}

// Quotes first and doubles percent signs last: 100% holds a reserved character, becomes "100%" in
// quotes and then "100%%", while a word such as plain passes unchanged. An empty argument needs
// its quotes, or it would vanish between the blanks.
std::string quoteExecArgument(const std::string& arg) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`=%";
    bool needs = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    std::string out;
    if (!needs) {
        out = arg;
    } else {
        out = "\"";
        for (char c : arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    // Field codes start with '%'; a literal one is doubled.
    std::string escaped;
    for (char c : out) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    return escaped;
}

std::vector<std::string> splitExecLine(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // inArg is kept apart from cur being non-empty, so that a quoted empty string still yields an
    // argument while a run of blanks yields none.
    bool inArg = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // Tested ahead of the quote state because percent signs are doubled inside quotes too. A
        // single one is kept as it stands.
        if (c == '%' && i + 1 < line.size() && line[i + 1] == '%') {
            cur += '%';
            ++i;
            inArg = true;
        } else if (quoted) {
            if (c == '\\' && i + 1 < line.size()) {
                cur += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = inArg = true;
        } else if (c == ' ' || c == '\t') {
            if (inArg) out.push_back(cur);
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (inArg) out.push_back(cur);
    return out;
}

bool setAutostart(const std::string& id, const std::string& displayName, const fs::path& program,
                  const std::vector<std::string>& arguments) {
    std::string exec = quoteExecArgument(program.string());
    for (const auto& a : arguments) exec += " " + quoteExecArgument(a);
    std::string name;
    // autostartCommand takes the first line that begins with Exec=, and Name is written before
    // Exec, so a line break kept here could put another command ahead of the real one.
    for (char c : displayName) name += (c == '\n' || c == '\r') ? ' ' : c;
    std::ostringstream entry;
    entry << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec
          << "\nX-GNOME-Autostart-enabled=true\n";
    return platform::files::SaveFileContents(autostartFile(id), entry.str());
}

// False both when there was no entry and when it could not be removed.
bool removeAutostart(const std::string& id) {
    std::error_code ec;
    return fs::remove(autostartFile(id), ec);
}

std::optional<std::vector<std::string>> autostartCommand(const std::string& id) {
    std::ifstream in(autostartFile(id));
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) return splitExecLine(line.substr(5));
    return std::nullopt;
}

int launch(const fs::path& program, const std::vector<std::string>& arguments) {
    return launch(program, arguments, LaunchOptions{});
}

int launch(const fs::path& program, const std::vector<std::string>& arguments,
           const LaunchOptions& options) {
    std::vector<std::string> storage;
    auto args = argv(program, arguments, storage);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Group 0 means the child's own pid becomes its group id, so a signal to the negated pid
    // reaches the child and the descendants that stay in its group.
    if (options.newProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    const std::string output = options.outputFile ? options.outputFile->string() : std::string();
    if (options.outputFile) {
        // The child performs these in the order added: descriptor 1 must be the file before 2 is
        // copied from it. Both then share one open file, and O_APPEND keeps what earlier runs
        // wrote.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    // A name without a slash is searched for on PATH, which lets openUrl pass plain xdg-open. The
    // error comes back as the return value, and callers see it only as -1.
    const int r =
        ::posix_spawnp(&pid, storage[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return r == 0 ? pid : -1;
}

std::optional<int> runAndWait(const fs::path& program, const std::vector<std::string>& arguments,
                              std::optional<std::chrono::milliseconds> timeout) {
    pid_t pid = launch(program, arguments);
    if (pid < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::milliseconds(0));
    int status = 0;
    for (;;) {
        // Without a timeout this blocks, and the loop repeats only when a signal interrupts it.
        // With one, WNOHANG gives 0 while the child runs and the loop polls about every 5 ms.
        pid_t r = ::waitpid(pid, &status, timeout ? WNOHANG : 0);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return std::nullopt;
        // SIGKILL cannot be caught, so the waitpid that follows it is short; it collects the
        // child, which would otherwise stay a zombie.
        if (timeout && std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return std::nullopt;
        }
        if (timeout) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

int launchDetached(const fs::path& program, const std::vector<std::string>& arguments) {
    const pid_t pid = launch(program, arguments);
    // The thread outlives this call, so it holds the pid by value. Once it has reaped the child
    // the system may reuse the number, so a caller must not count on the pid later.
    if (pid > 0) std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return pid;
}

BoundedRun runBounded(const fs::path& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds wait) {
    BoundedRun result;
    const pid_t pid = launch(program, arguments);
    if (pid < 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) {
                result.state = BoundedRun::State::Exited;
                result.exitCode = WEXITSTATUS(status);
            } else {
                result.state = BoundedRun::State::Signalled;
            }
            return result;
        }
        if (r < 0 && errno != EINTR) {
            result.state = BoundedRun::State::Signalled;
            return result;
        }
        // Tested after waitpid, so even a wait of 0 looks at the child once, and a child that has
        // ended by the deadline still reports its status.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    result.state = BoundedRun::State::StillRunning;
    return result;
}

// True means that the handler was started, not that it opened the target: its exit status is
// discarded.
bool openUrl(const std::string& url) {
    // The URL is one argument; xdg-open never sees it through a shell. It
    // takes an argument that begins with "-" for an option and knows no "--"
    // to end them, and no URL or path to open begins so.
    if (url.empty() || url[0] == '-') return false;
    return launchDetached("xdg-open", {url}) > 0;
}

}  // namespace platform::shell
