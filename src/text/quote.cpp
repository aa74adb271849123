/*
 * Builds the quoted form of a text for messages, deciding character by character what can be shown
 * as it is. decode_utf8 supplies either a code point or a fault; faults become hex bytes, and code
 * points are matched first against the short escapes and then against a table of ranges.
 */
#include "text/quote.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "text/utf8.h"

namespace norvika {
namespace {

// Both ends are inclusive.
struct CodeRange {
    char32_t lo;
    char32_t hi;
};

// Characters shown as \u{...}: not printable, or combining marks.
constexpr CodeRange kEscapedRanges[] = {
#include "text/escape_ranges.inc"
};

bool shown_escaped(char32_t cp) {
    // Finds the first range that starts above cp, so only the one before it can hold cp. This
    // needs the table sorted by `lo` and free of overlaps. With ranges 10-1F and 7F-9F, 85 lands
    // on the second and 41 fails the `hi` test of the first.
    const auto it = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), cp,
                                     [](char32_t c, const CodeRange& r) { return c < r.lo; });
    return it != std::begin(kEscapedRanges) && cp <= std::prev(it)->hi;
}

void append_hex(std::string& out, std::uint32_t value) {
    char hex[8];
    // Eight digits hold any 32-bit value, so to_chars cannot run out of room. It writes lowercase
    // without leading zeros or a terminator, hence the append up to res.ptr.
    const auto res = std::to_chars(hex, hex + sizeof hex, value, 16);
    out.append(hex, res.ptr);
}

}  // namespace

std::string quote_for_message(std::string_view text) {
    static constexpr char kHexUpper[] = "0123456789ABCDEF";
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const Utf8Char c = decode_utf8(text, i);
        if (c.status != Utf8Status::valid) {
            for (std::size_t k = i; k < i + c.width; ++k) {
                const auto b = static_cast<unsigned char>(text[k]);
                out += "\\x";
                out += kHexUpper[b >> 4];
                out += kHexUpper[b & 0xF];
            }
            i += c.width;
            continue;
        }
        switch (c.code_point) {
            case U'"':
                out += "\\\"";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (shown_escaped(c.code_point)) {
                    out += "\\u{";
                    append_hex(out, static_cast<std::uint32_t>(c.code_point));
                    out += '}';
                } else {
                    // Copies the original bytes, so nothing has to be encoded again.
                    out.append(text.substr(i, c.width));
                }
        }
        i += c.width;
    }
    out += '"';
    return out;
}

}  // namespace norvika
