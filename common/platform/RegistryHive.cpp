/*
 * Keeps a registry hive in an SQLite database, with keys linked to their parent by id and values
 * linked to their key. Operations run their body through Locked, which holds the mutex and repeats
 * the body while the database is busy. The body calls Connect, which opens the file on first need
 * as writable, read-only or snapshot, and then reads through a Statement or writes between Begin
 * and Finish. The connection is kept for later calls, except a snapshot, which is reopened.
 * FromSqlite turns SQLite's codes into the registry's result codes.
 */
#include "platform/RegistryHive.h"

#include "platform/FileSystem.h"
#include "platform/RegistryDefs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace Platform {
namespace {

// Long enough for another process's transaction to finish; short enough that a stuck
// writer shows up as a failed call rather than a hung program.
constexpr int kBusyTimeoutMs = 10000;
// The pauses between attempts of a call that found the hive busy without waiting (the
// database answers some conflicts, such as a switch to the log while another process
// writes the file, at once rather than through its own busy wait).
constexpr std::chrono::milliseconds kFirstRetryPause{1};
// The pause doubles up to this limit: 1, 2, 4, 8, 16, 32, then 50 ms each time.
constexpr std::chrono::milliseconds kLongestRetryPause{50};

// AUTOINCREMENT keeps the id of a deleted key from being given to a new one, so a stale id is
// found missing instead of reaching another key. The UNIQUE pairs allow one spelling of a name per
// parent or key, and SetValue's ON CONFLICT depends on the second. The root has no row of its own.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS key_values("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, fold));";

DWORD FromSqlite(int rc) {
    // The low byte is the primary code; extended codes add detail above it. For example, 517
    // (SQLITE_BUSY_SNAPSHOT) is 2 * 256 + 5, so it is handled as 5, SQLITE_BUSY.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL: // the log's locks kept changing hands: as busy as it gets
        return ERROR_BUSY;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

std::string Utf8(const Base::String& s) { return s.ToUtf8(); }
// The form in which names are compared. Inserts and lookups must both use it, or a stored name
// would not be found again; the name column keeps the caller's spelling for listing.
std::string Fold(const Base::String& s) { return s.ToLower().ToUtf8(); }

// One prepared statement; every piece of outside text reaches it through Bind.
class Statement {
public:
    // A failed prepare is remembered in rc_. The Bind calls then do nothing and Step returns the
    // error, so callers can chain calls and check once at the end.
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the result of Fold may
    // be passed.
    Statement& Bind(int index, const std::string& text) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& BindBlob(int index, const BYTE* data, DWORD size) {
        if (rc_ != SQLITE_OK) return *this;
        // A null pointer would bind NULL; an empty value is a zero-length blob.
        rc_ = size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                        : sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() {
        // Once done or failed, the same code is returned again; another sqlite3_step after
        // SQLITE_DONE could run the statement anew.
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return rc_;
        return rc_ = sqlite3_step(stmt_);
    }
    // For statements that give no rows: a row counts as an error and ends as
    // ERROR_REGISTRY_IO_FAILED.
    DWORD Run() {
        int rc = Step();
        return rc == SQLITE_DONE ? ERROR_SUCCESS : FromSqlite(rc == SQLITE_ROW ? SQLITE_ERROR : rc);
    }
    std::int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
    Base::String Text(int column) {
        // The text is fetched before its size, because fetching may convert the column and change
        // the byte count. A NULL column gives an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        int bytes = sqlite3_column_bytes(stmt_, column);
        return Base::String::FromUtf8(std::string_view(text ? text : "", text ? bytes : 0));
    }
    void Blob(int column, std::vector<BYTE>& out) {
        // SQLite returns a null pointer for a zero-length blob; both ends of the range are then
        // null and out becomes empty.
        const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, column));
        int bytes = sqlite3_column_bytes(stmt_, column);
        out.assign(data, data ? data + bytes : data);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

DWORD Exec(sqlite3* db, const char* sql) { return FromSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

// "file:" URI of a path, every byte outside the unreserved set percent-encoded.
std::string FileUri(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            // A space (0x20) becomes "%20" and a question mark (0x3F) "%3F". Left as it is, a
            // question mark in the path would begin the URI's parameters.
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

// Makes the folder that holds the file at path. For "/a/b/c/hive", "/a/b" is made by
// CreateDirectoryTree and only "/a/b/c" gets the given mode. A path without a slash, or directly
// below the root folder, needs nothing.
DWORD MakeFolder(const std::string& path, mode_t mode) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return ERROR_SUCCESS;
    std::string folder = path.substr(0, slash);
    std::string::size_type parentEnd = folder.rfind('/');
    if (parentEnd != 0 && parentEnd != std::string::npos &&
        !CFileSystem::CreateDirectoryTree(Base::String::FromUtf8(folder.substr(0, parentEnd))))
        return ERROR_ACCESS_DENIED;
    // Only a folder made here has its mode set. EEXIST counts as success and leaves the existing
    // folder's mode alone; it also covers another process making the folder first.
    if (mkdir(folder.c_str(), mode) == 0) chmod(folder.c_str(), mode); // whatever the umask
    else if (errno != EEXIST) return Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

} // namespace

CRegistryHive::CRegistryHive(std::string path, mode_t folderMode) : path_(std::move(path)), folderMode_(folderMode) {}

CRegistryHive::~CRegistryHive() { Close(); }

// Runs attempt at least once, then again while it returns ERROR_BUSY and the deadline has not
// passed. The mutex stays held through the pauses, so other threads using this hive wait too. An
// attempt must be repeatable, leaving no open transaction and no partial output behind, and must
// not call Locked again, because std::mutex is not recursive. That is why KeyExists and
// KeyExistsIn exist beside CheckKey.
template <class Attempt>
DWORD CRegistryHive::Locked(Attempt attempt) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    auto pause = kFirstRetryPause;
    while (true) {
        const DWORD r = attempt();
        if (r != ERROR_BUSY || std::chrono::steady_clock::now() >= deadline) return r;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestRetryPause);
    }
}

void CRegistryHive::Close() {
    // sqlite3_close_v2 accepts a connection that still has unfinalized statements and frees it
    // after the last of them is gone. OpenExisting relies on this when it closes while its
    // statement is in scope.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    mode_ = Mode::Closed;
}

DWORD CRegistryHive::Connect(bool forWrite) {
    // A snapshot is taken only while no writer has the file open; look again each time
    // so that a writer's changes become visible.
    if (mode_ == Mode::Snapshot) Close();
    if (mode_ == Mode::Closed) {
        struct stat st;
        bool exists = stat(path_.c_str(), &st) == 0;
        // Reading does not create a hive. Callers give this code their own meaning: the list
        // methods return an empty list, KeyExists reports a deleted key.
        if (!exists && !forWrite) return ERROR_FILE_NOT_FOUND;
        if (!exists) {
            DWORD r = MakeFolder(path_, folderMode_);
            // ERROR_FILE_NOT_FOUND is kept for a missing hive, key or value, so a folder that
            // could not be made is reported as denied access.
            if (r != ERROR_SUCCESS) return r == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : r;
        }
        DWORD r = OpenFile(!exists);
        // OpenFile and Prepare both close the connection when they fail, so the next call starts
        // again from Mode::Closed.
        if (r == ERROR_SUCCESS) r = Prepare();
        if (r != ERROR_SUCCESS) return r;
    }
    // A hive opened read-only still serves reads; only the write is refused.
    if (forWrite && mode_ != Mode::ReadWrite) return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// A new hive's files get the folder's access for their owner and others, whatever the
// process's umask: a machine hive must stay readable by every user. The log and its
// index, made later, take the mode of the database file.
void CRegistryHive::SetFileModes() {
    // Drops the execute bits, which only folders need: 0755 gives 0644 and 0700 gives 0600. Files
    // that do not exist yet make chmod fail, which is ignored.
    mode_t mode = folderMode_ & 0666;
    for (const char* suffix : {"", "-wal", "-shm"}) chmod((path_ + suffix).c_str(), mode);
}

DWORD CRegistryHive::OpenFile(bool create) {
    // SQLITE_OPEN_NOMUTEX turns off SQLite's own locking of the connection, so db_ may be used
    // only under lock_, as Locked ensures.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
    if (rc == SQLITE_OK && create) SetFileModes();
    if (rc != SQLITE_OK) {
        Close();
        // A file that could not be created leaves nothing to read, so the read-only attempt is for
        // existing files.
        if (create) return FromSqlite(rc);
        rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            Close();
            return FromSqlite(rc);
        }
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // SQLite can answer a read/write request with a read-only connection and still return
    // SQLITE_OK, so the access really obtained is asked for.
    mode_ = sqlite3_db_readonly(db_, "main") == 1 ? Mode::ReadOnly : Mode::ReadWrite;
    if (mode_ == Mode::ReadWrite) {
        // Keep the log and its index on disk after the last connection closes: readers
        // that cannot create them (a machine hive read by a user) need them to exist.
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        // Another process switching the file at the same moment makes this busy at once.
        const DWORD r = Exec(db_, "PRAGMA journal_mode=WAL");
        if (r != ERROR_SUCCESS) {
            Close();
            // Busy is passed on so that Locked tries again; other failures are reported as a hive
            // that cannot be opened.
            return r == ERROR_BUSY ? r : ERROR_CANTOPEN;
        }
        return ERROR_SUCCESS;
    }
    // A read-only reader of a log-mode database needs the log index; without it the
    // file can only be read as an unchanging snapshot.
    if (Exec(db_, "SELECT count(*) FROM sqlite_master") != ERROR_SUCCESS) return OpenSnapshot();
    return ERROR_SUCCESS;
}

DWORD CRegistryHive::OpenSnapshot() {
    Close();
    // With immutable=1 SQLite takes no locks and does not look for changes, so the log index is
    // not needed. The parameter works only with SQLITE_OPEN_URI, which is also why the path has to
    // be encoded.
    std::string uri = FileUri(path_) + "?immutable=1";
    int rc = sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        Close();
        return FromSqlite(rc);
    }
    mode_ = Mode::Snapshot;
    return ERROR_SUCCESS;
}

// Makes sure a writable database has the tables, in one write transaction so that two
// processes setting up one new file never each read and then both try to write.
DWORD CRegistryHive::Prepare() {
    if (mode_ != Mode::ReadWrite) return ERROR_SUCCESS;
    DWORD r = Begin();
    // IF NOT EXISTS makes this harmless on a hive that already has its tables.
    if (r == ERROR_SUCCESS) r = Finish(Exec(db_, kSchema));
    if (r != ERROR_SUCCESS) Close();
    return r;
}

// Opens a file that must already be a hive. It does not call Prepare, so a database without the
// two tables is refused and not given them. On success the connection stays open for later calls.
DWORD CRegistryHive::OpenExisting() {
    return Locked([&] {
        struct stat st;
        if (stat(path_.c_str(), &st) != 0) return Win32ErrorFromErrno(errno);
        if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
        DWORD r = OpenFile(false);
        if (r != ERROR_SUCCESS) return r;
        Statement tables(db_,
                         "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','key_values')");
        int rc = tables.Step();
        // Both tables must be there. A count of 0 or 1 falls through to ERROR_BADKEY, as do errors
        // other than busy.
        if (rc == SQLITE_ROW && tables.Int(0) == 2) return ERROR_SUCCESS;
        Close();
        r = FromSqlite(rc);
        return r == ERROR_BUSY ? r : ERROR_BADKEY;
    });
}

DWORD CRegistryHive::CheckWritable() {
    // Connecting for writing creates the hive file, its folder and its tables when they are
    // missing, so this check can leave a new, empty hive behind.
    return Locked([&] { return Connect(true); });
}

// IMMEDIATE takes the write lock at once. A plain BEGIN would take it at the first write, which
// can be refused if another process has written since this transaction's first read.
DWORD CRegistryHive::Begin() { return Exec(db_, "BEGIN IMMEDIATE"); }

// Commits on success and rolls back otherwise. After a successful Begin every path must end here,
// or the transaction stays open and the next Begin fails. A failed COMMIT can leave the
// transaction open too, so it is rolled back as well, and the caller gets the first error, not the
// rollback's result.
DWORD CRegistryHive::Finish(DWORD result) {
    if (result == ERROR_SUCCESS) {
        result = Exec(db_, "COMMIT");
        if (result == ERROR_SUCCESS) return result;
    }
    Exec(db_, "ROLLBACK");
    return result;
}

// Needs an open connection. Writers call it inside their transaction, so the key cannot be deleted
// between the check and the write.
DWORD CRegistryHive::KeyExistsIn(std::int64_t id) {
    if (id == kRoot) return ERROR_SUCCESS;
    Statement s(db_, "SELECT 1 FROM keys WHERE id = ?1");
    int rc = s.Bind(1, id).Step();
    if (rc == SQLITE_ROW) return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : FromSqlite(rc);
}

DWORD CRegistryHive::KeyExists(std::int64_t id) {
    if (id == kRoot) return ERROR_SUCCESS;
    DWORD r = Connect(false);
    // Without a hive file only the root exists, so any other id counts as deleted.
    return r == ERROR_SUCCESS ? KeyExistsIn(id) : (r == ERROR_FILE_NOT_FOUND ? ERROR_KEY_DELETED : r);
}

DWORD CRegistryHive::CheckKey(std::int64_t id) {
    return Locked([&] { return KeyExists(id); });
}

DWORD CRegistryHive::FindChild(std::int64_t parent, const Base::String& name, std::int64_t& id) {
    Statement s(db_, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    int rc = s.Bind(1, parent).Bind(2, Fold(name)).Step();
    if (rc == SQLITE_ROW) {
        id = s.Int(0);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(rc);
}

DWORD CRegistryHive::InsertChild(std::int64_t parent, const Base::String& name, std::int64_t& id) {
    Statement s(db_, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
    DWORD r = s.Bind(1, parent).Bind(2, Utf8(name)).Bind(3, Fold(name)).Run();
    // The id column is SQLite's rowid, so the last inserted rowid is the new key's id.
    if (r == ERROR_SUCCESS) id = sqlite3_last_insert_rowid(db_);
    return r;
}

DWORD CRegistryHive::OpenPath(std::int64_t from, const std::vector<Base::String>& components, std::int64_t& id) {
    return Locked([&] {
        // With no components nothing would be looked up, so the starting key itself is checked.
        if (components.empty()) {
            DWORD r = KeyExists(from);
            if (r == ERROR_SUCCESS) id = from;
            return r;
        }
        DWORD r = Connect(false);
        std::int64_t current = from;
        for (const auto& name : components) {
            if (r != ERROR_SUCCESS) break;
            // The parent is passed by value, so current can be both input and output. For
            // "Software", "Abc" the first lookup finds the id of "software" below from, and the
            // second looks for "abc" below that id.
            r = FindChild(current, name, current);
        }
        if (r == ERROR_SUCCESS) id = current;
        return r;
    });
}

// Walks down like OpenPath but adds missing levels. The whole walk is one transaction, so a
// failure at the third level also takes back the two made before it. It needs a writable hive even
// when every level exists.
DWORD CRegistryHive::CreatePath(std::int64_t from, const std::vector<Base::String>& components, bool mayCreate,
                                std::int64_t& id) {
    return Locked([&] {
        DWORD r = Connect(true);
        if (r == ERROR_SUCCESS) r = Begin();
        if (r != ERROR_SUCCESS) return r;
        r = KeyExistsIn(from);
        std::int64_t current = from;
        for (const auto& name : components) {
            if (r != ERROR_SUCCESS) break;
            std::int64_t parent = current;
            r = FindChild(parent, name, current);
            // Without mayCreate an existing path still opens, but the first missing level is
            // answered with denied access.
            if (r == ERROR_FILE_NOT_FOUND) r = mayCreate ? InsertChild(parent, name, current) : ERROR_ACCESS_DENIED;
        }
        r = Finish(r);
        // Set only after the commit, so the caller never gets the id of a key that was rolled
        // back.
        if (r == ERROR_SUCCESS) id = current;
        return r;
    });
}

DWORD CRegistryHive::ListSubKeys(std::int64_t id, std::vector<Base::String>& names) {
    return Locked([&] {
        // Cleared inside the attempt, because a busy error halfway through leaves names that the
        // next attempt would add again.
        names.clear();
        DWORD r = Connect(false);
        if (r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (r != ERROR_SUCCESS) return r;
        Statement s(db_, "SELECT name FROM keys WHERE parent = ?1");
        s.Bind(1, id);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) names.push_back(s.Text(0));
        // SQLITE_DONE gives success, and so does an id without sub-keys or one that no longer
        // exists: the key itself is not checked here.
        return FromSqlite(rc);
    });
}

DWORD CRegistryHive::ListValues(std::int64_t id, std::vector<Base::String>& names) {
    return Locked([&] {
        names.clear();
        DWORD r = Connect(false);
        if (r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (r != ERROR_SUCCESS) return r;
        // Ordering by rowid lists values as they were first set; overwriting one updates its row
        // and keeps its place.
        Statement s(db_, "SELECT name FROM key_values WHERE key = ?1 ORDER BY rowid");
        s.Bind(1, id);
        int rc;
        while ((rc = s.Step()) == SQLITE_ROW) names.push_back(s.Text(0));
        return FromSqlite(rc);
    });
}

DWORD CRegistryHive::QueryValue(std::int64_t id, const Base::String& name, DWORD& type, std::vector<BYTE>& data) {
    return Locked([&] {
        DWORD r = Connect(false);
        if (r != ERROR_SUCCESS) return r;
        Statement s(db_, "SELECT type, data FROM key_values WHERE key = ?1 AND fold = ?2");
        int rc = s.Bind(1, id).Bind(2, Fold(name)).Step();
        // A missing value, a deleted key and a missing hive file all give ERROR_FILE_NOT_FOUND;
        // type and data are then left unchanged.
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : FromSqlite(rc);
        type = static_cast<DWORD>(s.Int(0));
        s.Blob(1, data);
        return ERROR_SUCCESS;
    });
}

DWORD CRegistryHive::SetValue(std::int64_t id, const Base::String& name, DWORD type, const BYTE* data, DWORD size) {
    return Locked([&] {
        DWORD r = Connect(true);
        if (r == ERROR_SUCCESS) r = Begin();
        if (r != ERROR_SUCCESS) return r;
        // The tables have no foreign key, so without this check a value could be stored under a
        // deleted key.
        r = KeyExistsIn(id);
        if (r == ERROR_SUCCESS) {
            // Overwriting replaces type and data but not the name: after "Path", setting "PATH"
            // changes the same value, which is still listed as "Path".
            Statement s(db_,
                        "INSERT INTO key_values(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                        " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
            r = s.Bind(1, id).Bind(2, Utf8(name)).Bind(3, Fold(name)).Bind(4, std::int64_t{type}).BindBlob(5, data, size).Run();
        }
        return Finish(r);
    });
}

DWORD CRegistryHive::DeleteTree(std::int64_t id) {
    return Locked([&] {
        // The root has no row to delete, so it is refused before the file is opened or created.
        if (id == kRoot) return ERROR_ACCESS_DENIED;
        DWORD r = Connect(true);
        if (r == ERROR_SUCCESS) r = Begin();
        if (r != ERROR_SUCCESS) return r;
        r = KeyExistsIn(id);
        if (r == ERROR_SUCCESS) {
            // Values go first because both statements find the subtree through the keys table. If
            // key 5 has a child 8 and the keys were deleted first, this walk would find only 5 and
            // leave the values of 8 behind.
            Statement values(db_,
                             "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
                             " SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
                             " DELETE FROM key_values WHERE key IN (SELECT id FROM tree)");
            r = values.Bind(1, id).Run();
        }
        if (r == ERROR_SUCCESS) {
            Statement keys(db_,
                           "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL"
                           " SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
                           " DELETE FROM keys WHERE id IN (SELECT id FROM tree)");
            r = keys.Bind(1, id).Run();
        }
        // One transaction covers both deletes, so a failure in the second also brings the values
        // back.
        return Finish(r);
    });
}

} // namespace Platform
