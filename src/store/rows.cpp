#include "store/rows.h"

#include <cstring>
#include <limits>

#include "store/text.h"

namespace norvika {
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

Error invalid_type(sqlite3_stmt* row, int index, int type) {
    const char* name = sqlite3_column_name(row, index);
    return err("Invalid column type " + std::string(type_name(type)) +
               " at index: " + std::to_string(index) + ", name: " + (name ? name : ""));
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

Error invalid_index(int index) { return err("Invalid column index: " + std::to_string(index)); }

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

// Reads the fields of a record one after the other; the first failure is the row's result.
struct Reader {
    explicit Reader(sqlite3_stmt* r) : row(r) {}
    sqlite3_stmt* row;
    std::string error;
    bool failed = false;

    void get(int index, int64_t& out) {
        if (failed) return;
        auto r = column_int(row, index);
        if (!r) return fail(r.error());
        out = r.value();
    }
    void get(int index, std::string& out) {
        if (failed) return;
        auto r = column_text(row, index);
        if (!r) return fail(r.error());
        out = std::move(r).value();
    }
    template <class V>
    void get(std::string_view name, V& out) {
        if (failed) return;
        auto i = column_index(row, name);
        if (!i) return fail(i.error());
        get(i.value(), out);
    }
    void fail(const std::string& e) {
        failed = true;
        error = e;
    }
    template <class T>
    Result<T> result(T&& value) {
        if (failed) return err(std::move(error));
        return std::forward<T>(value);
    }
};

}  // namespace

Result<int64_t> column_int(sqlite3_stmt* row, int index) {
    if (!has_index(row, index)) return invalid_index(index);
    const int type = sqlite3_column_type(row, index);
    if (type != SQLITE_INTEGER) return invalid_type(row, index, type);
    return static_cast<int64_t>(sqlite3_column_int64(row, index));
}

Result<std::string> column_text(sqlite3_stmt* row, int index) {
    if (!has_index(row, index)) return invalid_index(index);
    const int type = sqlite3_column_type(row, index);
    if (type != SQLITE_TEXT) return invalid_type(row, index, type);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row, index));
    const int n = sqlite3_column_bytes(row, index);
    std::string_view bytes =
        p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
    if (auto e = check_utf8(bytes)) {
        return err("Conversion error from type Text at index: " + std::to_string(index) + ", " +
                   describe(*e));
    }
    return std::string(bytes);
}

Result<int> column_index(sqlite3_stmt* row, std::string_view name) {
    const int n = sqlite3_column_count(row);
    for (int i = 0; i < n; ++i) {
        const char* col = sqlite3_column_name(row, i);
        if (col != nullptr && ascii_iequal(col, name)) return i;
    }
    return err("Invalid column name: " + std::string(name));
}

Result<Plan> row_to_plan(sqlite3_stmt* row) {
    Reader r(row);
    Plan p;
    r.get("id", p.id);
    r.get("sample_name", p.sample_name);
    r.get("sample_type", p.sample_type);
    r.get("exam_type", p.exam_type);
    r.get("exam_condition", p.exam_condition);
    r.get("valid_months", p.valid_months);
    r.get("batch_no", p.batch_no);
    r.get("standard_code", p.standard_code);
    r.get("start_date", p.start_date);
    r.get("storage_device", p.storage_device);
    r.get("storage_location", p.storage_location);
    r.get("quantity", p.quantity);
    r.get("status", p.status);
    r.get("created_at", p.created_at);
    return r.result(std::move(p));
}

Result<Task> row_to_task(sqlite3_stmt* row) {
    Reader r(row);
    Task t;
    r.get(0, t.id);
    r.get(1, t.plan_id);
    r.get(2, t.month_num);
    r.get(3, t.sample_name);
    r.get(4, t.batch_no);
    r.get(5, t.exam_type);
    r.get(6, t.standard_code);
    r.get(7, t.start_date);
    r.get(8, t.check_date);
    r.get(9, t.status);
    return r.result(std::move(t));
}

Result<DueTask> row_to_due_task(sqlite3_stmt* row) {
    Reader r(row);
    DueTask t;
    r.get(0, t.id);
    r.get(1, t.plan_id);
    r.get(2, t.sample_name);
    r.get(3, t.batch_no);
    r.get(4, t.month_num);
    r.get(5, t.check_date);
    return r.result(std::move(t));
}

Result<PendingSamplingTask> row_to_pending_sampling_task(sqlite3_stmt* row) {
    Reader r(row);
    PendingSamplingTask t;
    r.get(0, t.id);
    r.get(1, t.plan_id);
    r.get(2, t.month_num);
    r.get(3, t.sample_name);
    r.get(4, t.batch_no);
    r.get(5, t.exam_type);
    r.get(6, t.standard_code);
    r.get(7, t.start_date);
    r.get(8, t.check_date);
    r.get(9, t.storage_device);
    r.get(10, t.storage_location);
    r.get(11, t.plan_quantity);
    int64_t drawn = 0;
    r.get(12, drawn);
    if (!r.failed && !checked_sub(t.plan_quantity, drawn, t.remaining_quantity)) {
        r.fail("integer overflow in remaining_quantity");
    }
    return r.result(std::move(t));
}

Result<SamplingRecord> row_to_sampling_record(sqlite3_stmt* row) {
    Reader r(row);
    SamplingRecord s;
    r.get(0, s.id);
    r.get(1, s.task_id);
    r.get(2, s.plan_id);
    r.get(3, s.sample_name);
    r.get(4, s.batch_no);
    r.get(5, s.exam_type);
    r.get(6, s.month_num);
    r.get(7, s.quantity);
    r.get(8, s.remark);
    r.get(9, s.created_at);
    return r.result(std::move(s));
}

Result<ReportRecord> row_to_report_record(sqlite3_stmt* row) {
    Reader r(row);
    ReportRecord rec;
    r.get(0, rec.id);
    r.get(1, rec.task_id);
    r.get(2, rec.plan_id);
    r.get(3, rec.report_date);
    r.get(4, rec.result);
    r.get(5, rec.created_at);
    return r.result(std::move(rec));
}

Result<int64_t> row_to_int(sqlite3_stmt* row) { return column_int(row, 0); }

Result<std::string> row_to_text(sqlite3_stmt* row) { return column_text(row, 0); }

}  // namespace norvika
