/*
 * Builds a small certificate hierarchy by running the openssl command for each step. The
 * constructor writes a self-signed root; issue() then makes a key and a request for each
 * certificate and signs it with the current signer, which starts as the root and moves down
 * through the intermediates. The steps hand their results on as files in one folder, so that
 * folder must stay in place for as long as certificates are issued or read.
 */
#include "platform/testing/test_ca.h"

#include <stdexcept>

#include "platform/testing/testing.h"

namespace platform::testing {

namespace fs = std::filesystem;

namespace {

// Takes the arguments without the program name. After the insert args[1] is the subcommand, so a
// failure reads "openssl req failed: " and then what the run printed.
void openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    std::string output;
    if (RunProgram(args, &output, std::chrono::seconds(60)) != 0)
        throw std::runtime_error("openssl " + args[1] + " failed: " + output);
}

const char* const kCaExtensions =
    "[ext]\n"
    "basicConstraints = critical, CA:TRUE\n"
    "keyUsage = critical, keyCertSign, cRLSign\n"
    "subjectKeyIdentifier = hash\n"
    "authorityKeyIdentifier = keyid\n";

// A key and a signing request for `subject`.
void request(const fs::path& key, const fs::path& csr, const std::string& subject) {
    openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key.string(), "-out", csr.string(), "-subj", subject});
}

// The extensions come from the [ext] section of the given file, not from the request. Setting the
// serial here spares openssl a serial file beside the CA.
void sign(const fs::path& csr, const fs::path& caCert, const fs::path& caKey,
          const fs::path& extensions, const fs::path& out, int serial) {
    openssl({"x509", "-req", "-in", csr.string(), "-CA", caCert.string(), "-CAkey", caKey.string(),
             "-set_serial", std::to_string(serial), "-days", "2", "-extfile", extensions.string(),
             "-extensions", "ext", "-out", out.string()});
}

}  // namespace

TestCa::TestCa(fs::path folder, std::string stem)
    : folder_(std::move(folder)), stem_(std::move(stem)) {
    // The parameters have been moved from by now, so the body must use the members.
    certificate_ = folder_ / (stem_ + "-ca.pem");
    key_ = folder_ / (stem_ + "-ca.key");
    const fs::path extensions = folder_ / (stem_ + "-ca.ext");
    WriteFile(extensions, kCaExtensions);
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key_.string(), "-out", certificate_.string(), "-days", "2", "-subj",
             "/CN=" + stem_ + " test root", "-config", extensions.string(), "-extensions", "ext"});
}

ServerCertificate TestCa::issue(const std::string& stem, const std::vector<std::string>& altNames,
                                int intermediates) const {
    // Shared by all TestCa objects in the process, so no two certificates issued here carry the
    // same serial; the first gets 1001. There is no lock: calls must not overlap.
    static int serial = 1000;
    const fs::path caExtensions = folder_ / (stem + "-ca.ext");
    WriteFile(caExtensions, kCaExtensions);
    fs::path signerCert = certificate_, signerKey = key_;
    std::string chainBelow;  // intermediates, lowest first
    for (int i = 1; i <= intermediates; ++i) {
        const std::string name = stem + "-int" + std::to_string(i);
        const fs::path key = folder_ / (name + ".key"), cert = folder_ / (name + ".pem");
        request(key, folder_ / (name + ".csr"), "/CN=" + name);
        sign(folder_ / (name + ".csr"), signerCert, signerKey, caExtensions, cert, ++serial);
        // Prepending keeps the order a TLS chain needs, each certificate followed by its issuer.
        // With two intermediates the root signs int1, int1 signs int2 and int2 signs the server,
        // so the chain file reads server, int2, int1. The root itself stays out of it.
        chainBelow = ReadFile(cert) + chainBelow;
        signerCert = cert;
        signerKey = key;
    }
    std::string san;
    for (const auto& n : altNames) san += (san.empty() ? "" : ",") + n;
    const fs::path extensions = folder_ / (stem + ".ext");
    WriteFile(extensions,
              "[ext]\nbasicConstraints = CA:FALSE\n"
              "keyUsage = critical, digitalSignature\n"
              "extendedKeyUsage = serverAuth\n"
              "subjectAltName = " +
                  san + "\n");
    ServerCertificate out{folder_ / (stem + ".key"), folder_ / (stem + ".pem"),
                          folder_ / (stem + "-chain.pem")};
    request(out.key, folder_ / (stem + ".csr"), "/CN=" + stem);
    sign(folder_ / (stem + ".csr"), signerCert, signerKey, extensions, out.certificate, ++serial);
    WriteFile(out.chain, ReadFile(out.certificate) + chainBelow);
    return out;
}

}  // namespace platform::testing
