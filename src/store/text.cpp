/*
 * Checks byte strings as UTF-8 and turns them into text that can be shown even when they are
 * damaged. The validator, the lossy decoder and the quoting function all walk the input with
 * check_sequence, which answers a width to step over or fills a Utf8Error. They therefore agree on
 * where a fault starts and how long it is. A fault length of 0 means the input ended inside a
 * sequence, and the walkers that go on after faults then consume all remaining bytes as one fault.
 */
#include "store/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace norvika {
namespace {

// Continuation bytes have 10 as their top two bits, that is 80 to BF.
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Width of the sequence that `first` opens: 1 for ASCII, 2 to 4, or 0 for a byte that
// cannot open one.
int sequence_width(unsigned char first) {
    if (first < 0x80) return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (first >= 0xC2 && first <= 0xDF) return 2;
    if (first >= 0xE0 && first <= 0xEF) return 3;
    // F5 and above would encode values past U+10FFFF, so they fall through to 0, as stray
    // continuation bytes do.
    if (first >= 0xF0 && first <= 0xF4) return 4;
    return 0;
}

// Checks the sequence at `i`; answers its width, or fills `e` and answers 0.
int check_sequence(std::string_view s, std::size_t i, Utf8Error& e) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char first = at(i);
    const int width = sequence_width(first);
    // Set even when the sequence turns out valid, so `e` has meaning only when the answer is 0.
    e.valid_up_to = i;
    if (width == 1) return 1;
    if (width == 0) {
        e.error_len = 1;
        return 0;
    }
    if (i + 1 >= s.size()) {
        e.error_len = 0;
        return 0;
    }
    const unsigned char second = at(i + 1);
    bool second_ok = false;
    switch (width) {
        case 2:
            second_ok = is_continuation(second);
            break;
        case 3:
            // The second byte is limited further after two lead bytes: E0 needs A0 or more, else
            // the form is overlong, and ED needs 9F or less, else it encodes a surrogate.
            second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                        (first >= 0xE1 && first <= 0xEC && is_continuation(second)) ||
                        (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                        (first >= 0xEE && is_continuation(second));
            break;
        default:
            // F0 needs 90 or more to rule out overlong forms, and F4 needs 8F or less to stay
            // within U+10FFFF.
            second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                        (first >= 0xF1 && first <= 0xF3 && is_continuation(second)) ||
                        (first == 0xF4 && second >= 0x80 && second <= 0x8F);
            break;
    }
    if (!second_ok) {
        // Only the lead byte is at fault; the second is looked at again as a possible start. In E2
        // 41 the fault is E2 and the 'A' survives.
        e.error_len = 1;
        return 0;
    }
    for (int k = 2; k < width; ++k) {
        if (i + k >= s.size()) {
            e.error_len = 0;
            return 0;
        }
        if (!is_continuation(at(i + k))) {
            // The k bytes before this one were well formed, so they make up the fault: F0 9F 92 41
            // gives 3, and decoding resumes at 41.
            e.error_len = k;
            return 0;
        }
    }
    return width;
}

}  // namespace

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // ASCII runs are the common case: eight bytes at a time.
        if (i + 8 <= bytes.size()) {
            std::uint64_t w;
            // memcpy reads the word at any alignment. The mask tests the top bit of every byte, so
            // byte order does not matter.
            std::memcpy(&w, bytes.data() + i, sizeof w);
            if ((w & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        // A well-formed three-byte sequence (most CJK text) outside the special cases of
        // E0 and ED.
        if ((b0 & 0xF0) == 0xE0 && b0 != 0xE0 && b0 != 0xED && i + 2 < bytes.size() &&
            is_continuation(static_cast<unsigned char>(bytes[i + 1])) &&
            is_continuation(static_cast<unsigned char>(bytes[i + 2]))) {
            i += 3;
            continue;
        }
        Utf8Error e;
        const int w = check_sequence(bytes, i, e);
        if (w == 0) return e;
        i += static_cast<std::size_t>(w);
    }
    return std::nullopt;
}

std::string describe(const Utf8Error& e) {
    if (e.error_len == 0) {
        return "incomplete utf-8 byte sequence from index " + std::to_string(e.valid_up_to);
    }
    return "invalid utf-8 sequence of " + std::to_string(e.error_len) + " bytes from index " +
           std::to_string(e.valid_up_to);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    // Only a starting size: one bad byte becomes three bytes of U+FFFD, so the result can outgrow
    // it.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        Utf8Error e;
        const int w = check_sequence(bytes, i, e);
        if (w > 0) {
            out.append(bytes.substr(i, static_cast<std::size_t>(w)));
            i += static_cast<std::size_t>(w);
            continue;
        }
        out += "\xEF\xBF\xBD";
        // A cut-short sequence takes the rest of the input, so a final E2 82 yields one U+FFFD
        // rather than two.
        i += e.error_len == 0 ? bytes.size() - i : static_cast<std::size_t>(e.error_len);
    }
    return out;
}

std::string quote_escaped(std::string_view bytes) {
    std::string out = "\"";
    std::size_t i = 0;
    char buf[16];
    while (i < bytes.size()) {
        Utf8Error e;
        const int w = check_sequence(bytes, i, e);
        if (w == 0) {
            // Same rule as in utf8_lossy, but each byte of the fault is written out: a final E2 82
            // becomes \xE2\x82.
            const std::size_t n = e.error_len == 0 ? bytes.size() - i : e.error_len;
            for (std::size_t k = 0; k < n; ++k) {
                std::snprintf(buf, sizeof buf, "\\x%02X",
                              static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k])));
                out += buf;
            }
            i += n;
            continue;
        }
        const char c = bytes[i];
        if (w == 1) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\0':
                    out += "\\0";
                    break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                        std::snprintf(buf, sizeof buf, "\\u{%x}",
                                      static_cast<unsigned>(static_cast<unsigned char>(c)));
                        out += buf;
                    } else {
                        out += c;
                    }
            }
        } else {
            out.append(bytes.substr(i, static_cast<std::size_t>(w)));
        }
        i += static_cast<std::size_t>(w);
    }
    out += '"';
    return out;
}

}  // namespace norvika
