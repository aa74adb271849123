// How an argument rejection names the JSON value that came in place of the expected one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace norvika {

// The shortest text that reads back as the same double: plain notation with at least one
// fractional digit for decimal exponents -5..15 (2.0, 0.00001, 1000000000000000.0), else
// exponent notation with its sign (1e+16, 1.5e-7); -0.0 keeps its sign.
std::string format_float(double value);

// The value's name in "invalid type: {found}, expected ...": null, boolean `true`,
// integer `5`, floating point `1.5`, string "...", sequence, map.
std::string describe_found(const nlohmann::json& value);

}  // namespace norvika
