#pragma once
// Protected secrets (remembered passwords) kept in a settings value. The
// stored text tells its form by a prefix:
//  - the service prefix ("vxs1:" by default) names an item in the desktop's
//    Secret Service, used when one answers on the user's session bus; the
//    item is found by its id and the setting's name together;
//  - the key-file prefix ("vxk1:") holds AES-256-GCM over the secret (a
//    random 12-byte nonce, the cipher text and the 16-byte tag, in base64)
//    under a 32-byte random key kept in a key file of its own (created
//    exclusively, mode 0600), with the setting's name as associated data, so
//    a value copied to another name does not open. This form guards a
//    settings store copied alone, not a copied home folder;
//  - anything else is a secret stored in plain text (an older store); it is
//    read as it stands.
//
// Every call to the service is bounded in time, so the user-interface thread
// never hangs on a silent bus. Failures are logged through `log` without the
// secret or the stored value.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::secrets {

struct Options {
    std::filesystem::path keyFile;
    std::string servicePrefix = "vxs1:";
    std::string keyFilePrefix = "vxk1:";
    // The service's schema name and the label its items show.
    std::string schemaName = "org.example.Secret";
    std::string itemLabel = "Secret";
    bool useService = true;
    // How long the service may take to answer whether it is there, and to
    // carry out one store, lookup or removal.
    std::chrono::milliseconds serviceTimeout{2000};
    std::chrono::milliseconds serviceCallTimeout{20000};
    std::function<void(const std::string&)> log;
};

enum class Form { Plain, Service, KeyFile };

class SecretStore {
  public:
    explicit SecretStore(Options options);

    // The stored form of `secret` for the setting `name`: the service's when
    // one answers, else the key-file form; nullopt when neither can be made.
    [[nodiscard]] std::optional<std::string> protect(std::string_view name,
                                                     std::string_view secret);
    // The secret of a stored value found under `name`: a plain value is the
    // secret itself. False when a protected value cannot be opened (moved to
    // another name, damaged, its item or key gone, no service answering).
    [[nodiscard]] bool open(std::string_view name, std::string_view stored, std::string& secret);
    // Deletes what a stored value refers to outside the settings (the
    // service's item); nothing to do for the other forms.
    void forget(std::string_view name, std::string_view stored);

    [[nodiscard]] Form formOf(std::string_view stored) const;
    // Whether a Secret Service answers on the session bus now.
    [[nodiscard]] bool serviceAnswers();

    const Options& options() const { return options_; }

  private:
    void log(const std::string& line) const;
    std::optional<std::string> protectWithService(std::string_view name, std::string_view secret);
    std::optional<std::string> protectWithKeyFile(std::string_view name, std::string_view secret);
    bool openFromService(std::string_view name, std::string_view id, std::string& secret);
    bool openFromKeyFile(std::string_view name, std::string_view body, std::string& secret);
    // The key-file key: read, or made when `create` and missing.
    bool loadKey(bool create, unsigned char key[32]);

    Options options_;
};

// Drops this process's cached connection to the Secret Service (a test ends
// its private bus after it).
void ReleaseServiceConnection();

}  // namespace platform::secrets
