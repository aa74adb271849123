// Texts quoted in error messages.
#pragma once

#include <string>
#include <string_view>

namespace norvika {

// `text` between double quotes: '"' and '\' behind a backslash, \t \r \n \0, any other
// character that is not printable and any combining mark as \u{hex} (lowercase), the rest
// as is; each byte of a fault in the UTF-8 (text/utf8.h) as \xHH (uppercase).
std::string quote_for_message(std::string_view text);

}  // namespace norvika
