#pragma once
// dovecot as a POP3 server for the session tests: one instance in a
// temporary folder, POP3 on one free loopback port and POP3 over TLS on
// another (certificate from the test CA), users in a passwd-file with plain
// passwords (so APOP works), Maildirs written by the test. The mail user is
// never root: when the tests run as root the mailboxes belong to "nobody"
// and dovecot's own service users run its processes.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/testing/test_ca.h"
#include "platform/testing/testing.h"

namespace session_peers {

class Dovecot {
  public:
    struct User {
        std::string name, password;
    };

    // False with `why` set when dovecot is missing or does not come up.
    bool start(const std::vector<User>& users, bool lockSession, std::string* why) {
        namespace fs = std::filesystem;
        if (platform::testing::FindProgram("dovecot").empty()) {
            if (why) *why = "dovecot is not installed";
            return false;
        }
        ::chmod(dir_.path().c_str(), 0755);
        ca_ = std::make_unique<platform::testing::TestCa>(dir_ / "ca");
        // Named for "localhost" only: connecting by address shows a name mismatch.
        certificate_ = ca_->issue("pop", {"DNS:localhost"});
        port_ = platform::testing::FreeTcpPort();
        tlsPort_ = platform::testing::FreeTcpPort();
        while (tlsPort_ == port_) tlsPort_ = platform::testing::FreeTcpPort();

        const bool root = ::geteuid() == 0;
        std::string internalUser, loginUser;
        if (root) {
            mailUid_ = 65534;
            mailGid_ = 65534;
            internalUser = "dovecot";
            loginUser = "dovenull";
        } else {
            mailUid_ = ::getuid();
            mailGid_ = ::getgid();
            const passwd* me = ::getpwuid(mailUid_);
            internalUser = loginUser = me ? me->pw_name : "nobody";
        }
        std::string passwd;
        for (const auto& u : users) {
            passwd += u.name + ":{PLAIN}" + u.password + "::::::\n";
            for (const char* sub : {"cur", "new", "tmp"})
                fs::create_directories(maildir(u.name) / sub);
        }
        platform::testing::WriteFile(dir_ / "passwd", passwd);
        const std::string d = dir_.path().string();
        const std::string config =
            "base_dir = " + d +
            "/run\n"
            "state_dir = " +
            d +
            "/state\n"
            "log_path = " +
            d +
            "/dovecot.log\n"
            "protocols = pop3\n"
            "listen = 127.0.0.1\n"
            "ssl = yes\n"
            "ssl_cert = <" +
            certificate_.chain.string() +
            "\n"
            "ssl_key = <" +
            certificate_.key.string() +
            "\n"
            "disable_plaintext_auth = no\n"
            "auth_mechanisms = plain apop\n"
            "default_internal_user = " +
            internalUser +
            "\n"
            "default_login_user = " +
            loginUser +
            "\n"
            "first_valid_uid = 1\n"
            "mail_location = maildir:" +
            d +
            "/mail/%u\n"
            "pop3_uidl_format = %f\n"
            "pop3_lock_session = " +
            (lockSession ? "yes" : "no") +
            "\n"
            "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " +
            d +
            "/passwd\n}\n"
            "userdb {\n  driver = static\n  args = uid=" +
            std::to_string(mailUid_) + " gid=" + std::to_string(mailGid_) + " home=" + d +
            "/home/%u\n}\n"
            "service pop3-login {\n"
            "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " +
            std::to_string(port_) +
            "\n  }\n"
            "  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " +
            std::to_string(tlsPort_) +
            "\n    ssl = yes\n  }\n}\n"
            "service anvil {\n  chroot =\n}\n"
            "service imap-login {\n  chroot =\n}\n";
        platform::testing::WriteFile(dir_ / "dovecot.conf", config);
        fixOwnership();
        if (!process_.start({"dovecot", "-F", "-c", (dir_ / "dovecot.conf").string()}, dir_.path(),
                            dir_ / "dovecot.out", why))
            return false;
        if (!platform::testing::WaitForTcpPort(port_, std::chrono::seconds(20)) ||
            !platform::testing::WaitForTcpPort(tlsPort_, std::chrono::seconds(20))) {
            if (why) *why = "dovecot did not come up: " + process_.log() + log();
            return false;
        }
        return true;
    }

    // Puts a message into the user's Maildir ("cur", seen) as `name`.
    void addMessage(const std::string& user, const std::string& name, const std::string& text) {
        const auto file = maildir(user) / "cur" / (name + ":2,S");
        platform::testing::WriteFile(file, text);
        fixOwnership();
    }
    // Puts many messages (name, text) as addMessage does, ownership fixed
    // once for all of them.
    void addMessages(const std::string& user,
                     const std::vector<std::pair<std::string, std::string>>& messages) {
        for (const auto& [name, text] : messages)
            platform::testing::WriteFile(maildir(user) / "cur" / (name + ":2,S"), text);
        fixOwnership();
    }
    // The names of the messages left in the user's Maildir.
    std::vector<std::string> messages(const std::string& user) const {
        std::vector<std::string> out;
        for (const char* sub : {"cur", "new"}) {
            for (const auto& e : std::filesystem::directory_iterator(maildir(user) / sub)) {
                std::string name = e.path().filename().string();
                out.push_back(name.substr(0, name.find(':')));
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void removeMessage(const std::string& user, const std::string& name) {
        std::filesystem::remove(maildir(user) / "cur" / (name + ":2,S"));
    }

    uint16_t port() const { return port_; }
    uint16_t tlsPort() const { return tlsPort_; }
    const std::filesystem::path& caFile() const { return ca_->certificate(); }
    std::string log() const {
        std::error_code ec;
        if (!std::filesystem::exists(dir_ / "dovecot.log", ec)) return {};
        return platform::testing::ReadFile(dir_ / "dovecot.log");
    }

  private:
    std::filesystem::path maildir(const std::string& user) const { return dir_ / "mail" / user; }
    void fixOwnership() {
        if (::geteuid() != 0) return;
        std::error_code ec;
        for (const auto& top : {dir_ / "mail", dir_ / "home"}) {
            std::filesystem::create_directories(top, ec);
            ::chown(top.c_str(), mailUid_, mailGid_);
            for (const auto& e : std::filesystem::recursive_directory_iterator(top, ec))
                ::chown(e.path().c_str(), mailUid_, mailGid_);
        }
    }

    platform::testing::TempDir dir_{"dovecot"};
    std::unique_ptr<platform::testing::TestCa> ca_;
    platform::testing::ServerCertificate certificate_;
    platform::testing::PeerProcess process_;
    uid_t mailUid_ = 0;
    gid_t mailGid_ = 0;
    uint16_t port_ = 0, tlsPort_ = 0;
};

}  // namespace session_peers
