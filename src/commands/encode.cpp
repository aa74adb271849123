#include "commands/encode.h"

#include <charconv>
#include <cstring>

namespace norvika {
namespace {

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

// Each record's keys and values in its own order, for the writer and for the counter.
template <class W>
void fields(W& w, const Plan& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"sample_type\":");
    w.string(r.sample_type);
    w.raw(",\"exam_type\":");
    w.string(r.exam_type);
    w.raw(",\"exam_condition\":");
    w.string(r.exam_condition);
    w.raw(",\"valid_months\":");
    w.integer(r.valid_months);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"standard_code\":");
    w.string(r.standard_code);
    w.raw(",\"start_date\":");
    w.string(r.start_date);
    w.raw(",\"storage_device\":");
    w.string(r.storage_device);
    w.raw(",\"storage_location\":");
    w.string(r.storage_location);
    w.raw(",\"quantity\":");
    w.integer(r.quantity);
    w.raw(",\"status\":");
    w.string(r.status);
    w.raw(",\"created_at\":");
    w.string(r.created_at);
    w.raw("}");
}

template <class W>
void fields(W& w, const Task& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"month_num\":");
    w.integer(r.month_num);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"exam_type\":");
    w.string(r.exam_type);
    w.raw(",\"standard_code\":");
    w.string(r.standard_code);
    w.raw(",\"start_date\":");
    w.string(r.start_date);
    w.raw(",\"check_date\":");
    w.string(r.check_date);
    w.raw(",\"status\":");
    w.string(r.status);
    w.raw("}");
}

template <class W>
void fields(W& w, const DueTask& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"month_num\":");
    w.integer(r.month_num);
    w.raw(",\"check_date\":");
    w.string(r.check_date);
    w.raw("}");
}

template <class W>
void fields(W& w, const PendingSamplingTask& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"month_num\":");
    w.integer(r.month_num);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"exam_type\":");
    w.string(r.exam_type);
    w.raw(",\"standard_code\":");
    w.string(r.standard_code);
    w.raw(",\"start_date\":");
    w.string(r.start_date);
    w.raw(",\"check_date\":");
    w.string(r.check_date);
    w.raw(",\"storage_device\":");
    w.string(r.storage_device);
    w.raw(",\"storage_location\":");
    w.string(r.storage_location);
    w.raw(",\"plan_quantity\":");
    w.integer(r.plan_quantity);
    w.raw(",\"remaining_quantity\":");
    w.integer(r.remaining_quantity);
    w.raw("}");
}

template <class W>
void fields(W& w, const SamplingRecord& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"task_id\":");
    w.integer(r.task_id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"sample_name\":");
    w.string(r.sample_name);
    w.raw(",\"batch_no\":");
    w.string(r.batch_no);
    w.raw(",\"exam_type\":");
    w.string(r.exam_type);
    w.raw(",\"month_num\":");
    w.integer(r.month_num);
    w.raw(",\"quantity\":");
    w.integer(r.quantity);
    w.raw(",\"remark\":");
    w.string(r.remark);
    w.raw(",\"created_at\":");
    w.string(r.created_at);
    w.raw("}");
}

template <class W>
void fields(W& w, const ReportRecord& r) {
    w.raw("{\"id\":");
    w.integer(r.id);
    w.raw(",\"task_id\":");
    w.integer(r.task_id);
    w.raw(",\"plan_id\":");
    w.integer(r.plan_id);
    w.raw(",\"report_date\":");
    w.string(r.report_date);
    w.raw(",\"result\":");
    w.string(r.result);
    w.raw(",\"created_at\":");
    w.string(r.created_at);
    w.raw("}");
}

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
