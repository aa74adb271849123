#include "commands/encode.h"

#include <charconv>
#include <cstring>

#include "commands/json_text.h"
#include "commands/record_fields.h"

namespace norvika {
namespace {

using record_fields::fields;

// Counts what a JsonWriter would write if no text needed an escape.
class SizeCounter {
public:
    void raw(std::string_view text) { size += text.size(); }
    void integer(int64_t value) { size += json_int_size(value); }
    void string(std::string_view text) { size += text.size() + 2; }
    size_t size = 0;
};

// Bounds what a JsonWriter writes: a text can grow six-fold by escapes.
class BoundCounter {
public:
    void raw(std::string_view text) { size += text.size(); }
    void integer(int64_t) { size += 20; }
    void string(std::string_view text) { size += 6 * text.size() + 2; }
    size_t size = 0;
};

// Writes at a pointer that has room for the record's bound.
class PointerWriter {
public:
    void raw(std::string_view text) {
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    }
    void integer(int64_t value) { p = std::to_chars(p, p + 20, value).ptr; }
    void string(std::string_view text) { p += write_json_text(p, text); }
    char* p;
};

template <class R>
void write_whole(JsonWriter& w, const R& r) {
    BoundCounter bound;
    fields(bound, r);
    PointerWriter out{w.claim(bound.size)};
    fields(out, r);
    w.commit(out.p);
}

// The exact length of a record's JSON text.
template <class R>
size_t size_of(const R& r) {
    SizeCounter c;
    fields(c, r);
    return c.size;
}

}  // namespace

void write_record(JsonWriter& w, const Plan& r) { write_whole(w, r); }
size_t json_size_hint(const Plan& r) { return size_of(r); }

void write_record(JsonWriter& w, const Task& r) { write_whole(w, r); }
size_t json_size_hint(const Task& r) { return size_of(r); }

void write_record(JsonWriter& w, const DueTask& r) { write_whole(w, r); }
size_t json_size_hint(const DueTask& r) { return size_of(r); }

void write_record(JsonWriter& w, const PendingSamplingTask& r) { write_whole(w, r); }
size_t json_size_hint(const PendingSamplingTask& r) { return size_of(r); }

void write_record(JsonWriter& w, const SamplingRecord& r) { write_whole(w, r); }
size_t json_size_hint(const SamplingRecord& r) { return size_of(r); }

void write_record(JsonWriter& w, const ReportRecord& r) { write_whole(w, r); }
size_t json_size_hint(const ReportRecord& r) { return size_of(r); }

}  // namespace norvika
