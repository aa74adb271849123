// UTF-8: decoding one character at a time, validation with the position and length of the
// first fault, the lossy replacement, and lengths in UTF-16 code units.
//
// A fault is always measured the same way: the longest run of bytes that begins a
// well-formed sequence but does not complete one, or a single byte where no sequence can
// begin (the "maximal subpart" of Unicode and the WHATWG encoding standard, which the
// page's TextDecoder follows too). The lossy form writes one U+FFFD per fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace norvika {

enum class Utf8Status : unsigned char {
    valid,
    invalid,    // the bytes cannot go on as UTF-8
    cut_short,  // the text ends inside a sequence that was well-formed so far
};

// What stands at one position of a byte string read as UTF-8.
struct Utf8Char {
    char32_t code_point = 0;  // U+FFFD for a fault
    unsigned width = 0;       // bytes taken: the sequence, or the fault (1 to 4)
    Utf8Status status = Utf8Status::valid;
};

// The character or fault at `bytes[i]`; `i` must be inside `bytes`.
inline Utf8Char decode_utf8(std::string_view bytes, std::size_t i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
    const std::size_t left = bytes.size() - i;
    const unsigned char first = p[0];
    if (first < 0x80) return {first, 1, Utf8Status::valid};
    unsigned width = 0;
    char32_t cp = 0;
    // The range the second byte must fall in: narrower after E0 (overlong), ED
    // (surrogates), F0 (overlong) and F4 (above U+10FFFF).
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        width = 2;
        cp = first & 0x1Fu;
    } else if (first >= 0xE0 && first <= 0xEF) {
        width = 3;
        cp = first & 0x0Fu;
        if (first == 0xE0) lo = 0xA0;
        if (first == 0xED) hi = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        width = 4;
        cp = first & 0x07u;
        if (first == 0xF0) lo = 0x90;
        if (first == 0xF4) hi = 0x8F;
    } else {
        return {0xFFFD, 1, Utf8Status::invalid};
    }
    for (unsigned k = 1; k < width; ++k) {
        if (k >= left) return {0xFFFD, k, Utf8Status::cut_short};
        const unsigned char b = p[k];
        if (b < lo || b > hi) return {0xFFFD, k, Utf8Status::invalid};
        cp = (cp << 6) | (b & 0x3Fu);
        lo = 0x80;
        hi = 0xBF;
    }
    return {cp, width, Utf8Status::valid};
}

struct Utf8Error {
    std::size_t valid_up_to = 0;  // bytes before the fault
    int error_len = 0;            // length of the fault; 0: the text ends inside it
};

// The first fault of `bytes` as UTF-8, or nothing when they are valid.
std::optional<Utf8Error> find_utf8_error(std::string_view bytes);

// How many bytes at the start of `bytes` are plainly valid: ASCII (eight bytes at a time) and
// the common three-byte sequences (most CJK text). It stops at the first byte that needs the
// full rules, or at the end. Inline, as every text read from the store passes through it.
inline std::size_t utf8_quick_prefix(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const auto is_continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
        } else if ((b & 0xF0) == 0xE0 && b != 0xE0 && b != 0xED && i + 2 < n &&
                   is_continuation(p[i + 1]) && is_continuation(p[i + 2])) {
            i += 3;
        } else {
            break;
        }
    }
    return i;
}

// Whether `bytes` are valid UTF-8.
inline bool is_utf8(std::string_view bytes) {
    return utf8_quick_prefix(bytes) == bytes.size() || !find_utf8_error(bytes).has_value();
}

// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::string utf8_error_text(const Utf8Error& e);

// `bytes` as UTF-8 with every fault replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a code point (which must be a Unicode scalar value).
void append_utf8(std::string& out, char32_t cp);

// The length in UTF-16 code units of valid UTF-8: one per sequence, two for the four-byte
// ones.
std::size_t utf16_length(std::string_view valid_utf8);

}  // namespace norvika
