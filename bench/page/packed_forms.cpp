/*
 * Unpacks each column of a packed answer to one integer per row and packs it again in the smallest
 * form the caller permits. repack drives it: Reader walks the header, read_column decodes a
 * section, choose weighs the forms by size and write_column emits the winner through Writer.
 * Reader and Writer must agree on widths, order and padding, because a section is found only by
 * reading the one before it.
 */
#include "packed_forms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "commands/pack.h"

namespace norvika::bench {
namespace {

using namespace packing;

constexpr size_t kHeader = 32;

// Adds 7 and clears the low three bits: 8 stays 8 and 9 becomes 16.
constexpr size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

bool is_text(uint32_t kind) { return kind == kText8 || kind == kText16 || kind == kText32; }

// Keeps a view, so the bytes must outlive it. Only get checks the end; skip and align may move
// past it, and the next read then throws.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    template <class T>
    T get() {
        if (at_ + sizeof(T) > bytes_.size())
            throw std::runtime_error("the packed answer ends early");
        T value;
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    uint32_t u32() { return get<uint32_t>(); }
    void align() { at_ = align8(at_); }
    void skip(size_t n) { at_ += n; }
    size_t at() const { return at_; }

    // One value of a plain kind, as an integer (a text index for the text kinds).
    int64_t value(uint32_t kind) {
        switch (kind) {
            case kInt8:
                return get<int8_t>();
            case kInt16:
                return get<int16_t>();
            case kInt32:
                return get<int32_t>();
            case kFloat64:
                return static_cast<int64_t>(get<double>());
            case kText8:
                return get<uint8_t>();
            case kText16:
                return get<uint16_t>();
            case kText32:
                return get<uint32_t>();
            default:
                throw std::runtime_error("not a column kind of the packed form");
        }
    }
    uint32_t count(uint32_t width) {
        return width == 1 ? get<uint8_t>() : width == 2 ? get<uint16_t>() : get<uint32_t>();
    }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

class Writer {
public:
    template <class T>
    void put(T value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Padding counts from the start of the answer, as in Reader; this works because out already
    // holds the header and text table when sections are written.
    void align() { out.resize(align8(out.size()), '\0'); }
    void value(uint32_t kind, int64_t v) {
        switch (kind) {
            case kInt8:
                return put(static_cast<int8_t>(v));
            case kInt16:
                return put(static_cast<int16_t>(v));
            case kInt32:
                return put(static_cast<int32_t>(v));
            case kFloat64:
                return put(static_cast<double>(v));
            case kText8:
                return put(static_cast<uint8_t>(v));
            case kText16:
                return put(static_cast<uint16_t>(v));
            default:
                return put(static_cast<uint32_t>(v));
        }
    }
    void count(uint32_t width, uint32_t n) {
        if (width == 1) return put(static_cast<uint8_t>(n));
        if (width == 2) return put(static_cast<uint16_t>(n));
        put(n);
    }

    std::string out;
};

struct Column {
    uint32_t key = 0;
    uint32_t kind = 0;  // the plain kind before the choice, then the chosen one
    std::vector<int64_t> values;
};

// Each row's value of a column section, whatever form it is in.
std::vector<int64_t> read_column(Reader& in, uint32_t kind, uint32_t rows) {
    std::vector<int64_t> values;
    values.reserve(rows);
    // A sequence stores just its first value and its step, as doubles: 5 and 3 with four rows give
    // 5, 8, 11, 14.
    if (kind == kSequence) {
        const double first = in.get<double>();
        const double step = in.get<double>();
        for (uint32_t i = 0; i < rows; ++i)
            values.push_back(static_cast<int64_t>(first + i * step));
    } else if (kind & kRuns) {
        const uint32_t runs = in.u32();
        const uint32_t width = in.u32();
        std::vector<uint32_t> lengths(runs);
        for (uint32_t& n : lengths) n = in.count(width);
        in.align();
        for (uint32_t n : lengths) values.insert(values.end(), n, in.value(kind & ~kRuns));
        in.align();
    } else {
        for (uint32_t i = 0; i < rows; ++i) values.push_back(in.value(kind));
        in.align();
    }
    // Only run lengths can miss the row count; the other two branches add exactly one value per
    // row.
    if (values.size() != rows) throw std::runtime_error("a column of the wrong length");
    return values;
}

// As the program chooses: the narrowest integer kind the values (and 0) fit.
uint32_t integer_kind(const std::vector<int64_t>& values) {
    // Starting both at 0 brings 0 into the range: values 200 and 300 give 0 to 300, hence kInt16,
    // and an empty column gives kInt8.
    int64_t lo = 0, hi = 0;
    for (int64_t v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo >= INT8_MIN && hi <= INT8_MAX) return kInt8;
    if (lo >= INT16_MIN && hi <= INT16_MAX) return kInt16;
    if (lo >= INT32_MIN && hi <= INT32_MAX) return kInt32;
    return kFloat64;
}

bool is_sequence(const std::vector<int64_t>& values) {
    // Doubles hold whole numbers exactly up to 2^53. With each value strictly inside 2^52, the
    // step and every i * step stay within that, so read_column gets the same integers back.
    constexpr int64_t limit = int64_t{1} << 52;
    if (values.size() < 2) return false;
    for (int64_t v : values) {
        if (v <= -limit || v >= limit) return false;
    }
    for (size_t i = 2; i < values.size(); ++i) {
        if (values[i] - values[i - 1] != values[1] - values[0]) return false;
    }
    return true;
}

// Each run of equal values: its length and its value.
std::vector<std::pair<uint32_t, int64_t>> runs_of(const std::vector<int64_t>& values) {
    std::vector<std::pair<uint32_t, int64_t>> runs;
    for (size_t i = 0; i < values.size(); ++i) {
        // A run opens with length 0 and the next line counts its first value: 5, 5, 7 gives (2, 5)
        // and (1, 7).
        if (i == 0 || values[i] != values[i - 1]) runs.emplace_back(0, values[i]);
        ++runs.back().first;
    }
    return runs;
}

uint32_t count_width(size_t largest) {
    return largest <= UINT8_MAX ? 1 : largest <= UINT16_MAX ? 2 : 4;
}

uint32_t longest_run(const std::vector<std::pair<uint32_t, int64_t>>& runs) {
    uint32_t longest = 0;
    for (const auto& run : runs) longest = std::max(longest, run.first);
    return longest;
}

// The smallest form the forms allow, as the program weighs them: each row's value, runs of
// equal values, then (integers) a sequence.
uint32_t choose(const Column& c, PackedForms forms) {
    uint32_t kind = c.kind;
    size_t bytes = align8(c.values.size() * width_of(kind));
    const auto runs = runs_of(c.values);
    // Must match what write_column emits: 8 bytes for the count and the width, then two padded
    // blocks. 100 equal kInt8 values take 104 bytes plain and 8 + 8 + 8 = 24 as runs.
    const size_t runs_bytes = 8 + align8(runs.size() * count_width(longest_run(runs))) +
                              align8(runs.size() * width_of(kind));
    if (forms.runs && !runs.empty() && runs_bytes < bytes) {
        bytes = runs_bytes;
        kind |= kRuns;
    }
    // Two doubles, 16 bytes, have to beat the better size so far; on a tie the earlier form stays.
    // Text is left out because a sequence does not record its plain kind, and repack would read it
    // back as integers.
    if (forms.sequences && !is_text(c.kind) && 16 < bytes && is_sequence(c.values)) {
        kind = kSequence;
    }
    return kind;
}

void write_column(Writer& out, const Column& c) {
    if (c.kind == kSequence) {
        out.put(static_cast<double>(c.values[0]));
        out.put(static_cast<double>(c.values[1] - c.values[0]));
    } else if (c.kind & kRuns) {
        const auto runs = runs_of(c.values);
        const uint32_t width = count_width(longest_run(runs));
        out.put(static_cast<uint32_t>(runs.size()));
        out.put(width);
        for (const auto& run : runs) out.count(width, run.first);
        out.align();
        for (const auto& run : runs) out.value(c.kind & ~kRuns, run.second);
        out.align();
    } else {
        for (int64_t v : c.values) out.value(c.kind, v);
        out.align();
    }
}

}  // namespace

// The comma lets each return set forms and still yield true; an unknown name leaves forms
// untouched.
bool packed_forms_named(std::string_view name, PackedForms& forms) {
    if (name == "packed") return forms = {true, true}, true;
    if (name == "plain") return forms = {false, false}, true;
    if (name == "runs") return forms = {true, false}, true;
    if (name == "sequences") return forms = {false, true}, true;
    return false;
}

std::string repack(std::string_view packed, PackedForms forms) {
    Reader in(packed);
    if (packed.substr(0, 4) != "NVKP") throw std::runtime_error("not a packed answer");
    // Rows stand at offset 8, the column count at 12, texts at 16, text bytes at 24 and the length
    // width at 28. Each read moves the reader, so these statements must keep their order.
    in.skip(8);
    const uint32_t rows = in.u32();
    std::vector<Column> columns(in.u32());
    const uint32_t texts = in.u32();
    in.skip(4);
    const uint32_t text_bytes = in.u32();
    const uint32_t length_width = in.u32();
    for (Column& c : columns) {
        c.key = in.u32();
        c.kind = in.u32();
    }
    in.align();
    in.skip(align8(size_t{texts} * length_width));
    in.skip(align8(text_bytes));
    // The header and the text table stay as they are; only the columns' kinds change.
    const size_t sections = in.at();
    for (Column& c : columns) {
        c.values = read_column(in, c.kind, rows);
        // Back to a plain kind before the choice, whatever form came in. Runs only lose their
        // flag; a sequence names no plain kind, so it is worked out from the values.
        c.kind = c.kind == kSequence ? integer_kind(c.values) : c.kind & ~kRuns;
        c.kind = choose(c, forms);
    }

    Writer out;
    out.out.assign(packed.substr(0, sections));
    for (size_t i = 0; i < columns.size(); ++i) {
        // Overwrites the 4-byte kind behind each key in place, so the header keeps its size and
        // the sections still start at the same aligned offset.
        std::memcpy(out.out.data() + kHeader + 8 * i + 4, &columns[i].kind, 4);
    }
    for (const Column& c : columns) write_column(out, c);
    return std::move(out.out);
}

}  // namespace norvika::bench
