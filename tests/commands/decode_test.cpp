// Argument keys and input records: which value is accepted, and which rejection text wins
// when several things are wrong at once.
#include "commands/decode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/json_text.h"

namespace norvika {
namespace {

using nlohmann::json;

// Decodes `input` of `args_text` for one of the six record commands; "ok" or the text.
template <class R>
std::string outcome(std::string_view name, std::string_view args_text, bool bytes) {
    // The parsed value stays in this local because Args is given its address, not a copy, so it
    // has to live until the record has been read. Text that does not parse gives a null address,
    // and for "not json" the table below expects the same answer as for an object without the key.
    const auto value = read_json(args_text);
    Args args{value ? &*value : nullptr, bytes};
    // Only success or the error text comes back from here. Whether the decoded fields hold the
    // right values is left to the round trip test further down.
    auto record = read_input_arg<R>(name, args);
    return record ? "ok" : record.error();
}

// The name does double duty: it picks the record type to decode into, and it is handed on to
// appear in the rejection text. A pair mixed up here would show as a wrong "expected struct ..."
// text or a wrong missing field.
std::string input_outcome(std::string_view name, std::string_view args_text, bool bytes = false) {
    if (name == "create_plan") return outcome<CreatePlanInput>(name, args_text, bytes);
    if (name == "update_plan") return outcome<UpdatePlanInput>(name, args_text, bytes);
    if (name == "create_sampling") return outcome<SamplingInput>(name, args_text, bytes);
    if (name == "update_sampling") return outcome<UpdateSamplingInput>(name, args_text, bytes);
    if (name == "create_report") return outcome<ReportInput>(name, args_text, bytes);
    if (name == "update_report") return outcome<UpdateReportInput>(name, args_text, bytes);
    // ADD_FAILURE marks the test as failed but does not leave the function, hence the return after
    // it. The empty string equals neither "ok" nor a rejection text, so a mistyped name in a table
    // cannot pass.
    ADD_FAILURE() << "no input record for " << name;
    return {};
}

// The eleven fields are kept without their braces so that `with` can edit them and `input` can
// close them afterwards. `quantity` stands last without a comma: a case that drops another field
// removes its trailing comma too, and a case that adds a key appends text starting with a comma.
const std::string kPlan =
    R"("sample_name":"阿莫西林","sample_type":"原料","exam_type":"加速","exam_condition":"40℃",)"
    R"("valid_months":6,"batch_no":"B1","standard_code":"S1","start_date":"2025-01-01",)"
    R"("storage_device":"箱1","storage_location":"A1","quantity":10)";
// These are the seven fields of SamplingInput in record order. `storage_device` and `exam_type`
// belong to the plan records and not to this one, which is why a case below can append them with
// faulty values and still expect "ok".
const std::string kSampling =
    R"("task_id":3,"plan_id":1,"sample_name":"阿莫西林","batch_no":"B1","month_num":1,)"
    R"("quantity":2,"remark":"")";

// `fields` with the first `from` replaced by `to`.
std::string with(std::string fields, std::string_view from, std::string_view to) {
    // Just the first match is replaced, so the callers pass key and value together, as in
    // "quantity":10, to hit the intended place. If nothing matches, the test is marked as failed
    // and the text goes back unchanged; calling replace with npos would throw std::out_of_range
    // instead and end the test at that case.
    const auto at = fields.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) fields.replace(at, from.size(), to);
    return fields;
}

// Turns bare fields into a whole argument object: `"a":1` becomes `{"input":{"a":1}}`. Cases about
// the outer value or about arrays write their text out in full instead.
std::string input(std::string_view fields) { return "{\"input\":{" + std::string(fields) + "}}"; }

// Two orders meet in the cases on which failure wins. Faulty values are reported by the byte order
// of their keys: `exam_type` before `quantity`, and `quantity` before `valid_months`, although
// `valid_months` stands earlier in the text. Missing fields come second and follow the order of
// the record: with `remark` and `task_id` given, the answer names `plan_id`, the second field, and
// not `batch_no`, which is the first absent key in byte order.
TEST(InputRecord, RequestsAndTheirExactOutcome) {
    struct Case {
        const char* name;
        std::string args;
        std::string expected;  // "ok" or the whole rejection text
    };
    // The record of create_report has four fields and carries the array cases. `[1.5]` is reported
    // for its value, since position 0 fails before the length matters; `[3,1,"2025-01-01"]` runs
    // out at position 3 and is reported as length 3; a fifth element is refused even though the
    // first four are good. An object differs here, as its extra keys are passed over.
    const std::string cp = "invalid args `input` for command `create_plan`: ";
    const std::string cr = "invalid args `input` for command `create_report`: ";
    // The integer cases walk over two limits. 9223372036854775807 is the largest i64. One more
    // still fits an unsigned 64-bit integer, so it is read as an integer and refused as an invalid
    // value. 18446744073709551616 fits neither, is read as a floating point number and refused as
    // an invalid type. Below -9223372036854775808 there is no such middle step: the next number
    // down is already a floating point one. `-0` and `1e3` are read as floating point too, so
    // their whole value does not help them.
    const Case cases[] = {
        {"create_plan", input(kPlan), "ok"},
        // Faulty values that the forms can produce.
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":1.5")),
         cp + "invalid type: floating point `1.5`, expected i64"},
        {"create_plan", input(with(kPlan, "\"valid_months\":6", "\"valid_months\":null")),
         cp + "invalid type: null, expected i64"},
        {"create_plan", input(with(kPlan, "\"start_date\":\"2025-01-01\",", "")),
         cp + "missing field `start_date`"},
        {"update_sampling", R"({"input":{"id":1,"task_id":3,"quantity":2,"remark":null}})",
         "invalid args `input` for command `update_sampling`: invalid type: null, expected a "
         "string"},
        {"create_report", R"({"input":{"taskId":3,"planId":1,"report_date":"","result":""}})",
         cr + "missing field `task_id`"},
        {"update_plan", R"({"id":1})",
         "invalid args `input` for command `update_plan`: command update_plan missing required "
         "key input"},
        {"create_sampling", R"({"input":null})",
         "invalid args `input` for command `create_sampling`: invalid type: null, expected "
         "struct SamplingInput"},
        {"update_report", R"({"input":true})",
         "invalid args `input` for command `update_report`: invalid type: boolean `true`, "
         "expected struct UpdateReportInput"},
        {"update_report", R"({"input":"x"})",
         "invalid args `input` for command `update_report`: invalid type: string \"x\", expected "
         "struct UpdateReportInput"},
        {"update_report", R"({"input":7})",
         "invalid args `input` for command `update_report`: invalid type: integer `7`, expected "
         "struct UpdateReportInput"},
        // The argument value itself.
        {"create_report", R"([{"input":[3,1,"",""]}])",
         cr + "command create_report missing required key input"},
        {"create_report", "not json", cr + "command create_report missing required key input"},
        {"create_report", R"({"Input":[3,1,"",""]})",
         cr + "command create_report missing required key input"},
        // Extra keys are passed over, whatever they hold.
        {"create_sampling",
         input(kSampling + R"(,"storage_device":null,"exam_type":1.5,"x":{"y":[]})"), "ok"},
        // Arrays are read by position.
        {"create_report", R"({"input":[3,1,"2025-01-01","合格"]})", "ok"},
        {"create_report", R"({"input":[3,1,"2025-01-01"]})",
         cr + "invalid length 3, expected struct ReportInput with 4 elements"},
        {"create_report", R"({"input":[3,1,"2025-01-01","合格",5]})",
         cr + "invalid length 5, expected fewer elements in array"},
        {"create_report", R"({"input":[]})",
         cr + "invalid length 0, expected struct ReportInput with 4 elements"},
        {"create_report", R"({"input":[1.5]})",
         cr + "invalid type: floating point `1.5`, expected i64"},
        {"create_report", R"({"input":[3,"1","",""]})",
         cr + "invalid type: string \"1\", expected i64"},
        // Which failure wins: a bad value over a missing field, the first key in byte order
        // among bad values, the first field in field order among missing ones.
        {"create_plan",
         input(with(with(kPlan, "\"quantity\":10", "\"quantity\":1.5"),
                    "\"sample_name\":\"阿莫西林\",", "")),
         cp + "invalid type: floating point `1.5`, expected i64"},
        {"create_plan",
         input(with(with(kPlan, "\"quantity\":10", "\"quantity\":1.5"), "\"exam_type\":\"加速\"",
                    "\"exam_type\":null")),
         cp + "invalid type: null, expected a string"},
        {"create_plan",
         input(with(with(kPlan, "\"quantity\":10", "\"quantity\":1.5"), "\"valid_months\":6",
                    "\"valid_months\":null")),
         cp + "invalid type: floating point `1.5`, expected i64"},
        {"create_sampling",
         input(with(with(kSampling, "\"task_id\":3", "\"task_id\":\"3\""), "\"batch_no\":\"B1\"",
                    "\"batch_no\":1")),
         "invalid args `input` for command `create_sampling`: invalid type: integer `1`, "
         "expected a string"},
        {"create_sampling", R"({"input":{"remark":"","task_id":1}})",
         "invalid args `input` for command `create_sampling`: missing field `plan_id`"},
        {"update_plan", R"({"input":{}})",
         "invalid args `input` for command `update_plan`: missing field `id`"},
        {"create_plan", R"({"input":{}})", cp + "missing field `sample_name`"},
        // Integer limits and the number kinds of the reader.
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":9223372036854775807")),
         "ok"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":-9223372036854775808")),
         "ok"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":9223372036854775808")),
         cp + "invalid value: integer `9223372036854775808`, expected i64"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":18446744073709551615")),
         cp + "invalid value: integer `18446744073709551615`, expected i64"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":18446744073709551616")),
         cp + "invalid type: floating point `1.8446744073709552e+19`, expected i64"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":-9223372036854775809")),
         cp + "invalid type: floating point `-9.223372036854776e+18`, expected i64"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":2.0")),
         cp + "invalid type: floating point `2.0`, expected i64"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":-0")),
         cp + "invalid type: floating point `-0.0`, expected i64"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":1e3")),
         cp + "invalid type: floating point `1000.0`, expected i64"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":-1")), "ok"},
        {"update_sampling", R"({"input":{"id":0,"task_id":0,"quantity":0,"remark":""}})", "ok"},
        // Kinds crossed between integer and text fields, with the text quoted and escaped.
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":\"1\\n\\\"x\\\"\\t\"")),
         cp + "invalid type: string \"1\\n\\\"x\\\"\\t\", expected i64"},
        {"create_plan", input(with(kPlan, "\"batch_no\":\"B1\"", "\"batch_no\":5")),
         cp + "invalid type: integer `5`, expected a string"},
        {"create_plan", input(with(kPlan, "\"batch_no\":\"B1\"", "\"batch_no\":[\"B1\"]")),
         cp + "invalid type: sequence, expected a string"},
        {"create_plan", input(with(kPlan, "\"batch_no\":\"B1\"", "\"batch_no\":{}")),
         cp + "invalid type: map, expected a string"},
        // Empty texts are texts.
        {"create_plan",
         input(with(with(kPlan, "\"start_date\":\"2025-01-01\"", "\"start_date\":\"\""),
                    "\"sample_name\":\"阿莫西林\"", "\"sample_name\":\"\"")),
         "ok"},
        // Keys are matched exactly: another case or a trailing blank names no field.
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"Quantity\":10")),
         cp + "missing field `quantity`"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity \":10")),
         cp + "missing field `quantity`"},
        // Of two equal keys the later one counts.
        {"create_plan", input(kPlan + R"(,"quantity":1.5)"),
         cp + "invalid type: floating point `1.5`, expected i64"},
        {"create_plan", input(with(kPlan, "\"quantity\":10", "\"quantity\":1.5,\"quantity\":10")),
         "ok"},
    };
    for (const auto& c : cases) {
        // Every case runs through the same EXPECT_EQ, so the trace is what tells which command and
        // argument text failed.
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        EXPECT_EQ(input_outcome(c.name, c.args), c.expected);
    }
}

// The flag, not the empty text, decides the wording. Without it, text that holds no usable value
// is answered with "missing required key input", as the create_report cases above show.
TEST(InputRecord, BytePayloadIsRejectedForTheKeyInput) {
    EXPECT_EQ(input_outcome("create_report", "", true),
              "invalid args `input` for command `create_report`: command create_report expected "
              "a value for key input but the IPC call used a bytes payload");
}

// Every input record, built from distinctive values, decodes field for field from its
// object form and from its array form.
template <class R>
void expect_round_trip(const R& record, const json& object, const json& array) {
    // decode_input works on the JSON value itself, with neither command name nor key around it.
    // The ASSERT lines leave this helper before `value()` is called on an error, but they do not
    // leave the calling test, so the records after a failing one are still checked.
    auto from_object = decode_input<R>(object);
    ASSERT_TRUE(from_object) << from_object.error();
    EXPECT_EQ(from_object.value(), record);
    auto from_array = decode_input<R>(array);
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(from_array.value(), record);
    // Decoding an object passes over unknown keys, so a superfluous key in a test object would go
    // unnoticed. The array form must have exactly one element for each field, which makes its
    // length the right number to compare with.
    EXPECT_EQ(object.size(), array.size());
}

TEST(InputRecord, EveryRecordRoundTripsFromObjectAndArray) {
    // The length is given because the text holds a NUL: built from the bare literal, the string
    // would stop there, after 11 bytes. The 15 bytes are 6 for the first two characters, 6 for
    // quote, backslash, blank, newline, tab and NUL, and 3 for the last character.
    const std::string odd = std::string("引号\"\\ \n\t\0末", 15);
    {
        // The two integers sit at the ends of the i64 range and the nine texts all differ, so two
        // fields swapped in the decoder would make the comparison fail. The values are given by
        // position, in the same order that the array form has to follow.
        CreatePlanInput r{"样品", "原料",     "长期", "25℃", INT64_MAX, "B-1",
                          "GB 1", "2024-1-5", "冰箱", "A/1", INT64_MIN};
        // The JSON library turns a braced list into an object when each element is a pair that
        // starts with a string, and into an array otherwise. That is why the same braces give an
        // object here and an array for `a` below.
        json o = {{"sample_name", r.sample_name},
                  {"sample_type", r.sample_type},
                  {"exam_type", r.exam_type},
                  {"exam_condition", r.exam_condition},
                  {"valid_months", r.valid_months},
                  {"batch_no", r.batch_no},
                  {"standard_code", r.standard_code},
                  {"start_date", r.start_date},
                  {"storage_device", r.storage_device},
                  {"storage_location", r.storage_location},
                  {"quantity", r.quantity}};
        json a = {r.sample_name,    r.sample_type,      r.exam_type,     r.exam_condition,
                  r.valid_months,   r.batch_no,         r.standard_code, r.start_date,
                  r.storage_device, r.storage_location, r.quantity};
        expect_round_trip(r, o, a);
    }
    {
        // `id` comes first and moves each plan field one position on, so `sample_name` is at 1
        // here where CreatePlanInput has it at 0. The empty texts and the zero quantity must come
        // back as values, not be taken for missing fields.
        UpdatePlanInput r{7, "", "b", "c", "", 36, "e", "f", "", "h", odd, 0};
        json o = {{"id", r.id},
                  {"sample_name", r.sample_name},
                  {"sample_type", r.sample_type},
                  {"exam_type", r.exam_type},
                  {"exam_condition", r.exam_condition},
                  {"valid_months", r.valid_months},
                  {"batch_no", r.batch_no},
                  {"standard_code", r.standard_code},
                  {"start_date", r.start_date},
                  {"storage_device", r.storage_device},
                  {"storage_location", r.storage_location},
                  {"quantity", r.quantity}};
        json a = {r.id,
                  r.sample_name,
                  r.sample_type,
                  r.exam_type,
                  r.exam_condition,
                  r.valid_months,
                  r.batch_no,
                  r.standard_code,
                  r.start_date,
                  r.storage_device,
                  r.storage_location,
                  r.quantity};
        expect_round_trip(r, o, a);
    }
    {
        // The quantity of -2 is meant to pass: decoding checks the kind of a value and that it
        // fits an i64, not whether it makes sense as an amount.
        SamplingInput r{3, 1, "样品", "B1", 6, -2, odd};
        json o = {
            {"task_id", r.task_id},   {"plan_id", r.plan_id},     {"sample_name", r.sample_name},
            {"batch_no", r.batch_no}, {"month_num", r.month_num}, {"quantity", r.quantity},
            {"remark", r.remark}};
        json a = {r.task_id,   r.plan_id,  r.sample_name, r.batch_no,
                  r.month_num, r.quantity, r.remark};
        expect_round_trip(r, o, a);
    }
    {
        // The three integers differ, so a decoder that mixed up `id`, `task_id` and `quantity`
        // would be caught; equal numbers would hide it.
        UpdateSamplingInput r{9, 3, 4, "备注"};
        json o = {
            {"id", r.id}, {"task_id", r.task_id}, {"quantity", r.quantity}, {"remark", r.remark}};
        json a = {r.id, r.task_id, r.quantity, r.remark};
        expect_round_trip(r, o, a);
    }
    {
        ReportInput r{3, 1, "2025-01-01", "合格"};
        json o = {{"task_id", r.task_id},
                  {"plan_id", r.plan_id},
                  {"report_date", r.report_date},
                  {"result", r.result}};
        json a = {r.task_id, r.plan_id, r.report_date, r.result};
        expect_round_trip(r, o, a);
    }
    {
        // An empty date next to a text with quotes, control characters and a NUL: both must pass
        // through decoding unchanged, since the record compares its texts byte for byte.
        UpdateReportInput r{2, 3, "", odd};
        json o = {{"id", r.id},
                  {"task_id", r.task_id},
                  {"report_date", r.report_date},
                  {"result", r.result}};
        json a = {r.id, r.task_id, r.report_date, r.result};
        expect_round_trip(r, o, a);
    }
}

TEST(InputRecord, FieldLookupIsExact) {
    // The index is the position in the record, the same one that the array form uses: `task_id` is
    // the first of seven fields and `remark` the last.
    EXPECT_EQ(input_field_index<SamplingInput>("task_id"), 0u);
    EXPECT_EQ(input_field_index<SamplingInput>("remark"), 6u);
    // The keys probe near misses: another spelling, another case, a trailing blank, nothing at
    // all, and a prefix of a real name. Position 0 is a valid answer, so "no such field" has to be
    // an empty optional and not a number.
    for (const char* key : {"taskId", "Task_id", "task_id ", "", "task_i"}) {
        EXPECT_FALSE(input_field_index<SamplingInput>(key).has_value()) << key;
    }
    // The text includes the word "struct" and goes into the rejections as it stands, as in
    // "expected struct UpdateReportInput" above.
    EXPECT_EQ(input_type_text<UpdatePlanInput>(), "struct UpdatePlanInput");
}

TEST(ArgumentKey, IntegerAndTextKeys) {
    struct Case {
        const char* args;  // nullptr: a byte payload
        bool text_key;
        const char* expected;  // "ok" or the detail after "invalid args `k` for command `c`: "
    };
    // One table serves both readers, since they share their wording for absent keys and for byte
    // payloads and differ in the kind they expect. A value that is no object, such as `[5]` or
    // `5`, counts as lacking the key and is not reported as a wrong type.
    const Case cases[] = {
        {R"({"k":5})", false, "ok"},
        {R"({"k":-9223372036854775808})", false, "ok"},
        {R"({"k":9223372036854775808})", false,
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"k":3.0})", false, "invalid type: floating point `3.0`, expected i64"},
        {R"({"k":"5"})", false, "invalid type: string \"5\", expected i64"},
        {R"({"k":null})", false, "invalid type: null, expected i64"},
        {R"({"k":true})", false, "invalid type: boolean `true`, expected i64"},
        {R"({"k":[5]})", false, "invalid type: sequence, expected i64"},
        {R"({"k":{}})", false, "invalid type: map, expected i64"},
        {R"({"K":5})", false, "command c missing required key k"},
        {R"({})", false, "command c missing required key k"},
        {R"([5])", false, "command c missing required key k"},
        {R"(5)", false, "command c missing required key k"},
        {nullptr, false,
         "command c expected a value for key k but the IPC call used a bytes payload"},
        {R"({"k":"auto_remind"})", true, "ok"},
        {R"({"k":""})", true, "ok"},
        {R"({"k":5})", true, "invalid type: integer `5`, expected a string"},
        {R"({"k":-5})", true, "invalid type: integer `-5`, expected a string"},
        {R"({"k":true})", true, "invalid type: boolean `true`, expected a string"},
        {R"({"k":0.5})", true, "invalid type: floating point `0.5`, expected a string"},
        {R"({"k ":"x"})", true, "command c missing required key k"},
        {nullptr, true,
         "command c expected a value for key k but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args ? c.args : "(bytes)");
        // A null `args` marks the byte payload: there is no text to parse, so `value` stays empty
        // and Args gets a null address together with the flag set.
        const auto value = c.args ? read_json(c.args) : std::nullopt;
        Args args{value ? &*value : nullptr, c.args == nullptr};
        std::string got;
        if (c.text_key) {
            auto v = arg_text("c", args, "k");
            got = v ? "ok" : v.error();
        } else {
            auto v = arg_i64("c", args, "k");
            got = v ? "ok" : v.error();
        }
        // Wrapping the string in std::string makes this a comparison of characters; two `const
        // char*` would be compared by address. The prefix comes from `invalid_args` itself, so the
        // table checks the detail alone.
        const std::string expected =
            std::string(c.expected) == "ok" ? "ok" : invalid_args("c", "k", c.expected);
        EXPECT_EQ(got, expected);
    }
    // Since the loop uses `invalid_args` on both sides, a wrong prefix would cancel out there.
    // This line holds it against a literal text.
    EXPECT_EQ(invalid_args("get_plan", "planId", "d"),
              "invalid args `planId` for command `get_plan`: d");
}

TEST(ArgumentKey, DecodedValuesAreExact) {
    // In the raw literal the `\n` reaches the reader as a backslash and an n, a JSON escape. The
    // decoded text must hold one real newline, as the expected string below does.
    const auto v = read_json(R"({"a":-9223372036854775808,"b":9223372036854775807,"t":"加 \n"})");
    Args args{&*v, false};
    // The smallest i64 has no positive counterpart, so a reader that took the digits first and
    // negated them afterwards would overflow on it.
    EXPECT_EQ(arg_i64("c", args, "a").value(), INT64_MIN);
    EXPECT_EQ(arg_i64("c", args, "b").value(), INT64_MAX);
    EXPECT_EQ(arg_text("c", args, "t").value(), "加 \n");
}

}  // namespace
}  // namespace norvika
