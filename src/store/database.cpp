/*
 * Opens the SQLite connection, brings its schema up to date before anyone receives it, and then
 * lends it out through a guard that holds the mutex. Opening creates the directory, sets up the
 * connection, and runs the schema, the migrations and the indexes in that order. A guard destroyed
 * by exception unwinding sets the poisoned flag before it unlocks, and from then on lock() answers
 * with an error.
 */
#include "store/database.h"

#include <sqlite3.h>

#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "store/schema.h"
#include "store/sqlite.h"

namespace norvika {
namespace {

constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

// The directory of the running executable, or "." when it cannot be told.
std::filesystem::path executable_dir() {
    auto exe = executable_path();
    if (!exe) return ".";
    auto dir = exe.value().parent_path();
    if (dir.empty()) return ".";
    return dir;
}

// Opens the connection with the properties every user relies on.
Result<sqlite3*> open_connection(const std::string& file) {
    sqlite3* conn = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so Database::mutex_ is what keeps
    // threads apart.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(file.c_str(), &conn, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The message is read before the close because it belongs to the connection, and SQLite
        // can hand back a handle that needs closing even when opening failed.
        std::string text = error_to_string(conn, rc);
        // The low byte is the primary code: the extended code 526 (14 + 2 * 256) still counts as
        // SQLITE_CANTOPEN, 14.
        if ((rc & 0xFF) == SQLITE_CANTOPEN) text += ": " + file;
        sqlite3_close(conn);
        return err(std::move(text));
    }
    sqlite3_extended_result_codes(conn, 1);
    sqlite3_busy_timeout(conn, 5000);
    // Foreign keys are enforced from the start, whatever the engine's build default.
    int enabled = 0;
    rc = sqlite3_db_config(conn, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled);
    // SQLite reports the resulting state in `enabled`, so a call that succeeds without switching
    // enforcement on is treated as a failure too.
    if (rc != SQLITE_OK || enabled != 1) {
        std::string text = error_to_string(conn, rc == SQLITE_OK ? SQLITE_ERROR : rc);
        sqlite3_close(conn);
        return err(std::move(text));
    }
    return conn;
}

// Runs `step` while holding the lock.
template <class F>
Result<Unit> with_lock(Database& db, F&& step) {
    // The guard lives until `step` has returned. The mutex is not recursive, so `step` must not
    // call db.lock() itself.
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return step(guard.value().conn());
}

}  // namespace

// The count at creation is the baseline: a guard made while one exception is already propagating
// starts at 1 and poisons the lock only if it is destroyed at 2 or more.
DbGuard::DbGuard(Database* db) : db_(db), uncaught_(std::uncaught_exceptions()) {}

DbGuard::DbGuard(DbGuard&& other) noexcept : db_(other.db_), uncaught_(other.uncaught_) {
    // The moved-from guard no longer unlocks anything, so the mutex is released once.
    other.db_ = nullptr;
}

DbGuard::~DbGuard() {
    if (db_ == nullptr) return;
    // Released while an exception propagates: the holder ended abnormally, and whatever it
    // was doing may be half done.
    if (std::uncaught_exceptions() > uncaught_) db_->mark_poisoned();
    db_->mutex_.unlock();
}

sqlite3* DbGuard::conn() const { return db_->conn_; }

Result<std::unique_ptr<Database>> Database::open() { return open(executable_dir()); }

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return err(error_code_text(ec));

    const std::filesystem::path path = dir / "qlx.db";
    const auto file = path_bytes(path);
    if (!file) return err("Invalid path: " + path_display(path));

    auto conn = open_connection(*file);
    if (!conn) return err(conn.error());
    // From here on the Database owns the connection, and a failing step below closes it through
    // the destructor.
    std::unique_ptr<Database> db(new Database(conn.value()));

    if (auto r = with_lock(*db, apply_schema); !r) return err(r.error());
    if (auto r = with_lock(*db,
                           [](sqlite3* c) -> Result<Unit> {
                               if (auto m = apply_migrations(c); !m) return m;
                               return apply_indexes(c);
                           });
        !r) {
        return err(r.error());
    }
    return db;
}

Database::~Database() { sqlite3_close_v2(conn_); }

Result<DbGuard> Database::lock() {
    mutex_.lock();
    // Tested after the mutex is taken, so a thread that was waiting while the holder failed sees
    // the flag. No guard exists yet, hence the unlock by hand.
    if (poisoned_.load()) {
        mutex_.unlock();
        return err(std::string(kPoisoned));
    }
    return DbGuard(this);
}

void Database::mark_poisoned() { poisoned_.store(true); }

bool Database::poisoned() const { return poisoned_.load(); }

}  // namespace norvika
