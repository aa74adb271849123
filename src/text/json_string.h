// Texts as JSON strings, the one form every answer, error text and message uses:
// '"' and '\' escaped, \b \t \n \f \r, other control bytes as lowercase \u00xx, everything
// else (including '/', DEL and non-ASCII) raw. A fault in the UTF-8 (text/utf8.h) is
// written as one U+FFFD, so the JSON always is valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvika {

// Appends `text` as a JSON string.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string.
std::string json_string(std::string_view text);

// The same written to `dst`, which must have room for 6 * text.size() + 2 bytes; answers
// the number of bytes written.
std::size_t write_json_string(char* dst, std::string_view text);

// As write_json_string for text known to be valid UTF-8 (what the store reads is checked
// as it is read): bytes of multi-byte sequences are copied without a look.
std::size_t write_json_text(char* dst, std::string_view text);

}  // namespace norvika
