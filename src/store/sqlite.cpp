/*
 * Turns SQLite result codes into Result values whose errors carry readable text. A statement is
 * prepared, its parameters are bound from position 1, and it is then stepped; execute does all
 * three for statements whose rows are not needed. Transaction runs its BEGIN and COMMIT through
 * execute and rolls back in its destructor if the commit never succeeded.
 */
#include "store/sqlite.h"

#include <climits>
#include <cstddef>

namespace norvika {

// The message belongs to the connection's most recent call, so ask for it before making another.
// rc counts only when there is no connection.
std::string error_to_string(sqlite3* conn, int rc) {
    const char* msg = conn != nullptr ? sqlite3_errmsg(conn) : nullptr;
    if (msg != nullptr && *msg != '\0') return msg;
    const int code = conn != nullptr ? sqlite3_extended_errcode(conn) : rc;
    return "Error code " + std::to_string(code) + ": " + sqlite3_errstr(code);
}

std::string prepare_error_to_string(sqlite3* conn, int rc, std::string_view sql) {
    // A negative offset means the engine names no position; 0 is a real one, the first byte.
    const int offset = conn != nullptr ? sqlite3_error_offset(conn) : -1;
    std::string text = error_to_string(conn, rc);
    if (offset < 0) return text;
    text += " in ";
    text += sql;
    text += " at offset ";
    text += std::to_string(offset);
    return text;
}

Result<Statement> prepare(sqlite3* conn, std::string_view sql) {
    // The length is passed as an int, and a larger size would not survive the cast below.
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) return err("statement too long");
    sqlite3_stmt* raw = nullptr;
    const int rc =
        sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(raw);
        return err(prepare_error_to_string(conn, rc, sql));
    }
    return Statement(raw);
}

Result<Unit> bind_params(sqlite3* conn, const Statement& stmt,
                         std::initializer_list<SqlValue> params) {
    int index = 1;
    for (const SqlValue& v : params) {
        int rc;
        if (const auto* i = std::get_if<int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt.get(), index, *i);
        } else {
            const auto& t = std::get<std::string_view>(v);
            // SQLITE_STATIC makes the engine keep the pointer without copying, so the text must
            // outlive the stepping.
            rc = sqlite3_bind_text64(stmt.get(), index, t.data(), t.size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) return err(error_to_string(conn, rc));
        ++index;
    }
    return Unit{};
}

Result<Unit> execute(sqlite3* conn, std::string_view sql, std::initializer_list<SqlValue> params) {
    auto stmt = prepare(conn, sql);
    if (!stmt) return err(stmt.error());
    if (auto b = bind_params(conn, stmt.value(), params); !b) return b;
    const int rc = sqlite3_step(stmt.value().get());
    // A row counts as success too, but the statement is stepped only once and its rows are
    // dropped.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return err(error_to_string(conn, rc));
    return Unit{};
}

Transaction::~Transaction() {
    // Roll back only what is still open: some errors end the transaction by themselves.
    if (open_ && sqlite3_get_autocommit(conn_) == 0) {
        sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

Result<Unit> Transaction::begin() {
    // IMMEDIATE takes the write lock up front, so a writer never has to upgrade a read lock
    // halfway through a command (which the busy timeout cannot wait out).
    auto r = execute(conn_, "BEGIN IMMEDIATE");
    if (r) open_ = true;
    return r;
}

Result<Unit> Transaction::commit() {
    auto r = execute(conn_, "COMMIT");
    // After a failed commit open_ stays true, so the destructor still rolls back if the
    // transaction remains open.
    if (r) open_ = false;
    return r;
}

}  // namespace norvika
