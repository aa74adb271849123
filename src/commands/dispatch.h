// The page's commands by name: argument decoding, the body call, the JSON answer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/answer.h"

namespace norvika {

// What the bridge hands over: the argument value as JSON text, or a byte payload.
struct CommandRequest {
    std::string name;
    std::string args_json = "{}";  // used unless `bytes` is set
    bool bytes = false;
    // The caller reads the packed form (commands/pack.h): long lists of records come in
    // it instead of JSON.
    bool packed_lists = false;
};

// The most argument text a request may carry. No real input comes near it (a plan's whole
// input is a few KB); without a bound one request could store a text that no view can show
// again.
inline constexpr std::size_t kMaxArgsBytes = 1024 * 1024;

// Runs the request when its name is one of the program's commands and answers it; answers
// nothing (nullopt) for any other name. Arguments over kMaxArgsBytes are refused before
// they are read, and nothing runs. `db` is null while no Database is registered.
// Never throws.
std::optional<CommandAnswer> dispatch_command(const CommandRequest& request, Database* db);

// The bridge's text for a name that is none of the commands: "Command {name} not found".
std::string command_not_found(std::string_view name);

// The whole failure answer for such a name, ready for the bridge to send.
CommandAnswer command_not_found_answer(std::string_view name);

}  // namespace norvika
