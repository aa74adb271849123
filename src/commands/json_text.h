// Reading request JSON the way the page's bridge reads it, and writing its integers.
// Strings are written by text/json_string.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace norvika {

// Parses one JSON text. Numbers keep three kinds: unsigned integers up to 2^64-1, negative
// integers down to -2^63, and floating point for everything else (a fraction or exponent,
// integers outside both ranges, and "-0"). Of two equal keys in one object the later wins.
// Answers nullopt for text that is not one JSON value; never throws for bad input.
std::optional<nlohmann::json> read_json(std::string_view text);

// The number of bytes of `value` in decimal.
size_t json_int_size(int64_t value);

// Appends the decimal digits of `value` (the whole signed 64-bit range, exactly).
void append_json_int(std::string& out, int64_t value);

}  // namespace norvika
