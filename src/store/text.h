// Text helpers: UTF-8 validation with the position and length of the first fault, lossy
// decoding and the quoted, escaped form of a byte string used in error texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvika {

struct Utf8Error {
    std::size_t valid_up_to = 0;  // bytes before the faulty sequence
    int error_len = 0;            // length of the faulty sequence; 0: cut short at the end
};

// The first fault of `bytes` as UTF-8, or nothing when they are valid.
std::optional<Utf8Error> check_utf8(std::string_view bytes);

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::string describe(const Utf8Error& e);

// `bytes` as UTF-8 with every faulty sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// `bytes` between double quotes, with quotes, backslashes and control characters escaped
// and every byte that is not part of valid UTF-8 written as \xHH.
std::string quote_escaped(std::string_view bytes);

}  // namespace norvika
