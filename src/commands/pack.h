// The packed form of a long list of records: what the page's bridge asks for instead of
// JSON when it collects a large answer. It carries the same keys and values as the JSON
// form (the page rebuilds the very same objects) in a layout the page reads with typed
// arrays: one column per key, the texts once each in a table.
//
// Layout, all numbers little-endian, every section starting at a multiple of 8 bytes:
//   0  "NVKP"                 4 bytes
//   4  u32 version            1
//   8  u32 rows
//  12  u32 columns
//  16  u32 texts              entries of the text table
//  20  u32 text_units         UTF-16 code units of all texts together
//  24  u32 text_bytes         UTF-8 bytes of all texts together
//  28  u32 length_width       bytes of each text length below: 1, 2 or 4
//  32  columns x { u32 key (index into the text table), u32 kind }
//      texts x length_width   each text's length in UTF-16 code units
//      text_bytes of UTF-8    the texts one after another
//      per column: rows values of the kind's width
// Kinds: 1 int8, 2 int16, 3 int32, 4 float64 (integers beyond 32 bits: exact up to 2^53,
// beyond that rounded as the page's JSON reader rounds them), 5/6/7 text index as u8, u16
// or u32. A column takes the narrowest kind its values fit, and is written in whichever of
// these forms is smallest:
//   - each row's value;
//   - runs of equal values (the kind plus 0x100): u32 runs, u32 width (1, 2 or 4), each
//     run's length in that width, then (aligned to 8 again) each run's value;
//   - kind 8, integers going up or down by the same step each row, all within +-2^52:
//     float64 first, float64 step.
// This is the layout's one description. The page's reader is `unpack` in ui/src/bridge.js;
// the writer and that reader are held to the same golden bytes, tests/fixtures/packed/
// (tests/commands/pack_test.cpp writes them anew when the layout changes on purpose).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/records.h"

namespace norvika {

constexpr uint32_t kPackedVersion = 1;

namespace packing {

// The column kinds of the layout above, and the flag added to one written as runs.
enum Kind : uint32_t { kInt8 = 1, kInt16, kInt32, kFloat64, kText8, kText16, kText32, kSequence };
constexpr uint32_t kRuns = 0x100;

// The bytes of one value of a kind other than a sequence.
constexpr size_t width_of(uint32_t kind) {
    switch (kind) {
        case kInt8:
        case kText8:
            return 1;
        case kInt16:
        case kText16:
            return 2;
        case kFloat64:
            return 8;
        default:
            return 4;
    }
}

}  // namespace packing

// The packed form of a list of records, built record by record. Defined for the six output
// records.
template <class R>
class PackedList {
public:
    explicit PackedList(size_t expected_rows = 0);
    ~PackedList();
    PackedList(const PackedList&) = delete;
    PackedList& operator=(const PackedList&) = delete;

    void add(const R& record);
    size_t rows() const;
    // Appends the packed form of the records added so far.
    void write(std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

template <class R>
void pack_records(std::string& out, const std::vector<R>& list) requires requires {
    RecordLayout<R>::fields;
}
{
    PackedList<R> packed(list.size());
    for (const R& r : list) packed.add(r);
    packed.write(out);
}

// Lists this long or longer are packed when the caller asks for the packed form; shorter
// ones cost less as JSON.
constexpr std::size_t kPackedMinRows = 256;

// The values that have a packed form: the lists above.
template <class T>
concept packable_list = requires(std::string& out, const T& list) {
    pack_records(out, list);
};

}  // namespace norvika
