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

// Whether `bytes` are valid UTF-8: the quick test that every text column read goes through.
inline bool is_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    const auto cont = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (i + 1 >= n || !cont(i + 1)) return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (i + 2 >= n) return false;
            const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
            if (p[i + 1] < lo || p[i + 1] > hi || !cont(i + 2)) return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            if (i + 3 >= n) return false;
            const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
            if (p[i + 1] < lo || p[i + 1] > hi || !cont(i + 2) || !cont(i + 3)) return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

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
