#include "app/command_route.h"

#include <optional>
#include <string>

#include "commands/dispatch.h"
#ifdef NORVIKA_BENCH_HOOKS
#include "commands/pack.h"
#endif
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
#ifdef NORVIKA_BENCH_HOOKS
    // Benchmark builds only (bench/page/packed.mjs): "<command>@<form>" answers the command
    // as JSON ("json") or packed with all of its column forms ("packed"), with plain
    // columns only ("plain"), or with runs or sequences besides them ("runs",
    // "sequences").
    PackedForms& forms = bench_packed_forms();
    forms = {};
    if (const size_t at = name.find('@'); at != std::string_view::npos) {
        const std::string_view form = name.substr(at + 1);
        request.name = std::string(name.substr(0, at));
        request.packed_lists = form != "json";
        forms.runs = form == "packed" || form == "runs";
        forms.sequences = form == "packed" || form == "sequences";
    }
#endif
    std::optional<CommandAnswer> answer = dispatch_command(request, app.state<Database>());
    if (!answer) return shell::Reply::error(command_not_found(name));
    return shell::Reply{answer->ok, std::move(answer->json),
                        answer->packed ? shell::AnswerForm::packed : shell::AnswerForm::json};
}

}  // namespace norvika
