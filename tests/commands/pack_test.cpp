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
#include "store/commands.h"
#include "store_testing.h"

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
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < count; ++i, at += 4) lengths.push_back(read_at<uint32_t>(bytes, at));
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
    for (uint32_t c = 0; c < columns; ++c) {
        const auto [key, kind] = heads[c];
        keys.push_back(texts.at(key));
        out.kinds[keys.back()] = kind;
        for (uint32_t r = 0; r < rows; ++r) {
            switch (kind) {
                case 1:
                    values[c].emplace_back(read_at<int8_t>(bytes, at + r));
                    break;
                case 2:
                    values[c].emplace_back(read_at<int16_t>(bytes, at + 2 * r));
                    break;
                case 3:
                    values[c].emplace_back(read_at<int32_t>(bytes, at + 4 * r));
                    break;
                case 4:
                    values[c].emplace_back(read_at<double>(bytes, at + 8 * r));
                    break;
                case 5:
                    values[c].emplace_back(texts.at(read_at<uint8_t>(bytes, at + r)));
                    break;
                case 6:
                    values[c].emplace_back(texts.at(read_at<uint16_t>(bytes, at + 2 * r)));
                    break;
                case 7:
                    values[c].emplace_back(texts.at(read_at<uint32_t>(bytes, at + 4 * r)));
                    break;
                default:
                    ADD_FAILURE() << "unknown kind " << kind;
                    return out;
            }
        }
        const size_t width = kind == 4                  ? 8
                             : (kind == 1 || kind == 5) ? 1
                             : (kind == 2 || kind == 6) ? 2
                                                        : 4;
        at = align8(at + rows * width);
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

TEST(Pack, ColumnsTakeTheNarrowestKindTheirValuesFit) {
    struct Case {
        int64_t lo, hi;
        uint32_t kind;
    };
    const Case cases[] = {
        {-128, 127, 1},
        {-129, 0, 2},
        {0, 32768, 3},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 3},
        {0, int64_t{std::numeric_limits<int32_t>::max()} + 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.lo) + ".." + std::to_string(c.hi));
        std::vector<ReportRecord> list{{c.lo, 1, 2, "a", "b", "c"}, {c.hi, 1, 2, "a", "b", "c"}};
        std::string packed;
        pack_records(packed, list);
        const Unpacked u = unpack(packed);
        EXPECT_EQ(u.kinds.at("id"), c.kind);
        EXPECT_EQ(u.rows, Json::parse(to_json(list)));
    }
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

TEST(Pack, TextsThatAreNotUtf8AreMadeSoAsInJson) {
    // What the store reads is checked on the way; a record made elsewhere still packs into
    // texts the page can split.
    const std::vector<ReportRecord> list{{1, 2, 3, "\xff\xfe", "cut \xe6\xa0", "ok"}};
    std::string packed;
    pack_records(packed, list);
    const Json row = unpack(packed).rows.at(0);
    EXPECT_EQ(row["report_date"], "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(row["result"], "cut \xef\xbf\xbd\xef\xbf\xbd");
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

}  // namespace
}  // namespace norvika
