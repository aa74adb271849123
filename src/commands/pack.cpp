/*
 * Gathers records field by field into one column per key and writes them out as the packed form. A
 * PackedList sets up its columns and their keys first; add() then runs record_fields::fields over
 * a record with a RowReader, which appends integers to their column and swaps texts for indices
 * into one shared TextTable. write() comes last and makes two passes: the first picks the smallest
 * form for each column and adds up the size, the second fills a block of just that size. The
 * second pass checks no bounds, so the size functions and the put functions must agree byte for
 * byte.
 */
#include "commands/pack.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "commands/pack_texts.h"
#include "commands/record_fields.h"

static_assert(std::endian::native == std::endian::little,
              "the packed form is written in the machine's byte order, which the page shares");

namespace norvika {
namespace {

using namespace packing;

// Sequences hold integers this small only, so that first + i * step stays exact in the
// page's numbers.
constexpr int64_t kSequenceLimit = int64_t{1} << 52;

// Rounds up to a multiple of 8: 13 gives 20 & ~7 = 16, and 16 stays 16.
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

// Holds one key's values for all rows. Only one of `ints` and `texts` is filled, as `is_text`
// says, and `kind` means nothing until write() sets it.
struct Column {
    uint32_t key = 0;
    bool is_text = false;
    std::vector<int64_t> ints;
    std::vector<uint32_t> texts;
    uint32_t last_index = kNoText;  // rows of one plan repeat most texts: no lookup for those
    uint32_t kind = kInt32;
};

// Takes the same calls as the JSON writers but drops the raw pieces. Each value moves `column` on
// by one, so a record must yield exactly one value per column, in the order of RecordLayout's
// fields; nothing here stops it running past the last column.
struct RowReader {
    Column* column;
    TextTable& table;
    void raw(std::string_view) {}
    void integer(int64_t value) { (column++)->ints.push_back(value); }
    void string(std::string_view value) {
        Column& c = *column++;
        // The kNoText test comes first because there is no index to look up before the column's
        // first text.
        if (c.last_index == kNoText || table.original(c.last_index) != value) {
            c.last_index = table.intern(value);
        }
        c.texts.push_back(c.last_index);
    }
};

// Both bounds start at 0, which every kind can hold, so an empty column gets kInt8. With values 5
// and 200, `hi` is 200, over 127, and the column becomes kInt16.
uint32_t integer_kind(const std::vector<int64_t>& values) {
    int64_t lo = 0, hi = 0;
    for (int64_t v : values) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (lo >= INT8_MIN && hi <= INT8_MAX) return kInt8;
    if (lo >= INT16_MIN && hi <= INT16_MAX) return kInt16;
    if (lo >= INT32_MIN && hi <= INT32_MAX) return kInt32;
    return kFloat64;
}

// Whether the values go up or down by one step each row, within the sequence limit.
bool is_sequence(const std::vector<int64_t>& values) {
    // write() reads the first two values to get the step, so a shorter column can't be a sequence.
    if (values.size() < 2) return false;
    // This check must precede the subtractions below: within the limit a difference stays under
    // 2^53, so it can't overflow and is exact as a double.
    for (int64_t v : values) {
        if (v <= -kSequenceLimit || v >= kSequenceLimit) return false;
    }
    // The step may be 0, so a column of equal values is a sequence too.
    const int64_t step = values[1] - values[0];
    for (size_t i = 2; i < values.size(); ++i) {
        if (values[i] - values[i - 1] != step) return false;
    }
    return true;
}

struct Runs {
    size_t count = 0;
    size_t longest = 0;
};

// For 4, 4, 4, 9 this gives count 2 and longest 3. A run is counted at its first value, while
// `length` is still 0.
template <class T>
Runs runs_of(const std::vector<T>& values) {
    Runs runs;
    size_t length = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0 && values[i] != values[i - 1]) {
            runs.longest = std::max(runs.longest, length);
            length = 0;
        }
        runs.count += length == 0;
        ++length;
    }
    // The last run has no change of value after it to close it, so it is measured here.
    runs.longest = std::max(runs.longest, length);
    return runs;
}

// The bytes of an unsigned count up to `largest`: 1, 2 or 4.
uint32_t count_width(size_t largest) {
    return largest <= UINT8_MAX ? 1 : largest <= UINT16_MAX ? 2 : 4;
}

// The bytes of a column section in each form.
size_t plain_size(size_t rows, uint32_t kind) { return align8(rows * width_of(kind)); }
// Must match what put_values writes for runs; the 8 is the run count and the length width. 1000
// one-byte rows in two runs, the longest 600, take 8 + 8 + 8 = 24 bytes.
size_t runs_size(const Runs& runs, uint32_t kind) {
    return 8 + align8(runs.count * count_width(runs.longest)) + align8(runs.count * width_of(kind));
}

// Takes the number of texts, not the largest index, which is one less: 256 texts still fit
// one-byte indices.
uint32_t text_kind(size_t texts) {
    if (texts <= UINT8_MAX + size_t{1}) return kText8;
    if (texts <= UINT16_MAX + size_t{1}) return kText16;
    return kText32;
}

void put_u32(char* at, uint32_t value) { std::memcpy(at, &value, 4); }

template <class To, class From>
char* put_all(char* at, const std::vector<From>& values) {
    for (From v : values) {
        const To narrow = static_cast<To>(v);
        std::memcpy(at, &narrow, sizeof narrow);
        at += sizeof narrow;
    }
    return at;
}

// Counts (lengths) in the given width.
char* put_counts(char* at, const std::vector<uint32_t>& counts, uint32_t width) {
    switch (width) {
        case 1:
            return put_all<uint8_t>(at, counts);
        case 2:
            return put_all<uint16_t>(at, counts);
        default:
            return put_all<uint32_t>(at, counts);
    }
}

template <class To, class From>
char* put(char* at, From value) {
    const To narrow = static_cast<To>(value);
    std::memcpy(at, &narrow, sizeof narrow);
    return at + sizeof narrow;
}

// Writes the column's values of the given plain kind, each row or each run.
template <class From>
char* put_values(char* start, char* at, uint32_t kind, bool runs, const std::vector<From>& values) {
    // Offsets are rounded from `start`, not from the memory address, since the block may begin
    // anywhere in the output string.
    auto align = [start](char* p) { return start + align8(static_cast<size_t>(p - start)); };
    if (!runs) {
        switch (kind) {
            case kInt8:
                return align(put_all<int8_t>(at, values));
            case kInt16:
                return align(put_all<int16_t>(at, values));
            case kInt32:
                return align(put_all<int32_t>(at, values));
            case kFloat64:
                return align(put_all<double>(at, values));
            case kText8:
                return align(put_all<uint8_t>(at, values));
            case kText16:
                return align(put_all<uint16_t>(at, values));
            default:
                return align(put_all<uint32_t>(at, values));
        }
    }
    // Runs: their count, the width of their lengths, their lengths, and their values.
    std::vector<uint32_t> lengths;
    std::vector<From> firsts;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i == 0 || values[i] != values[i - 1]) {
            lengths.push_back(0);
            firsts.push_back(values[i]);
        }
        ++lengths.back();
    }
    // Needs at least one run; write() sets kRuns only when the count is not zero.
    const uint32_t width = count_width(*std::max_element(lengths.begin(), lengths.end()));
    put_u32(at, static_cast<uint32_t>(lengths.size()));
    put_u32(at + 4, width);
    at = align(put_counts(at + 8, lengths, width));
    // The run values are written as a plain column of the same kind, which also pads the end.
    return put_values(start, at, kind, false, firsts);
}

}  // namespace

template <class R>
struct PackedList<R>::State {
    TextTable table;
    std::vector<Column> columns;
    size_t rows = 0;
};

template <class R>
PackedList<R>::PackedList(size_t expected_rows) : state_(std::make_unique<State>()) {
    TextTable& table = state_->table;
    std::vector<Column>& columns = state_->columns;
    // One column per field, in the order the JSON form writes the keys.
    columns.resize(field_count<R>);
    for (size_t i = 0; i < columns.size(); ++i) {
        Column& c = columns[i];
        // Keys go into the text table before any record's texts and are referred to by index.
        c.key = table.add_key(RecordLayout<R>::fields[i].key);
        c.is_text = RecordLayout<R>::fields[i].is_text();
        if (c.is_text) {
            c.texts.reserve(expected_rows);
        } else {
            c.ints.reserve(expected_rows);
        }
    }
}

// Defined here because unique_ptr needs the complete State to delete it.
template <class R>
PackedList<R>::~PackedList() = default;

template <class R>
void PackedList<R>::add(const R& r) {
    RowReader row{state_->columns.data(), state_->table};
    record_fields::fields(row, r);
    ++state_->rows;
}

template <class R>
size_t PackedList<R>::rows() const {
    return state_->rows;
}

template <class R>
void PackedList<R>::write(std::string& out) {
    TextTable& table = state_->table;
    std::vector<Column>& columns = state_->columns;
    const uint32_t rows = checked_u32(state_->rows);
    // One width serves all text lengths, so a single text of 300 units makes each length two
    // bytes.
    const uint32_t length_width = count_width(table.longest());
    size_t size = 32 + align8(columns.size() * 8) + align8(table.count() * length_width) +
                  align8(table.bytes().size());
    for (Column& c : columns) {
        c.kind = c.is_text ? text_kind(table.count()) : integer_kind(c.ints);
        // The smallest of each row, runs of equal values, and (integers) a sequence.
        size_t bytes = plain_size(rows, c.kind);
        const Runs runs = c.is_text ? runs_of(c.texts) : runs_of(c.ints);
        // Runs must be strictly smaller, so a tie keeps the plain form.
        if (runs.count != 0 && runs_size(runs, c.kind) < bytes) {
            bytes = runs_size(runs, c.kind);
            c.kind |= kRuns;
        }
        // A sequence costs two doubles whatever the row count. For 1000 rows of 7, plain takes
        // 1000 bytes and runs 24, so the sequence wins at 16.
        if (!c.is_text && 16 < bytes && is_sequence(c.ints)) {
            bytes = 16;
            c.kind = kSequence;
        }
        size += bytes;
    }

    const size_t base = out.size();
    // The zero fill supplies the padding bytes, which the code below skips without writing.
    // Pointers into `out` are taken only after this resize, as it may move the text.
    out.resize(base + size, '\0');
    char* const start = out.data() + base;
    std::memcpy(start, "NVKP", 4);
    put_u32(start + 4, kPackedVersion);
    put_u32(start + 8, rows);
    put_u32(start + 12, checked_u32(columns.size()));
    put_u32(start + 16, checked_u32(table.count()));
    put_u32(start + 20, checked_u32(table.total_units()));
    put_u32(start + 24, checked_u32(table.bytes().size()));
    put_u32(start + 28, length_width);
    char* at = start + 32;
    for (const Column& c : columns) {
        put_u32(at, c.key);
        put_u32(at + 4, c.kind);
        at += 8;
    }
    at = start + align8(static_cast<size_t>(at - start));
    at = put_counts(at, table.units(), length_width);
    at = start + align8(static_cast<size_t>(at - start));
    std::memcpy(at, table.bytes().data(), table.bytes().size());
    at = start + align8(static_cast<size_t>(at - start) + table.bytes().size());
    for (const Column& c : columns) {
        if (c.kind == kSequence) {
            at = put<double>(at, c.ints[0]);
            at = put<double>(at, c.ints[1] - c.ints[0]);
        } else if (c.is_text) {
            at = put_values(start, at, c.kind & ~kRuns, (c.kind & kRuns) != 0, c.texts);
        } else {
            at = put_values(start, at, c.kind & ~kRuns, (c.kind & kRuns) != 0, c.ints);
        }
    }
}

// The member templates are defined in this source file alone, so a further record type needs its
// own line here to link.
template class PackedList<Plan>;
template class PackedList<Task>;
template class PackedList<DueTask>;
template class PackedList<PendingSamplingTask>;
template class PackedList<SamplingRecord>;
template class PackedList<ReportRecord>;

}  // namespace norvika
