// How rejected values are named in argument rejection texts.
#include "commands/describe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvika {
namespace {

TEST(FormatFloat, ShortestDigitsPlainOrExponentByDecimalExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain notation gets a ".0" when there is no fraction, so 2.0 does not read like an integer;
    // exponent notation goes without it, as in "1e+16". The sum 0.1 + 0.2 is a different double
    // from 0.3 and needs 17 digits to say so.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.0, "2.0"},
        {3.0, "3.0"},
        {1.5, "1.5"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123.456, "123.456"},
        {0.00001, "0.00001"},  // exponent -5: still plain
        {0.000015, "0.000015"},
        {1e-6, "1e-6"},  // exponent -6: exponent notation
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},  // exponent 15: still plain
        {1.5e15, "1500000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.8446744073709552e19, "1.8446744073709552e+19"},
        {-9.223372036854776e18, "-9.223372036854776e+18"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        // The texts are compared, not the numbers, because 0.0 and -0.0 are equal as doubles and
        // differ in their text alone.
        EXPECT_EQ(format_float(c.value), c.text);
    }
}

TEST(DescribeFound, NamesEachJsonKind) {
    using nlohmann::json;
    struct Case {
        json value;
        const char* found;
    };
    // 18446744073709551615 lies above the i64 range and is held as an unsigned number; it must be
    // printed as such, not wrapped to -1.
    const Case cases[] = {
        {json(nullptr), "null"},
        {json(true), "boolean `true`"},
        {json(false), "boolean `false`"},
        {json(5), "integer `5`"},
        {json(-5), "integer `-5`"},
        {json(18446744073709551615ull), "integer `18446744073709551615`"},
        {json(3.0), "floating point `3.0`"},
        {json("5"), "string \"5\""},
        {json::array({1}), "sequence"},
        {json::object(), "map"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe_found(c.value), c.found) << c.value.dump();
    }
}

}  // namespace
}  // namespace norvika
