#pragma once
// aiosmtpd as an SMTP server for the session tests (smtp_peer.py): one
// instance on a free loopback port in a temporary folder, keeping every
// message it accepts.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/testing/test_ca.h"
#include "platform/testing/testing.h"

namespace session_peers {

class SmtpPeer {
  public:
    struct Received {
        std::string from, to, content, facts;
    };

    // `config` is the JSON of the script's header. False with `why` set
    // when aiosmtpd is missing or the server does not come up.
    // `host` is a loopback address, `port` 0 a free one.
    bool start(const std::string& config, std::string* why, bool tls = false,
               const std::string& host = "127.0.0.1", uint16_t port = 0) {
        const std::filesystem::path python = "/usr/bin/python3";
        if (platform::testing::RunProgram({python.string(), "-c", "import aiosmtpd"}) != 0) {
            if (why) *why = "python3-aiosmtpd is not installed";
            return false;
        }
        // Another program may take a chosen port before the server binds
        // it: the server then ends saying so, and another port is tried.
        for (int attempt = 0;; ++attempt) {
            port_ = port ? port : platform::testing::FreeTcpPort();
            std::error_code ec;
            std::filesystem::remove(dir_ / "server.log", ec);
            if (startOn(config, why, tls, host)) return true;
            if (port || attempt == 4 || !platform::testing::PortWasTaken(process_.log())) return false;
        }
    }

    uint16_t port() const { return port_; }
    std::string caFile() const { return ca_ ? ca_->certificate().string() : std::string(); }
    std::string log() const { return process_.log(); }
    // The accepted messages so far, in order.
    std::vector<Received> received() const {
        std::vector<Received> out;
        std::error_code ec;
        for (int n = 1; std::filesystem::exists(dir_ / ("msg-" + std::to_string(n) + ".eml"), ec);
             ++n) {
            const std::string stem = "msg-" + std::to_string(n);
            out.push_back({platform::testing::ReadFile(dir_ / (stem + ".from")),
                           platform::testing::ReadFile(dir_ / (stem + ".to")),
                           platform::testing::ReadFile(dir_ / (stem + ".eml")),
                           platform::testing::ReadFile(dir_ / (stem + ".facts"))});
        }
        return out;
    }

    // Every RCPT command so far, "<address> <reply>".
    std::string rcptLog() const {
        std::error_code ec;
        if (!std::filesystem::exists(dir_ / "rcpt.log", ec)) return {};
        return platform::testing::ReadFile(dir_ / "rcpt.log");
    }

  private:
    bool startOn(const std::string& config, std::string* why, bool tls, const std::string& host) {
        const std::filesystem::path python = "/usr/bin/python3";
        platform::testing::WriteFile(dir_ / "config.json", config);
        std::vector<std::string> argv = {
            python.string(), SMTP_PEER_SCRIPT,     "--port",   std::to_string(port_),
            "--folder",      dir_.path().string(), "--config", (dir_ / "config.json").string(),
            "--host",        host};
        if (tls) {
            ca_ = std::make_unique<platform::testing::TestCa>(dir_ / "ca");
            const auto certificate = ca_->issue("smtp", {"DNS:localhost", "IP:127.0.0.1"});
            argv.insert(argv.end(),
                        {"--cert", certificate.chain.string(), "--key", certificate.key.string()});
        }
        if (!process_.start(argv, dir_.path(), dir_ / "server.log", why)) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code ec;
        while (!std::filesystem::exists(dir_ / "ready", ec)) {
            if (std::chrono::steady_clock::now() > deadline || !process_.running()) {
                if (why)
                    *why = "aiosmtpd did not come up on port " + std::to_string(port_) + ": " +
                           process_.log();
                process_.stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    platform::testing::TempDir dir_{"smtp-peer"};
    std::unique_ptr<platform::testing::TestCa> ca_;
    mutable platform::testing::PeerProcess process_;
    uint16_t port_ = 0;
};

}  // namespace session_peers
