/*
 * Runs one of the program's commands by name. dispatch_command finds the name in kCommands, bounds
 * the size of the JSON arguments and calls run_command, which checks for the store, parses the
 * arguments if the command reads keys, and calls the handler of that row. A handler decodes its
 * keys before it runs the body through run_body or run_list, so a rejected argument never reaches
 * the store. An unknown name gives nullopt; for a known one, failures come back as answers too.
 */
#include "commands/dispatch.h"

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "commands/answer.h"
#include "commands/decode.h"
#include "commands/encode.h"
#include "commands/json_text.h"
#include "store/database.h"
#include "store/operations.h"

namespace norvika {
namespace {

CommandAnswer failure(std::string_view text) { return failure_answer(text); }

// What a handler gets for one call. It owns nothing: the name belongs to the command table and
// args.value points to a local of run_command, so a Call must not be kept after the handler
// returns.
struct Call {
    std::string_view name;
    Args args;
    Database* db;
    bool packed_lists = false;
};

template <class Body>
CommandAnswer run_body(const Call& call, Body&& body) {
    // The qualified name picks the general run_body of answer.h. The packed flag is passed for
    // every result, but answer_result heeds it only for packable lists.
    return norvika::run_body(call.name, call.db, std::forward<Body>(body), call.packed_lists);
}

using Handler = CommandAnswer (*)(const Call&);

struct Command {
    std::string_view name;
    // Must be true for a handler that dereferences Call::db: run_command refuses such a call when
    // there is no store, and passes null to the handlers marked false.
    bool uses_db;
    // When false, Call::args stays empty, so a handler that looks up a key would report it as
    // missing.
    bool reads_args;
    Handler run;
};

// The shapes of the commands: the keys they read, then the body they call.

template <auto Body>
CommandAnswer no_keys(const Call& c) {
    return run_body(c, [&] { return Body(*c.db); });
}

template <auto Body>
CommandAnswer no_keys_no_db(const Call& c) {
    return run_body(c, [] { return Body(); });
}

template <auto Body, const char* Key>
CommandAnswer one_integer(const Call& c) {
    auto value = arg_i64(c.name, c.args, Key);
    if (!value) return failure(value.error());
    return run_body(c, [&] { return Body(*c.db, value.value()); });
}

// The keys are decoded in order, so when both are bad the answer names id.
template <auto Body>
CommandAnswer id_and_task_id(const Call& c) {
    auto id = arg_i64(c.name, c.args, "id");
    if (!id) return failure(id.error());
    auto task_id = arg_i64(c.name, c.args, "taskId");
    if (!task_id) return failure(task_id.error());
    return run_body(c, [&] { return Body(*c.db, id.value(), task_id.value()); });
}

// Input must be one of the records instantiated at the end of decode.cpp, or the program does not
// link.
template <class Input, auto Body>
CommandAnswer input_record(const Call& c) {
    auto input = read_input_arg<Input>(c.name, c.args);
    if (!input) return failure(input.error());
    return run_body(c, [&] { return Body(*c.db, input.value()); });
}

// The list commands: the body hands out each record as its row is read.
template <class R>
using ListBody = Result<Unit> (*)(Database&, RecordSink<R>);
template <class R>
using ListBodyOf = Result<Unit> (*)(Database&, int64_t, RecordSink<R>);

// If the body fails after handing out some records, run_list drops what was written and answers
// only the failure.
template <class R, ListBody<R> Body>
CommandAnswer list(const Call& c) {
    return run_list<R>(
        c.name, c.db, [&](RecordSink<R> sink) { return Body(*c.db, sink); }, c.packed_lists);
}

// The key is decoded before run_list starts, so a rejected one reserves no answer buffer.
template <class R, ListBodyOf<R> Body, const char* Key>
CommandAnswer list_of(const Call& c) {
    auto value = arg_i64(c.name, c.args, Key);
    if (!value) return failure(value.error());
    return run_list<R>(
        c.name, c.db, [&](RecordSink<R> sink) { return Body(*c.db, value.value(), sink); },
        c.packed_lists);
}

CommandAnswer get_setting_command(const Call& c) {
    auto key = arg_text(c.name, c.args, "key");
    if (!key) return failure(key.error());
    return run_body(c, [&] { return get_setting(*c.db, key.value()); });
}

// Both texts are decoded before the body runs, so a call without a value changes no setting.
CommandAnswer set_setting_command(const Call& c) {
    auto key = arg_text(c.name, c.args, "key");
    if (!key) return failure(key.error());
    auto value = arg_text(c.name, c.args, "value");
    if (!value) return failure(value.error());
    return run_body(c, [&] { return set_setting(*c.db, key.value(), value.value()); });
}

// Named arrays because a string literal cannot be a template argument; the handler templates take
// the address of these.
constexpr char kPlanId[] = "planId";
constexpr char kTaskId[] = "taskId";

// The commands: name, whether it needs the Database, whether it reads argument keys,
// and how it decodes them and calls its body.
const Command kCommands[] = {
    {"get_plans", true, false, list<Plan, get_plans>},
    {"get_plan", true, true, one_integer<get_plan, kPlanId>},
    {"create_plan", true, true, input_record<CreatePlanInput, create_plan>},
    {"update_plan", true, true, input_record<UpdatePlanInput, update_plan>},
    {"delete_plan", true, true, one_integer<delete_plan, kPlanId>},
    {"close_plan", true, true, one_integer<close_plan, kPlanId>},
    {"disable_plan", true, true, one_integer<disable_plan, kPlanId>},
    {"enable_plan", true, true, one_integer<enable_plan, kPlanId>},
    {"get_tasks_by_plan", true, true, list_of<Task, get_tasks_by_plan, kPlanId>},
    {"get_all_tasks", true, false, list<Task, get_all_tasks>},
    {"get_due_tasks", true, false, list<DueTask, get_due_tasks>},
    {"get_pending_sampling_tasks", true, false,
     list<PendingSamplingTask, get_pending_sampling_tasks>},
    {"get_tasks_for_report", true, false, list<Task, get_tasks_for_report>},
    {"create_sampling", true, true, input_record<SamplingInput, create_sampling>},
    {"update_sampling", true, true, input_record<UpdateSamplingInput, update_sampling>},
    {"delete_sampling", true, true, id_and_task_id<delete_sampling>},
    {"get_sampling_records", true, false, list<SamplingRecord, get_sampling_records>},
    {"get_sampling_count_by_plan", true, true, one_integer<get_sampling_count_by_plan, kPlanId>},
    {"get_sampling_total_by_task", true, true, one_integer<get_sampling_total_by_task, kTaskId>},
    {"create_report", true, true, input_record<ReportInput, create_report>},
    {"update_report", true, true, input_record<UpdateReportInput, update_report>},
    {"delete_report", true, true, id_and_task_id<delete_report>},
    {"get_report_records", true, false, list<ReportRecord, get_report_records>},
    {"get_setting", true, true, get_setting_command},
    {"set_setting", true, true, set_setting_command},
    {"enable_autostart", false, false, no_keys_no_db<enable_autostart>},
    {"disable_autostart", false, false, no_keys_no_db<disable_autostart>},
    {"is_autostart_enabled", false, false, no_keys_no_db<is_autostart_enabled>},
};

// Compares exact names, case included, from the top of the table; the pointer stays good because
// the table lives as long as the program.
const Command* find_command(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

CommandAnswer run_command(const Command& command, const CommandRequest& request, Database* db) {
    // Comes before any parsing, so a missing store is reported even when the arguments are bad as
    // well.
    if (command.uses_db && db == nullptr) {
        return failure("state `db` is not registered for command `" + request.name + "`");
    }
    // Only a command that takes the store gets it: a body that throws marks the lock
    // broken, and a body that holds no lock cannot have left the store half written.
    Call call{command.name, Args{}, command.uses_db ? db : nullptr, request.packed_lists};
    // A command without keys reads nothing of its argument value, so it is not even parsed.
    std::optional<nlohmann::json> value;
    // The parsed value is declared outside this block because call.args points into it until the
    // handler has returned.
    if (command.reads_args) {
        if (request.bytes) {
            // args.value stays null here; lookup uses this flag to say that bytes came instead of
            // keys.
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
    // guard_body already turns a body's exceptions into answers. This try is for what runs outside
    // it, such as parsing, decoding and encoding the result; a failure there does not mark the
    // lock broken.
    try {
        // Exactly kMaxArgsBytes still passes. The bound holds for commands without keys too, while
        // a byte payload skips it because its args_json is not read.
        if (!request.bytes && request.args_json.size() > kMaxArgsBytes) {
            return failure("command " + request.name + " refused: its arguments are " +
                           std::to_string(request.args_json.size()) +
                           " bytes, more than the bound of " + std::to_string(kMaxArgsBytes) +
                           " bytes (1 MiB)");
        }
        return run_command(*command, request, db);
    } catch (const std::exception& e) {
        // Building this text allocates and may throw in its turn; the inner catch then lets
        // control reach the fixed answer at the end.
        try {
            return failure("command " + request.name + " failed: " + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    // Out of memory even for the text: an answer short enough to need no allocation.
    return CommandAnswer{false, "\"out of memory\"", false};
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

// Gives the text as a JSON string inside a failure answer, whereas handle_command passes the plain
// text to shell::Reply::error.
CommandAnswer command_not_found_answer(std::string_view name) {
    return failure(command_not_found(name));
}

}  // namespace norvika
