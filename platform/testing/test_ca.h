#pragma once
// A throw-away certificate authority for TLS peers in tests, made with the
// openssl command in a temporary folder: a root, server certificates for
// chosen names and addresses, optionally below a chain of intermediate CAs.
#include <filesystem>
#include <string>
#include <vector>

namespace platform::testing {

struct ServerCertificate {
    std::filesystem::path key;          // PEM private key
    std::filesystem::path certificate;  // PEM, the server's own certificate
    std::filesystem::path chain;        // PEM, the certificate then its intermediates
};

class TestCa {
  public:
    // Makes the root (EC P-256, valid two days) as `folder`/<stem>-ca.pem.
    // Throws std::runtime_error with openssl's output when that fails.
    TestCa(std::filesystem::path folder, std::string stem = "test");

    // The root certificate, for the client's CA file.
    const std::filesystem::path& certificate() const { return certificate_; }

    // A server certificate named `stem` with these subjectAltName entries
    // ("DNS:localhost", "IP:127.0.0.1"), signed by the root, or by the last
    // of `intermediates` CAs chained below it. Throws as above.
    ServerCertificate issue(const std::string& stem, const std::vector<std::string>& altNames,
                            int intermediates = 0) const;

  private:
    std::filesystem::path folder_;
    std::string stem_;
    std::filesystem::path certificate_;
    std::filesystem::path key_;
};

}  // namespace platform::testing
