// The JSON the page receives: compact, each record's keys in its own order, integers
// exact, and only the escapes the page's parser needs.
#include "commands/encode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace norvika {
namespace {

using ordered = nlohmann::ordered_json;

// The explicit 19 counts bytes: 12 ASCII bytes up to the slash, three each for 加 and 速, and one
// for \x7f. It has to change together with the text, or the last bytes are cut off.
const std::string kOdd = std::string("a\"b\\c\nd\te\x01\x1f/加速\x7f", 19);
// Quotes, backslashes and the bytes below 0x20 are escaped, while the slash, the Chinese text and
// 0x7f stay as they are. The 0x7f sits in an ordinary literal because a raw one would keep the
// four characters \x7f.
const char* kOddJson = R"("a\"b\\c\nd\te\u0001\u001f/加速)"
                       "\x7f\"";

TEST(EncodeRecord, ExactTextOfEachRecord) {
    // The values are given by position and differ among members of the same type, so two swapped
    // members or keys would change the text.
    EXPECT_EQ(to_json(Plan{1, "样品", "原料", "加速", "40℃", 6, "B1", "S1", "2025-01-01", "箱1",
                           "A1", 10, "active", "2025-01-01 08:00:00"}),
              R"({"id":1,"sample_name":"样品","sample_type":"原料","exam_type":"加速",)"
              R"("exam_condition":"40℃","valid_months":6,"batch_no":"B1","standard_code":"S1",)"
              R"("start_date":"2025-01-01","storage_device":"箱1","storage_location":"A1",)"
              R"("quantity":10,"status":"active","created_at":"2025-01-01 08:00:00"})");
    EXPECT_EQ(
        to_json(Task{5, 1, 3, "样品", "B1", "长期", "S1", "2025-01-01", "2025-04-01", "pending"}),
        R"({"id":5,"plan_id":1,"month_num":3,"sample_name":"样品","batch_no":"B1",)"
        R"("exam_type":"长期","standard_code":"S1","start_date":"2025-01-01",)"
        R"("check_date":"2025-04-01","status":"pending"})");
    // Here month_num follows batch_no, whereas Task puts it before sample_name, so the 3 is the
    // fifth value and not the third.
    EXPECT_EQ(to_json(DueTask{5, 1, "样品", "B1", 3, "2025-04-01"}),
              R"({"id":5,"plan_id":1,"sample_name":"样品","batch_no":"B1","month_num":3,)"
              R"("check_date":"2025-04-01"})");
    // The remaining quantity is below zero on purpose: -4 has to come out with its sign, not
    // clamped to 0.
    EXPECT_EQ(to_json(PendingSamplingTask{5, 1, 3, "样品", "B1", "长期", "S1", "2025-01-01",
                                          "2025-04-01", "箱1", "A1", 10, -4}),
              R"({"id":5,"plan_id":1,"month_num":3,"sample_name":"样品","batch_no":"B1",)"
              R"("exam_type":"长期","standard_code":"S1","start_date":"2025-01-01",)"
              R"("check_date":"2025-04-01","storage_device":"箱1","storage_location":"A1",)"
              R"("plan_quantity":10,"remaining_quantity":-4})");
    // kOddJson brings its own quotes, so the raw pieces stop right after the remark key's colon
    // and resume at the comma. The leading std::string is what lets + join the literals.
    EXPECT_EQ(to_json(SamplingRecord{7, 5, 1, "样品", "B1", "长期", 3, 2, kOdd, "t"}),
              std::string(R"({"id":7,"task_id":5,"plan_id":1,"sample_name":"样品",)"
                          R"("batch_no":"B1","exam_type":"长期","month_num":3,"quantity":2,)"
                          R"("remark":)") +
                  kOddJson + R"(,"created_at":"t"})");
    EXPECT_EQ(to_json(ReportRecord{2, 5, 1, "2025-04-02", "合格", "t"}),
              R"({"id":2,"task_id":5,"plan_id":1,"report_date":"2025-04-02","result":"合格",)"
              R"("created_at":"t"})");
}

TEST(EncodeValue, ScalarsListsAndNothing) {
    EXPECT_EQ(to_json(int64_t{0}), "0");
    // The lowest value has no positive counterpart in 64 bits, so writing a minus and then the
    // negated number would overflow here.
    EXPECT_EQ(to_json(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(to_json(INT64_MAX), "9223372036854775807");
    // A text that spells a JSON word keeps its quotes, while the bool below is written bare and
    // not as 1.
    EXPECT_EQ(to_json(std::string("true")), R"("true")");
    EXPECT_EQ(to_json(true), "true");
    EXPECT_EQ(to_json(false), "false");
    EXPECT_EQ(to_json(Unit{}), "null");
    EXPECT_EQ(to_json(std::vector<DueTask>{}), "[]");
    // Two records show the comma between items and none after the last.
    EXPECT_EQ(encode_due_tasks({{1, 2, "a", "b", 3, "c"}, {4, 5, "d", "e", 6, "f"}}),
              R"([{"id":1,"plan_id":2,"sample_name":"a","batch_no":"b","month_num":3,)"
              R"("check_date":"c"},{"id":4,"plan_id":5,"sample_name":"d","batch_no":"e",)"
              R"("month_num":6,"check_date":"f"}])");
}

// Reads an encoded record back by its own key order; the keys must come exactly so.
template <class R, class... Members>
void expect_round_trip(const R& record, const std::vector<std::string>& keys,
                       Members R::*... members) {
    const std::string text = to_json(record);
    const ordered parsed = ordered::parse(text);
    // The ordered parser keeps keys as they stand in the text; plain nlohmann::json would sort
    // them and hide a wrong order.
    std::vector<std::string> got_keys;
    for (const auto& item : parsed.items()) got_keys.push_back(item.key());
    EXPECT_EQ(got_keys, keys);
    // Members start empty or zero, so one left out of the caller's list makes the comparison below
    // fail unless the record holds that same default.
    R back{};
    // The fold over the comma runs left to right, so i pairs the first key with the first member
    // pointer, and so on. Both lists must be in the same order; with fewer keys than members,
    // keys.at throws.
    size_t i = 0;
    ((back.*members = parsed.at(keys.at(i++)).template get<Members>()), ...);
    EXPECT_EQ(back, record) << text;
    // The hint may fall short of the real length but must not exceed it, even for a record of
    // mostly empty texts.
    EXPECT_LE(json_size_hint(record), text.size());
    std::vector<R> list{record, record};
    EXPECT_EQ(ordered::parse(to_json(list)).size(), 2u);
}

TEST(EncodeRecord, EveryRecordRoundTripsThroughItsJson) {
    using S = std::string;
    {
        using R = Plan;
        // Both 64-bit ends go through one record, and the unpadded date 2024-1-5 must come back
        // unchanged, as text.
        expect_round_trip(
            R{INT64_MAX, kOdd, "", "加速", "", INT64_MIN, "b", "s", "2024-1-5", "d", "l", -1,
              "disabled", "2025-01-01 00:00:00"},
            {"id", "sample_name", "sample_type", "exam_type", "exam_condition", "valid_months",
             "batch_no", "standard_code", "start_date", "storage_device", "storage_location",
             "quantity", "status", "created_at"},
            &R::id, &R::sample_name, &R::sample_type, &R::exam_type, &R::exam_condition,
            &R::valid_months, &R::batch_no, &R::standard_code, &R::start_date, &R::storage_device,
            &R::storage_location, &R::quantity, &R::status, &R::created_at);
    }
    {
        using R = Task;
        expect_round_trip(R{1, 2, 36, "n", kOdd, "e", "s", "sd", "cd", "reported"},
                          {"id", "plan_id", "month_num", "sample_name", "batch_no", "exam_type",
                           "standard_code", "start_date", "check_date", "status"},
                          &R::id, &R::plan_id, &R::month_num, &R::sample_name, &R::batch_no,
                          &R::exam_type, &R::standard_code, &R::start_date, &R::check_date,
                          &R::status);
    }
    {
        using R = DueTask;
        // The length 3 is needed because a plain literal would end at the zero byte. That byte has
        // to be escaped, since JSON allows no raw control characters inside a string.
        expect_round_trip(R{1, 2, S("n\0n", 3), "b", 6, "2025-01-01"},
                          {"id", "plan_id", "sample_name", "batch_no", "month_num", "check_date"},
                          &R::id, &R::plan_id, &R::sample_name, &R::batch_no, &R::month_num,
                          &R::check_date);
    }
    {
        using R = PendingSamplingTask;
        expect_round_trip(R{1, 2, 3, "n", "b", "e", "s", "sd", "cd", "dev", kOdd, 10, INT64_MIN},
                          {"id", "plan_id", "month_num", "sample_name", "batch_no", "exam_type",
                           "standard_code", "start_date", "check_date", "storage_device",
                           "storage_location", "plan_quantity", "remaining_quantity"},
                          &R::id, &R::plan_id, &R::month_num, &R::sample_name, &R::batch_no,
                          &R::exam_type, &R::standard_code, &R::start_date, &R::check_date,
                          &R::storage_device, &R::storage_location, &R::plan_quantity,
                          &R::remaining_quantity);
    }
    {
        using R = SamplingRecord;
        expect_round_trip(R{1, 2, 3, "n", "b", "e", 6, -7, kOdd, "c"},
                          {"id", "task_id", "plan_id", "sample_name", "batch_no", "exam_type",
                           "month_num", "quantity", "remark", "created_at"},
                          &R::id, &R::task_id, &R::plan_id, &R::sample_name, &R::batch_no,
                          &R::exam_type, &R::month_num, &R::quantity, &R::remark, &R::created_at);
    }
    {
        using R = ReportRecord;
        expect_round_trip(R{1, 2, 3, "", kOdd, "c"},
                          {"id", "task_id", "plan_id", "report_date", "result", "created_at"},
                          &R::id, &R::task_id, &R::plan_id, &R::report_date, &R::result,
                          &R::created_at);
    }
}

TEST(EncodeValue, LongListsAndLongTextsSurviveTheWritersBuffer) {
    // Records of growing size, with texts longer than any buffer, so that every way a value
    // can meet the end of the writer's buffer occurs somewhere in the list.
    std::vector<SamplingRecord> list;
    for (int i = 0; i < 3000; ++i) {
        // Lengths climb by 7 and wrap at 5000: i = 714 gives 4998, i = 715 gives 5. Even rows hold
        // newlines, which double in size when escaped, and odd rows hold plain letters.
        std::string remark(static_cast<size_t>(i * 7 % 5000), i % 2 ? 'x' : '\n');
        // Six rows, 0 to 2500, get 20000 quotes, which escape to 40000 bytes.
        if (i % 500 == 0) remark = std::string(20000, '"');
        // Rows 1, 301 and so on end in a three-byte character and a control byte, so multi-byte
        // text and a six-byte escape follow runs of different lengths.
        if (i % 300 == 1) remark += "加\x01";
        list.push_back(
            {i, -i, INT64_MIN + i, "样品" + std::to_string(i), "b", "e", i, i, remark, "c"});
    }
    const std::string text = to_json(list);
    const auto parsed = nlohmann::json::parse(text);
    // The sizes must agree before the loop, because indexing a const array past its end is
    // undefined.
    ASSERT_EQ(parsed.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(parsed[i]["remark"].get<std::string>(), list[i].remark) << i;
        ASSERT_EQ(parsed[i]["plan_id"].get<int64_t>(), list[i].plan_id) << i;
    }
    // encode_value has to append to what the string already holds; the x also shifts the whole
    // output by one byte.
    std::string prefixed = "x";
    encode_value(prefixed, list);
    EXPECT_EQ(prefixed, "x" + text);
}

}  // namespace
}  // namespace norvika
