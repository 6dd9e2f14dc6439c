/*
 * Turns a named setting's secret into text that can be stored, and turns that text back into the
 * secret. Protecting first pings the desktop's secret service and stores an item there under a
 * random id. If the service does not answer or the store fails, the secret is encrypted with a
 * local key file instead. Opening goes by the stored prefix alone, so a value is read back through
 * the mechanism that made it, with no fallback to the other. The setting's name takes part in both
 * forms and must be the same when protecting, opening and forgetting.
 */
#include "platform/secrets/secrets.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files/save_file.h"

namespace platform::secrets {
namespace fs = std::filesystem;

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr size_t kIdBytes = 16;
constexpr char kSecretsBusName[] = "org.freedesktop.secrets";
constexpr char kSecretsObjectPath[] = "/org/freedesktop/secrets";
constexpr char kIdAttribute[] = "id";
constexpr char kNameAttribute[] = "name";

// An empty prefix matches nothing. Otherwise a form configured without a prefix would claim every
// stored value, plain ones included.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

std::string Base64(const std::vector<unsigned char>& data) {
    // EVP_EncodeBlock writes a terminating NUL that its result does not count, hence the extra
    // byte and the later resize. For 39 bytes the buffer is 4 * 13 + 1 = 53 and n is 52.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                                  static_cast<int>(data.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::vector<unsigned char>> FromBase64(std::string_view text) {
    // EVP_DecodeBlock works on whole groups of four characters. Empty text is refused too, so a
    // bare prefix counts as damaged.
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned char> out(text.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // For "QQ==" the decoder reports 3 bytes. Taking 2 off for the padding leaves the single byte
    // 'A'; without this the extra zeros would shift where the tag is looked for.
    size_t size = static_cast<size_t>(n);
    // DecodeBlock counts the padding as zero bytes.
    if (text.ends_with("=="))
        size -= 2;
    else if (text.ends_with("="))
        size -= 1;
    out.resize(size);
    return out;
}

std::string Hex(const unsigned char* data, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Runs `call` with a cancellable that a watchdog cancels after `limit`.
template <typename Call>
auto WithDeadline(std::chrono::milliseconds limit, Call call) {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wakeups and also a call that finished before this thread
        // began to wait. Only a wait that runs out with done still false cancels.
        if (!finished.wait_for(lock, limit, [&] { return done; }))
            g_cancellable_cancel(cancellable);
    });
    auto result = call(cancellable);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    // The watchdog uses the mutex, the condition and the cancellable by reference, so it must have
    // ended before the cancellable is released and the locals go out of scope.
    watchdog.join();
    g_object_unref(cancellable);
    return result;
}

// The schema of our items: the id and the setting's name.
struct Schema {
    explicit Schema(const std::string& name) {
        // The zeroed attribute slots after the two set below end the list, as libsecret reads
        // attributes up to the first null name.
        std::memset(&schema, 0, sizeof schema);
        // Only the pointer is kept, so the string passed in must outlive this object. The callers
        // pass options_.schemaName, which does.
        schema.name = name.c_str();
        schema.flags = SECRET_SCHEMA_NONE;
        schema.attributes[0] = {kIdAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        schema.attributes[1] = {kNameAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    }
    SecretSchema schema;
};

// The attributes of one item; the table points into the two strings.
struct Attributes {
    // The views are copied into strings because the table needs NUL-terminated values, which a
    // string_view does not promise.
    Attributes(std::string_view id, std::string_view name) : id_(id), name_(name) {
        // Created without destroy functions, so the table owns neither keys nor values. A copied
        // object would hold a table pointing into the other's strings and release it twice, hence
        // the deleted copies.
        table = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(table, const_cast<char*>(kIdAttribute), id_.data());
        g_hash_table_insert(table, const_cast<char*>(kNameAttribute), name_.data());
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    std::string id_;
    std::string name_;
    GHashTable* table;
};

// Takes ownership of the error and frees it, so the caller must not use the pointer afterwards.
// Null is accepted.
std::string ErrorText(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

SecretStore::SecretStore(Options options) : options_(std::move(options)) {}

void SecretStore::log(const std::string& line) const {
    if (options_.log)
        options_.log(line);
    else
        std::cerr << line << '\n';
}

Form SecretStore::formOf(std::string_view stored) const {
    if (StartsWith(stored, options_.servicePrefix)) return Form::Service;
    if (StartsWith(stored, options_.keyFilePrefix)) return Form::KeyFile;
    return Form::Plain;
}

bool SecretStore::serviceAnswers() {
    if (!options_.useService) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // Losing the bus must not end the program.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // Without a no-auto-start flag, the ping may make the bus launch the service if it is
    // installed but not running. An error reply or no reply within serviceTimeout counts as no
    // service.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kSecretsBusName, kSecretsObjectPath, "org.freedesktop.DBus.Peer", "Ping", nullptr,
        nullptr, G_DBUS_CALL_FLAGS_NONE, static_cast<int>(options_.serviceTimeout.count()), nullptr,
        &error);
    // The session connection is shared across the process; this gives back only the reference
    // taken above.
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

std::optional<std::string> SecretStore::protect(std::string_view name, std::string_view secret) {
    if (serviceAnswers()) {
        // A service that answers the ping can still refuse the store or run out of time, so an
        // empty result falls through to the key file.
        if (auto stored = protectWithService(name, secret)) return stored;
    }
    return protectWithKeyFile(name, secret);
}

std::optional<std::string> SecretStore::protectWithService(std::string_view name,
                                                           std::string_view secret) {
    unsigned char raw[kIdBytes];
    if (RAND_bytes(raw, sizeof raw) != 1) return std::nullopt;
    // Sixteen random bytes become 32 hex digits. As the id is new on each call, protecting a
    // setting again adds an item rather than replacing the old one, which stays until forget() is
    // called with its stored value.
    const std::string id = Hex(raw, sizeof raw);
    const Schema schema(options_.schemaName);
    const Attributes attributes(id, name);
    // libsecret takes a C string, so a terminated copy is made and wiped once the call is over,
    // whether or not it succeeded.
    std::string text(secret);
    GError* error = nullptr;
    const gboolean stored = WithDeadline(options_.serviceCallTimeout, [&](GCancellable* c) {
        return secret_password_storev_sync(&schema.schema, attributes.table, nullptr,
                                           options_.itemLabel.c_str(), text.c_str(), c, &error);
    });
    OPENSSL_cleanse(text.data(), text.size());
    if (!stored) {
        log("secret service: the secret could not be stored: " + ErrorText(error));
        return std::nullopt;
    }
    return options_.servicePrefix + id;
}

std::optional<std::string> SecretStore::protectWithKeyFile(std::string_view name,
                                                           std::string_view secret) {
    unsigned char key[kKeySize];
    if (!loadKey(true, key)) return std::nullopt;
    // Laid out as nonce, cipher text, tag. An 11-byte secret gives 39 bytes: the nonce at 0, the
    // cipher text at 12 and the tag at 23. openFromKeyFile() relies on the same layout.
    std::vector<unsigned char> out(kNonceSize + secret.size() + kTagSize);
    // A GCM nonce must not repeat under one key, so each call draws a new one. From here a failed
    // step makes the rest skip, while the cleanup below still runs.
    bool ok = RAND_bytes(out.data(), kNonceSize) == 1;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    ok = ok && ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, out.data()) == 1;
    // A null output buffer marks the input as associated data: the name is authenticated but not
    // stored. It has to be fed in before the secret.
    ok = ok &&
         EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(name.data()),
                           static_cast<int>(name.size())) == 1;
    ok = ok && EVP_EncryptUpdate(ctx, out.data() + kNonceSize, &n,
                                 reinterpret_cast<const unsigned char*>(secret.data()),
                                 static_cast<int>(secret.size())) == 1;
    // GCM output is as long as its input, so this step adds no bytes, but the tag can be fetched
    // only after it.
    ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + kNonceSize + n, &n) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize,
                                   out.data() + kNonceSize + secret.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        log("secret key file: the secret could not be encrypted");
        return std::nullopt;
    }
    return options_.keyFilePrefix + Base64(out);
}

bool SecretStore::open(std::string_view name, std::string_view stored, std::string& secret) {
    // Cleared first so that a failed open leaves an empty string, not the caller's earlier
    // content.
    secret.clear();
    switch (formOf(stored)) {
        case Form::Plain:
            secret = stored;
            return true;
        case Form::Service:
            return openFromService(name, stored.substr(options_.servicePrefix.size()), secret);
        case Form::KeyFile:
            return openFromKeyFile(name, stored.substr(options_.keyFilePrefix.size()), secret);
    }
    return false;
}

bool SecretStore::openFromService(std::string_view name, std::string_view id, std::string& secret) {
    if (!serviceAnswers()) {
        log("secret service: no service answers; a remembered secret cannot be read");
        return false;
    }
    const Schema schema(options_.schemaName);
    const Attributes attributes(id, name);
    GError* error = nullptr;
    gchar* found = WithDeadline(options_.serviceCallTimeout, [&](GCancellable* c) {
        return secret_password_lookupv_sync(&schema.schema, attributes.table, c, &error);
    });
    // A null result without an error means that the lookup worked but no item matched both id and
    // name.
    if (!found) {
        log(error ? "secret service: lookup failed: " + ErrorText(error)
                  : std::string("secret service: no item for the remembered secret"));
        return false;
    }
    secret = found;
    secret_password_free(found);
    return true;
}

bool SecretStore::openFromKeyFile(std::string_view name, std::string_view body,
                                  std::string& secret) {
    auto data = FromBase64(body);
    // The shortest valid value is 12 + 16 = 28 bytes, which is an empty secret. This check also
    // keeps the size subtraction below from wrapping around.
    if (!data || data->size() < kNonceSize + kTagSize) {
        log("secret key file: a stored value is damaged");
        return false;
    }
    unsigned char key[kKeySize];
    // Never creates a key here: a new one could not open a value sealed under the old one.
    if (!loadKey(false, key)) return false;
    const size_t size = data->size() - kNonceSize - kTagSize;
    std::string plain(size, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, data->data()) == 1;
    ok = ok &&
         EVP_DecryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(name.data()),
                           static_cast<int>(name.size())) == 1;
    // Writes plain text that is not yet authenticated. It stays in the local buffer until the
    // final step has checked the tag, and is wiped if that fails.
    ok = ok && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                                 data->data() + kNonceSize, static_cast<int>(size)) == 1;
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize,
                                   data->data() + kNonceSize + size) == 1;
    ok =
        ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        log("secret key file: a stored value does not open (damaged, moved or another key)");
        return false;
    }
    secret = std::move(plain);
    return true;
}

void SecretStore::forget(std::string_view name, std::string_view stored) {
    if (formOf(stored) != Form::Service || !serviceAnswers()) return;
    const Schema schema(options_.schemaName);
    const Attributes attributes(stored.substr(options_.servicePrefix.size()), name);
    GError* error = nullptr;
    WithDeadline(options_.serviceCallTimeout, [&](GCancellable* c) {
        return secret_password_clearv_sync(&schema.schema, attributes.table, c, &error);
    });
    // The call's result is ignored because it is also false when no item matched; only a set error
    // is worth logging.
    if (error) log("secret service: an item could not be removed: " + ErrorText(error));
}

// On success the key is in the caller's buffer, and the caller must wipe it after use.
bool SecretStore::loadKey(bool create, unsigned char key[32]) {
    const fs::path& file = options_.keyFile;
    auto read = [&]() -> int {
        // With O_NOFOLLOW a symbolic link fails with ELOOP rather than ENOENT, so it is neither
        // read nor taken for a missing key.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        struct stat st {};
        ssize_t n = -1;
        // Anything but a regular file of exactly 32 bytes leaves n at -1 and is reported as
        // EINVAL.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == kKeySize)
            n = ::read(fd, key, kKeySize);
        ::close(fd);
        return n == static_cast<ssize_t>(kKeySize) ? 0 : EINVAL;
    };
    int r = read();
    // Only a missing file leads to a new key. A damaged or unreadable one is left alone, since
    // replacing it would make existing values impossible to open.
    if (r == ENOENT && create) {
        // Written whole under a temporary name and put in place only where
        // no key is, so a second writer finds either no key or the whole of
        // one; a key that another writer put there first is the one read.
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        platform::files::SaveFile saved(file, 0600);
        if (!saved.open()) {
            log("secret key file: the key cannot be made: " + saved.error().message());
            return false;
        }
        unsigned char fresh[kKeySize];
        const bool random = RAND_bytes(fresh, sizeof fresh) == 1;
        bool ok = random && saved.write(fresh, sizeof fresh);
        OPENSSL_cleanse(fresh, sizeof fresh);
        // Losing the race to another writer is no failure, as a key is then in place.
        if (ok && !saved.commitNoReplace(file) && saved.error() != std::errc::file_exists)
            ok = false;
        saved.discard();
        if (!ok) {
            log("secret key file: the key cannot be made: " +
                (random ? saved.error().message() : std::string("no random bytes")));
            return false;
        }
        // Read back from disk instead of using the fresh bytes, because the key in place may be
        // the other writer's.
        r = read();
    }
    if (r != 0) {
        // A short read may have left part of the key in the buffer.
        OPENSSL_cleanse(key, kKeySize);
        log(r == ENOENT
                ? std::string("secret key file: no key; a remembered secret cannot be read")
                : "secret key file: the key cannot be read: " + std::string(std::strerror(r)));
        return false;
    }
    return true;
}

void ReleaseServiceConnection() {
    secret_service_disconnect();
}

}  // namespace platform::secrets
