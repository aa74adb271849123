// Reading request JSON the way the page's bridge reads it, and writing answer JSON.
#pragma once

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

// Appends `text` as a compact JSON string: '"' and '\' escaped, \b \t \n \f \r, other
// control bytes as lowercase \u00xx, everything else (including '/', DEL and non-ASCII)
// raw. Bytes that are not valid UTF-8 are written as U+FFFD, so the answer always is.
void append_json_string(std::string& out, std::string_view text);

// The same written to `dst`, which must have room for 6 * text.size() + 2 bytes; answers
// the number of bytes written.
size_t write_json_string(char* dst, std::string_view text);

// The number of bytes of `value` in decimal.
size_t json_int_size(int64_t value);

// As write_json_string for text known to be valid UTF-8 (what the store reads is checked
// as it is read): bytes of multi-byte sequences are copied without a look.
size_t write_json_text(char* dst, std::string_view text);

// Appends the decimal digits of `value` (the whole signed 64-bit range, exactly).
void append_json_int(std::string& out, int64_t value);

// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace norvika
