/*
 * Words JSON values for rejection messages. describe_found chooses by the value's type and sends
 * floating-point numbers through format_float, which takes the shortest digits from std::to_chars
 * and places the decimal point itself. Neither keeps state or depends on the locale.
 */
#include "commands/describe.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "text/quote.h"

namespace norvika {
namespace {

template <class Int>
std::string decimal(Int value) {
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so 24 are
    // enough and the conversion cannot fail.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace

std::string format_float(double value) {
    // NaN and infinities have no exponent part, which the splitting below relies on.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

    // Shortest round-trip digits in the form [-]d[.ddd]e(+|-)xx.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    const size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    // For 1234.5 the text is 1.2345e+03; atoi accepts the plus sign and the leading zero and gives
    // 3.
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

    std::string out;
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }

    if (exponent >= -5 && exponent <= 15) {
        if (exponent >= 0) {
            // 1234.5 has digits 12345 and exponent 3, so the point goes after 4 digits. 2000 has
            // the single digit 2, padded with three zeros and ".0".
            const size_t int_len = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, int_len);
                out += '.';
                out.append(digits, int_len);
            }
        } else {
            // 0.0015 has digits 15 and exponent -3, so 3 - 1 = 2 zeros follow the point.
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        // Writing the number afresh drops the padding of to_chars: e-07 becomes e-7.
        out += decimal(std::abs(exponent));
    }
    return out;
}

std::string describe_found(const nlohmann::json& value) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
        case T::null:
            return "null";
        case T::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case T::number_integer:
            return "integer `" + decimal(value.get<int64_t>()) + "`";
        // Kept apart from the signed case, since reading a value above the int64_t range as signed
        // would show a negative number.
        case T::number_unsigned:
            return "integer `" + decimal(value.get<uint64_t>()) + "`";
        case T::number_float:
            return "floating point `" + format_float(value.get<double>()) + "`";
        case T::string:
            return "string " + quote_for_message(value.get_ref<const std::string&>());
        case T::array:
            return "sequence";
        case T::object:
            return "map";
        case T::binary:
            return "byte array";
        case T::discarded:
            break;
    }
    return "unit value";
}

}  // namespace norvika
