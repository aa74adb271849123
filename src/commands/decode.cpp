/*
 * Turns a command's JSON arguments into integers, texts and input records, or into the text of a
 * rejection. The work is layered: to_i64 and to_text judge one value, fill puts it into a record's
 * field, and decode_input walks an object or array by the field table of RecordLayout, all
 * answering a bare detail. arg_i64, arg_text and read_input_arg find the value with lookup and
 * wrap any detail in invalid_args, so that prefix is added once, at the outermost layer.
 */
#include "commands/decode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "commands/describe.h"

namespace norvika {
namespace {

using nlohmann::json;

template <class R>
using Layout = RecordLayout<R>;

// "struct CreatePlanInput with 11 elements": the length an array must have.
template <class R>
std::string length_text() {
    return std::string(Layout<R>::type_text) + " with " + std::to_string(field_count<R>) +
           " elements";
}

// Converts `value` into the record's field; answers the detail on failure.
template <class R>
std::optional<std::string> fill(R& record, const Field<R>& field, const json& value) {
    // The member pointers tell the field's kind: a null integer pointer means the text pointer is
    // used, so a Field must set one of the two.
    if (field.integer != nullptr) {
        auto v = to_i64(value);
        if (!v) return v.error();
        record.*field.integer = v.value();
    } else {
        auto v = to_text(value);
        if (!v) return v.error();
        record.*field.text = std::move(v).value();
    }
    return std::nullopt;
}

// The value under exactly `key`, or the detail for an absent key or a byte payload.
Result<const json*> lookup(std::string_view name, const Args& args, std::string_view key) {
    // Tested first because run_command leaves the value null for a byte payload, which would
    // otherwise be reported as a missing key.
    if (args.bytes) {
        return err("command " + std::string(name) + " expected a value for key " +
                   std::string(key) + " but the IPC call used a bytes payload");
    }
    if (args.value != nullptr && args.value->is_object()) {
        const auto& object = args.value->get_ref<const json::object_t&>();
        const auto it = object.find(key);
        // Points into the caller's JSON value and is good only as long as that lives; run_command
        // keeps it until the handler has returned.
        if (it != object.end()) return &it->second;
    }
    return err("command " + std::string(name) + " missing required key " + std::string(key));
}

}  // namespace

std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail) {
    std::string out;
    // The fixed pieces take 14 + 15 + 3 = 32 characters, so 40 leaves room to build the text in
    // one allocation.
    out.reserve(40 + name.size() + key.size() + detail.size());
    out += "invalid args `";
    out += key;
    out += "` for command `";
    out += name;
    out += "`: ";
    out += detail;
    return out;
}

Result<int64_t> to_i64(const json& value) {
    if (value.is_number_integer()) {
        // nlohmann::json has separate signed and unsigned integer types, and is_number_integer
        // accepts both. 9223372036854775807 still passes here, while 9223372036854775808 is
        // refused instead of wrapping to a negative number.
        if (value.is_number_unsigned()) {
            const auto u = value.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return err("invalid value: integer `" + std::to_string(u) + "`, expected i64");
            }
            return static_cast<int64_t>(u);
        }
        return value.get<int64_t>();
    }
    // Nothing is converted across types: a floating-point 5.0 and the string "5" are both refused.
    return err("invalid type: " + describe_found(value) + ", expected i64");
}

Result<std::string> to_text(const json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    return err("invalid type: " + describe_found(value) + ", expected a string");
}

// A missing planId for get_plan reads: invalid args `planId` for command `get_plan`: command
// get_plan missing required key planId.
Result<int64_t> arg_i64(std::string_view name, const Args& args, std::string_view key) {
    auto found = lookup(name, args, key);
    if (!found) return err(invalid_args(name, key, found.error()));
    auto v = to_i64(*found.value());
    if (!v) return err(invalid_args(name, key, v.error()));
    return v;
}

Result<std::string> arg_text(std::string_view name, const Args& args, std::string_view key) {
    auto found = lookup(name, args, key);
    if (!found) return err(invalid_args(name, key, found.error()));
    auto v = to_text(*found.value());
    if (!v) return err(invalid_args(name, key, v.error()));
    return v;
}

template <class R>
std::optional<size_t> input_field_index(std::string_view key) {
    const auto& fields = Layout<R>::fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) return i;
    }
    return std::nullopt;
}

template <class R>
std::string_view input_type_text() {
    return Layout<R>::type_text;
}

template <class R>
Result<R> decode_input(const json& value) {
    const auto& fields = Layout<R>::fields;
    R record{};
    if (value.is_object()) {
        // The object keeps its keys sorted as byte strings, so this visits them in
        // ascending order: the first bad value in that order is the one reported.
        std::array<bool, Layout<R>::fields.size()> filled{};
        for (const auto& [key, entry] : value.get_ref<const json::object_t&>()) {
            const auto index = input_field_index<R>(key);
            if (!index) continue;
            if (filled[*index]) return err("duplicate field `" + key + "`");
            if (auto detail = fill(record, fields[*index], entry)) return err(std::move(*detail));
            filled[*index] = true;
        }
        // Reached only when the known entries have converted, so a bad value is reported ahead of
        // a missing field. A key holding null counts as present and has already failed by its type
        // in fill.
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!filled[i]) return err("missing field `" + std::string(fields[i].key) + "`");
        }
        return record;
    }
    if (value.is_array()) {
        const auto& items = value.get_ref<const json::array_t&>();
        for (size_t i = 0; i < fields.size(); ++i) {
            // With 11 fields and 3 good items, the fourth round answers "invalid length 3,
            // expected struct CreatePlanInput with 11 elements"; a bad value among the first three
            // is reported instead.
            if (i >= items.size()) {
                return err("invalid length " + std::to_string(items.size()) + ", expected " +
                           length_text<R>());
            }
            if (auto detail = fill(record, fields[i], items[i])) return err(std::move(*detail));
        }
        // Surplus items are noticed only after the fields have converted, so a bad value inside
        // the record wins over the length.
        if (items.size() > fields.size()) {
            return err("invalid length " + std::to_string(items.size()) +
                       ", expected fewer elements in array");
        }
        return record;
    }
    return err("invalid type: " + describe_found(value) + ", expected " +
               std::string(Layout<R>::type_text));
}

template <class R>
Result<R> read_input_arg(std::string_view name, const Args& args) {
    auto found = lookup(name, args, "input");
    if (!found) return err(invalid_args(name, "input", found.error()));
    auto record = decode_input<R>(*found.value());
    if (!record) return err(invalid_args(name, "input", record.error()));
    return record;
}

// These templates are defined in a .cpp file, so other sources can link only to the instantiations
// made here. A new input record needs its RecordLayout and a line in the list below.
#define NORVIKA_INPUT_RECORD(R)                                            \
    template Result<R> decode_input<R>(const json&);                       \
    template Result<R> read_input_arg<R>(std::string_view, const Args&);   \
    template std::optional<size_t> input_field_index<R>(std::string_view); \
    template std::string_view input_type_text<R>();

NORVIKA_INPUT_RECORD(CreatePlanInput)
NORVIKA_INPUT_RECORD(UpdatePlanInput)
NORVIKA_INPUT_RECORD(SamplingInput)
NORVIKA_INPUT_RECORD(UpdateSamplingInput)
NORVIKA_INPUT_RECORD(ReportInput)
NORVIKA_INPUT_RECORD(UpdateReportInput)

#undef NORVIKA_INPUT_RECORD

}  // namespace norvika
