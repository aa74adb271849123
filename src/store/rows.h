// Row mapping and the two ways of running a query through a mapper.
//
// A mapper turns the current row of a stepped statement into one record, or answers the
// reason it cannot. A list read leaves out rows that fail to map but answers an engine
// error met while stepping; a single-row read answers "Query returned no rows" when the
// statement yields none.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/database.h"
#include "store/records.h"
#include "platform/result.h"
#include "store/sqlite.h"

namespace norvika {

inline constexpr std::string_view kNoRows = "Query returned no rows";

// Column readers. Integers must be stored as INTEGER and texts as valid UTF-8 TEXT; nothing
// is converted.
Result<int64_t> column_int(sqlite3_stmt* row, int index);
Result<std::string> column_text(sqlite3_stmt* row, int index);
// The first result column whose name equals `name`, ASCII letters compared without case.
Result<int> column_index(sqlite3_stmt* row, std::string_view name);

// The same, writing into `out`; on failure they answer false and, when `error` is given,
// put the reason there.
bool read_column(sqlite3_stmt* row, int index, int64_t& out, std::string* error);
bool read_column(sqlite3_stmt* row, int index, std::string& out, std::string* error);

// The mappers, one per record.
Result<Plan> row_to_plan(sqlite3_stmt* row);
Result<Task> row_to_task(sqlite3_stmt* row);
Result<DueTask> row_to_due_task(sqlite3_stmt* row);
Result<PendingSamplingTask> row_to_pending_sampling_task(sqlite3_stmt* row);
Result<SamplingRecord> row_to_sampling_record(sqlite3_stmt* row);
Result<ReportRecord> row_to_report_record(sqlite3_stmt* row);
// Column 0 of a scalar read.
Result<int64_t> row_to_int(sqlite3_stmt* row);
Result<std::string> row_to_text(sqlite3_stmt* row);

// The same mappers in the form that fills a record in place (what list reads use).
bool fill_task(sqlite3_stmt* row, Task& out, std::string* error);
bool fill_due_task(sqlite3_stmt* row, DueTask& out, std::string* error);
bool fill_pending_sampling_task(sqlite3_stmt* row, PendingSamplingTask& out, std::string* error);
bool fill_sampling_record(sqlite3_stmt* row, SamplingRecord& out, std::string* error);
bool fill_report_record(sqlite3_stmt* row, ReportRecord& out, std::string* error);

// Where each plan field's column lies in a statement's result (-1: no such column). The
// names of a prepared statement's columns do not change, so a list looks them up once.
struct PlanColumns {
    std::array<int, 14> index{};
};
PlanColumns plan_columns(sqlite3_stmt* stmt);
bool fill_plan(sqlite3_stmt* row, const PlanColumns& columns, Plan& out, std::string* error);

template <class T>
using RowMapper = Result<T> (*)(sqlite3_stmt*);
template <class T>
using RowFiller = bool (*)(sqlite3_stmt*, T&, std::string*);

namespace detail {

// How many rows the statement with this text gave last time on this thread: the list is
// reserved at that size, so a long list is neither grown block after block (each one fresh
// pages, and page faults cost more than the mapping on some virtual machines) nor moved.
std::size_t expected_rows(std::string_view sql);
void remember_rows(std::string_view sql, std::size_t count);

// Steps `stmt` to its end, filling one record per row with `fill`; rows that do not map are
// left out, an engine error ends the read with its text.
template <class T, class Fill>
Result<std::vector<T>> collect(sqlite3* conn, sqlite3_stmt* stmt, std::string_view sql,
                               Fill&& fill) {
    const std::size_t expected = expected_rows(sql);
    std::vector<T> out;
    out.reserve(expected + expected / 16);
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            out.emplace_back();
            if (!fill(stmt, out.back())) out.pop_back();
            continue;
        }
        if (rc != SQLITE_DONE) return err(error_to_string(conn, rc));
        break;
    }
    remember_rows(sql, out.size());
    // A list much shorter than the last one does not keep the memory reserved for it.
    if (out.capacity() > 2 * out.size() + 64) out.shrink_to_fit();
    return out;
}

template <class T, class Fill>
Result<std::vector<T>> list_read_with(sqlite3* conn, std::string_view sql,
                                      std::initializer_list<SqlValue> params, Fill&& fill) {
    auto stmt = prepare(conn, sql);
    if (!stmt) return err(stmt.error());
    if (auto b = bind_params(conn, stmt.value(), params); !b) return err(b.error());
    return collect<T>(conn, stmt.value().get(), sql, std::forward<Fill>(fill));
}

}  // namespace detail

// List read through a mapper that answers a record or its reason.
template <class T>
Result<std::vector<T>> list_read(sqlite3* conn, std::string_view sql,
                                 std::initializer_list<SqlValue> params, RowMapper<T> map) {
    return detail::list_read_with<T>(conn, sql, params, [map](sqlite3_stmt* s, T& out) {
        auto rec = map(s);
        if (!rec) return false;
        out = std::move(rec).value();
        return true;
    });
}

// List read through a mapper that fills a record in place.
template <class T>
Result<std::vector<T>> list_read(sqlite3* conn, std::string_view sql,
                                 std::initializer_list<SqlValue> params, RowFiller<T> fill) {
    return detail::list_read_with<T>(
        conn, sql, params, [fill](sqlite3_stmt* s, T& out) { return fill(s, out, nullptr); });
}

// List read of whole plan rows, their columns found by name.
Result<std::vector<Plan>> list_read_plans(sqlite3* conn, std::string_view sql,
                                          std::initializer_list<SqlValue> params);

// List read on the connection of a held lock (for readers outside the command bodies).
template <class T>
Result<std::vector<T>> list_read(const DbGuard& guard, std::string_view sql,
                                 std::initializer_list<SqlValue> params, RowMapper<T> map) {
    return list_read<T>(guard.conn(), sql, params, map);
}
template <class T>
Result<std::vector<T>> list_read(const DbGuard& guard, std::string_view sql,
                                 std::initializer_list<SqlValue> params, RowFiller<T> fill) {
    return list_read<T>(guard.conn(), sql, params, fill);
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
