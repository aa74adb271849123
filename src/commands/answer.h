// Turning a body's outcome into the bridge's answer.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/encode.h"
#include "commands/pack.h"
#include "platform/result.h"
#include "store/database.h"
#include "store/rows.h"
#include "text/json_string.h"

namespace norvika {

// One answer: success with the value's JSON text, or failure whose `json` is the error
// text written as a JSON string. When `packed` is set, `json` holds a list of records in
// the packed form instead of JSON (only when the caller asked for that form).
struct CommandAnswer {
    bool ok = false;
    std::string json;
    bool packed = false;
};

// A failure answer: the text as a JSON string, made valid UTF-8 on the way.
inline CommandAnswer failure_answer(std::string_view text) {
    CommandAnswer answer;
    answer.ok = false;
    append_json_string(answer.json, text);
    return answer;
}

// Success with the value's JSON, or failure with the body's error text unchanged. With
// `pack_lists`, a long list of records is answered in the packed form instead.
template <class T>
CommandAnswer answer_result(const Result<T>& result, bool pack_lists = false) {
    if (!result) return failure_answer(result.error());
    CommandAnswer answer;
    answer.ok = true;
    if constexpr (packable_list<T>) {
        if (pack_lists && result.value().size() >= kPackedMinRows) {
            pack_records(answer.json, result.value());
            answer.packed = true;
            return answer;
        }
    }
    encode_value(answer.json, result.value());
    return answer;
}

// Runs `step` (a command body's work) and answers nothing when it returns. A body that
// ends by an exception may have stopped halfway through its statements, so the lock is
// marked broken, as when the lock holder itself ends abnormally, and the failure answer
// names the command; nothing escapes.
template <class Step>
std::optional<CommandAnswer> guard_body(std::string_view name, Database* db, Step&& step) {
    try {
        step();
        return std::nullopt;
    } catch (const std::exception& e) {
        if (db != nullptr) db->mark_poisoned();
        return failure_answer("command " + std::string(name) + " failed: " + e.what());
    } catch (...) {
        if (db != nullptr) db->mark_poisoned();
        return failure_answer("command " + std::string(name) + " failed");
    }
}

// Runs a command body and answers its result; an exception as guard_body.
template <class Body>
CommandAnswer run_body(std::string_view name, Database* db, Body&& body, bool pack_lists = false) {
    std::optional<decltype(body())> result;
    if (auto failed = guard_body(name, db, [&] { result.emplace(body()); })) {
        return std::move(*failed);
    }
    return answer_result(*result, pack_lists);
}

namespace detail {

// What the first answer of a list in this process is reserved at: the size of the store's
// file, which few lists exceed (0 without a store). Address space reserved and never
// written costs nothing, while a buffer grown by doubling writes each byte up to three
// times into fresh memory: once, then again as each larger buffer takes over.
size_t first_list_reserve(Database* db);

}  // namespace detail

// Runs a list body that hands out its records as their rows are read, and writes each
// record's answer as it comes: the JSON array, or, with `pack_lists`, the packed form once
// the list holds kPackedMinRows records (the shorter lists stay JSON). Nothing but the
// answer grows with the list. The answer is reserved at the size of the list's last
// answer (detail::last_list_size), so that a long answer is written into one allocation
// instead of being moved again and again while it grows. Failures as run_body.
template <class R, class Body>
CommandAnswer run_list(std::string_view name, Database* db, Body&& body, bool pack_lists) {
    const detail::ListSize last = detail::last_list_size(name);
    CommandAnswer answer;
    std::optional<PackedList<R>> packed;
    if (pack_lists) {
        packed.emplace(last.rows);
    } else {
        answer.json.reserve(last.bytes != 0 ? last.bytes + last.bytes / 16
                                            : detail::first_list_reserve(db));
    }
    std::optional<Result<Unit>> result;
    size_t rows = 0;
    {
        JsonWriter w(answer.json);
        bool json = true;
        w.raw("[");
        auto add = [&](R& record) {
            if (packed) {
                packed->add(record);
                json = json && packed->rows() < kPackedMinRows;
            }
            if (json) {
                if (rows != 0) w.raw(",");
                write_record(w, record);
            }
            ++rows;
        };
        if (auto failed = guard_body(name, db, [&] { result.emplace(body(RecordSink<R>(add))); })) {
            return std::move(*failed);
        }
        if (!*result) return failure_answer(result->error());
        w.raw("]");
    }
    answer.ok = true;
    if (packed && rows >= kPackedMinRows) {
        answer.json.clear();
        packed->write(answer.json);
        answer.packed = true;
        detail::remember_list_size(name, {rows, last.bytes});
    } else {
        detail::remember_list_size(name, {rows, answer.json.size()});
    }
    return answer;
}

}  // namespace norvika
