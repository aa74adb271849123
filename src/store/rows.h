// Row mapping and the two ways of running a query through a mapper.
//
// A mapper turns the current row of a stepped statement into one record, or answers the
// reason it cannot. A list read leaves out rows that fail to map but answers an engine
// error met while stepping; a single-row read answers "Query returned no rows" when the
// statement yields none.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
#include "store/records.h"
#include "store/result.h"
#include "store/sqlite.h"

namespace norvika {

inline constexpr std::string_view kNoRows = "Query returned no rows";

// Column readers. Integers must be stored as INTEGER and texts as valid UTF-8 TEXT; nothing
// is converted.
Result<int64_t> column_int(sqlite3_stmt* row, int index);
Result<std::string> column_text(sqlite3_stmt* row, int index);
// The first result column whose name equals `name`, ASCII letters compared without case.
Result<int> column_index(sqlite3_stmt* row, std::string_view name);

Result<Plan> row_to_plan(sqlite3_stmt* row);
Result<Task> row_to_task(sqlite3_stmt* row);
Result<DueTask> row_to_due_task(sqlite3_stmt* row);
Result<PendingSamplingTask> row_to_pending_sampling_task(sqlite3_stmt* row);
Result<SamplingRecord> row_to_sampling_record(sqlite3_stmt* row);
Result<ReportRecord> row_to_report_record(sqlite3_stmt* row);
// Column 0 of a scalar read.
Result<int64_t> row_to_int(sqlite3_stmt* row);
Result<std::string> row_to_text(sqlite3_stmt* row);

template <class T>
using RowMapper = Result<T> (*)(sqlite3_stmt*);

template <class T>
Result<std::vector<T>> list_read(sqlite3* conn, std::string_view sql,
                                 std::initializer_list<SqlValue> params, RowMapper<T> map) {
    auto stmt = prepare(conn, sql);
    if (!stmt) return err(stmt.error());
    if (auto b = bind_params(conn, stmt.value(), params); !b) return err(b.error());
    sqlite3_stmt* s = stmt.value().get();
    std::vector<T> out;
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            if (auto rec = map(s)) out.push_back(std::move(rec).value());
            continue;
        }
        if (rc == SQLITE_DONE) return out;
        // A list cut short by the engine is not a complete list.
        return err(error_to_string(conn, rc));
    }
}

// The same on the connection of a held lock (for readers outside the command bodies).
template <class T>
Result<std::vector<T>> list_read(const DbGuard& guard, std::string_view sql,
                                 std::initializer_list<SqlValue> params, RowMapper<T> map) {
    return list_read<T>(guard.conn(), sql, params, map);
}

template <class T>
Result<T> single_read(sqlite3* conn, std::string_view sql, std::initializer_list<SqlValue> params,
                      RowMapper<T> map) {
    auto stmt = prepare(conn, sql);
    if (!stmt) return err(stmt.error());
    if (auto b = bind_params(conn, stmt.value(), params); !b) return err(b.error());
    const int rc = sqlite3_step(stmt.value().get());
    if (rc == SQLITE_DONE) return err(std::string(kNoRows));
    if (rc != SQLITE_ROW) return err(error_to_string(conn, rc));
    return map(stmt.value().get());
}

inline Result<int64_t> read_int(sqlite3* conn, std::string_view sql,
                                std::initializer_list<SqlValue> params) {
    return single_read<int64_t>(conn, sql, params, row_to_int);
}

inline Result<std::string> read_text(sqlite3* conn, std::string_view sql,
                                     std::initializer_list<SqlValue> params) {
    return single_read<std::string>(conn, sql, params, row_to_text);
}

}  // namespace norvika
