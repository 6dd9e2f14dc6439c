/*
 * Keeps a tree of named keys with typed values in one SQLite file. A key path is split at
 * backslashes and resolved row by row from the root, which is id 0 and has no row of its own;
 * values are byte strings stored with their kind. Changes run inside a Transaction, and one opened
 * while another is active joins it, so that a failure inside undoes the whole outer group. Opening
 * for writing checks the file first, and the recovering variant moves a damaged file aside and
 * starts a new one.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/text/percent_encoding.h"

namespace platform::registry {
namespace {

// A prepared statement that finalises itself.
class Stmt {
  public:
    // If preparing fails, s_ stays null; ok() tells, and step(), stepCode() and run() then fail
    // without touching SQLite. Parameters count from 1, result columns from 0.
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return s_ != nullptr; }
    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& bind(int i, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the viewed text need
        // not live until the statement is stepped.
        sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& bindBlob(int i, std::string_view bytes) {
        sqlite3_bind_blob(s_, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool step() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
    int stepCode() { return s_ ? sqlite3_step(s_) : SQLITE_MISUSE; }
    // One step completes an INSERT, UPDATE or DELETE; a returned row also counts as success.
    bool run() {
        if (!s_) return false;
        int rc = sqlite3_step(s_);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
    std::string text(int col) const {
        // Reading the column as a blob with its byte count keeps embedded NULs, which multi-string
        // data relies on. SQLite returns null for a zero-length blob, hence the empty string.
        const void* p = sqlite3_column_blob(s_, col);
        int n = sqlite3_column_bytes(s_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }

  private:
    sqlite3_stmt* s_ = nullptr;
};

// Lowest byte first whatever the host's byte order: 300 (0x012C) in 4 bytes becomes 2C 01 00 00.
std::string littleEndian(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

uint64_t fromLittleEndian(const std::string& s) {
    uint64_t v = 0;
    // Starts at the last, most significant byte. The cast to unsigned char keeps bytes from 0x80
    // up from being sign-extended over the higher bits.
    for (size_t i = s.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(s[i]);
    return v;
}

std::filesystem::path envPath(const char* name, const std::filesystem::path& fallback) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return (v && *v) ? std::filesystem::path(v) : fallback;
}

// A file URI that opens `file` read-only as immutable.
std::string immutableUri(const std::filesystem::path& file) {
    // The folder separators stay as they are.
    return "file:" + platform::text::PercentEncode(std::filesystem::absolute(file).string(), "/") +
           "?immutable=1";
}

// Results that say the file itself is bad, not out of reach.
bool isDamage(int code) {
    // Extended result codes carry the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) &
    // 0xFF is 11, SQLITE_CORRUPT.
    code &= 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

}  // namespace

Value Value::string(std::string_view s, ValueKind kind) {
    return {kind, std::string(s)};
}
Value Value::dword(uint32_t v) {
    return {ValueKind::DWord, littleEndian(v, 4)};
}
Value Value::qword(uint64_t v) {
    return {ValueKind::QWord, littleEndian(v, 8)};
}
Value Value::binary(std::string_view bytes) {
    return {ValueKind::Binary, std::string(bytes)};
}

// Each item ends with a NUL and no extra one closes the list: "ab" and "c" give the 5 bytes
// ab\0c\0, and an empty list gives no bytes.
Value Value::multi(const std::vector<std::string>& items) {
    std::string data;
    for (const auto& item : items) {
        data += item;
        data += '\0';
    }
    return {ValueKind::MultiString, data};
}

std::optional<std::string> Value::asString() const {
    if (!isString()) return std::nullopt;
    return data;
}

std::optional<uint32_t> Value::asDWord() const {
    // The length is checked too, because the stored data is a plain blob that could have any size.
    if (kind != ValueKind::DWord || data.size() != 4) return std::nullopt;
    return static_cast<uint32_t>(fromLittleEndian(data));
}

std::optional<uint64_t> Value::asQWord() const {
    if (kind != ValueKind::QWord || data.size() != 8) return std::nullopt;
    return fromLittleEndian(data);
}

std::optional<std::vector<std::string>> Value::asMulti() const {
    if (kind != ValueKind::MultiString) return std::nullopt;
    std::vector<std::string> items;
    size_t start = 0;
    // For ab\0c\0 the start goes 0, 3, 5 and stops at the size, so the last NUL adds no empty
    // item. Empty items in the middle are kept, and a last item without its NUL still counts.
    while (start < data.size()) {
        size_t end = data.find('\0', start);
        if (end == std::string::npos) end = data.size();
        items.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::vector<std::string> splitKeyPath(std::string_view key) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        // Empty parts are dropped, so leading, trailing and doubled backslashes make no
        // difference. An empty path gives no parts, which findKey() resolves to the root.
        if (end > start) parts.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Returns null on failure with the reason in `error`. `damaged` becomes true only when the content
// is bad, so that a caller can tell this from a missing, locked or forbidden file.
std::unique_ptr<Store> Store::open(const std::filesystem::path& file, Mode mode, std::string* error,
                                   bool* damaged) {
    if (damaged) *damaged = false;
    const bool ro = mode != Mode::ReadWrite;
    if (!ro) {
        std::error_code ec;
        // The result is not checked here: if the folder is missing, creating the file below fails
        // and reports it.
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        // Create the file ourselves so that it is private from the start;
        // SQLite gives its journal files the same mode.
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (error) *error = "cannot create " + file.string() + ": " + std::strerror(errno);
            return nullptr;
        }
        ::close(fd);
    }
    sqlite3* db = nullptr;
    int flags = (ro ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    std::string name = file.string();
    if (mode == Mode::Immutable) {
        if (!std::filesystem::is_regular_file(file)) {
            if (error) *error = "no such file: " + file.string();
            return nullptr;
        }
        // immutable=1 makes SQLite skip locking and change detection, so the file must not change
        // while it is open. Without SQLITE_OPEN_URI the name could be taken for a plain file name.
        name = immutableUri(file);
        flags |= SQLITE_OPEN_URI;
    }
    if (sqlite3_open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and must be closed,
        // so both message and code are read before sqlite3_close().
        if (error) *error = db ? sqlite3_errmsg(db) : "out of memory";
        if (damaged && db) *damaged = isDamage(sqlite3_errcode(db));
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 10 seconds for another connection's lock before a call fails as busy.
    sqlite3_busy_timeout(db, 10000);
    // From here on the store owns the connection and closes it on every early return.
    std::unique_ptr<Store> store(new Store(db, file, ro));
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (damaged) *damaged = isDamage(sqlite3_errcode(db));
        return nullptr;
    };
    if (!ro) {
        // A damaged file must not be taken for a store and written over.
        std::string check;
        int rc;
        {
            Stmt q(db, "PRAGMA quick_check(1)");
            rc = q.ok() ? q.stepCode() : sqlite3_errcode(db);
            check = rc == SQLITE_ROW ? q.text(0) : std::string(sqlite3_errmsg(db));
        }
        if (rc == SQLITE_ROW && check != "ok") {
            if (error) *error = "damaged: " + check;
            if (damaged) *damaged = true;
            return nullptr;
        }
        // No row at all means the check could not run, for example because the file is locked;
        // only the result code decides whether that is damage.
        if (rc != SQLITE_ROW) {
            if (error) *error = check;
            if (damaged) *damaged = isDamage(rc);
            return nullptr;
        }
        // NOCASE makes names equal regardless of ASCII case, in lookups and in the unique
        // constraints alike. IF NOT EXISTS leaves the tables of an existing store alone.
        const bool ok = store->exec("PRAGMA journal_mode=WAL") &&
                        store->exec("PRAGMA synchronous=FULL") &&
                        store->exec(
                            "CREATE TABLE IF NOT EXISTS keys ("
                            " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
                            " name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
                            "CREATE TABLE IF NOT EXISTS vals ("
                            " key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
                            " kind INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, name));");
        if (!ok) return fail(store->lastError());
    } else {
        // Preparing the query is the whole test: it fails if either table is missing, and the
        // statement is never stepped.
        Stmt check(db, "SELECT 1 FROM keys, vals LIMIT 0");
        if (!check.ok()) {
            if (damaged) *damaged = isDamage(sqlite3_errcode(db));
            if (error)
                *error = "not a settings store: " + file.string() + " (" + store->lastError() + ")";
            return nullptr;
        }
    }
    return store;
}

Store::Store(sqlite3* db, std::filesystem::path file, bool readOnly)
    : db_(db), file_(std::move(file)), readOnly_(readOnly) {}

Store::~Store() {
    sqlite3_close(db_);
}

std::string Store::lastError() const {
    return sqlite3_errmsg(db_);
}

bool Store::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// For "A\B" it looks for A under parent 0, then B under A's id. An empty path returns 0 without a
// query, so the root exists even in an empty store.
std::optional<int64_t> Store::findKey(std::string_view key) const {
    int64_t id = 0;
    for (const auto& name : splitKeyPath(key)) {
        Stmt q(db_, "SELECT id FROM keys WHERE parent=? AND name=?");
        if (!q.bind(1, id).bind(2, name).step()) return std::nullopt;
        id = q.integer(0);
    }
    return id;
}

// Creates the missing parts of the path as it goes down. createKey() and write() call it inside a
// Transaction, so a failure halfway leaves no partial path behind.
std::optional<int64_t> Store::ensureKey(std::string_view key) {
    if (readOnly_) return std::nullopt;
    int64_t id = 0;
    for (const auto& name : splitKeyPath(key)) {
        Stmt q(db_, "SELECT id FROM keys WHERE parent=? AND name=?");
        if (q.bind(1, id).bind(2, name).step()) {
            id = q.integer(0);
            continue;
        }
        Stmt ins(db_, "INSERT INTO keys(parent, name) VALUES(?, ?)");
        if (!ins.bind(1, id).bind(2, name).run()) return std::nullopt;
        id = sqlite3_last_insert_rowid(db_);
    }
    return id;
}

bool Store::keyExists(std::string_view key) const {
    return findKey(key).has_value();
}

bool Store::createKey(std::string_view key) {
    Transaction tx(*this);
    // This tests whether ensureKey() returned an id, not its value, so the root's id 0 counts as
    // success.
    return tx.usable() && ensureKey(key) && tx.commit();
}

std::vector<std::string> Store::subKeys(std::string_view key) const {
    std::vector<std::string> out;
    auto id = findKey(key);
    if (!id) return out;
    // A new id is one above the largest in use, so this is the order of creation.
    Stmt q(db_, "SELECT name FROM keys WHERE parent=? ORDER BY id");
    q.bind(1, *id);
    while (q.step()) out.push_back(q.text(0));
    return out;
}

std::vector<std::string> Store::valueNames(std::string_view key) const {
    std::vector<std::string> out;
    auto id = findKey(key);
    if (!id) return out;
    // Rewriting a value updates its row in place and keeps the rowid, so the value keeps its
    // position in the list.
    Stmt q(db_, "SELECT name FROM vals WHERE key=? ORDER BY rowid");
    q.bind(1, *id);
    while (q.step()) out.push_back(q.text(0));
    return out;
}

std::optional<Value> Store::read(std::string_view key, std::string_view name) const {
    auto id = findKey(key);
    if (!id) return std::nullopt;
    Stmt q(db_, "SELECT kind, data FROM vals WHERE key=? AND name=?");
    if (!q.bind(1, *id).bind(2, name).step()) return std::nullopt;
    return Value{static_cast<ValueKind>(q.integer(0)), q.text(1)};
}

bool Store::write(std::string_view key, std::string_view name, const Value& value) {
    if (readOnly_) return false;
    // Opened before ensureKey() so that new keys and the value are stored together; each early
    // return below leaves the undoing to the destructor.
    Transaction tx(*this);
    if (!tx.usable()) return false;
    auto id = ensureKey(key);
    if (!id) return false;
    // Keep the name's first spelling, as the registry does.
    Stmt up(db_, "UPDATE vals SET kind=?, data=? WHERE key=? AND name=?");
    up.bind(1, static_cast<int64_t>(value.kind)).bindBlob(2, value.data).bind(3, *id).bind(4, name);
    if (!up.run()) return false;
    // The count includes matched rows whose data did not change, so 0 means that the name does not
    // exist yet.
    if (sqlite3_changes(db_) == 0) {
        Stmt ins(db_, "INSERT INTO vals(key, name, kind, data) VALUES(?, ?, ?, ?)");
        ins.bind(1, *id)
            .bind(2, name)
            .bind(3, static_cast<int64_t>(value.kind))
            .bindBlob(4, value.data);
        if (!ins.run()) return false;
    }
    return tx.commit();
}

bool Store::deleteValue(std::string_view key, std::string_view name) {
    if (readOnly_) return false;
    auto id = findKey(key);
    if (!id) return false;
    Transaction tx(*this);
    if (!tx.usable()) return false;
    Stmt del(db_, "DELETE FROM vals WHERE key=? AND name=?");
    if (!del.bind(1, *id).bind(2, name).run()) return false;
    const bool deleted = sqlite3_changes(db_) > 0;
    // commit() comes first on purpose: deleting an absent value returns false, but must not mark
    // an outer group as failed.
    return tx.commit() && deleted;
}

// Deletes the subtree from the leaves up and needs the caller's Transaction to be all or nothing.
// The child ids are collected first, so no query is open on the table while rows are removed.
bool Store::deleteKeyRecursive(int64_t id) {
    std::vector<int64_t> children;
    {
        Stmt q(db_, "SELECT id FROM keys WHERE parent=?");
        q.bind(1, id);
        while (q.step()) children.push_back(q.integer(0));
    }
    for (auto child : children)
        if (!deleteKeyRecursive(child)) return false;
    return Stmt(db_, "DELETE FROM vals WHERE key=?").bind(1, id).run() &&
           Stmt(db_, "DELETE FROM keys WHERE id=?").bind(1, id).run();
}

bool Store::deleteTree(std::string_view key) {
    if (readOnly_) return false;
    auto id = findKey(key);
    if (!id) return false;
    Transaction tx(*this);
    if (!tx.usable()) return false;
    // The root has no row to delete, so both tables are emptied instead.
    if (*id == 0) {
        // The root itself: empty the hive.
        if (!exec("DELETE FROM vals; DELETE FROM keys;")) return false;
    } else if (!deleteKeyRecursive(*id)) {
        return false;
    }
    return tx.commit();
}

Store::Transaction::Transaction(Store& store) : store_(store) {
    if (store_.readOnly_) {
        failed_ = true;
    } else if (store_.inTransaction_) {
        // Part of the outer group: usable as long as nothing in it failed.
        failed_ = store_.transactionFailed_;
    } else if (store_.exec("BEGIN IMMEDIATE")) {
        outer_ = true;
        store_.inTransaction_ = true;
        store_.transactionFailed_ = false;
    } else {
        failed_ = true;
    }
}

// An outer group that was not committed is rolled back. An inner one cannot undo its own part, so
// it marks the store and the outer commit() then fails.
Store::Transaction::~Transaction() {
    if (outer_) {
        if (!committed_) store_.exec("ROLLBACK");
        store_.inTransaction_ = false;
        store_.transactionFailed_ = false;
    } else if (!committed_ && !failed_ && store_.inTransaction_) {
        // An inner group left without commit(): one of its writes failed.
        store_.transactionFailed_ = true;
    }
}

bool Store::Transaction::commit() {
    if (failed_ || committed_) return false;
    // Set before the outcome is known, since a failed COMMIT is rolled back below and the
    // destructor must not do it again.
    committed_ = true;
    // For an inner group true only means that nothing has failed so far. If a later write fails,
    // the outer commit() undoes this group too.
    if (!outer_) return !store_.transactionFailed_;
    // SQLite may already have rolled back by itself after a failed write
    // (a full disk); then ROLLBACK finds nothing to undo.
    if (store_.transactionFailed_ || !store_.exec("COMMIT")) {
        store_.exec("ROLLBACK");
        return false;
    }
    return true;
}

std::filesystem::path currentUserFile() {
    const char* home = std::getenv("HOME");
    auto config =
        envPath("XDG_CONFIG_HOME", std::filesystem::path(home ? home : "/tmp") / ".config");
    return config / "settings-store" / "user.sqlite";
}

std::filesystem::path localMachineFile() {
    return envPath("SETTINGS_STORE_MACHINE", "/etc/settings-store/machine.sqlite");
}

std::shared_ptr<Store> currentUser() {
    return Store::open(currentUserFile(), Store::Mode::ReadWrite);
}

// Null with `error` left untouched means that there is no machine file; when opening it fails,
// `error` gets the reason.
std::shared_ptr<Store> localMachine(std::string* error) {
    std::error_code ec;
    auto file = localMachineFile();
    if (!std::filesystem::exists(file, ec)) return nullptr;
    return Store::open(file, Store::Mode::Immutable, error);
}

std::unique_ptr<Store> openRecovering(const std::filesystem::path& file,
                                      std::filesystem::path* kept, std::string* reason,
                                      std::string* error) {
    if (kept) kept->clear();
    if (reason) reason->clear();
    std::string why;
    bool damaged = false;
    if (auto store = Store::open(file, Store::Mode::ReadWrite, &why, &damaged)) return store;
    // Only damage justifies replacing the file; a locked or unreachable one stays where it is and
    // the error goes to the caller.
    if (!damaged) {
        if (error) *error = why;
        return nullptr;
    }
    // Keep the damaged file under a name of its own; its journal files
    // belong to it and go with it.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::filesystem::path aside = file;
    aside += std::string(".damaged-") + stamp;
    // The stamp counts whole seconds, so a second file in the same second gets "-2" after it, the
    // next "-3". Each round starts again from `file` so the suffixes do not pile up.
    for (int n = 2; std::filesystem::exists(aside); ++n) {
        aside = file;
        aside += std::string(".damaged-") + stamp + "-" + std::to_string(n);
    }
    std::error_code ec;
    std::filesystem::rename(file, aside, ec);
    if (ec) {
        if (error) *error = why + "; cannot keep it aside: " + ec.message();
        return nullptr;
    }
    // SQLite finds these files by the main file's name plus the suffix, so they must follow the
    // rename. Either may be absent, and the result is not checked.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::path from = file, to = aside;
        from += suffix;
        to += suffix;
        std::filesystem::rename(from, to, ec);
    }
    auto store = Store::open(file, Store::Mode::ReadWrite, error);
    if (store) {
        if (kept) *kept = aside;
        if (reason) *reason = why;
    }
    return store;
}

UserStoreOpening openCurrentUserRecovering() {
    UserStoreOpening opening;
    opening.file = currentUserFile();
    opening.store = openRecovering(opening.file, &opening.kept, &opening.reason, &opening.error);
    return opening;
}

// Meaningful only after a recovery, since `kept` and `reason` stay empty when the store opened
// normally.
std::string UserStoreOpening::setAsideReport() const {
    return file.string() + " could not be read (" + reason + "); it was kept as " + kept.string() +
           " and a new one started";
}

}  // namespace platform::registry
