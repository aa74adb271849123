#include "commands/decode.h"

#include <array>
#include <cstdint>
#include <limits>

#include "commands/describe.h"

namespace norvika {
namespace {

using nlohmann::json;

template <class R>
struct Field {
    std::string_view name;
    int64_t R::*integer = nullptr;
    std::string R::*text = nullptr;
};

template <class R>
constexpr Field<R> int_field(std::string_view name, int64_t R::*m) {
    return {name, m, nullptr};
}
template <class R>
constexpr Field<R> text_field(std::string_view name, std::string R::*m) {
    return {name, nullptr, m};
}

// Per record: its type text, its length text and its fields in field order. The field
// order is both the array order and the order in which missing fields are reported.
template <class R>
struct Layout;

template <>
struct Layout<CreatePlanInput> {
    using R = CreatePlanInput;
    static constexpr std::string_view type_text = "struct CreatePlanInput";
    static constexpr std::string_view length_text = "struct CreatePlanInput with 11 elements";
    static constexpr std::array<Field<R>, 11> fields = {
        text_field("sample_name", &R::sample_name),
        text_field("sample_type", &R::sample_type),
        text_field("exam_type", &R::exam_type),
        text_field("exam_condition", &R::exam_condition),
        int_field("valid_months", &R::valid_months),
        text_field("batch_no", &R::batch_no),
        text_field("standard_code", &R::standard_code),
        text_field("start_date", &R::start_date),
        text_field("storage_device", &R::storage_device),
        text_field("storage_location", &R::storage_location),
        int_field("quantity", &R::quantity),
    };
};

template <>
struct Layout<UpdatePlanInput> {
    using R = UpdatePlanInput;
    static constexpr std::string_view type_text = "struct UpdatePlanInput";
    static constexpr std::string_view length_text = "struct UpdatePlanInput with 12 elements";
    static constexpr std::array<Field<R>, 12> fields = {
        int_field("id", &R::id),
        text_field("sample_name", &R::sample_name),
        text_field("sample_type", &R::sample_type),
        text_field("exam_type", &R::exam_type),
        text_field("exam_condition", &R::exam_condition),
        int_field("valid_months", &R::valid_months),
        text_field("batch_no", &R::batch_no),
        text_field("standard_code", &R::standard_code),
        text_field("start_date", &R::start_date),
        text_field("storage_device", &R::storage_device),
        text_field("storage_location", &R::storage_location),
        int_field("quantity", &R::quantity),
    };
};

template <>
struct Layout<SamplingInput> {
    using R = SamplingInput;
    static constexpr std::string_view type_text = "struct SamplingInput";
    static constexpr std::string_view length_text = "struct SamplingInput with 7 elements";
    static constexpr std::array<Field<R>, 7> fields = {
        int_field("task_id", &R::task_id),          int_field("plan_id", &R::plan_id),
        text_field("sample_name", &R::sample_name), text_field("batch_no", &R::batch_no),
        int_field("month_num", &R::month_num),      int_field("quantity", &R::quantity),
        text_field("remark", &R::remark),
    };
};

template <>
struct Layout<UpdateSamplingInput> {
    using R = UpdateSamplingInput;
    static constexpr std::string_view type_text = "struct UpdateSamplingInput";
    static constexpr std::string_view length_text = "struct UpdateSamplingInput with 4 elements";
    static constexpr std::array<Field<R>, 4> fields = {
        int_field("id", &R::id),
        int_field("task_id", &R::task_id),
        int_field("quantity", &R::quantity),
        text_field("remark", &R::remark),
    };
};

template <>
struct Layout<ReportInput> {
    using R = ReportInput;
    static constexpr std::string_view type_text = "struct ReportInput";
    static constexpr std::string_view length_text = "struct ReportInput with 4 elements";
    static constexpr std::array<Field<R>, 4> fields = {
        int_field("task_id", &R::task_id),
        int_field("plan_id", &R::plan_id),
        text_field("report_date", &R::report_date),
        text_field("result", &R::result),
    };
};

template <>
struct Layout<UpdateReportInput> {
    using R = UpdateReportInput;
    static constexpr std::string_view type_text = "struct UpdateReportInput";
    static constexpr std::string_view length_text = "struct UpdateReportInput with 4 elements";
    static constexpr std::array<Field<R>, 4> fields = {
        int_field("id", &R::id),
        int_field("task_id", &R::task_id),
        text_field("report_date", &R::report_date),
        text_field("result", &R::result),
    };
};

// Converts `value` into the record's field; answers the detail on failure.
template <class R>
std::optional<std::string> fill(R& record, const Field<R>& field, const json& value) {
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
    if (args.bytes) {
        return err("command " + std::string(name) + " expected a value for key " +
                   std::string(key) + " but the IPC call used a bytes payload");
    }
    if (args.value != nullptr && args.value->is_object()) {
        const auto& object = args.value->get_ref<const json::object_t&>();
        const auto it = object.find(key);
        if (it != object.end()) return &it->second;
    }
    return err("command " + std::string(name) + " missing required key " + std::string(key));
}

}  // namespace

std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail) {
    std::string out;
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
        if (value.is_number_unsigned()) {
            const auto u = value.get<uint64_t>();
            if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                return err("invalid value: integer `" + std::to_string(u) + "`, expected i64");
            }
            return static_cast<int64_t>(u);
        }
        return value.get<int64_t>();
    }
    return err("invalid type: " + describe_found(value) + ", expected i64");
}

Result<std::string> to_text(const json& value) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    return err("invalid type: " + describe_found(value) + ", expected a string");
}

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
        if (fields[i].name == key) return i;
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
        for (size_t i = 0; i < fields.size(); ++i) {
            if (!filled[i]) return err("missing field `" + std::string(fields[i].name) + "`");
        }
        return record;
    }
    if (value.is_array()) {
        const auto& items = value.get_ref<const json::array_t&>();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i >= items.size()) {
                return err("invalid length " + std::to_string(items.size()) + ", expected " +
                           std::string(Layout<R>::length_text));
            }
            if (auto detail = fill(record, fields[i], items[i])) return err(std::move(*detail));
        }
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
