#include "commands/json_text.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace norvika {
namespace {

// "-0" is read as an integer by the JSON library, but the bridge reads it as the
// floating-point negative zero. Rewriting each such token (outside strings) as "-0.0"
// before parsing gives the bridge's reading without touching any other number.
bool rewrite_negative_zero(std::string_view text, std::string& fixed) {
    if (text.find("-0") == std::string_view::npos) return false;
    const auto ends_number = [&](size_t k) {
        if (k >= text.size()) return true;
        const char c = text[k];
        return !(c >= '0' && c <= '9') && c != '.' && c != 'e' && c != 'E';
    };
    size_t copied = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // the escaped character can never end the string
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '0' && ends_number(i + 2) &&
                   (i == 0 || (text[i - 1] != 'e' && text[i - 1] != 'E'))) {  // not 1e-0
            fixed.append(text.data() + copied, i + 2 - copied);
            fixed += ".0";
            copied = i + 2;
            ++i;
        }
    }
    if (copied == 0) return false;
    fixed.append(text.data() + copied, text.size() - copied);
    return true;
}

}  // namespace

std::optional<nlohmann::json> read_json(std::string_view text) {
    std::string fixed;
    if (rewrite_negative_zero(text, fixed)) text = fixed;
    try {
        nlohmann::json value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

size_t json_int_size(int64_t value) {
    char buf[24];
    return static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
}

void append_json_int(std::string& out, int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

}  // namespace norvika
