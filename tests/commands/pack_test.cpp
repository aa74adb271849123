// The packed form of long lists: read back by a reader of its own here, it must give the
// very objects of the JSON form, keys in the same order; and the dispatcher must only
// answer it when asked, for long lists.
#include "commands/pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "commands/encode.h"
#include "store/operations.h"
#include "support/store_testing.h"

namespace norvika {
namespace {

using Json = nlohmann::ordered_json;

struct Unpacked {
    Json rows = Json::array();
    std::map<std::string, uint32_t> kinds;  // by key
};

size_t align8(size_t n) { return (n + 7) & ~size_t{7}; }

template <class T>
T read_at(const std::string& bytes, size_t at) {
    if (at > bytes.size() || bytes.size() - at < sizeof(T))
        throw std::out_of_range("read past the end of the packed answer");
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// UTF-16 code units of valid UTF-8.
size_t units_of(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) n += ((c & 0xC0) != 0x80) + (c >= 0xF0);
    return n;
}

// Reads the layout as the page does, checking every length against the whole.
Unpacked unpack(const std::string& bytes) {
    Unpacked out;
    EXPECT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(0, 4), "NVKP");
    EXPECT_EQ(read_at<uint32_t>(bytes, 4), kPackedVersion);
    const uint32_t rows = read_at<uint32_t>(bytes, 8);
    const uint32_t columns = read_at<uint32_t>(bytes, 12);
    const uint32_t count = read_at<uint32_t>(bytes, 16);
    const uint32_t total_units = read_at<uint32_t>(bytes, 20);
    const uint32_t text_bytes = read_at<uint32_t>(bytes, 24);
    size_t at = 32;
    std::vector<std::pair<uint32_t, uint32_t>> heads;
    for (uint32_t c = 0; c < columns; ++c, at += 8)
        heads.emplace_back(read_at<uint32_t>(bytes, at), read_at<uint32_t>(bytes, at + 4));
    at = align8(at);
    // Counts (lengths) are 1, 2 or 4 bytes wide.
    auto count_at = [&](uint32_t width, size_t at) -> uint32_t {
        switch (width) {
            case 1:
                return read_at<uint8_t>(bytes, at);
            case 2:
                return read_at<uint16_t>(bytes, at);
            case 4:
                return read_at<uint32_t>(bytes, at);
            default:
                throw std::invalid_argument("a count " + std::to_string(width) + " bytes wide");
        }
    };
    const uint32_t length_width = read_at<uint32_t>(bytes, 28);
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < count; ++i, at += length_width)
        lengths.push_back(count_at(length_width, at));
    at = align8(at);
    // Texts are split by their UTF-16 lengths, as the page splits what its decoder gives.
    const std::string all = bytes.substr(at, text_bytes);
    std::vector<std::string> texts;
    size_t byte = 0, units = 0;
    for (uint32_t length : lengths) {
        size_t end = byte, got = 0;
        while (got < length && end < all.size()) {
            const unsigned char c = static_cast<unsigned char>(all[end]);
            const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            got += n == 4 ? 2 : 1;
            end += n;
        }
        EXPECT_EQ(got, length);
        texts.push_back(all.substr(byte, end - byte));
        units += units_of(texts.back());
        byte = end;
    }
    EXPECT_EQ(byte, text_bytes);
    EXPECT_EQ(units, total_units);
    at = align8(at + text_bytes);

    std::vector<std::string> keys;
    std::vector<std::vector<Json>> values(columns);
    // One value of a plain kind.
    auto value_at = [&](uint32_t kind, size_t at) -> Json {
        switch (kind) {
            case 1:
                return read_at<int8_t>(bytes, at);
            case 2:
                return read_at<int16_t>(bytes, at);
            case 3:
                return read_at<int32_t>(bytes, at);
            case 4:
                return read_at<double>(bytes, at);
            case 5:
                return texts.at(read_at<uint8_t>(bytes, at));
            case 6:
                return texts.at(read_at<uint16_t>(bytes, at));
            case 7:
                return texts.at(read_at<uint32_t>(bytes, at));
            default:
                throw std::invalid_argument("unknown kind " + std::to_string(kind));
        }
    };
    auto width_of = [](uint32_t kind) -> size_t {
        return kind == 4 ? 8 : (kind == 1 || kind == 5) ? 1 : (kind == 2 || kind == 6) ? 2 : 4;
    };
    for (uint32_t c = 0; c < columns; ++c) {
        const auto [key, kind] = heads[c];
        keys.push_back(texts.at(key));
        out.kinds[keys.back()] = kind;
        if (kind == 8) {
            const double first = read_at<double>(bytes, at), step = read_at<double>(bytes, at + 8);
            for (uint32_t r = 0; r < rows; ++r) values[c].emplace_back(first + r * step);
            at += 16;
        } else if (kind & 0x100) {
            const uint32_t plain = kind & 0xff;
            const uint32_t runs = read_at<uint32_t>(bytes, at);
            const uint32_t width = read_at<uint32_t>(bytes, at + 4);
            const size_t lengths = at + 8, firsts = align8(lengths + width * size_t{runs});
            uint32_t row = 0;
            for (uint32_t n = 0; n < runs; ++n) {
                const uint32_t length = count_at(width, lengths + width * n);
                EXPECT_GT(length, 0u) << "a run of no rows";
                const Json value = value_at(plain, firsts + n * width_of(plain));
                for (uint32_t end = row + length; row < end; ++row) values[c].push_back(value);
            }
            EXPECT_EQ(row, rows);
            at = align8(firsts + runs * width_of(plain));
        } else {
            for (uint32_t r = 0; r < rows; ++r)
                values[c].push_back(value_at(kind, at + r * width_of(kind)));
            at = align8(at + rows * width_of(kind));
        }
        if (values[c].size() != rows) throw std::invalid_argument("rows missing in a column");
    }
    EXPECT_EQ(at, bytes.size());
    for (uint32_t r = 0; r < rows; ++r) {
        Json row = Json::object();
        for (uint32_t c = 0; c < columns; ++c) row[keys[c]] = values[c][r];
        out.rows.push_back(std::move(row));
    }
    return out;
}

template <class R>
void expect_same_as_json(const std::vector<R>& list) {
    std::string packed;
    pack_records(packed, list);
    // Integers past 32 bits come as the page's numbers; nlohmann compares an integer and a
    // float by the float, which is how the page's JSON reader would hold it too.
    EXPECT_EQ(unpack(packed).rows, Json::parse(to_json(list)));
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

TEST(Pack, EveryRecordTypeReadsBackAsItsJson) {
    for (int rows : {0, 1, 300}) {
        SCOPED_TRACE(rows);
        std::vector<Plan> plans;
        std::vector<Task> tasks;
        std::vector<DueTask> due;
        std::vector<PendingSamplingTask> pending;
        std::vector<SamplingRecord> samplings;
        std::vector<ReportRecord> reports;
        for (int i = 0; i < rows; ++i) {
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
        expect_same_as_json(plans);
        expect_same_as_json(tasks);
        expect_same_as_json(due);
        expect_same_as_json(pending);
        expect_same_as_json(samplings);
        expect_same_as_json(reports);
    }
}

TEST(Pack, ColumnsTakeTheSmallestFormTheirValuesFit) {
    struct Case {
        const char* what;
        std::vector<int64_t> ids;
        uint32_t kind;
    };
    const int64_t big = int64_t{1} << 52;
    auto steps = [](int64_t first, int64_t step, int n) {
        std::vector<int64_t> v;
        for (int i = 0; i < n; ++i) v.push_back(first + i * step);
        return v;
    };
    const Case cases[] = {
        {"int8", {-128, 127, 0, 5}, 1},
        {"int16", {-129, 0, 1, 3}, 2},
        {"int32", {0, 32768, 1, 2}, 3},
        {"int32 ends", {INT32_MIN, INT32_MAX, 0, 1}, 3},
        {"float64", {0, int64_t{INT32_MAX} + 1, 1, 0}, 4},
        {"sequence up", steps(5, 1, 20), 8},
        {"sequence down by three", steps(9, -3, 20), 8},
        {"sequence of one value", std::vector<int64_t>(20, 7), 8},
        {"sequence past 32 bits", {big - 3, big - 2, big - 1 - 0}, 8},
        {"no sequence at the limit", {big - 2, big - 1, big}, 4},
        {"two rows are no sequence worth it", {1, 2}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ReportRecord> list;
        for (int64_t id : c.ids) list.push_back({id, 1, 2, "a", "b", "c"});
        std::string packed;
        pack_records(packed, list);
        const Unpacked u = unpack(packed);
        EXPECT_EQ(u.kinds.at("id"), c.kind);
        EXPECT_EQ(u.rows, Json::parse(to_json(list)));
    }
    // Runs: chosen when shorter than each row's value, for integers and for texts.
    std::vector<ReportRecord> list;
    for (int i = 0; i < 400; ++i)
        list.push_back(
            {i * i, i / 50 * 1000, i % 3, std::to_string(i / 40), std::to_string(i), "c"});
    std::string packed;
    pack_records(packed, list);
    const Unpacked u = unpack(packed);
    EXPECT_EQ(u.rows, Json::parse(to_json(list)));
    EXPECT_EQ(u.kinds.at("id"), 3u) << "squares up to 159201 need 32 bits";
    EXPECT_EQ(u.kinds.at("task_id"), 0x100u + 2) << "eight runs of 16-bit values";
    EXPECT_EQ(u.kinds.at("plan_id"), 1u) << "no runs at all";
    EXPECT_EQ(u.kinds.at("report_date"), 0x100u + 6) << "ten runs of texts";
    EXPECT_EQ(u.kinds.at("result"), 6u);
    EXPECT_EQ(u.kinds.at("created_at"), 0x100u + 6) << "one run";

    // Text indexes: the table holds the six keys, the empty text, and the distinct dates.
    for (auto [distinct, kind] : {std::pair{249, 5u}, {250, 6u}, {65529, 6u}, {65530, 7u}}) {
        SCOPED_TRACE(distinct);
        std::vector<ReportRecord> list;
        for (int i = 0; i < distinct; ++i)
            list.push_back({i, 1, 2, "r" + std::to_string(i), "", ""});
        std::string packed;
        pack_records(packed, list);
        const Unpacked u = unpack(packed);
        EXPECT_EQ(u.kinds.at("report_date"), kind);
        EXPECT_EQ(u.rows, Json::parse(to_json(list)));
    }
}

TEST(Pack, LongTextsAndLongRunsTakeWiderLengths) {
    for (size_t size : {255, 256, 65535, 65536}) {
        SCOPED_TRACE(size);
        // One text `size` units long (two-byte sequences, one unit each), and one run of
        // `size` rows.
        std::vector<ReportRecord> list(size, ReportRecord{1, 2, 3, "d", "r", "c"});
        for (size_t i = 0; i < size; ++i) list[i].id = static_cast<int64_t>(i * i % 7);
        std::string text;
        for (size_t i = 0; i < size; ++i) text += "\xc3\xa9";
        list[0].created_at = text;
        std::string packed;
        pack_records(packed, list);
        EXPECT_EQ(read_at<uint32_t>(packed, 28), size <= 255 ? 1u : size <= 65535 ? 2u : 4u);
        const Unpacked u = unpack(packed);
        EXPECT_EQ(u.kinds.at("report_date"), 0x100u + 5);
        EXPECT_EQ(u.rows, Json::parse(to_json(list)));
    }
}

TEST(Pack, TextsThatAreNotUtf8AreMadeSoAsInJson) {
    // What the store reads is checked on the way; a record made elsewhere still packs into
    // texts the page can split.
    const std::vector<ReportRecord> list{{1, 2, 3, "\xff\xfe", "cut \xe6\xa0", "ok"}};
    std::string packed;
    pack_records(packed, list);
    const Json row = unpack(packed).rows.at(0);
    EXPECT_EQ(row["report_date"], "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(row["result"], "cut \xef\xbf\xbd");  // one U+FFFD for the cut sequence
    EXPECT_EQ(row["created_at"], "ok");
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
            EXPECT_EQ(unpack(answer->json).rows, Json::parse(to_json(get_all_tasks(*db_).value())));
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
        const std::string json = to_json(get_all_tasks(*db_).value());
        for (const bool asked : {true, false}) {
            CommandRequest request;
            request.name = "get_all_tasks";
            request.packed_lists = asked;
            const auto answer = dispatch_command(request, db_.get());
            ASSERT_TRUE(answer && answer->ok);
            EXPECT_EQ(answer->packed, asked && rows >= kPackedMinRows);
            if (answer->packed) {
                EXPECT_EQ(unpack(answer->json).rows, Json::parse(json));
            } else {
                EXPECT_EQ(answer->json, json);
            }
        }
        // Growing again after a shorter list.
        if (rows == 0) add_plan();
    }
}

}  // namespace
}  // namespace norvika
