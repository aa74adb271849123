// A thin RAII layer over the SQLite C API: prepared statements that finalise themselves,
// positional binding, running a statement, transactions, and the rule by which an engine
// error becomes the text a command answers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/result.h"
#include "store/database.h"

namespace norvika {

// The text of a failed call that answered `rc`: the engine's message, or
// "Error code {code}: {description}" when the engine gives none.
std::string error_to_string(sqlite3* conn, int rc);

// The text of a failed prepare of `sql`: "{message} in {sql} at offset {offset}" when the
// engine names the position, otherwise as error_to_string.
std::string prepare_error_to_string(sqlite3* conn, int rc, std::string_view sql);

// One positional parameter: a 64-bit integer or a text (not copied; it must outlive the run).
using SqlValue = std::variant<int64_t, std::string_view>;

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        if (this != &other) {
            sqlite3_finalize(stmt_);
            stmt_ = std::exchange(other.stmt_, nullptr);
        }
        return *this;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Prepares one statement.
Result<Statement> prepare(sqlite3* conn, std::string_view sql);

// Binds ?1..?n in order.
Result<Unit> bind_params(sqlite3* conn, const Statement& stmt,
                         std::initializer_list<SqlValue> params);

// Prepares, binds and runs a statement that answers no rows.
Result<Unit> execute(sqlite3* conn, std::string_view sql,
                     std::initializer_list<SqlValue> params = {});

// An immediate transaction, rolled back when it goes without commit() having succeeded
// (an error answer or an exception).
class Transaction {
public:
    explicit Transaction(sqlite3* conn) : conn_(conn) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Result<Unit> begin();
    Result<Unit> commit();

private:
    sqlite3* conn_;
    bool open_ = false;
};

// Runs `body` (answering Result<T>) in one transaction: commits on success, rolls back on
// an error and answers the error unchanged.
template <class T, class F>
Result<T> in_transaction(sqlite3* conn, F&& body) {
    Transaction tx(conn);
    if (auto b = tx.begin(); !b) return err(b.error());
    Result<T> result = body();
    if (!result) return result;
    if (auto c = tx.commit(); !c) return err(c.error());
    return result;
}

// A command body's write: the Database lock taken (its failure answered first), then
// `body(conn)` in one transaction as in_transaction.
template <class T, class F>
Result<T> locked_transaction(Database& db, F&& body) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    sqlite3* conn = guard.value().conn();
    return in_transaction<T>(conn, [&] { return body(conn); });
}

}  // namespace norvika
