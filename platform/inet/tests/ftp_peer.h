#pragma once
// Real FTP servers for tests: pyftpdlib (through tests/ftp_server.py) or
// vsftpd, started on 127.0.0.1 on a free port in a temporary folder and
// stopped (with their whole process group) when the object goes.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/testing/testing.h"

namespace ftp_peer {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

inline const char* const Password = "s3cret pass";

class Server {
  public:
    enum class Kind { Pyftpdlib, Vsftpd };

    // Null when the server could not be started; `why` says why.
    static std::unique_ptr<Server> start(Kind kind, std::string* why) {
        std::unique_ptr<Server> s(new Server);
        ::chmod(s->dir_.path().c_str(), 0755);  // vsftpd's sessions must reach the root
        fs::create_directories(s->root_);
        const bool ok = kind == Kind::Pyftpdlib ? s->startPy(why) : s->startVsftpd(why);
        if (!ok) return nullptr;
        return s;
    }

    uint16_t port() const { return port_; }
    // The folder the logon lands in (pyftpdlib) or the anonymous root (vsftpd).
    const fs::path& root() const { return root_; }
    const fs::path& dir() const { return dir_.path(); }
    // Kills the server at once (whatever it is doing), as a crash would.
    void kill() { process_.stop(); }
    // pyftpdlib: starts it again on the same root (on a new port).
    bool restart(std::string* why) {
        process_.stop();
        fs::remove(dir_ / "port");
        return startPy(why);
    }
    // pyftpdlib: every command received, one per line, PASS masked; empty
    // before the first command.
    std::string commands() const {
        const fs::path log = dir_ / "commands.log";
        return fs::exists(log) ? ReadFile(log) : std::string();
    }

  private:
    Server() = default;

    bool startPy(std::string* why) {
        const fs::path portFile = dir_ / "port";
        if (!process_.start({"/usr/bin/python3", FTP_SERVER_SCRIPT, root_.string(),
                             portFile.string(), (dir_ / "commands.log").string()},
                            dir_.path(), dir_ / "server.out", why))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(portFile)) {
                port_ = static_cast<uint16_t>(std::stoi(ReadFile(portFile)));
                return true;
            }
            if (!process_.running()) break;
            std::this_thread::sleep_for(20ms);
        }
        if (why) *why = "pyftpdlib did not start: " + process_.log();
        return false;
    }

    bool startVsftpd(std::string* why) {
        // Anonymous sessions run as the system's "ftp" user inside a root
        // that they must not be able to write; uploads go to "up".
        if (::geteuid() != 0) {
            if (why) *why = "vsftpd needs root here";
            return false;
        }
        const fs::path up = root_ / "up";
        const fs::path empty = dir_ / "empty";
        fs::create_directories(up);
        fs::create_directories(empty);
        ::chmod(root_.c_str(), 0755);
        ::chmod(empty.c_str(), 0755);
        const passwd* ftpUser = ::getpwnam("ftp");
        if (!ftpUser || ::chown(up.c_str(), ftpUser->pw_uid, ftpUser->pw_gid) != 0) {
            if (why) *why = "no ftp user to own the upload folder";
            return false;
        }
        port_ = platform::testing::FreeTcpPort();
        const fs::path conf = dir_ / "vsftpd.conf";
        WriteFile(conf,
                  "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" +
                      std::to_string(port_) +
                      "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nanon_root=" +
                      root_.string() +
                      "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                      "local_enable=NO\nsecure_chroot_dir=" +
                      empty.string() +
                      "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\npasv_enable=YES\n"
                      "pasv_address=127.0.0.1\nconnect_from_port_20=NO\nxferlog_enable=NO\n"
                      "syslog_enable=NO\ndual_log_enable=NO\n");
        ::chmod(conf.c_str(), 0600);
        if (!process_.start({"vsftpd", conf.string()}, dir_.path(), dir_ / "server.out", why))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (platform::testing::WaitForTcpPort(port_, 100ms)) return true;
            if (!process_.running()) break;
        }
        if (why) *why = "vsftpd did not start: " + process_.log();
        return false;
    }

    platform::testing::TempDir dir_{"ftp-peer"};
    fs::path root_ = dir_ / "root";
    platform::testing::PeerProcess process_;  // stopped before dir_ goes
    uint16_t port_ = 0;
};

}  // namespace ftp_peer
