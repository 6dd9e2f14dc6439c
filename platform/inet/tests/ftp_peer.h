#pragma once
// Real FTP servers for tests: pyftpdlib (through tests/ftp_server.py) or
// vsftpd, started on 127.0.0.1 on a free port in a temporary folder and
// stopped (with their whole process group) when the object goes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ftp_peer {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const char* const Password = "s3cret pass";

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class Server {
  public:
    enum class Kind { Pyftpdlib, Vsftpd };

    // Null when the server could not be started; `why` says why.
    static std::unique_ptr<Server> start(Kind kind, std::string* why) {
        std::unique_ptr<Server> s(new Server);
        char tmpl[] = "/tmp/ftp-peer-XXXXXX";
        if (!::mkdtemp(tmpl)) return fail(why, "mkdtemp");
        s->dir_ = tmpl;
        ::chmod(s->dir_.c_str(), 0755);
        s->root_ = s->dir_ / "root";
        fs::create_directories(s->root_);
        bool ok = kind == Kind::Pyftpdlib ? s->startPy(why) : s->startVsftpd(why);
        if (!ok) return nullptr;
        return s;
    }

    ~Server() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            auto deadline = std::chrono::steady_clock::now() + 5s;
            int status = 0;
            while (::waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(-pid_, SIGKILL);
                    ::waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
            ::kill(-pid_, SIGKILL);  // stray session children
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    uint16_t port() const { return port_; }
    // The folder the logon lands in (pyftpdlib) or the anonymous root (vsftpd).
    const fs::path& root() const { return root_; }
    const fs::path& dir() const { return dir_; }
    // pyftpdlib: every command received, one per line, PASS masked.
    std::string commands() const { return readAll(dir_ / "commands.log"); }

  private:
    Server() = default;

    static std::unique_ptr<Server> fail(std::string* why, const std::string& text) {
        if (why) *why = text;
        return nullptr;
    }

    bool spawn(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        std::vector<std::string> storage = argv;
        for (auto& a : storage) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = (dir_ / "server.out").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, storage[0].c_str(), &actions, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) return false;
        pid_ = pid;
        return true;
    }

    bool alive() {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    static bool canConnect(uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    static uint16_t freePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        uint16_t port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

    bool startPy(std::string* why) {
        fs::path portFile = dir_ / "port";
        if (!spawn({"/usr/bin/python3", FTP_SERVER_SCRIPT, root_.string(), portFile.string(),
                    (dir_ / "commands.log").string()})) {
            if (why) *why = "cannot start python3";
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(portFile)) {
                port_ = static_cast<uint16_t>(std::stoi(readAll(portFile)));
                return true;
            }
            if (!alive()) break;
            std::this_thread::sleep_for(20ms);
        }
        if (why) *why = "pyftpdlib did not start: " + readAll(dir_ / "server.out");
        return false;
    }

    bool startVsftpd(std::string* why) {
        // Anonymous sessions run as the system's "ftp" user inside a root
        // that they must not be able to write; uploads go to "up".
        if (::geteuid() != 0) {
            if (why) *why = "vsftpd needs root here";
            return false;
        }
        fs::path up = root_ / "up";
        fs::path empty = dir_ / "empty";
        fs::create_directories(up);
        fs::create_directories(empty);
        ::chmod(root_.c_str(), 0755);
        ::chmod(empty.c_str(), 0755);
        std::string chownUp = up.string();
        const passwd* ftpUser = ::getpwnam("ftp");
        if (!ftpUser || ::chown(chownUp.c_str(), ftpUser->pw_uid, ftpUser->pw_gid) != 0) {
            if (why) *why = "no ftp user to own the upload folder";
            return false;
        }
        port_ = freePort();
        fs::path conf = dir_ / "vsftpd.conf";
        {
            std::ofstream c(conf);
            c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_
              << "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nanon_root="
              << root_.string()
              << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                 "local_enable=NO\nsecure_chroot_dir="
              << empty.string()
              << "\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\npasv_enable=YES\n"
                 "pasv_address=127.0.0.1\nconnect_from_port_20=NO\nxferlog_enable=NO\n"
                 "syslog_enable=NO\ndual_log_enable=NO\n";
        }
        ::chmod(conf.c_str(), 0600);
        if (!spawn({"/usr/sbin/vsftpd", conf.string()})) {
            if (why) *why = "cannot start vsftpd";
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (canConnect(port_)) return true;
            if (!alive()) break;
            std::this_thread::sleep_for(20ms);
        }
        if (why) *why = "vsftpd did not start: " + readAll(dir_ / "server.out");
        return false;
    }

    fs::path dir_;
    fs::path root_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

inline void writeFile(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
}

}  // namespace ftp_peer
