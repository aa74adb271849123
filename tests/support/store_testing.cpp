/*
 * Gives store tests a database of their own, fills it through the store's operations and inspects
 * it with raw SQL. SetUp opens the store before the test body, and the fixture's helpers work on
 * that one connection. The free functions take the database lock for their whole run, so their
 * statements do not mix with other users of the lock. Failures mostly surface as exceptions, which
 * end the running test.
 */
#include "support/store_testing.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace norvika::testing {

void exec(Database& db, const std::string& sql) {
    auto g = must(db.lock());
    char* msg = nullptr;
    if (sqlite3_exec(g.conn(), sql.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before it is freed. It can be null, hence
        // the fallback.
        std::string text = msg ? msg : "?";
        sqlite3_free(msg);
        throw std::runtime_error("SQL failed: " + text + " in " + sql);
    }
}

std::string scalar(Database& db, const std::string& sql) {
    auto g = must(db.lock());
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(g.conn(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        throw std::runtime_error(std::string("prepare failed: ") + sqlite3_errmsg(g.conn()));
    }
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(s, 0);
        // The byte count is asked for after the text, so it is the length of the UTF-8 form, and a
        // value with a NUL inside is kept whole.
        out = t ? std::string(reinterpret_cast<const char*>(t),
                              static_cast<std::size_t>(sqlite3_column_bytes(s, 0)))
                : "NULL";
    }
    sqlite3_finalize(s);
    return out;
}

// The query must yield a number: stoll throws on the empty text of no row and on "NULL".
int64_t count(Database& db, const std::string& sql) { return std::stoll(scalar(db, sql)); }

// Rows are sorted by their first column, so two dumps can be compared as strings to show whether
// anything changed. The sequence table also reveals ids that were used up.
std::string dump(Database& db) {
    static const char* const kTables[] = {"plans",          "tasks",    "sampling_records",
                                          "report_records", "settings", "sqlite_sequence"};
    auto g = must(db.lock());
    std::string out;
    for (const char* table : kTables) {
        out += "== ";
        out += table;
        out += '\n';
        sqlite3_stmt* s = nullptr;
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1";
        // A table that cannot be read leaves just its heading. A failed prepare sets the statement
        // to null, so there is nothing to finalize.
        if (sqlite3_prepare_v2(g.conn(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) continue;
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                const auto* t = sqlite3_column_text(s, i);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(s);
    }
    return out;
}

CreatePlanInput plan_input(std::string exam_type, int64_t valid_months, std::string start_date) {
    CreatePlanInput in;
    in.sample_name = "阿莫西林胶囊";
    in.sample_type = "产品";
    in.exam_type = std::move(exam_type);
    in.exam_condition = "25℃±2℃/60%RH±5%RH";
    in.valid_months = valid_months;
    in.batch_no = "B2024001";
    in.standard_code = "WS-001";
    in.start_date = std::move(start_date);
    in.storage_device = "稳定性试验箱1";
    in.storage_location = "A-1";
    in.quantity = 40;
    return in;
}

void StoreTest::SetUp() {
    auto r = Database::open(dir_.path());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // db_.
    ASSERT_TRUE(r) << r.error();
    db_ = std::move(r).value();
}

Plan StoreTest::add_plan(const CreatePlanInput& in) { return must(create_plan(*db_, in)); }

std::vector<Task> StoreTest::tasks_of(int64_t plan_id) {
    return must(get_tasks_by_plan(*db_, plan_id));
}

std::string StoreTest::task_status(int64_t task_id) {
    return scalar(*db_, "SELECT status FROM tasks WHERE id = " + std::to_string(task_id));
}

}  // namespace norvika::testing
