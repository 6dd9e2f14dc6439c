/*
 * Every server here follows the same path: start() picks a free port, writes a configuration into
 * the object's own folder, launches the program and returns once the port answers. On failure it
 * returns null and, if `why` was given, leaves the reason there. The peers can be combined:
 * TestCertificates supplies the files for nginx's TLS port, and the digest server forwards to a
 * backend port such as that of an Nginx object.
 */
#pragma once
// Real HTTP peers for tests: nginx (plain and with TLS) and tinyproxy, each
// on a free loopback port, with its configuration, logs and pid file in a
// temporary folder, run in the foreground, waited for and stopped (with its
// process group) when the object goes.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/testing.h"

namespace http_peer {

namespace fs = std::filesystem;
using platform::testing::PeerProcess;
using platform::testing::TempDir;

// The limit holds for each port waited for, so nginx with TLS may use it twice in a row.
inline constexpr auto StartLimit = std::chrono::seconds(15);

inline void writeText(const fs::path& p, const std::string& text) {
    platform::testing::WriteFile(p, text);
}

// A certificate authority and a server certificate for "localhost" made
// with the openssl command.
struct TestCertificates {
    // caFile is what a client has to trust, for example as HttpCallRequest::caFile; the other two
    // are for the server. These are only paths, so the folder given to make() must outlive their
    // use.
    fs::path caFile, certFile, keyFile;

    // Null when an openssl step fails, with that program's output in `why`. `dir` must exist
    // already.
    static std::unique_ptr<TestCertificates> make(const fs::path& dir, std::string* why) {
        auto c = std::make_unique<TestCertificates>();
        c->caFile = dir / "ca.pem";
        c->certFile = dir / "server.pem";
        c->keyFile = dir / "server.key";
        const std::string caKey = (dir / "ca.key").string(), csr = (dir / "server.csr").string(),
                          ext = (dir / "server.ext").string();
        writeText(ext, "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n");
        // The order matters: the authority's key and self-signed certificate come first, then the
        // server's key and signing request, then the signature that needs both. -nodes leaves the
        // keys without a passphrase, so nothing stops to ask for one.
        const std::vector<std::vector<std::string>> steps = {
            {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out",
             c->caFile.string(), "-days", "2", "-subj", "/CN=Suite Test CA"},
            {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", c->keyFile.string(),
             "-out", csr, "-subj", "/CN=localhost"},
            {"openssl", "x509", "-req", "-in", csr, "-CA", c->caFile.string(), "-CAkey", caKey,
             "-CAcreateserial", "-out", c->certFile.string(), "-days", "2", "-extfile", ext},
        };
        for (const auto& step : steps) {
            std::string out;
            if (platform::testing::RunProgram(step, &out) != 0) {
                if (why) *why = "openssl failed: " + out;
                return nullptr;
            }
        }
        return c;
    }
};

// nginx serving a few fixed answers:
//   /ip        the caller's address ($remote_addr)
//   /via       the Via header the request arrived with
//   /echo      "<method> <X-Probe header> <Content-Length>", with "X-Answer: two"
//   /big       the file big.bin of the document folder
//   /redirect  302 to /ip;  /redirect-loop  302 to itself
//   /error500  500;  /down  302 to the plain server's /ip; else 404
// With certificates it also listens with TLS on tlsPort().
class Nginx {
  public:
    // `tls` is read only during this call and may be null, in which case there is no TLS server
    // and tlsPort() stays 0.
    static std::unique_ptr<Nginx> start(std::string* why, const TestCertificates* tls = nullptr) {
        std::unique_ptr<Nginx> n(new Nginx);
        n->port_ = platform::testing::FreeTcpPort();
        if (tls) n->tlsPort_ = platform::testing::FreeTcpPort();
        const fs::path d = n->dir_.path();
        // The document folder starts empty: a test that asks for /big first writes big.bin through
        // docs().
        fs::create_directories(d / "docs");
        fs::create_directories(d / "temp");
        // The same locations go into the plain and the TLS server. /down names the plain port in
        // both, so over TLS it redirects from https to http.
        std::string locations =
            "    location = /ip { default_type text/plain; return 200 \"$remote_addr\"; }\n"
            "    location = /via { default_type text/plain; return 200 \"$http_via\"; }\n"
            "    location = /big { default_type application/octet-stream; alias " +
            (d / "docs" / "big.bin").string() +
            "; }\n"
            "    location = /echo { add_header X-Answer two; default_type text/plain;\n"
            "      return 200 \"$request_method $http_x_probe $content_length\"; }\n"
            "    location = /redirect { return 302 /ip; }\n"
            "    location = /redirect-loop { return 302 /redirect-loop; }\n"
            "    location = /error500 { return 500; }\n"
            "    location = /down { return 302 http://127.0.0.1:" +
            std::to_string(n->port_) + "/ip; }\n";
        // With daemon and master process off, the started process is itself the one that serves,
        // so process_ can watch and stop it.
        std::string conf = "daemon off;\nmaster_process off;\npid " + (d / "nginx.pid").string() +
                           ";\nerror_log " + (d / "error.log").string() +
                           ";\nevents { worker_connections 64; }\nhttp {\n  access_log " +
                           (d / "access.log").string() + ";\n  client_body_temp_path " +
                           (d / "temp").string() + ";\n  proxy_temp_path " + (d / "temp").string() +
                           ";\n  server {\n    listen 127.0.0.1:" + std::to_string(n->port_) +
                           ";\n" + locations + "  }\n";
        if (tls)
            conf += "  server {\n    listen 127.0.0.1:" + std::to_string(n->tlsPort_) +
                    " ssl;\n    server_name localhost;\n    ssl_certificate " +
                    tls->certFile.string() + ";\n    ssl_certificate_key " + tls->keyFile.string() +
                    ";\n" + locations + "  }\n";
        // Closes the http block, which was left open so that the TLS server could be added.
        conf += "}\n";
        writeText(d / "nginx.conf", conf);
        if (!n->process_.start({"nginx", "-p", d.string(), "-c", (d / "nginx.conf").string()}, d,
                               d / "nginx.out", why))
            return nullptr;
        // The TLS port is checked only when certificates were given; otherwise it is 0 and would
        // never answer.
        if (!platform::testing::WaitForTcpPort(n->port_, StartLimit) ||
            (tls && !platform::testing::WaitForTcpPort(n->tlsPort_, StartLimit))) {
            // The program's output is copied into `why` here because the folder goes with the
            // object on return.
            if (why) *why = "nginx did not start: " + n->process_.log();
            return nullptr;
        }
        return n;
    }

    uint16_t port() const { return port_; }
    uint16_t tlsPort() const { return tlsPort_; }
    // `path` must begin with a slash. This is the plain server; a TLS URL is put together by the
    // caller with tlsPort() and the host "localhost".
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    fs::path docs() const { return dir_.path() / "docs"; }

  private:
    Nginx() : dir_("nginx-peer") {}
    // Declared before process_ and so destroyed after it: the server has stopped by the time its
    // folder is removed. The classes below keep the same order.
    TempDir dir_;
    PeerProcess process_;
    uint16_t port_ = 0;
    uint16_t tlsPort_ = 0;
};

// tinyproxy on loopback, adding "Via: 1.1 suite-proxy (...)"; with a user
// it demands that logon (Basic).
class Tinyproxy {
  public:
    // An empty user leaves the proxy open to any loopback client, and the password is then
    // ignored.
    static std::unique_ptr<Tinyproxy> start(std::string* why, const std::string& user = "",
                                            const std::string& password = "") {
        std::unique_ptr<Tinyproxy> t(new Tinyproxy);
        t->port_ = platform::testing::FreeTcpPort();
        const fs::path d = t->dir_.path();
        std::string conf = "Port " + std::to_string(t->port_) +
                           "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nAllow 127.0.0.1\n"
                           "LogLevel Info\nLogFile \"" +
                           (d / "tinyproxy.log").string() + "\"\nPidFile \"" +
                           (d / "tinyproxy.pid").string() + "\"\nViaProxyName \"suite-proxy\"\n";
        // The configuration line is split at blanks, so neither the user nor the password may
        // contain one.
        if (!user.empty()) conf += "BasicAuth " + user + " " + password + "\n";
        writeText(d / "tinyproxy.conf", conf);
        // -d keeps tinyproxy in the foreground, as a child that process_ can stop.
        if (!t->process_.start({"tinyproxy", "-d", "-c", (d / "tinyproxy.conf").string()}, d,
                               d / "tinyproxy.out", why))
            return nullptr;
        if (!platform::testing::WaitForTcpPort(t->port_, StartLimit)) {
            if (why) *why = "tinyproxy did not start: " + t->process_.log();
            return nullptr;
        }
        return t;
    }

    uint16_t port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    Tinyproxy() : dir_("tinyproxy-peer") {}
    TempDir dir_;
    PeerProcess process_;
    uint16_t port_ = 0;
};


// lighttpd on loopback demanding digest logon (realm "kivo", MD5) for every
// path, in front of a backend on `backendPort`; its access log records each
// request's status.
class LighttpdDigest {
  public:
    // `htdigestHash` is the hex MD5 of "user:kivo:password", not the password itself. Nothing here
    // checks that the backend is listening, so the caller starts it first.
    static std::unique_ptr<LighttpdDigest> start(std::string* why, uint16_t backendPort,
                                                 const std::string& user,
                                                 const std::string& htdigestHash) {
        std::unique_ptr<LighttpdDigest> t(new LighttpdDigest);
        t->port_ = platform::testing::FreeTcpPort();
        const fs::path d = t->dir_.path();
        // The realm in this line must equal the one in auth.require, since it is also part of the
        // hash; changing one alone would make every logon fail.
        writeText(d / "users.htdigest", user + ":kivo:" + htdigestHash + "\n");
        // lighttpd runs its modules in the order listed, so mod_auth stands before mod_proxy: a
        // request without a valid logon is answered with 401 and does not reach the backend.
        const std::string conf =
            "server.document-root = \"" + d.string() + "\"\nserver.port = " +
            std::to_string(t->port_) + "\nserver.bind = \"127.0.0.1\"\n"
            "server.modules = (\"mod_auth\", \"mod_authn_file\", \"mod_proxy\", \"mod_accesslog\")\n"
            "server.errorlog = \"" + (d / "error.log").string() + "\"\n"
            "accesslog.filename = \"" + (d / "access.log").string() + "\"\n"
            "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"" +
            (d / "users.htdigest").string() + "\"\n"
            "auth.require = ( \"/\" => ( \"method\" => \"digest\", \"realm\" => \"kivo\", "
            "\"algorithm\" => \"MD5\", \"require\" => \"valid-user\" ) )\n"
            "proxy.server = ( \"\" => (( \"host\" => \"127.0.0.1\", \"port\" => " +
            std::to_string(backendPort) + " )) )\n";
        writeText(d / "lighttpd.conf", conf);
        if (!t->process_.start({"lighttpd", "-D", "-f", (d / "lighttpd.conf").string()}, d,
                               d / "lighttpd.out", why))
            return nullptr;
        if (!platform::testing::WaitForTcpPort(t->port_, StartLimit)) {
            if (why) *why = "lighttpd did not start: " + t->process_.log();
            return nullptr;
        }
        return t;
    }

    uint16_t port() const { return port_; }
    // Ends the server, which writes out its access log.
    void stop() { process_.stop(); }
    // The status of each request, in order (after stop()).
    std::vector<int> statuses() const {
        std::ifstream in(dir_.path() / "access.log");
        std::vector<int> out;
        for (std::string line; std::getline(in, line);) {
            // The status follows the quoted request line: in `"GET /ip HTTP/1.1" 401 0` the search
            // starts after the first quote, finds the closing quote with its blank, and atoi reads
            // 401 two characters on. A line without such a quote is skipped.
            auto close = line.find("\" ", line.find("\"") + 1);
            if (close != std::string::npos) out.push_back(std::atoi(line.c_str() + close + 2));
        }
        return out;
    }

  private:
    LighttpdDigest() : dir_("lighttpd-peer") {}
    TempDir dir_;
    PeerProcess process_;
    uint16_t port_ = 0;
};

}  // namespace http_peer
