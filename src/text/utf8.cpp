#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace norvika {

std::optional<Utf8Error> find_utf8_error(std::string_view bytes) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const auto is_continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII runs are the common case: eight bytes at a time.
        if (i + 8 <= bytes.size()) {
            std::uint64_t w;
            std::memcpy(&w, bytes.data() + i, sizeof w);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char b0 = at(i);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        // A well-formed three-byte sequence (most CJK text) outside the special cases of
        // E0 and ED.
        if ((b0 & 0xF0) == 0xE0 && b0 != 0xE0 && b0 != 0xED && i + 2 < bytes.size() &&
            is_continuation(at(i + 1)) && is_continuation(at(i + 2))) {
            i += 3;
            continue;
        }
        const Utf8Char c = decode_utf8(bytes, i);
        if (c.status == Utf8Status::cut_short) return Utf8Error{i, 0};
        if (c.status == Utf8Status::invalid) return Utf8Error{i, static_cast<int>(c.width)};
        i += c.width;
    }
    return std::nullopt;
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
    for (const unsigned char c : valid_utf8) n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return n;
}

}  // namespace norvika
