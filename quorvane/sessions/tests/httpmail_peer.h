#pragma once
// The fake HTTPMail service (tests/data/httpmail_fake.py) on a free
// loopback port: what it serves is a JSON text the test writes at any
// time; every request it received is one JSON line of its log.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

namespace session_peers {

class HttpMailFake {
  public:
    static constexpr const char* kBase = "/svcs/httpmail.asp";

    bool start(const std::string& user, const std::string& password, std::string* why) {
        port_ = platform::testing::FreeTcpPort();
        setConfig("{}");
        if (!process_.start({"python3", HTTPMAIL_FAKE_SCRIPT, "--port", std::to_string(port_),
                             "--dir", dir_.path().string(), "--user", user, "--password", password},
                            dir_.path(), dir_ / "fake.out", why))
            return false;
        if (!platform::testing::WaitForTcpPort(port_, std::chrono::seconds(20))) {
            if (why) *why = "the fake HTTPMail service did not start: " + process_.log();
            return false;
        }
        return true;
    }
    uint16_t port() const { return port_; }
    std::string url(const std::string& path = kBase) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // What the service serves (see the script's description).
    void setConfig(const std::string& json) {
        platform::testing::WriteFile(dir_ / "config.json.tmp", json);
        std::filesystem::rename(dir_ / "config.json.tmp", dir_ / "config.json");
    }
    std::string config() const { return platform::testing::ReadFile(dir_ / "config.json"); }
    // Lets held GETs answer.
    void release() { platform::testing::WriteFile(dir_ / "release", ""); }
    // The requests received, one JSON line each.
    std::vector<std::string> requests() const {
        std::ifstream in(dir_ / "requests.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The requests whose line holds all of `parts`.
    std::vector<std::string> requestsWith(const std::vector<std::string>& parts) const {
        std::vector<std::string> out;
        for (const auto& line : requests()) {
            bool all = true;
            for (const auto& p : parts) all = all && line.find(p) != std::string::npos;
            if (all) out.push_back(line);
        }
        return out;
    }
    std::string log() const { return process_.log(); }

  private:
    platform::testing::TempDir dir_{"httpmail-fake"};
    platform::testing::PeerProcess process_;
    uint16_t port_ = 0;
};

}  // namespace session_peers
