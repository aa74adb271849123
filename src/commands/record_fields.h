// Each record's JSON, key by key in its table's order (store/records.h), written to any
// writer with raw(text), integer(value) and string(text): the JSON writer, its size
// counters, and the packed form's column readers.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "store/records.h"

namespace norvika::record_fields {

// The text before each value: `{"key":` for the first field, `,"key":` for the others,
// all in one constant so that every piece has a length known when the writer is compiled.
template <class R>
struct KeyTexts {
    static constexpr auto& fields = RecordLayout<R>::fields;
    static constexpr std::size_t total = [] {
        std::size_t n = 0;
        for (const auto& f : fields) n += f.key.size() + 4;
        return n;
    }();
    static constexpr std::array<char, total> text = [] {
        std::array<char, total> out{};
        std::size_t at = 0;
        bool first = true;
        for (const auto& f : fields) {
            out[at++] = first ? '{' : ',';
            first = false;
            out[at++] = '"';
            for (char c : f.key) out[at++] = c;
            out[at++] = '"';
            out[at++] = ':';
        }
        return out;
    }();
    static constexpr std::array<std::size_t, fields.size() + 1> start = [] {
        std::array<std::size_t, fields.size() + 1> out{};
        for (std::size_t i = 0; i < fields.size(); ++i)
            out[i + 1] = out[i] + fields[i].key.size() + 4;
        return out;
    }();
    static constexpr std::string_view before(std::size_t i) {
        return {text.data() + start[i], start[i + 1] - start[i]};
    }
};

template <class R, std::size_t I, class W>
inline void field(W& w, const R& r) {
    constexpr auto& f = RecordLayout<R>::fields[I];
    w.raw(KeyTexts<R>::before(I));
    if constexpr (f.is_text()) {
        w.string(r.*f.text);
    } else {
        w.integer(r.*f.integer);
    }
}

template <class W, class R>
inline void fields(W& w, const R& r) {
    [&]<std::size_t... I>(std::index_sequence<I...>) { (field<R, I>(w, r), ...); }
    (std::make_index_sequence<field_count<R>>{});
    w.raw("}");
}

}  // namespace norvika::record_fields
