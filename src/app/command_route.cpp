#include "app/command_route.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/dispatch.h"
#include "store/database.h"

namespace norvika {

shell::Reply handle_command(const shell::AppHandle& app, std::string_view name,
                            std::string_view args_json) {
    CommandRequest request;
    request.name = std::string(name);
    request.args_json = args_json.empty() ? std::string("{}") : std::string(args_json);
    // The page's bridge reads long lists in the packed form: far less to carry and to read
    // than their JSON.
    request.packed_lists = true;
    std::optional<CommandAnswer> answer = dispatch_command(request, app.state<Database>());
    if (!answer) return shell::Reply::error(command_not_found(name));
    return shell::Reply{answer->ok, std::move(answer->json),
                        answer->packed ? shell::AnswerForm::packed : shell::AnswerForm::json};
}

}  // namespace norvika
