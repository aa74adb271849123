// Compact JSON for the values the command bodies answer: the six output records, lists of
// them, integers, texts, booleans and nothing (null).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "store/records.h"
#include "text/json_string.h"

namespace norvika {

// Appends JSON to a string through a buffer of its own, so that a record costs a few
// large appends instead of dozens of small ones (lists run to tens of thousands of
// records). Everything written reaches the string by flush() or the destructor.
class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}
    ~JsonWriter() { flush(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void raw(std::string_view text) {
        if (text.size() > kSize - used_) {
            flush();
            if (text.size() > kSize) {
                out_ += text;
                return;
            }
        }
        std::memcpy(buf_ + used_, text.data(), text.size());
        used_ += text.size();
    }
    void integer(int64_t value) {
        if (kSize - used_ < 20) flush();
        used_ = static_cast<size_t>(std::to_chars(buf_ + used_, buf_ + kSize, value).ptr - buf_);
    }
    void string(std::string_view text) {
        const size_t bound = 6 * text.size() + 2;
        if (bound > kSize - used_) {
            flush();
            if (bound > kSize) {
                append_json_string(out_, text);
                return;
            }
        }
        used_ += write_json_string(buf_ + used_, text);
    }
    // Room for `n` bytes to be written at the pointer returned; commit() takes the end of
    // what was written there. Lets a record be written with one check of the room left.
    char* claim(size_t n) {
        if (n <= kSize - used_) return buf_ + used_;
        flush();
        if (n <= kSize) return buf_;
        direct_ = out_.size();
        out_.resize(direct_ + n);
        return out_.data() + direct_;
    }
    void commit(const char* end) {
        if (direct_ != kNone) {
            out_.resize(static_cast<size_t>(end - out_.data()));
            direct_ = kNone;
        } else {
            used_ = static_cast<size_t>(end - buf_);
        }
    }
    void flush() {
        if (used_ == 0) return;
        out_.append(buf_, used_);
        used_ = 0;
    }
    // Bytes written so far, flushed or not.
    size_t size() const { return out_.size() + used_; }
    std::string& target() { return out_; }

private:
    static constexpr size_t kSize = 8192;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    std::string& out_;
    size_t used_ = 0;
    size_t direct_ = kNone;  // where a claim too large for the buffer began in `out_`
    char buf_[kSize];
};

// Each writes the record's object, its keys in the record's own field order.
void write_record(JsonWriter& w, const Plan& r);
void write_record(JsonWriter& w, const Task& r);
void write_record(JsonWriter& w, const DueTask& r);
void write_record(JsonWriter& w, const PendingSamplingTask& r);
void write_record(JsonWriter& w, const SamplingRecord& r);
void write_record(JsonWriter& w, const ReportRecord& r);

// The length of each record's object when none of its texts needs an escape (escapes
// only add to it), measured without reading the texts.
size_t json_size_hint(const Plan& r);
size_t json_size_hint(const Task& r);
size_t json_size_hint(const DueTask& r);
size_t json_size_hint(const PendingSamplingTask& r);
size_t json_size_hint(const SamplingRecord& r);
size_t json_size_hint(const ReportRecord& r);

inline void write_value(JsonWriter& w, int64_t v) { w.integer(v); }
inline void write_value(JsonWriter& w, const std::string& v) { w.string(v); }
inline void write_value(JsonWriter& w, bool v) { w.raw(v ? "true" : "false"); }
inline void write_value(JsonWriter& w, Unit) { w.raw("null"); }

template <class R>
void write_value(JsonWriter& w, const R& record) requires requires {
    write_record(w, record);
}
{ write_record(w, record); }

template <class R>
void write_value(JsonWriter& w, const std::vector<R>& list) {
    // Long lists are measured first so that the answer is written into one allocation,
    // not moved again and again while it grows; a little room is left for escapes.
    if (list.size() > 16) {
        size_t size = 2 + list.size() - 1;
        for (const R& r : list) size += json_size_hint(r);
        w.flush();
        w.target().reserve(w.size() + size + size / 32);
    }
    w.raw("[");
    for (size_t i = 0; i < list.size(); ++i) {
        if (i != 0) w.raw(",");
        write_value(w, list[i]);
    }
    w.raw("]");
}

// Appends the value's JSON to `out`.
template <class T>
void encode_value(std::string& out, const T& value) {
    JsonWriter w(out);
    write_value(w, value);
}

template <class T>
std::string to_json(const T& value) {
    std::string out;
    encode_value(out, value);
    return out;
}

// The payload of the due-task reminder event: a JSON array of DueTask objects.
inline std::string encode_due_tasks(const std::vector<DueTask>& tasks) { return to_json(tasks); }

}  // namespace norvika
