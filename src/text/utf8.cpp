/*
 * Holds the UTF-8 routines that are not inline, built on decode_utf8 and its rule for measuring
 * faults. Validation alternates between the quick prefix scan and a full decode of the one
 * character that stopped it.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace norvika {

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    std::size_t i = 0;
    for (;;) {
        // A stop is not yet a fault: two-byte and four-byte characters, and those led by E0 or ED,
        // also end the quick scan and are settled by decode_utf8.
        i += utf8_quick_prefix(bytes.substr(i));
        if (i >= bytes.size()) return std::nullopt;
        const Utf8Char c = decode_utf8(bytes, i);
        if (c.status == Utf8Status::cut_short) return Utf8Error{i, 0};
        if (c.status == Utf8Status::invalid) return Utf8Error{i, static_cast<int>(c.width)};
        i += c.width;
    }
}

std::string utf8_error_text(const Utf8Error& e) {
    if (e.error_len == 0) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(e.valid_up_to);
    }
    return "invalid utf-8 sequence of " + std::to_string(e.error_len) + " bytes from index " +
           std::to_string(e.valid_up_to);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Char c = decode_utf8(bytes, i);
        if (c.status == Utf8Status::valid) {
            out.append(bytes.substr(i, c.width));
        } else {
            out += "\xEF\xBF\xBD";
        }
        // For a fault the width covers the whole faulty run and is at least 1, so the loop always
        // advances.
        i += c.width;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Splits the value into 4, 6 and 6 bits: U+20AC gives E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::size_t utf16_length(std::string_view valid_utf8) {
    std::size_t n = 0;
    // Every byte that is not a continuation counts 1, and a lead of F0 or more counts 1 again for
    // the surrogate pair. Widths 1, 3 and 4 in a row give 1 + 1 + 2 = 4.
    for (const unsigned char c : valid_utf8) n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return n;
}

}  // namespace norvika
