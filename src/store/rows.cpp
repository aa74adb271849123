#include "store/rows.h"

#include <cstring>
#include <limits>

#include "store/text.h"

namespace norvika {

// A column read without the bounds test, for positions known to exist.
bool read_present(sqlite3_stmt* row, int index, int64_t& out, std::string* error);
bool read_present(sqlite3_stmt* row, int index, std::string& out, std::string* error);

namespace {

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

bool has_index(sqlite3_stmt* row, int index) {
    return index >= 0 && index < sqlite3_column_count(row);
}

// a - b, or false when the difference does not fit in 64 bits.
bool checked_sub(int64_t a, int64_t b, int64_t& out) {
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    if ((b > 0 && a < lo + b) || (b < 0 && a > hi + b)) return false;
    out = a - b;
    return true;
}

bool ascii_iequal(const char* a, std::string_view b) {
    std::size_t i = 0;
    for (; i < b.size(); ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x == 0) return false;
        const unsigned char lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const unsigned char ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (lx != ly) return false;
    }
    return a[i] == '\0';
}

std::string invalid_type_text(sqlite3_stmt* row, int index, int type) {
    const char* name = sqlite3_column_name(row, index);
    return "Invalid column type " + std::string(type_name(type)) +
           " at index: " + std::to_string(index) + ", name: " + (name ? name : "");
}

bool fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

// Reads fields in order; the first failure ends the row.
template <class... Fields>
bool read_all(sqlite3_stmt* row, std::string* error, Fields&... fields) {
    int index = 0;
    // With every position present (the usual case) the per-column bounds test is skipped.
    if (sqlite3_column_count(row) >= static_cast<int>(sizeof...(Fields))) {
        return (read_present(row, index++, fields, error) && ...);
    }
    return (read_column(row, index++, fields, error) && ...);
}

template <class T, class Fill>
Result<T> map_with(sqlite3_stmt* row, Fill&& fill) {
    T out;
    std::string error;
    if (!fill(row, out, &error)) return err(std::move(error));
    return out;
}

constexpr std::array<std::string_view, 14> kPlanColumnNames = {"id",
                                                               "sample_name",
                                                               "sample_type",
                                                               "exam_type",
                                                               "exam_condition",
                                                               "valid_months",
                                                               "batch_no",
                                                               "standard_code",
                                                               "start_date",
                                                               "storage_device",
                                                               "storage_location",
                                                               "quantity",
                                                               "status",
                                                               "created_at"};

}  // namespace

// Each column is fetched once as a value: the engine's column accessors each take the
// connection's bookkeeping again, which costs more than the reading itself. The value is
// used at once, on the thread that holds the Database lock.
bool read_present(sqlite3_stmt* row, int index, int64_t& out, std::string* error) {
    sqlite3_value* v = sqlite3_column_value(row, index);
    const int type = sqlite3_value_type(v);
    if (type != SQLITE_INTEGER) {
        return error != nullptr && fail(error, invalid_type_text(row, index, type));
    }
    out = sqlite3_value_int64(v);
    return true;
}

bool read_present(sqlite3_stmt* row, int index, std::string& out, std::string* error) {
    sqlite3_value* v = sqlite3_column_value(row, index);
    const int type = sqlite3_value_type(v);
    if (type != SQLITE_TEXT) {
        return error != nullptr && fail(error, invalid_type_text(row, index, type));
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int n = sqlite3_value_bytes(v);
    const std::string_view bytes =
        p != nullptr ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
    if (!is_utf8(bytes)) {
        const auto e = check_utf8(bytes);
        return fail(error, "Conversion error from type Text at index: " + std::to_string(index) +
                               ", " + (e ? describe(*e) : std::string()));
    }
    out.assign(bytes);
    return true;
}

bool read_column(sqlite3_stmt* row, int index, int64_t& out, std::string* error) {
    if (!has_index(row, index))
        return fail(error, "Invalid column index: " + std::to_string(index));
    return read_present(row, index, out, error);
}

bool read_column(sqlite3_stmt* row, int index, std::string& out, std::string* error) {
    if (!has_index(row, index))
        return fail(error, "Invalid column index: " + std::to_string(index));
    return read_present(row, index, out, error);
}

Result<int64_t> column_int(sqlite3_stmt* row, int index) {
    int64_t v = 0;
    std::string error;
    if (!read_column(row, index, v, &error)) return err(std::move(error));
    return v;
}

Result<std::string> column_text(sqlite3_stmt* row, int index) {
    std::string v;
    std::string error;
    if (!read_column(row, index, v, &error)) return err(std::move(error));
    return v;
}

Result<int> column_index(sqlite3_stmt* row, std::string_view name) {
    const int n = sqlite3_column_count(row);
    for (int i = 0; i < n; ++i) {
        const char* col = sqlite3_column_name(row, i);
        if (col != nullptr && ascii_iequal(col, name)) return i;
    }
    return err("Invalid column name: " + std::string(name));
}

PlanColumns plan_columns(sqlite3_stmt* stmt) {
    PlanColumns c;
    for (std::size_t f = 0; f < kPlanColumnNames.size(); ++f) {
        auto i = column_index(stmt, kPlanColumnNames[f]);
        c.index[f] = i ? i.value() : -1;
    }
    return c;
}

bool fill_plan(sqlite3_stmt* row, const PlanColumns& c, Plan& p, std::string* error) {
    int f = 0;
    const auto get = [&](auto& field) {
        const int i = c.index[static_cast<std::size_t>(f)];
        if (i < 0) {
            return fail(error, "Invalid column name: " +
                                   std::string(kPlanColumnNames[static_cast<std::size_t>(f)]));
        }
        ++f;
        return read_present(row, i, field, error);
    };
    return get(p.id) && get(p.sample_name) && get(p.sample_type) && get(p.exam_type) &&
           get(p.exam_condition) && get(p.valid_months) && get(p.batch_no) &&
           get(p.standard_code) && get(p.start_date) && get(p.storage_device) &&
           get(p.storage_location) && get(p.quantity) && get(p.status) && get(p.created_at);
}

bool fill_task(sqlite3_stmt* row, Task& t, std::string* error) {
    return read_all(row, error, t.id, t.plan_id, t.month_num, t.sample_name, t.batch_no,
                    t.exam_type, t.standard_code, t.start_date, t.check_date, t.status);
}

bool fill_due_task(sqlite3_stmt* row, DueTask& t, std::string* error) {
    return read_all(row, error, t.id, t.plan_id, t.sample_name, t.batch_no, t.month_num,
                    t.check_date);
}

bool fill_pending_sampling_task(sqlite3_stmt* row, PendingSamplingTask& t, std::string* error) {
    int64_t drawn = 0;
    if (!read_all(row, error, t.id, t.plan_id, t.month_num, t.sample_name, t.batch_no, t.exam_type,
                  t.standard_code, t.start_date, t.check_date, t.storage_device, t.storage_location,
                  t.plan_quantity, drawn)) {
        return false;
    }
    // More drawn than the 64 bits can tell apart from the plan's quantity: the row does not map.
    if (!checked_sub(t.plan_quantity, drawn, t.remaining_quantity)) {
        return fail(error, "integer overflow in remaining_quantity");
    }
    return true;
}

bool fill_sampling_record(sqlite3_stmt* row, SamplingRecord& s, std::string* error) {
    return read_all(row, error, s.id, s.task_id, s.plan_id, s.sample_name, s.batch_no, s.exam_type,
                    s.month_num, s.quantity, s.remark, s.created_at);
}

bool fill_report_record(sqlite3_stmt* row, ReportRecord& r, std::string* error) {
    return read_all(row, error, r.id, r.task_id, r.plan_id, r.report_date, r.result, r.created_at);
}

Result<Plan> row_to_plan(sqlite3_stmt* row) {
    const PlanColumns c = plan_columns(row);
    return map_with<Plan>(
        row, [&](sqlite3_stmt* r, Plan& p, std::string* e) { return fill_plan(r, c, p, e); });
}

Result<Task> row_to_task(sqlite3_stmt* row) { return map_with<Task>(row, fill_task); }

Result<DueTask> row_to_due_task(sqlite3_stmt* row) { return map_with<DueTask>(row, fill_due_task); }

Result<PendingSamplingTask> row_to_pending_sampling_task(sqlite3_stmt* row) {
    return map_with<PendingSamplingTask>(row, fill_pending_sampling_task);
}

Result<SamplingRecord> row_to_sampling_record(sqlite3_stmt* row) {
    return map_with<SamplingRecord>(row, fill_sampling_record);
}

Result<ReportRecord> row_to_report_record(sqlite3_stmt* row) {
    return map_with<ReportRecord>(row, fill_report_record);
}

Result<int64_t> row_to_int(sqlite3_stmt* row) { return column_int(row, 0); }

Result<std::string> row_to_text(sqlite3_stmt* row) { return column_text(row, 0); }

namespace detail {

namespace {

// Keyed by the statement text (the commands' texts are fixed): a handful of entries.
std::vector<std::pair<std::string, std::size_t>>& rows_seen() {
    thread_local std::vector<std::pair<std::string, std::size_t>> seen;
    return seen;
}

}  // namespace

std::size_t expected_rows(std::string_view sql) {
    for (const auto& [text, count] : rows_seen()) {
        if (text == sql) return count;
    }
    return 0;
}

void remember_rows(std::string_view sql, std::size_t count) {
    auto& seen = rows_seen();
    for (auto& [text, n] : seen) {
        if (text == sql) {
            n = count;
            return;
        }
    }
    if (seen.size() >= 64) seen.clear();
    seen.emplace_back(std::string(sql), count);
}

}  // namespace detail

Result<std::vector<Plan>> list_read_plans(sqlite3* conn, std::string_view sql,
                                          std::initializer_list<SqlValue> params) {
    auto stmt = prepare(conn, sql);
    if (!stmt) return err(stmt.error());
    if (auto b = bind_params(conn, stmt.value(), params); !b) return err(b.error());
    const PlanColumns columns = plan_columns(stmt.value().get());
    return detail::collect<Plan>(conn, stmt.value().get(), sql, [&](sqlite3_stmt* s, Plan& p) {
        return fill_plan(s, columns, p, nullptr);
    });
}

}  // namespace norvika
