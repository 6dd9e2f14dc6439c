/*
 * Reads and writes one profile value per container and section, and passes remembered passwords
 * through the secret store on the way in and out. The methods use the key exactly as given and do
 * not lower its case themselves. A drive is checked when it is read, not when it is written.
 * Storing or forgetting a password touches both the profile and the secret store, so the order of
 * those steps matters.
 */
#include "velmorex/engine/mount_settings.h"

#include <openssl/crypto.h>

#include "platform/shell/shell.h"
#include "platform/text/ascii.h"

namespace velmorex {

platform::secrets::Options PasswordSecretOptions() {
    platform::secrets::Options options;
    options.keyFile = platform::shell::configHome() / "velmora" / "passwords.key";
    options.servicePrefix = "vxs1:";
    options.keyFilePrefix = "vxk1:";
    options.schemaName = "org.orvendale.Velmora.ContainerPassword";
    options.itemLabel = "Velmora container password";
    return options;
}

// "d:" gives "D:", while "D", "D:/" and "1:" give nullopt.
std::optional<std::string> NormalizeDrive(std::string_view text) {
    if (text.size() != 2 || text[1] != ':') return std::nullopt;
    const char letter = platform::text::AsciiUpper(text[0]);
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    return std::string{letter, ':'};
}

// "/Data/Work" and "/data/work" give the same key and so share their settings.
std::string ContainerKey(std::string_view path) {
    std::string key(path);
    for (char& c : key) c = platform::text::AsciiLower(c);
    return key;
}

ContainerMountSettings::ContainerMountSettings(platform::profile::Profile& profile,
                                               platform::secrets::SecretStore& secrets)
    : profile_(profile), secrets_(secrets) {}

uint32_t ContainerMountSettings::autoMount(std::string_view key) const {
    return profile_.GetProfileInt(kSectionAutoMount, key, 0);
}

bool ContainerMountSettings::setAutoMount(std::string_view key, uint32_t value) {
    return profile_.WriteProfileInt(kSectionAutoMount, key, value);
}

uint32_t ContainerMountSettings::rememberPassword(std::string_view key) const {
    return profile_.GetProfileInt(kSectionRememberPassword, key, 0);
}

bool ContainerMountSettings::setRememberPassword(std::string_view key, uint32_t value) {
    return profile_.WriteProfileInt(kSectionRememberPassword, key, value);
}

std::string ContainerMountSettings::fixedDrive(std::string_view key) const {
    // setFixedDrive stores its text unchecked, so a value such as "D:/" is turned into "no fixed
    // drive" here.
    return NormalizeDrive(profile_.GetProfileString(kSectionLetter, key)).value_or("");
}

bool ContainerMountSettings::setFixedDrive(std::string_view key, std::string_view drive) {
    return profile_.WriteProfileString(kSectionLetter, key, drive);
}

std::string ContainerMountSettings::password(std::string_view key) {
    std::string stored = profile_.GetProfileString(kSectionPassword, key);
    std::string secret;
    // Cleared so that a failed open gives an empty result, whatever open() has written.
    if (!secrets_.open(key, stored, secret)) secret.clear();
    OPENSSL_cleanse(stored.data(), stored.size());
    return secret;
}

bool ContainerMountSettings::storePassword(std::string_view key, std::string_view password) {
    std::string old = profile_.GetProfileString(kSectionPassword, key);
    const auto stored = secrets_.protect(key, password);
    const bool written = profile_.WriteProfileString(kSectionPassword, key, stored.value_or(""));
    // Only after a successful write, because until then the profile still holds the old text. An
    // unchanged text is still in use and must not be forgotten.
    if (written && old != stored.value_or("")) secrets_.forget(key, old);
    OPENSSL_cleanse(old.data(), old.size());
    return written && stored.has_value();
}

bool ContainerMountSettings::forgetPassword(std::string_view key) {
    std::string old = profile_.GetProfileString(kSectionPassword, key);
    // Needs the old text, so it runs before the value is emptied; the result reports only the
    // profile write.
    secrets_.forget(key, old);
    OPENSSL_cleanse(old.data(), old.size());
    return profile_.WriteProfileString(kSectionPassword, key, "");
}

}  // namespace velmorex
