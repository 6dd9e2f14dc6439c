#pragma once
// The per-container mount settings of the program's profile: one value per
// container (named by its lower-cased path) in each of the sections
// "AutoMount", "bContainerPassword", "ContainerPassword" and
// "ContainerLetter". The remembered password is kept only in a protected
// form (platform/secrets); a plain one from an older store is read as it
// stands and protected the next time it is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/profile/profile.h"
#include "platform/secrets/secrets.h"

namespace velmorex {

constexpr char kProfileKey[] = "Software\\Orvendale\\Velmora";
constexpr char kSectionAutoMount[] = "AutoMount";
constexpr char kSectionRememberPassword[] = "bContainerPassword";
constexpr char kSectionPassword[] = "ContainerPassword";
constexpr char kSectionLetter[] = "ContainerLetter";

// The options of the program's protected passwords: the Secret Service,
// else the key file "<config folder>/velmora/passwords.key".
platform::secrets::Options PasswordSecretOptions();

// A drive "X:" with the letter upper-cased, or nullopt for any other text.
std::optional<std::string> NormalizeDrive(std::string_view text);

// The settings value name of a container: its path in lower case (ASCII).
std::string ContainerKey(std::string_view path);

class ContainerMountSettings {
  public:
    ContainerMountSettings(platform::profile::Profile& profile,
                           platform::secrets::SecretStore& secrets);

    [[nodiscard]] uint32_t autoMount(std::string_view key) const;
    bool setAutoMount(std::string_view key, uint32_t value);
    [[nodiscard]] uint32_t rememberPassword(std::string_view key) const;
    bool setRememberPassword(std::string_view key, uint32_t value);
    // The fixed drive "X:", or empty (none stored, or a damaged value).
    [[nodiscard]] std::string fixedDrive(std::string_view key) const;
    bool setFixedDrive(std::string_view key, std::string_view drive);

    // The remembered password; empty when none is stored or the stored one
    // cannot be opened (logged by the secret store, without its content).
    [[nodiscard]] std::string password(std::string_view key);
    // Stores the password protected; an earlier Secret Service item of the
    // key is removed. When no protected form can be made, nothing is kept
    // (an empty value) and false is returned.
    bool storePassword(std::string_view key, std::string_view password);
    // Forgets the remembered password (its Secret Service item too).
    bool forgetPassword(std::string_view key);

    platform::profile::Profile& profile() { return profile_; }

  private:
    platform::profile::Profile& profile_;
    platform::secrets::SecretStore& secrets_;
};

}  // namespace velmorex
