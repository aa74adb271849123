// The one SQLite connection of the process, behind a lock that can be marked broken.
// (Contract for the rest of the program; the store fills in the details.)
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/result.h"

struct sqlite3;

namespace norvika {

class Database;

// Holds the Database lock for its lifetime. If it is destroyed while an exception is
// propagating (the holder ended abnormally), the lock is marked broken for good.
class DbGuard {
public:
    sqlite3* conn() const;
    ~DbGuard();
    DbGuard(DbGuard&&) noexcept;
    DbGuard(const DbGuard&) = delete;
    DbGuard& operator=(const DbGuard&) = delete;
    DbGuard& operator=(DbGuard&&) = delete;

private:
    friend class Database;
    DbGuard(Database* db);
    Database* db_;
    int uncaught_;
};

class Database {
public:
    // Opens "qlx.db" in the executable's directory.
    static Result<std::unique_ptr<Database>> open();
    // Opens "qlx.db" in `dir` (tests, tools).
    static Result<std::unique_ptr<Database>> open(const std::filesystem::path& dir);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Takes the lock, or answers "poisoned lock: another task failed inside".
    Result<DbGuard> lock();
    // Marks the lock broken for the rest of the process.
    void mark_poisoned();
    bool poisoned() const;

private:
    friend class DbGuard;
    explicit Database(sqlite3* conn) : conn_(conn) {}

    std::mutex mutex_;
    sqlite3* conn_ = nullptr;
    std::atomic<bool> poisoned_{false};
};

}  // namespace norvika
