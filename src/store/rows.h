// Row mapping, and the two ways of running a query through it.
//
// A mapping turns the current row of a stepped statement into one record, or answers the
// reason it cannot. A list read (each_record) leaves out rows that fail to map but answers
// an engine error met while stepping; a single-row read answers "Query returned no rows"
// when the statement yields none.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "store/records.h"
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

// The same for a position known to exist (no bounds test).
bool read_present(sqlite3_stmt* row, int index, int64_t& out, std::string* error);
bool read_present(sqlite3_stmt* row, int index, std::string& out, std::string* error);

// The one row mapping of each output record, following its table (store/records.h): the
// fields from the columns in table order, or, for a layout that finds its columns by name,
// from the columns of the fields' names. Made once per statement (the names of a prepared
// statement's columns do not change). Defined for the six output records.
template <class R>
class RowMapping {
public:
    explicit RowMapping(sqlite3_stmt* stmt);
    // Fills `out` from the current row, or answers false with the reason in `error` (when
    // given): the first field that cannot be read ends the row.
    bool fill(sqlite3_stmt* row, R& out, std::string* error) const;

private:
    std::array<int, field_count<R>> index_{};  // by-name layouts: each field's column, or -1
};

// One record from the current row of `stmt`.
template <class R>
Result<R> row_to(sqlite3_stmt* row) {
    R out;
    std::string error;
    if (!RowMapping<R>(row).fill(row, out, &error)) return err(std::move(error));
    return out;
}

// Column 0 of a scalar read.
Result<int64_t> row_to_int(sqlite3_stmt* row);
Result<std::string> row_to_text(sqlite3_stmt* row);

namespace detail {

// How large the list with this name (a statement's text or a command's name) was last
// time on this thread, in rows and, for an answer written as JSON, in bytes: the next one
// is reserved at that size, so a long list is neither grown block after block (each one
// fresh pages, and page faults cost more than the mapping on some virtual machines) nor
// moved. All zero for a list not seen yet.
struct ListSize {
    std::size_t rows = 0;
    std::size_t bytes = 0;
};
ListSize last_list_size(std::string_view name);
void remember_list_size(std::string_view name, ListSize size);

}  // namespace detail

// Steps the statement to its end, handing each record that maps to `sink`; rows that do not
// map are left out, an engine error ends the read with its text.
template <class R>
Result<Unit> each_record(sqlite3* conn, std::string_view sql,
                         std::initializer_list<SqlValue> params, RecordSink<R> sink) {
    auto stmt = prepare(conn, sql);
    if (!stmt) return err(stmt.error());
    if (auto b = bind_params(conn, stmt.value(), params); !b) return err(b.error());
    sqlite3_stmt* s = stmt.value().get();
    const RowMapping<R> mapping(s);
    // A sink that keeps the records has each row read straight into its list; any other is
    // handed one record, filled again for every row.
    std::vector<R>* const list = sink.list();
    R record;
    for (;;) {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            R& r = list != nullptr ? list->emplace_back() : record;
            if (!mapping.fill(s, r, nullptr)) {
                if (list != nullptr) list->pop_back();
            } else if (list == nullptr) {
                sink(r);
            }
            continue;
        }
        if (rc != SQLITE_DONE) return err(error_to_string(conn, rc));
        return Unit{};
    }
}

// The records a list body hands out, as a list; `key` names the list for the reservation
// (see detail::last_list_size).
template <class R, class Body>
Result<std::vector<R>> collect_records(std::string_view key, Body&& body) {
    const std::size_t expected = detail::last_list_size(key).rows;
    std::vector<R> out;
    out.reserve(expected + expected / 16);
    if (auto r = body(RecordSink<R>(out)); !r) return err(r.error());
    detail::remember_list_size(key, {out.size(), 0});
    if (out.capacity() > 2 * out.size() + 64) out.shrink_to_fit();
    return out;
}

template <class T>
Result<T> single_read(sqlite3* conn, std::string_view sql, std::initializer_list<SqlValue> params,
                      Result<T> (*map)(sqlite3_stmt*) = row_to<T>) {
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
