// An answer to the page and its wire form on the web channel. The channel carries text
// only, as JSON: a small JSON answer travels as its text, [ok, text]; a large one (over
// 64 KiB), and every answer in the packed form, travels compressed as
// [ok, "", data, form]: data is a zlib stream in base64, form "json" or "packed". The
// page's bridge (ui/src/bridge.js) reads all of them back into the same values.
#pragma once

#include <QJsonArray>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace norvika::shell {

// What an answer's bytes hold: JSON text, or a list of records in the packed form
// (commands/pack.h).
enum class AnswerForm { json, packed };

// An answer to the page: success with its value, or failure with the error text written
// as a JSON string.
struct Reply {
    bool ok = false;
    std::string bytes;
    AnswerForm form = AnswerForm::json;
    static Reply value(std::string json_text) {
        return {true, std::move(json_text), AnswerForm::json};
    }
    static Reply error(std::string_view text);
};

// Answers above this size travel compressed.
inline constexpr std::size_t kInlineAnswerLimit = 64 * 1024;

// The reply as the channel carries it.
QJsonArray encode_answer(const Reply& reply);

// `body` as a zlib stream, in base64.
QString compressed_answer(std::string_view body);

}  // namespace norvika::shell
