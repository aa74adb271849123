/*
 * Turns rows of a SQLite statement into records, integers and texts, and remembers per thread the
 * size last noted for a named list. A RowMapping is built from a statement and then fills a record
 * from a row by walking the record's field table, either by position or through column indexes
 * that its constructor looked up by name. Types are checked without conversion: a NULL or a real
 * is refused for an integer field, and text must be UTF-8. A failure travels back as false, with
 * its message in the error string if the caller passed one.
 */
#include "store/rows.h"

#include <cstring>
#include <limits>
#include <type_traits>

#include "text/utf8.h"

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

// SQLite leaves the result undefined for a column index out of range, so this test has to come
// before the column is touched.
bool has_index(sqlite3_stmt* row, int index) {
    return index >= 0 && index < sqlite3_column_count(row);
}

// Compares a zero-terminated name with a view, folding only A to Z: "ID" equals "id" because 73 +
// 32 = 105. The loop stops if a ends first, and the last test refuses an a that goes on, such as
// "id_x" against "id".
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

// Returns false in every case, so a caller can store the message and report failure in one
// expression.
bool fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

}  // namespace

// Each column is fetched once as a value: the engine's column accessors each take the
// connection's bookkeeping again, which costs more than the reading itself. The value is
// used at once, on the thread that holds the Database lock.
bool read_present(sqlite3_stmt* row, int index, int64_t& out, std::string* error) {
    sqlite3_value* v = sqlite3_column_value(row, index);
    const int type = sqlite3_value_type(v);
    if (type != SQLITE_INTEGER) {
        // Without an error string the result is false too, but the message is not built.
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
    // The length is asked for after the text, since fetching the text may convert the value and
    // change its byte count.
    const int n = sqlite3_value_bytes(v);
    const std::string_view bytes =
        p != nullptr ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
    if (!is_utf8(bytes)) {
        return fail(error, "Conversion error from type Text at index: " + std::to_string(index) +
                               ", " + utf8_error_text(*find_utf8_error(bytes)));
    }
    // Copies the bytes, because SQLite's buffer is only good until the statement moves on.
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

namespace {

// a - b, or false when the difference does not fit in 64 bits.
bool checked_sub(int64_t a, int64_t b, int64_t& out) {
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    // The bounds are shifted instead of computing a - b, which could itself overflow. For a = 0
    // and b = lo, hi + b is -1; 0 is greater, so the difference 2^63 is refused.
    if ((b > 0 && a < lo + b) || (b < 0 && a > hi + b)) return false;
    out = a - b;
    return true;
}

// What a record needs beyond its fields once they are read: none but the pending task,
// whose row holds what was drawn where the record holds what remains.
template <class R>
bool complete(R&, std::string*) {
    return true;
}

// remaining_quantity comes in holding the drawn amount and leaves holding the rest: 30 planned and
// 12 drawn give 18, and 35 drawn give -5, which is kept. This must run exactly once per row read,
// as a second run would subtract again.
template <>
bool complete(PendingSamplingTask& t, std::string* error) {
    // More drawn than the 64 bits can tell apart from the plan's quantity: the row does not map.
    if (!checked_sub(t.plan_quantity, t.remaining_quantity, t.remaining_quantity)) {
        return fail(error, "integer overflow in remaining_quantity");
    }
    return true;
}

// Field I of R from column `index`, with or without the bounds test.
template <class R, std::size_t I, bool Checked>
bool read_field(sqlite3_stmt* row, int index, R& out, std::string* error) {
    constexpr auto& f = RecordLayout<R>::fields[I];
    if constexpr (f.is_text()) {
        return Checked ? read_column(row, index, out.*f.text, error)
                       : read_present(row, index, out.*f.text, error);
    } else {
        return Checked ? read_column(row, index, out.*f.integer, error)
                       : read_present(row, index, out.*f.integer, error);
    }
}

// The fold over && reads the fields in table order and stops at the first failure, so out may then
// be partly overwritten. With too few columns, the fields that are present are read first and the
// error names the first missing index.
template <class R>
bool fill_by_position(sqlite3_stmt* row, R& out, std::string* error) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        // With every position present (the usual case) the per-column bounds test is skipped.
        if (sqlite3_column_count(row) >= static_cast<int>(sizeof...(I))) {
            return (read_field<R, I, false>(row, static_cast<int>(I), out, error) && ...);
        }
        return (read_field<R, I, true>(row, static_cast<int>(I), out, error) && ...);
    }
    (std::make_index_sequence<field_count<R>>{});
}

template <class R>
bool fill_by_name(sqlite3_stmt* row, const std::array<int, field_count<R>>& index, R& out,
                  std::string* error) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        const auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
            // A negative index marks a name the constructor didn't find. The error comes up here,
            // when a row is filled, and after the fields that stand earlier in the table.
            if (index[J] < 0) {
                return fail(error, "Invalid column name: " +
                                       std::string(RecordLayout<R>::fields[J].column));
            }
            return read_field<R, J, false>(row, index[J], out, error);
        };
        return (one(std::integral_constant<std::size_t, I>{}) && ...);
    }
    (std::make_index_sequence<field_count<R>>{});
}

}  // namespace

// Names are looked up once per statement, not once per row, so the mapping fits only rows with the
// same column layout.
template <class R>
RowMapping<R>::RowMapping(sqlite3_stmt* stmt) {
    if constexpr (kColumnsByName<R>) {
        for (std::size_t f = 0; f < index_.size(); ++f) {
            auto i = column_index(stmt, RecordLayout<R>::fields[f].column);
            index_[f] = i ? i.value() : -1;
        }
    }
}

template <class R>
bool RowMapping<R>::fill(sqlite3_stmt* row, R& out, std::string* error) const {
    bool ok;
    if constexpr (kColumnsByName<R>) {
        ok = fill_by_name(row, index_, out, error);
    } else {
        ok = fill_by_position(row, out, error);
    }
    // The final step runs only on a fully read record, as it computes with the fields.
    return ok && complete(out, error);
}

// The member templates are defined in this source file, so a new record type needs a line here
// before other sources can link against its mapping.
template class RowMapping<Plan>;
template class RowMapping<Task>;
template class RowMapping<DueTask>;
template class RowMapping<PendingSamplingTask>;
template class RowMapping<SamplingRecord>;
template class RowMapping<ReportRecord>;

Result<int64_t> row_to_int(sqlite3_stmt* row) { return column_int(row, 0); }

Result<std::string> row_to_text(sqlite3_stmt* row) { return column_text(row, 0); }

namespace detail {

namespace {

// Keyed by the list's name (statements' texts and commands' names are fixed): a handful of
// entries.
std::vector<std::pair<std::string, ListSize>>& sizes_seen() {
    // One list per thread, so it needs no lock, and a size noted on one thread is not seen on
    // another.
    thread_local std::vector<std::pair<std::string, ListSize>> seen;
    return seen;
}

}  // namespace

// A name without an entry gets a default-made ListSize.
ListSize last_list_size(std::string_view name) {
    for (const auto& [n, size] : sizes_seen()) {
        if (n == name) return size;
    }
    return {};
}

void remember_list_size(std::string_view name, ListSize size) {
    auto& seen = sizes_seen();
    for (auto& [n, kept] : seen) {
        if (n == name) {
            kept = size;
            return;
        }
    }
    // Keeps the linear search short: with 64 names held, a new one drops them all and starts
    // again. Losing them only makes last_list_size answer with the default until the sizes are
    // noted again.
    if (seen.size() >= 64) seen.clear();
    seen.emplace_back(std::string(name), size);
}

}  // namespace detail

}  // namespace norvika
