// Compact JSON for the values the command bodies answer: the six output records, lists of
// them, integers, texts, booleans and nothing (null).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/json_text.h"
#include "store/records.h"
#include "store/result.h"

namespace norvika {

// Each appends the record's object, its keys in the record's own field order.
void encode_record(std::string& out, const Plan& r);
void encode_record(std::string& out, const Task& r);
void encode_record(std::string& out, const DueTask& r);
void encode_record(std::string& out, const PendingSamplingTask& r);
void encode_record(std::string& out, const SamplingRecord& r);
void encode_record(std::string& out, const ReportRecord& r);

inline void encode_value(std::string& out, int64_t v) { append_json_int(out, v); }
inline void encode_value(std::string& out, const std::string& v) { append_json_string(out, v); }
inline void encode_value(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void encode_value(std::string& out, Unit) { out += "null"; }

template <class R>
void encode_value(std::string& out, const R& record) requires requires {
    encode_record(out, record);
}
{ encode_record(out, record); }

template <class R>
void encode_value(std::string& out, const std::vector<R>& list) {
    // A rough size per element spares most regrowth of long lists.
    out.reserve(out.size() + 2 + list.size() * 160);
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i != 0) out += ',';
        encode_value(out, list[i]);
    }
    out += ']';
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
