// Decoding a command's argument keys and the input records sent under `input`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "store/records.h"

namespace norvika {

// The argument value of one request as the decoders see it.
struct Args {
    const nlohmann::json* value = nullptr;  // the parsed argument value; null if none
    bool bytes = false;                     // a byte payload came instead of JSON
};

// "invalid args `{key}` for command `{name}`: {detail}"
std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail);

// One value converted by its kind; the error is the bare detail ("invalid type: ...").
Result<int64_t> to_i64(const nlohmann::json& value);
Result<std::string> to_text(const nlohmann::json& value);

// A top-level argument key; the error is the complete rejection text.
Result<int64_t> arg_i64(std::string_view name, const Args& args, std::string_view key);
Result<std::string> arg_text(std::string_view name, const Args& args, std::string_view key);

// An input record from one JSON value: an object (entries visited in ascending key order,
// unknown keys passed over, then the first missing field in field order reported) or an
// array holding the fields by position. The error is the bare detail.
// Defined for the six input records.
template <class R>
Result<R> decode_input(const nlohmann::json& value);

// The record under the key `input`; the error is the complete rejection text.
template <class R>
Result<R> read_input_arg(std::string_view name, const Args& args);

// The position of the field of exactly this name in R's field order, or nullopt.
template <class R>
std::optional<size_t> input_field_index(std::string_view key);

// "struct CreatePlanInput" and so on.
template <class R>
std::string_view input_type_text();

}  // namespace norvika
