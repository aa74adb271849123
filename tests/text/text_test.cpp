// UTF-8 faults measured one way everywhere: validation, the lossy form and the JSON writer
// agree on every case; JSON strings carry exactly the escapes the page's parser needs; and
// quoting for messages.
#include <gtest/gtest.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "text/json_string.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace norvika {
namespace {

// The three UTF-8 bytes of U+FFFD. It must stay above the case table, whose initialisers use it
// and run in order of definition.
const std::string kFffd = "\xEF\xBF\xBD";

// One input with its expected fault and lossy text. No fault means well-formed text, and a length
// of 0 means the text ended inside a sequence. For "ab\xFF" the fault is {2, 1}: two good bytes,
// then one bad one.
struct Utf8Case {
    const char* what;
    std::string bytes;
    std::optional<std::pair<std::size_t, int>> fault;  // the first: valid_up_to, error_len
    std::string lossy;
};

// One U+FFFD per fault: the longest start of a well-formed sequence, or one byte where none
// can begin.
const Utf8Case kUtf8Cases[] = {
    {"ascii", "plain", std::nullopt, "plain"},
    {"three-byte", "稳定性", std::nullopt, "稳定性"},
    {"mixed", "磁盘已满 disk full", std::nullopt, "磁盘已满 disk full"},
    {"four-byte", "\xF0\x9F\x98\x80", std::nullopt, "\xF0\x9F\x98\x80"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", std::nullopt, "\xF4\x8F\xBF\xBF"},
    {"U+FFFD itself", "\xEF\xBF\xBD", std::nullopt, kFffd},
    {"byte that starts nothing", "ab\xFF", std::pair{2, 1}, "ab" + kFffd},
    {"inside ASCII",
     "a\xFF"
     "b",
     std::pair{1, 1}, "a" + kFffd + "b"},
    {"lone continuation", "x\x80y\xFE", std::pair{1, 1}, "x" + kFffd + "y" + kFffd},
    {"overlong two bytes", "\xC0\xAF", std::pair{0, 1}, kFffd + kFffd},
    {"overlong three bytes", "\xE0\x9F\x80", std::pair{0, 1}, kFffd + kFffd + kFffd},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", std::pair{0, 1}, kFffd + kFffd + kFffd + kFffd},
    {"surrogate", "\xED\xA0\x80", std::pair{0, 1}, kFffd + kFffd + kFffd},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::pair{0, 1}, kFffd + kFffd + kFffd + kFffd},
    {"lead byte beyond F4", "\xF5\x80", std::pair{0, 1}, kFffd + kFffd},
    {"cut by an ASCII byte",
     "\xE4\xB8"
     "a",
     std::pair{0, 2}, kFffd + "a"},
    {"four-byte cut by ASCII",
     "\xF0\x9F\x98"
     "a",
     std::pair{0, 3}, kFffd + "a"},
    {"cut by a lead byte", "\xE4\xB8\xE4\xB8\x80", std::pair{0, 2}, kFffd + "\xE4\xB8\x80"},
    {"ends early", "a\xE4\xB8", std::pair{1, 0}, "a" + kFffd},
    {"ends after the lead byte", "\xDF", std::pair{0, 0}, kFffd},
    {"ends after two of three", "\xE5\x8A", std::pair{0, 0}, kFffd},
    {"two faults",
     "a\xFF"
     "b\xE4\xB8",
     std::pair{1, 1}, "a" + kFffd + "b" + kFffd},
};

TEST(Utf8, FaultsAreMeasuredOneWayByValidationLossyFormAndJson) {
    // Padding moves each case across the eight-byte steps of the fast paths.
    for (const std::size_t pad : {0, 1, 7, 8, 13}) {
        // The same padding goes before and after the case. With 0 the case ends the text, and with
        // 13 it starts past one full step of eight bytes and inside the next.
        const std::string a(pad, 'a');
        for (const auto& c : kUtf8Cases) {
            SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(pad));
            const std::string bytes = a + c.bytes + a;
            EXPECT_EQ(is_utf8(bytes), !c.fault);
            const auto e = find_utf8_error(bytes);
            ASSERT_EQ(e.has_value(), c.fault.has_value());
            if (e) {
                // Padding in front only shifts the offset: the fault at 2 in "ab\xFF" is found at
                // 9 after seven padding bytes.
                EXPECT_EQ(e->valid_up_to, pad + c.fault->first);
                // The padding completes nothing: a fault cut short at the end is one here
                // only when the case ends the text.
                const int len = c.fault->second == 0 && pad > 0
                                    ? static_cast<int>(decode_utf8(bytes, e->valid_up_to).width)
                                    : c.fault->second;
                // For "ends early" (a E4 B8) without padding the length is 0, as more bytes could
                // still complete the sequence. With one byte of padding an 'a' follows, the
                // sequence is known to be broken, and the length becomes its 2 bytes.
                EXPECT_EQ(e->error_len, len);
            }
            // Cut short or broken, such a sequence gives one U+FFFD, so the expected text needs no
            // adjustment for the padding.
            EXPECT_EQ(utf8_lossy(bytes), a + c.lossy + a);
            // None of the cases holds a character that JSON escapes, so the result is the lossy
            // text between quotes.
            EXPECT_EQ(json_string(bytes), "\"" + a + c.lossy + a + "\"");
        }
    }
}

TEST(Utf8, FaultTexts) {
    // A length of 0 selects the "incomplete" wording, which names no length. The other wording
    // says "bytes" even for one.
    EXPECT_EQ(utf8_error_text({2, 1}), "invalid utf-8 sequence of 1 bytes from index 2");
    EXPECT_EQ(utf8_error_text({1, 0}), "incomplete utf-8 byte sequence from index 1");
}

TEST(Utf8, DecodesEachBoundaryOfEachWidth) {
    struct Case {
        std::string bytes;
        char32_t cp;
        std::size_t utf16;
    };
    // The first and last code point of each width from one to four bytes, plus both neighbours of
    // the surrogate range, D7FF and E000. UTF-16 needs two units from 0x10000 on. The NUL case is
    // built with a length, since a literal would end at it.
    const Case cases[] = {
        {std::string(1, '\0'), 0, 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 1},
        {"\xDF\xBF", 0x7FF, 1},
        {"\xE0\xA0\x80", 0x800, 1},
        {"\xED\x9F\xBF", 0xD7FF, 1},
        {"\xEE\x80\x80", 0xE000, 1},
        {"\xEF\xBF\xBF", 0xFFFF, 1},
        {"\xF0\x90\x80\x80", 0x10000, 2},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.cp));
        const Utf8Char d = decode_utf8(c.bytes, 0);
        EXPECT_EQ(d.status, Utf8Status::valid);
        EXPECT_EQ(d.code_point, c.cp);
        EXPECT_EQ(d.width, c.bytes.size());
        EXPECT_EQ(utf16_length(c.bytes), c.utf16);
        std::string encoded;
        // Encoding the code point must give back the very bytes it was decoded from.
        append_utf8(encoded, c.cp);
        EXPECT_EQ(encoded, c.bytes);
    }
    // Two Chinese characters, a space, "ok", another space and a surrogate pair for the emoji: 2 +
    // 1 + 2 + 1 + 2 = 8 units.
    EXPECT_EQ(utf16_length("稳定 ok 😀"), 8u);
}

TEST(JsonString, EscapesExactlyTheControlBytesQuoteAndBackslash) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"line\nbreak\ttab \"q\" back\\slash", R"("line\nbreak\ttab \"q\" back\\slash")"},
        {"\b\f\r", R"("\b\f\r")"},
        {std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
        {"a/b\x7f", "\"a/b\x7f\""},
        {"加速 ✓ 😀", "\"加速 ✓ 😀\""},
        {"磁盘已满 disk full", "\"磁盘已满 disk full\""},
        {"a long text of more than eight bytes with \"one\" quote",
         R"("a long text of more than eight bytes with \"one\" quote")"},
        {"powershell执行失败: \xc3(\x01", "\"powershell执行失败: " + kFffd + "(\\u0001\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Starting from a non-empty string shows that appending keeps what is already there.
        std::string out = "[";
        append_json_string(out, c.in);
        EXPECT_EQ(out, "[" + c.out);
        EXPECT_EQ(json_string(c.in), c.out);
        // Only well-formed input can come back the same from a parser, because a faulty byte has
        // already been replaced by U+FFFD.
        if (is_utf8(c.in)) {
            EXPECT_EQ(nlohmann::json::parse(c.out).get<std::string>(), c.in) << "round trip";
        }
    }
    // A text too long for the stack buffer goes straight into the string.
    const std::string longer = std::string(600, 'x') + "\n\xFF";
    EXPECT_EQ(json_string(longer), "\"" + std::string(600, 'x') + "\\n" + kFffd + "\"");
}

TEST(JsonString, StoreTextsAreCopiedWithoutCheckingTheirUtf8) {
    // Texts read from the store were checked as they were read; only the escapes apply.
    const std::string in = "加速\n\"\xff";
    std::string out(6 * in.size() + 2, '\0');
    out.resize(write_json_text(out.data(), in));
    // The faulty byte FF comes out as it went in, where json_string would put U+FFFD.
    EXPECT_EQ(out, "\"加速\\n\\\"\xff\"");
}

TEST(QuoteForMessage, EscapesWhatCannotBeSeenAndEachFaultyByte) {
    struct Case {
        std::string in;
        const char* out;
    };
    // The text with the NUL gives its length of 9, or it would stop before the NUL. Faults are
    // shown byte by byte here: E4 B8 becomes two escapes, while the lossy form makes one U+FFFD of
    // it.
    const Case cases[] = {
        {"5", R"("5")"},
        {"", R"("")"},
        {"say \"hi\" \\ it's", R"("say \"hi\" \\ it's")"},
        {std::string("a\tb\rc\nd\0e", 9), R"("a\tb\rc\nd\0e")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\xc2\x85", R"("\u{85}")"},  // C1 control
        {"a\xe2\x80\x8b"
         "b",
         R"("a\u{200b}b")"},                // zero-width space (format)
        {"\xe2\x80\xa8", R"("\u{2028}")"},  // line separator
        {"\xc2\xa0", R"("\u{a0}")"},        // no-break space
        {"e\xcc\x81", R"("e\u{301}")"},     // combining acute accent
        {"\xee\x80\x80", R"("\u{e000}")"},  // private use
        {"加速 合格 ✓ é ß /", R"("加速 合格 ✓ é ß /")"},
        {"😀", R"("😀")"},
        {"C:\\a\"b\xFF", R"("C:\\a\"b\xFF")"},
        {"\xE4\xB8"
         "a\xE4\xB8",
         R"("\xE4\xB8a\xE4\xB8")"},
        {"\xED\xA0\x80", R"("\xED\xA0\x80")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(quote_for_message(c.in), c.out);
    }
}

}  // namespace
}  // namespace norvika
