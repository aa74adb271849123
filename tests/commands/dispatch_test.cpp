// The dispatcher against a real store file: which requests reach which body, with which
// values, and the exact answer of those that do not.
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "alloc_fault.h"
#include "commands/answer.h"
#include "commands/encode.h"
#include "platform/platform.h"
#include "store/autostart.h"
#include "support/env.h"
#include "support/store_testing.h"

namespace norvika {
namespace {

using testing::EnvOverride;
using testing::fail_next_allocation;
using testing::StoreTest;
using testing::TempDir;

// "ok <json>", "fail <json>", or "unhandled" when the dispatcher does not know the name.
std::string call(Database* db, const std::string& name, const std::string& args = "{}",
                 bool bytes = false) {
    CommandRequest request;
    request.name = name;
    request.args_json = args;
    request.bytes = bytes;
    const auto answer = dispatch_command(request, db);
    // An empty optional means that the name is unknown, which is different from a known command
    // that failed. Folding the flag and the JSON into one string lets each test check both with a
    // single comparison.
    if (!answer) return "unhandled";
    return (answer->ok ? "ok " : "fail ") + answer->json;
}

// Builds the expected answer from the result of calling a body directly, so the tests compare the
// dispatcher with the body and not with a copied JSON text. The body runs when the argument is
// evaluated, so the expectation describes the store at that moment and has to be placed after the
// changes it should include.
template <class T>
std::string ok(const Result<T>& body_result) {
    EXPECT_TRUE(body_result) << body_result.error();
    return "ok " + to_json(body_result.value());
}

// The argument is JSON already, with its own quotes around the text; nothing is escaped here.
std::string fail(const std::string& json_text) { return "fail " + json_text; }

// This list is kept by hand. A command added to the dispatcher is covered by the names test only
// after it is entered here, and the count at the end of that test has to move with it.
const char* const kAllCommands[] = {
    "get_plans",
    "get_plan",
    "create_plan",
    "update_plan",
    "delete_plan",
    "close_plan",
    "disable_plan",
    "enable_plan",
    "get_tasks_by_plan",
    "get_all_tasks",
    "get_due_tasks",
    "get_pending_sampling_tasks",
    "get_tasks_for_report",
    "create_sampling",
    "update_sampling",
    "delete_sampling",
    "get_sampling_records",
    "get_sampling_count_by_plan",
    "get_sampling_total_by_task",
    "create_report",
    "update_report",
    "delete_report",
    "get_report_records",
    "get_setting",
    "set_setting",
    "enable_autostart",
    "disable_autostart",
    "is_autostart_enabled",
};

// Goes by the name alone: the three shortcut commands contain "autostart" and run without a store.
// A store command with that word in its name would be sorted wrongly here.
bool uses_db(const std::string& name) { return name.find("autostart") == std::string::npos; }

// Bare fields again, so that a test can append a second `sample_name` or `quantity`. The later of
// two equal keys counts, which lets an appended value replace the good one.
const std::string kPlanFields =
    R"("sample_name":"阿莫西林","sample_type":"原料","exam_type":"加速","exam_condition":"",)"
    R"("valid_months":6,"batch_no":"B1","standard_code":"S1","start_date":"2024-01-31",)"
    R"("storage_device":"箱1","storage_location":"A1","quantity":10)";

class Dispatch : public StoreTest {
protected:
    std::string run(const std::string& name, const std::string& args = "{}") {
        return call(db_.get(), name, args);
    }
};

// Commands with two keys show the order in which keys are read. delete_report with `{}` complains
// about `id`, and with `id` given it gets as far as `taskId`. set_setting with only a wrong
// `value` names the missing `key`, because `key` is read first. In delete_sampling both values are
// wrong and `id` is named, although `taskId` stands first in the text.
TEST_F(Dispatch, RequestsAndTheirExactAnswers) {
    add_plan();
    struct Case {
        // The name is a std::string so that one case can end in a NUL: `std::string("get_plan\0",
        // 9)` has nine bytes, where a C string would stop after eight and be a valid command.
        std::string name;
        std::string args;
        std::string answer;
    };
    const Case cases[] = {
        {"get_plan", R"({"planId":"5"})",
         fail(R"("invalid args `planId` for command `get_plan`: invalid type: string \"5\", )"
              R"(expected i64")")},
        {"get_tasks_by_plan", R"({"plan_id":5})",
         fail(R"("invalid args `planId` for command `get_tasks_by_plan`: command )"
              R"(get_tasks_by_plan missing required key planId")")},
        {"get_tasks_by_plan", R"({"PlanId":5})",
         fail(R"("invalid args `planId` for command `get_tasks_by_plan`: command )"
              R"(get_tasks_by_plan missing required key planId")")},
        {"delete_report", "{}",
         fail(R"("invalid args `id` for command `delete_report`: command delete_report )"
              R"(missing required key id")")},
        {"delete_report", R"({"id":3})",
         fail(R"("invalid args `taskId` for command `delete_report`: command delete_report )"
              R"(missing required key taskId")")},
        {"delete_sampling", R"({"taskId":"x","id":null})",
         fail(R"("invalid args `id` for command `delete_sampling`: invalid type: null, )"
              R"(expected i64")")},
        {"set_setting", R"({"key":"auto_start","value":true})",
         fail(R"("invalid args `value` for command `set_setting`: invalid type: boolean )"
              R"(`true`, expected a string")")},
        {"set_setting", R"({"value":1})",
         fail(R"("invalid args `key` for command `set_setting`: command set_setting missing )"
              R"(required key key")")},
        {"get_setting", R"({"key":5})",
         fail(R"("invalid args `key` for command `get_setting`: invalid type: integer `5`, )"
              R"(expected a string")")},
        {"close_plan", R"({"planId":3.0})",
         fail(R"("invalid args `planId` for command `close_plan`: invalid type: floating )"
              R"(point `3.0`, expected i64")")},
        {"close_plan", R"({"planId":9223372036854775808})",
         fail(R"("invalid args `planId` for command `close_plan`: invalid value: integer )"
              R"(`9223372036854775808`, expected i64")")},
        {"close_plan", R"({"planId":1e-7})",
         fail(R"("invalid args `planId` for command `close_plan`: invalid type: floating )"
              R"(point `1e-7`, expected i64")")},
        {"get_sampling_total_by_task", R"({"taskId":{"id":1}})",
         fail(R"("invalid args `taskId` for command `get_sampling_total_by_task`: invalid )"
              R"(type: map, expected i64")")},
        {"get_plan", "[1]",
         fail(R"("invalid args `planId` for command `get_plan`: command get_plan missing )"
              R"(required key planId")")},
        {"update_plan", R"({"id":1})",
         fail(R"("invalid args `input` for command `update_plan`: command update_plan )"
              R"(missing required key input")")},
        {"create_report", R"({"input":{"taskId":1,"planId":1,"report_date":"","result":""}})",
         fail(R"("invalid args `input` for command `create_report`: missing field `task_id`")")},
        {"create_sampling", R"({"input":{"task_id":1,"plan_id":1,"remark":"\u0001"}})",
         fail(R"("invalid args `input` for command `create_sampling`: missing field )"
              R"(`sample_name`")")},
        {"create_sampling", R"({"input":{"remark":"加\u0001\u0300","task_id":1}})",
         fail(R"("invalid args `input` for command `create_sampling`: missing field `plan_id`")")},
        {"create_sampling", R"({"input":{"remark":1,"task_id":"a\"\\\u0000é"}})",
         fail(R"("invalid args `input` for command `create_sampling`: invalid type: integer )"
              R"(`1`, expected a string")")},
        {"create_sampling", R"({"input":{"plan_id":"加\n\u0001\u0300\u200b/"}})",
         fail(R"("invalid args `input` for command `create_sampling`: invalid type: string )"
              R"(\"加\\n\\u{1}\\u{300}\\u{200b}/\", expected i64")")},
        // Accepted values that the bodies answer.
        {"enable_plan", R"({"planId":-1})", "ok null"},
        {"get_sampling_count_by_plan", R"({"planId":1})", "ok 0"},
        {"get_setting", R"({"key":"auto_remind"})", R"(ok "true")"},
        {"get_setting", R"({"key":""})", fail(R"("Query returned no rows")")},
        {"get_plan", R"({"planId":9223372036854775807})", fail(R"("Query returned no rows")")},
        {"delete_plan", R"({"planId":-9223372036854775808})", "ok null"},
        // Names are matched exactly.
        {"Get_plans", "{}", "unhandled"},
        {"get_plans ", "{}", "unhandled"},
        {std::string("get_plan\0", 9), "{}", "unhandled"},
        {"", "{}", "unhandled"},
        {"get_plans_", "{}", "unhandled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args);
        EXPECT_EQ(run(c.name, c.args), c.answer);
    }
}

TEST_F(Dispatch, CommandsWithoutKeysIgnoreTheArgumentValue) {
    add_plan();
    // One stored plan makes the expected list non-empty, so an answer of "ok []" would fail. It
    // can be computed once because reading the plans does not change them.
    const std::string expected = ok(get_plans(*db_));
    for (const char* args : {"{}", R"({"x":1})", "", "null", "[1,2]", "not json at all"}) {
        EXPECT_EQ(run("get_plans", args), expected) << args;
    }
    // A byte payload is refused when a key is looked up in it. This command looks up none, so it
    // answers as usual.
    EXPECT_EQ(call(db_.get(), "get_plans", "{}", true), expected);
}

TEST_F(Dispatch, ARejectedRequestWritesNothing) {
    const Plan plan = add_plan();
    const std::string before = testing::dump(*db_);
    // Each request has a single fault that shows at a different point: a later `quantity` or
    // `sample_name` overriding the good one, an array of six where the record has seven fields,
    // and wrong kinds for plain keys. The rest of each request is well formed, so a body started
    // too early would have something to write.
    const std::string bad_inputs[][2] = {
        {"create_plan", R"({"input":{)" + kPlanFields + R"(,"quantity":1.5}})"},
        {"update_plan", R"({"input":{"id":1,)" + kPlanFields + R"(,"sample_name":null}})"},
        {"create_sampling", R"({"input":[1,1,"n","b",1,1]})"},
        {"delete_plan", R"({"planId":"1"})"},
        {"set_setting", R"({"key":"auto_remind","value":false})"},
        {"close_plan", R"({"planId":1.0})"},
    };
    for (const auto& [name, args] : bad_inputs) {
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the answer begins with the given text.
        EXPECT_EQ(run(name, args).rfind("fail \"invalid args `", 0), 0u) << name;
    }
    // The dump is compared with the one taken before the loop, so a change left by one of the
    // requests shows here.
    EXPECT_EQ(testing::dump(*db_), before);
    EXPECT_EQ(get_plan(*db_, plan.id).value(), plan);
}

// A request's argument text is bounded before anything reads it: past the bound nothing is
// decoded or stored, whatever the command; at the bound the request runs as ever.
TEST_F(Dispatch, ArgumentsOverTheBoundAreRefusedUnread) {
    add_plan();
    const std::string before = testing::dump(*db_);
    // Argument text of exactly `size` bytes, padded inside the named text field.
    const auto padded = [](const std::string& head, const std::string& tail, std::size_t size) {
        // The sizes count bytes, not characters, which matters because the plan fields hold
        // Chinese text. `size` must be no less than head and tail together, as the subtraction is
        // unsigned and would wrap to a huge count.
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // The head ends inside an open string: the padding becomes the value of a second
    // `sample_name`, and the tail closes it. Apart from its length the request is therefore a
    // valid one.
    const std::string plan_head = R"({"input":{)" + kPlanFields + R"(,"sample_name":")";
    const std::string setting_head = R"({"key":"company_name","value":")";
    const std::size_t over = kMaxArgsBytes + 1;
    // The first four requests are well formed, so their size is the one reason to refuse them. The
    // get_plans text is `over` blanks plus `{}`, two bytes more than `over`, which is why the
    // expected message takes the number from the text itself.
    const std::pair<std::string, std::string> requests[] = {
        {"create_plan", padded(plan_head, "\"}}", over)},
        {"create_plan", padded(plan_head, "\"}}", 16 * 1024 * 1024)},
        {"set_setting", padded(setting_head, "\"}", over)},
        {"update_plan",
         padded(R"({"input":{"id":1,)" + kPlanFields + R"(,"sample_name":")", "\"}}", over)},
        // Commands that read no keys are bounded all the same, and so is text that is no JSON.
        {"get_plans", std::string(over, ' ') + "{}"},
        {"get_plan", std::string(over, '[')},
    };
    for (const auto& [name, args] : requests) {
        ASSERT_GT(args.size(), kMaxArgsBytes);
        EXPECT_EQ(run(name, args), fail("\"command " + name + " refused: its arguments are " +
                                        std::to_string(args.size()) +
                                        " bytes, more than the bound of 1048576 bytes (1 MiB)\""))
            << name;
    }
    EXPECT_EQ(testing::dump(*db_), before);

    // At the bound itself the request is decoded and runs.
    const std::string at_bound = padded(setting_head, "\"}", kMaxArgsBytes);
    // One byte less than `over` makes the difference between refusal and a normal run. The stored
    // value must be whole: the bound less the head and less the two bytes of the tail `"}`.
    EXPECT_EQ(run("set_setting", at_bound), "ok null");
    EXPECT_EQ(get_setting(*db_, "company_name").value(),
              std::string(kMaxArgsBytes - setting_head.size() - 2, 'x'));
}

TEST_F(Dispatch, PlanCommandsReachTheirBodies) {
    // Two plans are stored so that a lookup which ignored `planId` and took the first one would be
    // noticed. The expected answer is the plan that `add_plan` returned, not a second read.
    const Plan first = add_plan();
    const Plan second = add_plan(testing::plan_input("加速", 6, "2024-02-29"));
    EXPECT_EQ(run("get_plans"), ok(get_plans(*db_)));
    EXPECT_EQ(run("get_plan", R"({"planId":)" + std::to_string(second.id) + "}"),
              ok(Result<Plan>(second)));

    const std::string created = run("create_plan", R"({"input":{)" + kPlanFields + "}}");
    // Relies on get_plans listing the newest plan first. If another plan came first, the
    // comparison with the answer of create_plan would fail, since the ids differ.
    const Plan third = get_plans(*db_).value().front();
    EXPECT_EQ(created, ok(Result<Plan>(third)));
    EXPECT_EQ(third.sample_name, "阿莫西林");
    // Checks that the command ran the whole body: creating a plan also creates its tasks, four for
    // these fields.
    EXPECT_EQ(tasks_of(third.id).size(), 4u);

    // The array form takes values by position: the id first, then the plan fields in record order,
    // with 99 in the last place for `quantity`, which was 10.
    std::string update = R"({"input":[)" + std::to_string(third.id) +
                         R"(,"改名","原料","加速","",6,"B1","S1","2024-01-31","箱1","A1",99]})";
    const std::string updated = run("update_plan", update);  // before the body's read below
    EXPECT_EQ(updated, ok(get_plan(*db_, third.id)));
    EXPECT_EQ(get_plan(*db_, third.id).value().quantity, 99);

    // The steps build on each other: the same plan goes from closed to disabled to active and is
    // deleted last. Each status is read through the body, because the three commands give the same
    // "ok null" and a mix-up between them would not show in the answer. The first plan must
    // outlive the deletion.
    const std::string id = std::to_string(third.id);
    EXPECT_EQ(run("close_plan", R"({"planId":)" + id + "}"), "ok null");
    EXPECT_EQ(get_plan(*db_, third.id).value().status, "closed");
    EXPECT_EQ(run("disable_plan", R"({"planId":)" + id + "}"), "ok null");
    EXPECT_EQ(get_plan(*db_, third.id).value().status, "disabled");
    EXPECT_EQ(run("enable_plan", R"({"planId":)" + id + "}"), "ok null");
    EXPECT_EQ(get_plan(*db_, third.id).value().status, "active");
    EXPECT_EQ(run("delete_plan", R"({"planId":)" + id + "}"), "ok null");
    EXPECT_FALSE(get_plan(*db_, third.id));
    EXPECT_TRUE(get_plan(*db_, first.id));
}

TEST_F(Dispatch, TaskQueriesReachTheirBodies) {
    const Plan first = add_plan();
    const Plan second = add_plan(testing::plan_input("加速", 6, "2024-02-29"));
    close_plan(*db_, first.id);
    const std::string by_second =
        run("get_tasks_by_plan", R"({"planId":)" + std::to_string(second.id) + "}");
    EXPECT_EQ(by_second, ok(get_tasks_by_plan(*db_, second.id)));
    // The lists of the two plans have to differ for the line above to mean anything: this shows
    // that `planId` chose the tasks.
    EXPECT_NE(by_second, ok(get_tasks_by_plan(*db_, first.id)));
    EXPECT_EQ(run("get_all_tasks"), ok(get_all_tasks(*db_)));
    EXPECT_EQ(run("get_due_tasks"), ok(get_due_tasks(*db_)));
    EXPECT_EQ(run("get_pending_sampling_tasks"), ok(get_pending_sampling_tasks(*db_)));
    EXPECT_EQ(run("get_tasks_for_report"), ok(get_tasks_for_report(*db_)));
    // The comparison with the body would also hold for two empty lists, so this makes sure that
    // there was something to compare.
    EXPECT_NE(run("get_due_tasks"), "ok []") << "the plans start in 2024, so tasks are due";
}

TEST_F(Dispatch, SamplingAndReportCommandsReachTheirBodies) {
    const Plan plan = add_plan(testing::plan_input("加速", 6, "2024-02-29"));
    const Task task = tasks_of(plan.id).front();
    const std::string t = std::to_string(task.id);
    const std::string p = std::to_string(plan.id);

    // The order of this test follows the states of one task: sample, report, delete the report,
    // delete the sample. The remark is written with JSON escapes inside a raw literal, so the
    // stored text must hold a real newline and real quotes.
    const std::string sampled = run(
        "create_sampling",
        R"({"input":{"task_id":)" + t + R"(,"plan_id":)" + p +
            R"(,"sample_name":"n","batch_no":"b","month_num":1,"quantity":3,"remark":"r\n\"1\""}})");
    const auto records = get_sampling_records(*db_).value();
    // ASSERT, not EXPECT: with an empty list the test has to stop before `records[0]` is touched.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(sampled, ok(Result<SamplingRecord>(records[0])));
    EXPECT_EQ(records[0].remark, "r\n\"1\"");
    const std::string s = std::to_string(records[0].id);

    // The positions are `id`, `task_id`, `quantity`, `remark`. The quantity goes from 3 to 5, and
    // the total of 5 below shows that the old amount was replaced; adding to it would give 8.
    const std::string updated =
        run("update_sampling", R"({"input":[)" + s + "," + t + R"(,5,"改"]})");
    EXPECT_EQ(updated, ok(Result<SamplingRecord>(get_sampling_records(*db_).value().at(0))));
    EXPECT_EQ(get_sampling_records(*db_).value().at(0).quantity, 5);
    EXPECT_EQ(run("get_sampling_records"), ok(get_sampling_records(*db_)));
    EXPECT_EQ(run("get_sampling_count_by_plan", R"({"planId":)" + p + "}"), "ok 1");
    EXPECT_EQ(run("get_sampling_total_by_task", R"({"taskId":)" + t + "}"), "ok 5");

    const std::string reported =
        run("create_report", R"({"input":[)" + t + "," + p + R"(,"2024-04-01","合格"]})");
    const auto reports = get_report_records(*db_).value();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reported, ok(Result<ReportRecord>(reports[0])));
    const std::string r = std::to_string(reports[0].id);
    // The keys are deliberately out of record order, with `result` first and `id` last: in an
    // object the names count, not the places.
    const std::string changed = run(
        "update_report", R"({"input":{"result":"不合格","report_date":"2024-04-02","task_id":)" +
                             t + R"(,"id":)" + r + "}}");
    EXPECT_EQ(changed, ok(Result<ReportRecord>(get_report_records(*db_).value().at(0))));
    EXPECT_EQ(get_report_records(*db_).value().at(0).result, "不合格");
    EXPECT_EQ(run("get_report_records"), ok(get_report_records(*db_)));

    // Deleting takes the task id as well as the record id, and the task steps back by one state
    // each time: from its report to "sampled", then from its sample to "pending".
    EXPECT_EQ(run("delete_report", R"({"taskId":)" + t + R"(,"id":)" + r + "}"), "ok null");
    EXPECT_TRUE(get_report_records(*db_).value().empty());
    EXPECT_EQ(task_status(task.id), "sampled");
    EXPECT_EQ(run("delete_sampling", R"({"id":)" + s + R"(,"taskId":)" + t + "}"), "ok null");
    EXPECT_TRUE(get_sampling_records(*db_).value().empty());
    EXPECT_EQ(task_status(task.id), "pending");
}

TEST_F(Dispatch, SettingCommandsReachTheirBodies) {
    EXPECT_EQ(run("set_setting", R"({"key":"auto_remind","value":"false"})"), "ok null");
    EXPECT_EQ(get_setting(*db_, "auto_remind").value(), "false");
    EXPECT_EQ(run("get_setting", R"({"key":"auto_remind"})"), R"(ok "false")");
    // An empty value is stored and read back as an empty text. That is different from a key that
    // is not in the store, which is answered with "Query returned no rows". The key here is one
    // the test makes up, in Chinese, so keys outside ASCII are covered too.
    EXPECT_EQ(run("set_setting", R"({"key":"自定义","value":""})"), "ok null");
    EXPECT_EQ(run("get_setting", R"({"key":"自定义"})"), R"(ok "")");
}

TEST(DispatchAutostart, ShortcutCommandsReachTheirBodiesWithoutAStore) {
    TempDir dir;
    // A stand-in for PowerShell that succeeds without making anything.
    const auto bin = dir.path() / "bin";
    std::filesystem::create_directories(bin);
    {
        // The inner block closes the stream before the script is run: until then the text may
        // still sit in the buffer, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(bin / "powershell");
        script << "#!/bin/sh\nexit 0\n";
    }
    // A file made through a stream has no execute permission, and without it the script could not
    // be started.
    std::filesystem::permissions(bin / "powershell", std::filesystem::perms::owner_all);
    EnvOverride appdata("APPDATA", dir.path().string());
    const auto old_path = env_var("PATH");
    EnvOverride path("PATH", bin.string() + testing::path_list_separator() +
                                 (old_path ? old_path->bytes : std::string()));

    EXPECT_EQ(call(nullptr, "is_autostart_enabled"), "ok false");
#ifndef _WIN32
    // On Windows the command would start the system's own PowerShell.
    EXPECT_EQ(call(nullptr, "enable_autostart", "[1]"), "ok null");
#endif

    const std::filesystem::path shortcut = startup_shortcut_path(dir.path().string());
    std::filesystem::create_directories(shortcut.parent_path());
    std::ofstream(shortcut) << "lnk";
    EXPECT_EQ(call(nullptr, "is_autostart_enabled"), "ok true");
    // The byte payload does no harm because this command reads no keys.
    EXPECT_EQ(call(nullptr, "disable_autostart", "", true), "ok null");
    EXPECT_FALSE(std::filesystem::exists(shortcut));
    EXPECT_EQ(call(nullptr, "is_autostart_enabled"), "ok false");
}

TEST(DispatchAutostart, MissingAppDataIsTheBodysAnswer) {
    // The variable has to be absent for this answer, and the test does not unset it but steps
    // aside when the machine has one. With a null store the text shows as well that the request
    // got through to the body.
    if (env_var("APPDATA")) GTEST_SKIP() << "APPDATA is set here";
    EXPECT_EQ(call(nullptr, "is_autostart_enabled"), fail(R"("environment variable not found")"));
}

// A shortcut command holds no lock, so its failure says nothing about the store: the
// store's commands go on answering.
TEST_F(Dispatch, AShortcutCommandThatThrowsLeavesTheLockWhole) {
    TempDir dir;
    // A very short path could be kept inside the string object without using the heap, and then
    // the armed failure might not strike where the test wants it.
    EnvOverride appdata("APPDATA", (dir.path() / "a folder long enough to be allocated").string());
    EnvOverride path("PATH", dir.path().string());
    for (const std::string name :
         {"enable_autostart", "disable_autostart", "is_autostart_enabled"}) {
        CommandRequest request;
        request.name = name;
        // Armed as late as possible: filling `request.name` may itself allocate and would use up
        // the failure. The switch clears itself when it strikes, so the dispatcher can allocate
        // again to build its answer text.
        fail_next_allocation();
        const std::optional<CommandAnswer> answer = dispatch_command(request, db_.get());
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->ok);
        EXPECT_EQ(answer->json, "\"command " + name + " failed: std::bad_alloc\"");
        // The counterpart to a throwing store body, which does leave the lock poisoned; see the
        // run_body test further down. The get_setting call proves it in use, not just by the flag.
        EXPECT_FALSE(db_->poisoned()) << name;
        EXPECT_EQ(run("get_setting", R"({"key":"auto_remind"})"), R"(ok "true")") << name;
    }
}

TEST(DispatchNames, EveryCommandIsHandledAndNeedsTheStoreFirst) {
    // The shortcut commands run for real here: keep them away from any real Startup folder
    // and from any real PowerShell.
    TempDir dir;
#ifdef _WIN32
    // Windows starts PowerShell from its system folder, PATH or not: without APPDATA the
    // command ends before that.
    EnvOverride appdata("APPDATA", std::nullopt);
#else
    EnvOverride appdata("APPDATA", dir.path().string());
#endif
    // The temporary folder is empty, so a search along PATH finds no PowerShell there and
    // enable_autostart may well fail. For the shortcut commands the loop therefore asks no more
    // than that the name is known.
    EnvOverride path("PATH", dir.path().string());
    for (const std::string name : kAllCommands) {
        const std::string answer = call(nullptr, name, "{}");
        if (uses_db(name)) {
            // The missing store is reported before any argument key is looked at.
            EXPECT_EQ(answer, fail("\"state `db` is not registered for command `" + name + "`\""));
            EXPECT_EQ(call(nullptr, name, "", true), answer);
        } else {
            EXPECT_NE(answer, "unhandled") << name;
        }
        // Near misses for each name: a blank after it, a blank before it, and the first letter
        // gone, so "get_plans" becomes "et_plans". The dispatcher must neither trim nor match a
        // part.
        for (std::string other : {name + " ", " " + name, name.substr(1)}) {
            EXPECT_EQ(call(nullptr, other), "unhandled") << other;
        }
    }
    EXPECT_EQ(std::size(kAllCommands), 28u);
}

TEST(DispatchNames, NotFoundAnswer) {
    EXPECT_EQ(command_not_found("Get_plans"), "Command Get_plans not found");
    // The byte 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD, and
    // the quote is escaped. A name from outside thus still gives valid JSON.
    const CommandAnswer answer = command_not_found_answer("x\"\xff");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"Command x\\\"\xEF\xBF\xBD not found\"");
}

TEST_F(Dispatch, AThrowingBodyAnswersFailureAndBreaksTheLock) {
    // run_body is called directly because it accepts a callable, which lets the test supply a body
    // that throws. The exception text is repaired in the same way as a command name.
    const CommandAnswer answer = run_body("get_plans", db_.get(), []() -> Result<Unit> {
        throw std::runtime_error("disk on fire \xff");
    });
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, "\"command get_plans failed: disk on fire \xEF\xBF\xBD\"");
    // From here on this store refuses its commands, reading and writing alike, and answers with
    // the poisoned text instead of running the body.
    EXPECT_TRUE(db_->poisoned());
    const std::string poisoned = fail(R"("poisoned lock: another task failed inside")");
    EXPECT_EQ(run("get_plans"), poisoned);
    EXPECT_EQ(run("set_setting", R"({"key":"a","value":"b"})"), poisoned);

    // The thrown int is no std::exception and has no text to offer, so the message ends after
    // "failed". It also shows that run_body takes a null store for a body that needs none.
    const CommandAnswer odd = run_body("x", nullptr, []() -> Result<int64_t> { throw 42; });
    EXPECT_EQ(odd.json, "\"command x failed\"");
}

TEST(DispatchAnswer, BodyErrorTextsPassUnchangedButAlwaysAsValidUtf8) {
    EXPECT_EQ(answer_result(Result<Unit>(err("该计划已有取样或报告记录，无法删除"))).json,
              "\"该计划已有取样或报告记录，无法删除\"");
    EXPECT_EQ(answer_result(Result<Unit>(err("powershell执行失败: \xc3(\x01"))).json,
              "\"powershell执行失败: \xEF\xBF\xBD(\\u0001\"");
    const CommandAnswer yes = answer_result(Result<bool>(true));
    EXPECT_TRUE(yes.ok);
    EXPECT_EQ(yes.json, "true");
}

}  // namespace
}  // namespace norvika
