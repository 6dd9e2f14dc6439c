#pragma once
// Test support shared by every test executable: temporary folders, whole
// files, free loopback ports, and peer programs (real servers and tools)
// started in their own process group and stopped with it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
// Throws std::runtime_error when it cannot be made.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "suite-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Whole files as bytes; ReadFile throws std::runtime_error when the file
// cannot be read, WriteFile when it cannot be written (parent folders are
// created).
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, std::string_view bytes);

// `piece` written `times` times over: the large inputs of work-bound tests.
inline std::string Repeated(std::string_view piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// A TCP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeTcpPort();
// A UDP port on 127.0.0.1 that was free a moment ago.
uint16_t FreeUdpPort();

// Whether a peer's output says it could not bind its port ("address already
// in use"): another process took the port after it was chosen, and the
// peer is started again on another one.
bool PortWasTaken(const std::string& peerLog);

// Waits until something accepts connections on 127.0.0.1:port.
bool WaitForTcpPort(uint16_t port, std::chrono::milliseconds limit);

// The full path of a program on PATH (or in /usr/sbin, /sbin), or empty.
std::filesystem::path FindProgram(const std::string& name);

// Runs argv[0] (looked up on PATH) with the arguments, waits at most
// `limit`, and returns its exit status (-1 when it could not start, was
// killed or ran over time). Standard output and error go to `output` when
// given.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::chrono::milliseconds limit = std::chrono::seconds(60));

// Runs `fn` in a child process and gives its result (0 to 255), or -1 when
// the child could not run. When this process is root, the child first
// becomes the user nobody, so that file permissions apply to it (tests of
// read-only folders). The child ends without running exit handlers.
int RunUnprivileged(const std::function<int()>& fn);

// A program running in its own process group with its output in a file;
// the whole group is stopped (TERM, then KILL) when the object goes.
class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts argv (argv[0] looked up on PATH) in `workDir`, standard output
    // and error appended to `logFile`. False with `why` set on failure.
    bool start(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
               const std::filesystem::path& logFile, std::string* why = nullptr);
    // False once the program has ended.
    bool running();
    void stop();
    pid_t pid() const { return pid_; }
    // What the program wrote so far.
    std::string log() const;

  private:
    pid_t pid_ = -1;
    std::filesystem::path log_;
};

// Sets environment variables for its lifetime and puts the old values back
// (or removes them) when it goes; a null value removes the variable. It
// also calls tzset() after each change, so that TZ takes effect.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    void set(const std::string& name, const char* value);

  private:
    struct Saved {
        std::string name;
        bool had = false;
        std::string value;
    };
    std::vector<Saved> saved_;
};

}  // namespace platform::testing
