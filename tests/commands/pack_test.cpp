// The packed form of long lists against a golden fixture: for each case here the writer's
// bytes must equal tests/fixtures/packed/<case>.bin and the JSON form of the same records
// tests/fixtures/packed/<case>.json; the page's tests read the same files with the page's
// reader and must get that JSON's very objects. The dispatcher must only answer the
// packed form when asked, for long lists.
//
// When the layout changes on purpose: NORVIKA_WRITE_PACKED_FIXTURE=1 ctest -R PackedFixture
#include "commands/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "commands/encode.h"
#include "store/operations.h"
#include "support/files.h"
#include "support/store_testing.h"

namespace norvika {
namespace {

// A case of the fixture: the records' packed bytes and their JSON, and the column keys.
struct Golden {
    std::string name;
    std::vector<std::string> keys;
    std::string bin;
    std::string json;
};

template <class R>
Golden golden(std::string name, const std::vector<R>& list) {
    Golden g{std::move(name), {}, {}, to_json(list)};
    for (const auto& f : RecordLayout<R>::fields) g.keys.emplace_back(f.key);
    pack_records(g.bin, list);
    return g;
}

template <class R>
std::string packed(const std::vector<R>& list) {
    std::string out;
    pack_records(out, list);
    return out;
}

uint32_t u32_at(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The header's fields read here: the width of the text lengths, and each column's kind
// (the columns' heads follow the 32-byte header, 8 bytes each).
uint32_t length_width(const std::string& bin) { return u32_at(bin, 28); }
uint32_t column_kind(const std::string& bin, size_t column) {
    return u32_at(bin, 32 + 8 * column + 4);
}

const std::string kTexts[] = {
    "",
    "样品",
    "😀𝄞",
    "a\"b\\c",
    "<b>x</b>",
    std::string("n\0n", 3),
    "tab\tnl\n",
    "\xc2\xa0\xef\xbf\xbd",
    "\xf4\x8f\xbf\xbf",
    "长期",
};
const int64_t kInts[] = {0,
                         -1,
                         127,
                         -128,
                         128,
                         -32769,
                         std::numeric_limits<int32_t>::max(),
                         int64_t{std::numeric_limits<int32_t>::min()} - 1,
                         int64_t{1} << 53,
                         std::numeric_limits<int64_t>::max(),
                         std::numeric_limits<int64_t>::min()};

std::string text(int i, int field) {
    return (i + field) % 3 == 0 ? "t" + std::to_string(i) : kTexts[(i * 7 + field) % 10];
}
int64_t integer(int i, int field) { return kInts[(i * 5 + field) % 11]; }

constexpr int64_t kBig = int64_t{1} << 52;
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

// A text of `units` UTF-16 code units, each two bytes of UTF-8.
std::string long_text(size_t units) {
    std::string s;
    for (size_t i = 0; i < units; ++i) s += "\xc3\xa9";
    return s;
}

// `rows` rows with one text `rows` units long and one run of `rows` rows; the last case
// also holds more texts than 16-bit indexes reach.
std::vector<ReportRecord> long_lengths(size_t rows, bool distinct_results) {
    std::vector<ReportRecord> list(rows, ReportRecord{1, 2, 3, "d", "r", "c"});
    for (size_t i = 0; i < rows; ++i) {
        list[i].id = static_cast<int64_t>(i * i % 7);
        if (distinct_results) list[i].result = "r" + std::to_string(i);
    }
    list[0].created_at = long_text(rows);
    return list;
}

std::vector<ReportRecord> distinct_dates(int distinct) {
    std::vector<ReportRecord> list;
    for (int i = 0; i < distinct; ++i) list.push_back({i, 1, 2, "r" + std::to_string(i), "", ""});
    return list;
}

// Every kind and form the writer has, the texts it must make valid, and each record type
// with its keys in order.
std::vector<Golden> golden_cases() {
    std::vector<Golden> cases;
    {
        std::vector<Plan> plans;
        std::vector<Task> tasks;
        std::vector<DueTask> due;
        std::vector<PendingSamplingTask> pending;
        std::vector<SamplingRecord> samplings;
        std::vector<ReportRecord> reports;
        for (int i = 0; i < 3; ++i) {
            auto t = [i](int f) { return text(i, f); };
            auto n = [i](int f) { return integer(i, f); };
            plans.push_back({n(0), t(1), t(2), t(3), t(4), n(5), t(6), t(7), t(8), t(9), t(10),
                             n(11), t(12), t(13)});
            tasks.push_back({n(0), n(1), n(2), t(3), t(4), t(5), t(6), t(7), t(8), t(9)});
            due.push_back({n(0), n(1), t(2), t(3), n(4), t(5)});
            pending.push_back(
                {n(0), n(1), n(2), t(3), t(4), t(5), t(6), t(7), t(8), t(9), t(10), n(11), n(12)});
            samplings.push_back({n(0), n(1), n(2), t(3), t(4), t(5), n(6), n(7), t(8), t(9)});
            reports.push_back({n(0), n(1), n(2), t(3), t(4), t(5)});
        }
        cases.push_back(golden("plans", plans));
        cases.push_back(golden("tasks", tasks));
        cases.push_back(golden("due_tasks", due));
        cases.push_back(golden("pending_sampling_tasks", pending));
        cases.push_back(golden("sampling_records", samplings));
        cases.push_back(golden("report_records", reports));
        cases.push_back(golden("no_rows", std::vector<Task>{}));
        cases.push_back(golden("one_row", std::vector<DueTask>{due[1]}));
    }
    cases.push_back(
        golden("integer_kinds",
               std::vector<PendingSamplingTask>{
                   {-128, -129, 0, "样品", "", "", "", "", "", "", "", kInt32Min, 0},
                   {127, 0, 32768, "", "", "", "", "", "", "", "", kInt32Max, kInt32Max + 1},
                   {0, 1, 1, "", "", "", "", "", "", "", "", 0, 1},
                   {5, 3, 2, "", "", "", "", "", "", "", "", 1, 0},
               }));
    cases.push_back(golden(
        "large_integers",
        std::vector<SamplingRecord>{
            {kInt32Min - 1, std::numeric_limits<int64_t>::max(), 1, "", "", "", 1, 1, "", ""},
            {int64_t{1} << 53, std::numeric_limits<int64_t>::min(), 2, "", "", "", 2, 1, "", ""},
            {(int64_t{1} << 53) + 1, 0, -(int64_t{1} << 40), "", "", "", 3, 1, "", ""},
            {-(int64_t{1} << 53) - 1, -1, 4, "", "", "", 4, 1, "", ""},
        }));
    {
        // Up by one, down by three, one value throughout.
        std::vector<ReportRecord> list;
        for (int i = 0; i < 20; ++i)
            list.push_back({5 + i, 9 - 3 * i, 7, "2024-01-01", i % 2 ? "合格" : "不合格", ""});
        cases.push_back(golden("sequences", list));
    }
    {
        // Sequences near the limit and past 32 bits; ids that reach the limit are none.
        std::vector<SamplingRecord> list;
        for (int64_t i = 0; i < 3; ++i)
            list.push_back({kBig - 3 + i, kBig - 2 + i, -(int64_t{1} << 40) + 3 * i, "", "", "",
                            1 + i, kInt32Max - 1 + i, "", ""});
        cases.push_back(golden("sequence_limits", list));
    }
    cases.push_back(golden(
        "two_rows", std::vector<ReportRecord>{{1, 1, 2, "a", "b", "c"}, {2, 1, 2, "a", "b", "c"}}));
    {
        // Runs where they are shorter than each row's value, for integers and for texts.
        std::vector<ReportRecord> list;
        for (int i = 0; i < 400; ++i)
            list.push_back(
                {i * i, i / 50 * 1000, i % 3, std::to_string(i / 40), std::to_string(i), "c"});
        cases.push_back(golden("runs", list));
    }
    // The text table holds the six keys, the empty text and the distinct dates.
    cases.push_back(golden("text_indexes_249", distinct_dates(249)));
    cases.push_back(golden("text_indexes_250", distinct_dates(250)));
    // What the store reads is checked on the way; a record made elsewhere still packs into
    // texts the page can split, made valid as its JSON makes them.
    cases.push_back(
        golden("not_utf8", std::vector<ReportRecord>{{1, 2, 3, "\xff\xfe", "cut \xe6\xa0", "ok"}}));
    cases.push_back(golden("lengths_255", long_lengths(255, false)));
    cases.push_back(golden("lengths_256", long_lengths(256, false)));
    cases.push_back(golden("lengths_65536", long_lengths(65536, true)));
    return cases;
}

const std::filesystem::path kFixture = NORVIKA_PACKED_FIXTURE;

// Where two byte strings first differ, for a message shorter than the bytes themselves.
std::string first_difference(const std::string& got, const std::string& want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
           ", first difference at byte " + std::to_string(at);
}

TEST(PackedFixture, TheWriterGivesTheGoldenBytesAndTheJsonTheirRows) {
    const char* write = std::getenv("NORVIKA_WRITE_PACKED_FIXTURE");
    const bool writing = write != nullptr && std::string(write) == "1";
    if (writing) std::filesystem::create_directories(kFixture);
    std::set<std::string> names;
    for (const Golden& g : golden_cases()) {
        SCOPED_TRACE(g.name);
        names.insert(g.name + ".bin");
        names.insert(g.name + ".json");
        const auto bin = kFixture / (g.name + ".bin");
        const auto json = kFixture / (g.name + ".json");
        if (writing) {
            testing::write_file(bin, g.bin, false);
            testing::write_file(json, g.json, false);
            continue;
        }
        const std::string want_bin = testing::read_file(bin);
        EXPECT_TRUE(g.bin == want_bin) << first_difference(g.bin, want_bin);
        const std::string want_json = testing::read_file(json);
        EXPECT_TRUE(g.json == want_json) << first_difference(g.json, want_json);
    }
    // No file the page's tests would read without a case here.
    for (const auto& entry : std::filesystem::directory_iterator(kFixture)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".bin") || name.ends_with(".json")) {
            EXPECT_TRUE(names.contains(name)) << name << " has no case";
        }
    }
}

TEST(PackedFixture, ColumnsTakeTheSmallestFormTheirValuesFit) {
    struct Expect {
        const char* golden;
        const char* key;
        uint32_t kind;
        const char* why;
    };
    const Expect expected[] = {
        {"integer_kinds", "id", 1, "int8"},
        {"integer_kinds", "plan_id", 2, "int16"},
        {"integer_kinds", "month_num", 3, "int32"},
        {"integer_kinds", "plan_quantity", 3, "int32 ends"},
        {"integer_kinds", "remaining_quantity", 4, "float64"},
        {"large_integers", "id", 4, "beyond 2^53"},
        {"large_integers", "task_id", 4, "the 64-bit ends"},
        {"sequences", "id", 8, "sequence up"},
        {"sequences", "task_id", 8, "sequence down by three"},
        {"sequences", "plan_id", 8, "sequence of one value"},
        {"sequence_limits", "id", 8, "sequence past 32 bits"},
        {"sequence_limits", "task_id", 4, "no sequence at the limit"},
        {"sequence_limits", "plan_id", 8, "sequence of negative numbers past 32 bits"},
        {"sequence_limits", "quantity", 8, "sequence leaving 32 bits"},
        {"sequence_limits", "month_num", 1, "three rows of int8 take less than a sequence"},
        {"two_rows", "id", 1, "two rows are no sequence worth it"},
        {"runs", "id", 3, "squares up to 159201 need 32 bits"},
        {"runs", "task_id", 0x100 + 2, "eight runs of 16-bit values"},
        {"runs", "plan_id", 1, "no runs at all"},
        {"runs", "report_date", 0x100 + 6, "ten runs of texts"},
        {"runs", "result", 6, "400 texts"},
        {"runs", "created_at", 0x100 + 6, "one run"},
        {"text_indexes_249", "report_date", 5, "256 texts"},
        {"text_indexes_250", "report_date", 6, "257 texts"},
        {"lengths_255", "report_date", 0x100 + 5, "one run"},
        {"lengths_65536", "report_date", 0x100 + 7, "one run, 32-bit indexes"},
        {"lengths_65536", "result", 7, "more texts than 16 bits count"},
    };
    const std::vector<Golden> cases = golden_cases();
    for (const Expect& e : expected) {
        SCOPED_TRACE(std::string(e.golden) + " " + e.key + ": " + e.why);
        const auto g = std::find_if(cases.begin(), cases.end(),
                                    [&](const Golden& c) { return c.name == e.golden; });
        ASSERT_NE(g, cases.end());
        const auto key = std::find(g->keys.begin(), g->keys.end(), e.key);
        ASSERT_NE(key, g->keys.end());
        EXPECT_EQ(column_kind(g->bin, static_cast<size_t>(key - g->keys.begin())), e.kind);
    }
}

TEST(Pack, TextIndexesAndTextLengthsWidenAtTheirLimits) {
    // Too long for the fixture: the same rules at the upper ends of 16 bits.
    for (auto [distinct, kind] : {std::pair{249, 5u}, {250, 6u}, {65529, 6u}, {65530, 7u}}) {
        SCOPED_TRACE(distinct);
        EXPECT_EQ(column_kind(packed(distinct_dates(distinct)), 3), kind);
    }
    for (size_t size : {255, 256, 65535, 65536}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(length_width(packed(long_lengths(size, false))), size <= 255     ? 1u
                                                                   : size <= 65535 ? 2u
                                                                                   : 4u);
    }
}

TEST(Pack, TextsThatAreNotUtf8AreMadeValidOneReplacementForEachFaultyPart) {
    const std::string bin =
        packed(std::vector<ReportRecord>{{1, 2, 3, "\xff\xfe", "cut \xe6\xa0", "ok"}});
    EXPECT_NE(bin.find("\xef\xbf\xbd\xef\xbf\xbd"
                       "cut \xef\xbf\xbd"
                       "ok"),
              std::string::npos);
    EXPECT_EQ(bin.find('\xff'), std::string::npos);
}

class PackedAnswers : public testing::StoreTest {};

TEST_F(PackedAnswers, OnlyLongListsAndOnlyWhenAsked) {
    // Enough plans for more tasks than a packed list needs, and fewer plans than that.
    while (get_all_tasks(*db_).value().size() < kPackedMinRows) add_plan();
    ASSERT_LT(get_plans(*db_).value().size(), kPackedMinRows);
    struct Case {
        const char* name;
        bool asked;
        bool packed;
    };
    for (const Case& c : {Case{"get_all_tasks", true, true}, Case{"get_all_tasks", false, false},
                          Case{"get_plans", true, false}, Case{"get_setting", true, false}}) {
        SCOPED_TRACE(std::string(c.name) + (c.asked ? " asked" : ""));
        CommandRequest request;
        request.name = c.name;
        request.args_json = R"({"key":"auto_start"})";
        request.packed_lists = c.asked;
        const auto answer = dispatch_command(request, db_.get());
        ASSERT_TRUE(answer && answer->ok);
        EXPECT_EQ(answer->packed, c.packed);
        if (c.packed) {
            EXPECT_EQ(answer->json, packed(get_all_tasks(*db_).value()));
        }
    }
    // A failure stays a JSON text.
    CommandRequest request;
    request.name = "get_plan";
    request.args_json = "{}";
    request.packed_lists = true;
    const auto answer = dispatch_command(request, db_.get());
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_FALSE(answer->packed);
}

// The answer is written row by row: the list turns packed on the row that reaches the
// threshold, and whichever form it ends in holds every row, also when the list is shorter
// or longer than the one before it.
TEST_F(PackedAnswers, TheListTurnsPackedAtTheThresholdRowAndNotBefore) {
    while (get_all_tasks(*db_).value().size() < kPackedMinRows + 1) add_plan();
    for (const size_t rows :
         {kPackedMinRows + 1, kPackedMinRows, kPackedMinRows - 1, size_t{0}, kPackedMinRows - 1}) {
        SCOPED_TRACE(rows);
        testing::exec(*db_,
                      "DELETE FROM tasks WHERE id NOT IN (SELECT id FROM tasks ORDER BY id LIMIT " +
                          std::to_string(rows) + ")");
        const auto tasks = get_all_tasks(*db_).value();
        for (const bool asked : {true, false}) {
            CommandRequest request;
            request.name = "get_all_tasks";
            request.packed_lists = asked;
            const auto answer = dispatch_command(request, db_.get());
            ASSERT_TRUE(answer && answer->ok);
            EXPECT_EQ(answer->packed, asked && rows >= kPackedMinRows);
            EXPECT_EQ(answer->json, answer->packed ? packed(tasks) : to_json(tasks));
        }
        // Growing again after a shorter list.
        if (rows == 0) add_plan();
    }
}

}  // namespace
}  // namespace norvika
