#include "commands/dispatch.h"

#include <exception>
#include <new>
#include <utility>

#include "commands/answer.h"
#include "commands/decode.h"
#include "commands/encode.h"
#include "commands/json_text.h"
#include "store/commands.h"
#include "store/database.h"

namespace norvika {
namespace {

CommandAnswer failure(std::string_view text) { return failure_answer(text); }

struct Call {
    std::string_view name;
    Args args;
    Database* db;
};

template <class Body>
CommandAnswer run_body(const Call& call, Body&& body) {
    return norvika::run_body(call.name, call.db, std::forward<Body>(body));
}

using Handler = CommandAnswer (*)(const Call&);

struct Command {
    std::string_view name;
    bool uses_db;
    bool reads_args;
    Handler run;
};

// Commands whose one argument is an integer key.
template <Result<Unit> (*Body)(Database&, int64_t)>
CommandAnswer unit_by_id(const Call& c, std::string_view key) {
    auto id = arg_i64(c.name, c.args, key);
    if (!id) return failure(id.error());
    return run_body(c, [&] { return Body(*c.db, id.value()); });
}

template <class R, class Input, Result<R> (*Body)(Database&, const Input&)>
CommandAnswer with_input(const Call& c) {
    auto input = read_input_arg<Input>(c.name, c.args);
    if (!input) return failure(input.error());
    return run_body(c, [&] { return Body(*c.db, input.value()); });
}

template <Result<Unit> (*Body)(Database&, int64_t, int64_t)>
CommandAnswer by_id_and_task(const Call& c) {
    auto id = arg_i64(c.name, c.args, "id");
    if (!id) return failure(id.error());
    auto task_id = arg_i64(c.name, c.args, "taskId");
    if (!task_id) return failure(task_id.error());
    return run_body(c, [&] { return Body(*c.db, id.value(), task_id.value()); });
}

// The 28 commands: name, whether it needs the Database, whether it reads argument keys.
const Command kCommands[] = {
    {"get_plans", true, false,
     [](const Call& c) { return run_body(c, [&] { return get_plans(*c.db); }); }},
    {"get_plan", true, true,
     [](const Call& c) {
         auto id = arg_i64(c.name, c.args, "planId");
         if (!id) return failure(id.error());
         return run_body(c, [&] { return get_plan(*c.db, id.value()); });
     }},
    {"create_plan", true, true, with_input<Plan, CreatePlanInput, create_plan>},
    {"update_plan", true, true, with_input<Plan, UpdatePlanInput, update_plan>},
    {"delete_plan", true, true, [](const Call& c) { return unit_by_id<delete_plan>(c, "planId"); }},
    {"close_plan", true, true, [](const Call& c) { return unit_by_id<close_plan>(c, "planId"); }},
    {"disable_plan", true, true,
     [](const Call& c) { return unit_by_id<disable_plan>(c, "planId"); }},
    {"enable_plan", true, true, [](const Call& c) { return unit_by_id<enable_plan>(c, "planId"); }},
    {"get_tasks_by_plan", true, true,
     [](const Call& c) {
         auto id = arg_i64(c.name, c.args, "planId");
         if (!id) return failure(id.error());
         return run_body(c, [&] { return get_tasks_by_plan(*c.db, id.value()); });
     }},
    {"get_all_tasks", true, false,
     [](const Call& c) { return run_body(c, [&] { return get_all_tasks(*c.db); }); }},
    {"get_due_tasks", true, false,
     [](const Call& c) { return run_body(c, [&] { return get_due_tasks(*c.db); }); }},
    {"get_pending_sampling_tasks", true, false,
     [](const Call& c) { return run_body(c, [&] { return get_pending_sampling_tasks(*c.db); }); }},
    {"get_tasks_for_report", true, false,
     [](const Call& c) { return run_body(c, [&] { return get_tasks_for_report(*c.db); }); }},
    {"create_sampling", true, true, with_input<SamplingRecord, SamplingInput, create_sampling>},
    {"update_sampling", true, true,
     with_input<SamplingRecord, UpdateSamplingInput, update_sampling>},
    {"delete_sampling", true, true, by_id_and_task<delete_sampling>},
    {"get_sampling_records", true, false,
     [](const Call& c) { return run_body(c, [&] { return get_sampling_records(*c.db); }); }},
    {"get_sampling_count_by_plan", true, true,
     [](const Call& c) {
         auto id = arg_i64(c.name, c.args, "planId");
         if (!id) return failure(id.error());
         return run_body(c, [&] { return get_sampling_count_by_plan(*c.db, id.value()); });
     }},
    {"get_sampling_total_by_task", true, true,
     [](const Call& c) {
         auto id = arg_i64(c.name, c.args, "taskId");
         if (!id) return failure(id.error());
         return run_body(c, [&] { return get_sampling_total_by_task(*c.db, id.value()); });
     }},
    {"create_report", true, true, with_input<ReportRecord, ReportInput, create_report>},
    {"update_report", true, true, with_input<ReportRecord, UpdateReportInput, update_report>},
    {"delete_report", true, true, by_id_and_task<delete_report>},
    {"get_report_records", true, false,
     [](const Call& c) { return run_body(c, [&] { return get_report_records(*c.db); }); }},
    {"get_setting", true, true,
     [](const Call& c) {
         auto key = arg_text(c.name, c.args, "key");
         if (!key) return failure(key.error());
         return run_body(c, [&] { return get_setting(*c.db, key.value()); });
     }},
    {"set_setting", true, true,
     [](const Call& c) {
         auto key = arg_text(c.name, c.args, "key");
         if (!key) return failure(key.error());
         auto value = arg_text(c.name, c.args, "value");
         if (!value) return failure(value.error());
         return run_body(c, [&] { return set_setting(*c.db, key.value(), value.value()); });
     }},
    {"enable_autostart", false, false,
     [](const Call& c) { return run_body(c, [] { return enable_autostart(); }); }},
    {"disable_autostart", false, false,
     [](const Call& c) { return run_body(c, [] { return disable_autostart(); }); }},
    {"is_autostart_enabled", false, false,
     [](const Call& c) { return run_body(c, [] { return is_autostart_enabled(); }); }},
};

const Command* find_command(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

CommandAnswer run_command(const Command& command, const CommandRequest& request, Database* db) {
    if (command.uses_db && db == nullptr) {
        return failure("state `db` is not registered for command `" + request.name + "`");
    }
    Call call{command.name, Args{}, db};
    // A command without keys reads nothing of its argument value, so it is not even parsed.
    std::optional<nlohmann::json> value;
    if (command.reads_args) {
        if (request.bytes) {
            call.args.bytes = true;
        } else {
            value = read_json(request.args_json);
            // Text that is no JSON at all is treated like a missing argument object.
            if (value) call.args.value = &*value;
        }
    }
    return command.run(call);
}

}  // namespace

std::optional<CommandAnswer> dispatch_command(const CommandRequest& request, Database* db) {
    const Command* command = find_command(request.name);
    if (command == nullptr) return std::nullopt;
    try {
        return run_command(*command, request, db);
    } catch (const std::exception& e) {
        try {
            return failure("command " + request.name + " failed: " + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    // Out of memory even for the text: an answer short enough to need no allocation.
    return CommandAnswer{false, "\"out of memory\""};
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

CommandAnswer command_not_found_answer(std::string_view name) {
    return failure(command_not_found(name));
}

}  // namespace norvika
