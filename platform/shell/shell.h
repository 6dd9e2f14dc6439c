#pragma once
// The desktop around a program: its folders, its autostart entry, opening
// documents and web pages, and starting other programs.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::shell {

// XDG base folders ($XDG_..._HOME, else the defaults under $HOME).
std::filesystem::path configHome();
std::filesystem::path dataHome();
std::filesystem::path cacheHome();
// $XDG_RUNTIME_DIR when set and usable, else a private folder in /tmp.
std::filesystem::path runtimeDir();
std::filesystem::path tempDir();

// `dataHome()/app`, created (mode 0700) when missing.
std::filesystem::path appDataDir(const std::string& app);

// The folder holding the running executable.
std::filesystem::path programDir();
// The running executable (empty when it cannot be found).
std::filesystem::path programFile();

// Autostart entries ($XDG_CONFIG_HOME/autostart/<id>.desktop). `arguments`
// follow the program on the Exec line, each quoted as the desktop entry
// format requires.
[[nodiscard]] bool setAutostart(const std::string& id, const std::string& displayName,
                                const std::filesystem::path& program,
                                const std::vector<std::string>& arguments);
bool removeAutostart(const std::string& id);
// The argument vector of the entry's Exec line, or nullopt when none.
std::optional<std::vector<std::string>> autostartCommand(const std::string& id);

// Quotes one argument for a desktop entry's Exec line.
std::string quoteExecArgument(const std::string& arg);
// Splits an Exec line back into its arguments (the inverse of quoting).
std::vector<std::string> splitExecLine(const std::string& line);

// Starts a program with an argument vector (never through a shell).
// Returns the child's pid, or -1.
int launch(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Starts a program nobody waits for (a mail program, a helper the user
// asked for): it is reaped in the background once it ends, so that it never
// stays behind as a zombie. Returns the child's pid, or -1.
int launchDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

struct LaunchOptions {
    // The child leads a process group of its own.
    bool newProcessGroup = false;
    // When set: standard input from /dev/null, standard output and error
    // appended to this file (created 0600).
    std::optional<std::filesystem::path> outputFile;
};
int launch(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           const LaunchOptions& options);

// Starts a program and waits for it; the exit code, or nullopt when it could
// not be started, was killed, or outlived `timeout` (it is then killed).
std::optional<int> runAndWait(const std::filesystem::path& program,
                              const std::vector<std::string>& arguments,
                              std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// What a bounded wait saw of a child.
struct BoundedRun {
    enum class State {
        NotStarted,    // the program could not be started
        Exited,        // it ended by itself; `exitCode` holds its status
        Signalled,     // a signal ended it
        StillRunning,  // it outlived the wait and was left running
    };
    State state = State::NotStarted;
    int exitCode = -1;
};

// Starts a program and waits at most `wait` for it. Unlike runAndWait, a
// child that outlives the wait is left running (and reaped in the background
// once it ends): a mail client or browser the user now works in.
BoundedRun runBounded(const std::filesystem::path& program,
                      const std::vector<std::string>& arguments, std::chrono::milliseconds wait);

// Opens a URL, file or folder with the desktop's handler (xdg-open). False,
// with nothing started, for an empty text or one beginning with "-" (which
// the handler would read as an option).
bool openUrl(const std::string& url);

}  // namespace platform::shell
