// The program for packed.mjs: the program as shipped, built from its own libraries, with a
// command route that also takes "<command>@<form>" and answers the command as JSON
// ("json") or packed with all of its column forms ("packed"), with plain columns only
// ("plain"), or with runs or sequences besides them ("runs", "sequences"). Any other name
// takes the program's own route.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/command_route.h"
#include "commands/dispatch.h"
#include "packed_forms.h"
#include "store/database.h"

namespace {

norvika::shell::Reply route(const norvika::shell::AppHandle& app, std::string_view name,
                            std::string_view args_json) {
    const size_t at = name.find('@');
    norvika::bench::PackedForms forms;
    const std::string_view form = at == std::string_view::npos ? "" : name.substr(at + 1);
    if (form != "json" && !norvika::bench::packed_forms_named(form, forms)) {
        return norvika::handle_command(app, name, args_json);
    }
    norvika::CommandRequest request;
    request.name = std::string(name.substr(0, at));
    request.args_json = args_json.empty() ? std::string("{}") : std::string(args_json);
    request.packed_lists = form != "json";
    std::optional<norvika::CommandAnswer> answer =
        norvika::dispatch_command(request, app.state<norvika::Database>());
    if (!answer) return norvika::shell::Reply::error(norvika::command_not_found(name));
    if (answer->packed) answer->json = norvika::bench::repack(answer->json, forms);
    return norvika::shell::Reply{
        answer->ok, std::move(answer->json),
        answer->packed ? norvika::shell::AnswerForm::packed : norvika::shell::AnswerForm::json};
}

}  // namespace

int main(int argc, char** argv) { return norvika::run(argc, argv, route); }
