// The request reader must classify numbers as the page's bridge does, and integers are
// written exactly.
#include "commands/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace norvika {
namespace {

using nlohmann::json;

TEST(ReadJson, NumberKindsFollowTheBridge) {
    struct Case {
        const char* text;
        json::value_t kind;
        const char* dumped;  // nlohmann's writing of the value read
    };
    // Whole numbers without a minus are unsigned up to 2^64 - 1, and negative ones are signed down
    // to -2^63; one step past either end turns into a float. Negative zero is a float too, because
    // an integer cannot keep its sign.
    const Case cases[] = {
        {"0", json::value_t::number_unsigned, "0"},
        {"9223372036854775807", json::value_t::number_unsigned, "9223372036854775807"},
        {"9223372036854775808", json::value_t::number_unsigned, "9223372036854775808"},
        {"18446744073709551615", json::value_t::number_unsigned, "18446744073709551615"},
        {"18446744073709551616", json::value_t::number_float, "1.8446744073709552e+19"},
        {"-1", json::value_t::number_integer, "-1"},
        {"-9223372036854775808", json::value_t::number_integer, "-9223372036854775808"},
        {"-9223372036854775809", json::value_t::number_float, "-9.223372036854776e+18"},
        {"-0", json::value_t::number_float, "-0.0"},
        {"-0.0", json::value_t::number_float, "-0.0"},
        {"-0e0", json::value_t::number_float, "-0.0"},
        {"3.0", json::value_t::number_float, "3.0"},
        {"1e3", json::value_t::number_float, "1000.0"},
        {"1e-0", json::value_t::number_float, "1.0"},
        {"[-0,1E-0]", json::value_t::array, "[-0.0,1.0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto v = read_json(c.text);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->type(), c.kind);
        // The kind alone would not tell -0.0 from 0.0, so the written form is compared as well.
        EXPECT_EQ(v->dump(), c.dumped);
    }
}

TEST(ReadJson, NegativeZeroIsRewrittenOnlyOutsideStrings) {
    // The key with an escaped quote and the value ending in a backslash test where strings end:
    // misjudging either would leave a later -0 unchanged or alter one inside a string.
    const auto v = read_json(R"({"a":-0,"b":"-0","c\"-0":[-0,-0.5,-0e1,-10],"d":"\\","e":-0})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->dump(), R"({"a":-0.0,"b":"-0","c\"-0":[-0.0,-0.5,-0.0,-10],"d":"\\","e":-0.0})");
    // signbit is needed because -0.0 == 0.0 holds.
    EXPECT_TRUE(std::signbit((*v)["a"].get<double>()));
}

TEST(ReadJson, LaterOfTwoEqualKeysWins) {
    // The two values differ in type, so the first must be replaced whole.
    const auto v = read_json(R"({"planId":1,"planId":"x"})");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((*v)["planId"], "x");
}

TEST(ReadJson, BadTextGivesNothingAndNeverThrows) {
    // Among these, 1e400 is well formed but too large for a double, and \xff is not UTF-8.
    for (const char* text :
         {"", "{", "{\"a\":}", "[1,]", "1e400", "{\"a\":1} x", "\"\xff\"", "/* c */ {}", "nul"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_json(text).has_value());
    }
    // Deep nesting is read without recursion and released without it.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    EXPECT_TRUE(read_json(deep).has_value());
}

TEST(AppendJsonInt, WholeSignedRange) {
    for (int64_t v : {int64_t{0}, int64_t{-1}, int64_t{42}, INT64_MAX, INT64_MIN}) {
        std::string out;
        append_json_int(out, v);
        EXPECT_EQ(out, std::to_string(v));
        // The size counts the minus sign: 2 for -1, 20 for INT64_MIN.
        EXPECT_EQ(json_int_size(v), out.size());
    }
}

}  // namespace
}  // namespace norvika
