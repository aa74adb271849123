// The command table end to end: JSON lines through the driver program, against a store
// file in a fresh directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/store_testing.h"

namespace {

using norvika::testing::TempDir;

// The path quoted for the shell that std::system starts (sh here, cmd.exe on Windows).
std::string quoted(const std::filesystem::path& path) {
#ifdef _WIN32
    return "\"" + path.string() + "\"";
#else
    // Between single quotes sh takes every character literally, so spaces and `$` in the path need
    // no escaping; the path itself must hold no single quote.
    return "'" + path.string() + "'";
#endif
}

// Runs the driver with `options` over `lines`; answers its output lines.
std::vector<std::string> run_driver(const TempDir& dir, const std::string& options,
                                    const std::vector<std::string>& lines) {
    // Both files lie in the store's own directory and are overwritten by each call, so a second
    // run in the same test sees only its own requests while the store stays.
    const auto in = dir.path() / "requests.jsonl";
    const auto out = dir.path() / "answers.jsonl";
    {
        // The inner block closes the stream, which flushes it, before the driver starts reading;
        // without it the last requests could still sit in the buffer. Binary mode keeps the line
        // ends as a bare LF on Windows.
        std::ofstream f(in, std::ios::binary);
        for (const auto& line : lines) f << line << "\n";
    }
    // `options` goes into the command line as it stands, so a caller quotes a directory itself and
    // can pass a flag such as `--no-db` unquoted.
    std::string command =
        quoted(NORVIKA_DRIVER) + " " + options + " < " + quoted(in) + " > " + quoted(out);
#ifdef _WIN32
    // cmd.exe takes the outer quotes off a command line that starts with one.
    command = "\"" + command + "\"";
#endif
    // The driver exits with 0 at the end of its input even when it refused requests; 1 means the
    // store did not open, 2 a usage error. EXPECT is used because gtest's ASSERT macros return
    // without a value, which this function cannot do.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream f(out, std::ios::binary);
    std::vector<std::string> answers;
    for (std::string line; std::getline(f, line);) {
#ifdef _WIN32
        // The driver's standard output is in text mode there: lines end in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
#endif
        answers.push_back(line);
    }
    return answers;
}

// created_at is the local time of the insert: the one part of an answer not known ahead.
std::string mask_times(const std::string& line) {
    // `[^"]*` stops at the first closing quote, so fields after the time are still compared. A
    // line without the key comes back unchanged, which lets callers mask every answer.
    static const std::regex kCreatedAt(R"("created_at":"[^"]*")");
    return std::regex_replace(line, kCreatedAt, R"("created_at":"*")");
}

// The pieces join into one line, as the driver reads one request per line. In a raw string `\"`
// stays a JSON escape, so the storage location is A"1.
const std::string kPlanInput =
    R"({"sample_name":"阿莫西林","sample_type":"原料","exam_type":"加速",)"
    R"("exam_condition":"40℃/75%","valid_months":6,"batch_no":"B1","standard_code":"S/1",)"
    R"("start_date":"2024-01-31","storage_device":"箱1","storage_location":"A\"1","quantity":10})";
// Answers are compared as text, so key order and escaping count too. The id is 1 because each test
// that uses this begins with an empty store.
const std::string kPlanJson =
    R"({"id":1,"sample_name":"阿莫西林","sample_type":"原料","exam_type":"加速",)"
    R"("exam_condition":"40℃/75%","valid_months":6,"batch_no":"B1","standard_code":"S/1",)"
    R"("start_date":"2024-01-31","storage_device":"箱1","storage_location":"A\"1",)"
    R"("quantity":10,"status":"active","created_at":"*"})";

// All steps go through one process and one store, so their order matters: a step may rely on what
// earlier ones wrote, and a new step in the middle can change later ids and counts.
TEST(Driver, AnswersEachRequestLineInOrder) {
    TempDir dir;
    struct Step {
        std::string request;
        std::string answer;  // created_at masked
    };
    // Both prefixes leave the outer object open; each expected answer supplies its own closing
    // brace, as in `ok + "[]}"`.
    const std::string ok = R"({"ok":true,"value":)";
    const std::string fail = R"({"ok":false,"error":)";
    // The sampling input is an array, matched to fields by position, and its `\n` is a JSON
    // escape, so the request stays on one line. That sampling is why the delete is refused. -0 and
    // 18446744073709551616 (2^64, one past the largest unsigned 64-bit integer) must both be
    // reported as floating point. Command names match exactly: a capital letter or a trailing
    // space makes another name. The last two lines fail in the driver itself, before dispatch.
    const std::vector<Step> steps = {
        {R"({"cmd":"get_plans"})", ok + "[]}"},
        {R"({"cmd":"create_plan","args":{"input":)" + kPlanInput + "}}", ok + kPlanJson + "}"},
        {R"({"cmd":"get_plan","args":{"planId":1,"ignored":[1,2]}})", ok + kPlanJson + "}"},
        {R"({"cmd":"get_plans","bytes":true})", ok + "[" + kPlanJson + "]}"},
        {R"({"cmd":"create_sampling","args":{"input":[1,1,"阿莫西林","B1",1,3,"第一次\n取样"]}})",
         ok + R"({"id":1,"task_id":1,"plan_id":1,"sample_name":"阿莫西林","batch_no":"B1",)"
              R"("exam_type":"加速","month_num":1,"quantity":3,"remark":"第一次\n取样",)"
              R"("created_at":"*"}})"},
        {R"({"cmd":"get_sampling_count_by_plan","args":{"planId":1}})", ok + "1}"},
        {R"({"cmd":"get_sampling_total_by_task","args":{"taskId":1}})", ok + "3}"},
        {R"({"cmd":"delete_plan","args":{"planId":1}})",
         fail + R"("该计划已有取样或报告记录，无法删除"})"},
        {R"({"cmd":"get_setting","args":{"key":"auto_remind"}})", ok + R"("true"})"},
        {R"({"cmd":"set_setting","args":{"key":"auto_remind","value":true}})",
         fail + R"("invalid args `value` for command `set_setting`: invalid type: boolean `true`, )"
                R"(expected a string"})"},
        {R"({"cmd":"set_setting","args":{"value":"false","key":"auto_remind"}})", ok + "null}"},
        {R"({"cmd":"get_setting","args":{"key":"auto_remind"}})", ok + R"("false"})"},
        {R"({"cmd":"close_plan","args":{"planId":-0}})",
         fail + R"("invalid args `planId` for command `close_plan`: invalid type: floating point )"
                R"(`-0.0`, expected i64"})"},
        {R"({"cmd":"close_plan","args":{"planId":18446744073709551616}})",
         fail + R"("invalid args `planId` for command `close_plan`: invalid type: floating point )"
                R"(`1.8446744073709552e+19`, expected i64"})"},
        {R"({"cmd":"get_plan","args":{"planId":"5\t"}})",
         fail + R"("invalid args `planId` for command `get_plan`: invalid type: string \"5\\t\", )"
                R"(expected i64"})"},
        {R"({"cmd":"get_tasks_by_plan","args":{"plan_id":1}})",
         fail + R"("invalid args `planId` for command `get_tasks_by_plan`: command )"
                R"(get_tasks_by_plan missing required key planId"})"},
        {R"({"cmd":"create_report","bytes":true})",
         fail + R"("invalid args `input` for command `create_report`: command create_report )"
                R"(expected a value for key input but the IPC call used a bytes payload"})"},
        {R"({"cmd":"Get_plans"})", fail + R"("Command Get_plans not found"})"},
        {R"({"cmd":"get_plans "})", fail + R"("Command get_plans  not found"})"},
        {R"(not a request)", fail + R"("driver: a request line is one JSON object"})"},
        {R"({"args":{}})", fail + R"("driver: the request has no text under \"cmd\""})"},
    };
    std::vector<std::string> lines;
    for (const auto& s : steps) lines.push_back(s.request);
    const auto answers = run_driver(dir, quoted(dir.path()), lines);
    // A missing or extra answer would shift the pairs, so the test stops here before indexing
    // `answers` by step.
    ASSERT_EQ(answers.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(mask_times(answers[i]), steps[i].answer) << steps[i].request;
    }
}

// Deep nesting is refused before the arguments are written out again, and the driver goes
// on with the next line.
TEST(Driver, ArgumentsNestedTooDeeplyAreABadLine) {
    TempDir dir;
    // Builds `args` as `depth` arrays, one inside the other; the innermost empty one counts as a
    // level, so nested(1000) measures exactly 1000.
    const auto nested = [](std::size_t depth) {
        return R"({"cmd":"get_plan","args":)" + std::string(depth, '[') + std::string(depth, ']') +
               "}";
    };
    // 200,000 levels would strain anything that recurses per level; 1001 and 1000 pin the two
    // sides of the limit. The plain request at the end shows that the driver still answers.
    const auto answers =
        run_driver(dir, quoted(dir.path()),
                   {nested(200'000), nested(1001), nested(1000), R"({"cmd":"get_plans"})"});
    const std::string too_deep =
        R"({"ok":false,"error":"driver: \"args\" nests deeper than 1000 levels"})";
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], too_deep);
    EXPECT_EQ(answers[1], too_deep);
    // At the limit the request reaches the dispatcher, which answers it.
    EXPECT_EQ(answers[2],
              R"({"ok":false,"error":"invalid args `planId` for command `get_plan`: command )"
              R"(get_plan missing required key planId"})");
    EXPECT_EQ(answers[3], R"({"ok":true,"value":[]})");
}

// The plan starts on 2024-01-31 and is valid for 6 months; the expected checks fall 1, 2, 3 and 6
// months later. A day the month lacks becomes its last day, so January 31 gives February 29. Each
// date counts from the start, not from the previous check: one month after February 29 would be
// March 29, not the expected March 31.
TEST(Driver, ScheduleAndDueTasksComeFromTheStore) {
    TempDir dir;
    // The due tasks are asked for before the report is created, so the count of four is taken
    // while no task has a report.
    const auto answers = run_driver(
        dir, quoted(dir.path()),
        {R"({"cmd":"create_plan","args":{"input":)" + kPlanInput + "}}",
         R"({"cmd":"get_tasks_by_plan","args":{"planId":1}})", R"({"cmd":"get_due_tasks"})",
         R"({"cmd":"create_report","args":{"input":{"task_id":2,"plan_id":1,)"
         R"("report_date":"2024-03-31","result":"合格"}}})",
         R"({"cmd":"get_tasks_for_report"})"});
    ASSERT_EQ(answers.size(), 5u);
    const auto tasks = nlohmann::json::parse(answers[1]);
    // `tasks` is const, and reading a missing key from a const JSON object is undefined. A failure
    // answer has no "value", so the test must stop here.
    ASSERT_TRUE(tasks["ok"].get<bool>()) << answers[1];
    std::vector<std::string> dates;
    for (const auto& t : tasks["value"]) dates.push_back(t["check_date"]);
    EXPECT_EQ(dates,
              (std::vector<std::string>{"2024-02-29", "2024-03-31", "2024-04-30", "2024-07-31"}));
    // Every check date lies in the past, so all four are due.
    EXPECT_EQ(nlohmann::json::parse(answers[2])["value"].size(), 4u) << answers[2];
    EXPECT_EQ(mask_times(answers[3]),
              R"({"ok":true,"value":{"id":1,"task_id":2,"plan_id":1,"report_date":"2024-03-31",)"
              R"("result":"合格","created_at":"*"}})");
    // Only success is required here; the content of the list is left open.
    EXPECT_TRUE(nlohmann::json::parse(answers[4])["ok"].get<bool>()) << answers[4];
}

TEST(Driver, StoreOutlivesTheProcessAndCanBeLeftOut) {
    TempDir dir;
    const std::string at = quoted(dir.path());
    // The answer is dropped: if this write failed, the read in the next process would show it.
    run_driver(dir, at, {R"({"cmd":"set_setting","args":{"key":"auto_start","value":"false"}})"});
    EXPECT_EQ(run_driver(dir, at, {R"({"cmd":"get_setting","args":{"key":"auto_start"}})"}),
              std::vector<std::string>{R"({"ok":true,"value":"false"})"});
    // With `--no-db` the driver accepts a missing directory and hands the dispatcher a null store.
    // `args` lacks planId as well, yet the expected error names the store, so that check has to
    // come first.
    EXPECT_EQ(run_driver(dir, "--no-db", {R"({"cmd":"get_plan","args":{}})"}),
              std::vector<std::string>{
                  R"({"ok":false,"error":"state `db` is not registered for command `get_plan`"})"});
}

}  // namespace
