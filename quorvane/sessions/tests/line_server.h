#pragma once
// The scripted line server (line_server.py) as the session tests start it:
// one connection, one script, every received byte recorded. See the
// script's header for its steps.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/testing/test_ca.h"
#include "platform/testing/testing.h"

namespace session_peers {

using namespace std::chrono_literals;

class LineServer {
  public:
    // Starts the server with `script` (steps one per line); TLS with
    // `certificate` when given. False with `why` set on failure.
    // `host` is a loopback address; `port` 0 lets the server choose.
    bool start(const std::string& script, std::string* why,
               const platform::testing::ServerCertificate* certificate = nullptr,
               const std::string& host = "127.0.0.1", uint16_t port = 0) {
        platform::testing::WriteFile(dir_ / "script.txt", script);
        // The server binds a port of its own choice and names it in "ready":
        // a port picked here could be taken before the server binds it.
        std::vector<std::string> argv = {"python3",  LINE_SERVER_SCRIPT,
                                         "--host",   host,
                                         "--port",   std::to_string(port),
                                         "--folder", dir_.path().string(),
                                         "--script", (dir_ / "script.txt").string()};
        if (certificate) {
            argv.insert(argv.end(), {"--cert", certificate->chain.string(), "--key",
                                     certificate->key.string()});
        }
        if (!process_.start(argv, dir_.path(), dir_ / "server.log", why)) return false;
        if (!waitForFile("ready", 20s)) {
            if (why) *why = "line server did not come up: " + process_.log();
            return false;
        }
        port_ = static_cast<uint16_t>(std::stoul(platform::testing::ReadFile(dir_ / "ready")));
        return true;
    }

    uint16_t port() const { return port_; }
    // Every byte received so far.
    std::string received() const {
        std::error_code ec;
        if (!std::filesystem::exists(dir_ / "received.bin", ec)) return {};
        return platform::testing::ReadFile(dir_ / "received.bin");
    }
    // Waits for the script's end: "ok" or what went wrong.
    std::string result(std::chrono::milliseconds limit = 20s) const {
        if (!waitForFile("result", limit)) return "no result: " + process_.log();
        return platform::testing::ReadFile(dir_ / "result");
    }
    bool waitHeld(const std::string& name, std::chrono::milliseconds limit = 20s) const {
        return waitForFile("held-" + name, limit);
    }
    // Without waiting, for tests that pump the user-interface thread.
    bool held(const std::string& name) const { return exists("held-" + name); }
    bool stalled() const { return exists("stalled"); }
    // Whether the script has ended (a client came and went).
    bool done() const { return exists("result"); }
    // The bytes an "F" step sent before the peer closed (-1 before it ended).
    long long flooded() const {
        if (!exists("flooded")) return -1;
        return std::stoll(platform::testing::ReadFile(dir_ / "flooded"));
    }
    void release(const std::string& name) {
        platform::testing::WriteFile(dir_ / ("release-" + name), "");
    }
    std::string log() const { return process_.log(); }

  private:
    bool exists(const std::string& name) const {
        std::error_code ec;
        return std::filesystem::exists(dir_ / name, ec);
    }
    bool waitForFile(const std::string& name, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::error_code ec;
        while (!std::filesystem::exists(dir_ / name, ec)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    platform::testing::TempDir dir_{"line-server"};
    mutable platform::testing::PeerProcess process_;
    uint16_t port_ = 0;
};

}  // namespace session_peers
