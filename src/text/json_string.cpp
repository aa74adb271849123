#include "text/json_string.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace norvika {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// 0: copied as is; 1: escaped; 2: start of a multi-byte sequence that must be checked.
constexpr std::array<unsigned char, 256> kByteClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = 1;
    t['"'] = 1;
    t['\\'] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
    return t;
}();

// Whether any of the 8 bytes at p needs a look of its own: a control byte, '"', '\\' or a
// byte of a multi-byte sequence. Most texts are mostly ASCII, which this passes 8 at once.
// With kCheckUtf8 false, bytes of multi-byte sequences pass as plain ones.
template <bool kCheckUtf8>
inline bool any_special_word(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const auto has_zero = [&](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const uint64_t below_space = (x - 0x20 * kOnes) & ~x & kHigh;
    const uint64_t non_ascii = kCheckUtf8 ? (x & kHigh) : 0;
    return (non_ascii | below_space | has_zero(x ^ ('"' * kOnes)) | has_zero(x ^ ('\\' * kOnes))) !=
           0;
}

template <bool kCheckUtf8>
inline bool any_special(const char* p) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return any_special_word<kCheckUtf8>(x);
}

// memcpy for the short pieces that records are made of, without a library call.
inline void copy_small(char* dst, const char* src, size_t n) {
    if (n >= 8 && n <= 16) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n < 8) {
        for (size_t k = 0; k < n; ++k) dst[k] = src[k];
    } else {
        std::memcpy(dst, src, n);
    }
}

template <bool kCheckUtf8>
size_t write_json_string_as(char* dst, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    char* const begin = dst;
    *dst++ = '"';
    size_t run = 0;  // start of the bytes not yet copied
    size_t i = 0;
    const auto copy_run = [&] {
        copy_small(dst, text.data() + run, i - run);
        dst += i - run;
    };
    while (i < text.size()) {
        while (i + 8 <= text.size() && !any_special<kCheckUtf8>(text.data() + i)) i += 8;
        if (i + 8 > text.size() && i < text.size()) {
            // The last few bytes: the last eight of a longer text, overlapping what was
            // checked already, or the whole of a short one, padded with plain bytes.
            if (text.size() >= 8) {
                if (!any_special<kCheckUtf8>(text.data() + text.size() - 8)) i = text.size();
            } else {
                uint64_t x = 0x6161616161616161ull;  // "aaaaaaaa"
                for (size_t k = 0; k < text.size(); ++k) {
                    x &= ~(uint64_t{0xFF} << (8 * k));
                    x |= uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
                }
                if (!any_special_word<kCheckUtf8>(x)) i = text.size();
            }
        }
        if (i >= text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        const unsigned char cls = kByteClass[c];
        if (cls == 0) {
            ++i;
            continue;
        }
        if (cls == 2) {
            if constexpr (kCheckUtf8) {
                const Utf8Char ch = decode_utf8(text, i);
                if (ch.status != Utf8Status::valid) {
                    copy_run();
                    std::memcpy(dst, kReplacement.data(), kReplacement.size());
                    dst += kReplacement.size();
                    i += ch.width;
                    run = i;
                    continue;
                }
                i += ch.width;
            } else {
                ++i;
            }
            continue;
        }
        copy_run();
        const char* esc = nullptr;
        switch (c) {
            case '"':
                esc = "\\\"";
                break;
            case '\\':
                esc = "\\\\";
                break;
            case '\b':
                esc = "\\b";
                break;
            case '\t':
                esc = "\\t";
                break;
            case '\n':
                esc = "\\n";
                break;
            case '\f':
                esc = "\\f";
                break;
            case '\r':
                esc = "\\r";
                break;
            default:
                break;
        }
        if (esc != nullptr) {
            *dst++ = esc[0];
            *dst++ = esc[1];
        } else {
            const char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            std::memcpy(dst, u, 6);
            dst += 6;
        }
        ++i;
        run = i;
    }
    copy_run();
    *dst++ = '"';
    return static_cast<size_t>(dst - begin);
}

}  // namespace

size_t write_json_string(char* dst, std::string_view text) {
    return write_json_string_as<true>(dst, text);
}

size_t write_json_text(char* dst, std::string_view text) {
    return write_json_string_as<false>(dst, text);
}

void append_json_string(std::string& out, std::string_view text) {
    // Short texts go through a buffer on the stack, long ones straight into `out`.
    char small[512];
    const size_t bound = 6 * text.size() + 2;
    if (bound <= sizeof small) {
        out.append(small, write_json_string(small, text));
    } else {
        const size_t old = out.size();
        out.resize(old + bound);
        out.resize(old + write_json_string(out.data() + old, text));
    }
}

std::string json_string(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

}  // namespace norvika
