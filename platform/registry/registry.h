#pragma once
// The settings store: a tree of keys holding typed values, the way the
// programs' settings were kept in the system registry. One SQLite file per
// hive; key and value names compare without regard to (ASCII) case and keep
// the case they were created with. Every write is atomic; a Transaction
// groups many writes into one, so a crash leaves the old or the new state.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace platform::registry {

// Value kinds keep the registry's numbering.
enum class ValueKind : uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    DWord = 4,
    MultiString = 7,
    QWord = 11,
};

struct Value {
    ValueKind kind = ValueKind::None;
    std::string data;  // strings as their bytes; numbers little-endian; multi NUL-separated

    static Value string(std::string_view s, ValueKind kind = ValueKind::String);
    static Value dword(uint32_t v);
    static Value qword(uint64_t v);
    static Value binary(std::string_view bytes);
    static Value multi(const std::vector<std::string>& items);

    bool isString() const { return kind == ValueKind::String || kind == ValueKind::ExpandString; }
    // Typed reads; nullopt when the kind does not fit.
    std::optional<std::string> asString() const;
    std::optional<uint32_t> asDWord() const;
    std::optional<uint64_t> asQWord() const;
    std::optional<std::vector<std::string>> asMulti() const;

    bool operator==(const Value&) const = default;
};

class Store {
public:
    // Immutable: read-only for a file that no one writes while it is open
    // (a machine-wide store): read without locks, journal or shared-memory
    // files, so it reads in any journal mode from a folder the user cannot
    // write and never creates a file beside it.
    enum class Mode { ReadWrite, ReadOnly, Immutable };

    // Opens (ReadWrite: creates, mode 0600, with its folders) a hive file.
    // Returns nullptr when the file cannot be opened; `error` tells why and
    // `damaged` (when given) whether the file is not a sound settings store
    // (not a database, corrupt, truncated) rather than out of reach.
    static std::unique_ptr<Store> open(const std::filesystem::path& file, Mode mode,
                                       std::string* error = nullptr, bool* damaged = nullptr);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    bool readOnly() const { return readOnly_; }
    const std::filesystem::path& file() const { return file_; }

    // Key paths are backslash-separated ("Software\\Maker\\Program");
    // leading, trailing and doubled backslashes are ignored; "" is the root.
    bool keyExists(std::string_view key) const;
    [[nodiscard]] bool createKey(std::string_view key);
    std::vector<std::string> subKeys(std::string_view key) const;
    std::vector<std::string> valueNames(std::string_view key) const;
    std::optional<Value> read(std::string_view key, std::string_view name) const;
    // Creates the key (and its parents) when missing.
    bool write(std::string_view key, std::string_view name, const Value& value);
    bool deleteValue(std::string_view key, std::string_view name);
    // Removes the key with its sub-keys and values; false when missing.
    bool deleteTree(std::string_view key);

    // Groups writes: commit() makes them durable together; leaving the scope
    // without commit() rolls them back. A write inside the group that fails
    // (a full disk) ends it: later writes in it are refused and commit()
    // rolls back and returns false, so the store keeps its old state whole.
    // Writes open their own inner groups, which belong to the outer one.
    class Transaction {
    public:
        explicit Transaction(Store& store);
        ~Transaction();
        [[nodiscard]] bool commit();
        // False when the transaction could not be begun (store busy or
        // read-only): nothing may be written then.
        bool usable() const { return !failed_; }
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        Store& store_;
        bool outer_ = false;      // this began the store's transaction
        bool committed_ = false;
        bool failed_ = false;
    };

    std::string lastError() const;

private:
    Store(sqlite3* db, std::filesystem::path file, bool readOnly);
    std::optional<int64_t> findKey(std::string_view key) const;
    std::optional<int64_t> ensureKey(std::string_view key);
    bool exec(const char* sql);
    bool deleteKeyRecursive(int64_t id);

    sqlite3* db_;
    std::filesystem::path file_;
    bool readOnly_;
    bool inTransaction_ = false;      // an outer Transaction is open
    bool transactionFailed_ = false;  // ... and a write in it failed
};

// Opens a read-write hive; a file that is not a sound settings store is
// renamed to "<name>.damaged-<UTC time>" beside it and a fresh store is
// made in its place. `kept` receives the new name of the damaged file and
// `reason` why it was set aside (both stay empty otherwise); `error` why
// no store could be opened at all.
std::unique_ptr<Store> openRecovering(const std::filesystem::path& file,
                                      std::filesystem::path* kept, std::string* reason,
                                      std::string* error = nullptr);

// The user's hive (currentUserFile()) opened by openRecovering, with what
// happened for the program to log and to tell the user.
struct UserStoreOpening {
    std::shared_ptr<Store> store;  // null: no store could be opened (`error`)
    std::filesystem::path file;    // the hive
    std::filesystem::path kept;    // where a damaged hive was set aside, else empty
    std::string reason;            // why it was set aside
    std::string error;
    bool setAside() const { return !kept.empty(); }
    // "<file> could not be read (<reason>); it was kept as <kept> and a new
    // one started", for the program's log.
    std::string setAsideReport() const;
};
UserStoreOpening openCurrentUserRecovering();

// Splits a key path into its names, dropping empty ones.
std::vector<std::string> splitKeyPath(std::string_view key);

// The hives. HKEY_CURRENT_USER lives in the user's configuration folder
// ($XDG_CONFIG_HOME/settings-store/user.sqlite); HKEY_LOCAL_MACHINE is an
// optional read-only file (SETTINGS_STORE_MACHINE, else
// /etc/settings-store/machine.sqlite) and is nullptr when absent.
std::filesystem::path currentUserFile();
std::filesystem::path localMachineFile();
std::shared_ptr<Store> currentUser();
// The machine store is opened Immutable; `error` (when given) tells why an
// existing file could not be read.
std::shared_ptr<Store> localMachine(std::string* error = nullptr);

}  // namespace platform::registry
