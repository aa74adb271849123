// Row mapping: storage classes, UTF-8, names and positions, and how list and single-row
// reads treat rows that fail to map and engine errors met while stepping.
#include "store/rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/queries.h"
#include "support/store_testing.h"

namespace norvika::testing {
namespace {

using RowsTest = StoreTest;

// Steps `sql` once and hands the row to `check`.
template <class F>
void with_row(Database& db, const std::string& sql, F&& check) {
    // The guard is declared before the statement, so the statement is finalized while the lock is
    // still held. The row is valid only inside check, which must copy whatever it wants to keep.
    auto g = must(db.lock());
    auto stmt = must(prepare(g.conn(), sql));
    // A fatal assertion leaves just this helper: check is skipped, but the calling test carries
    // on.
    ASSERT_EQ(sqlite3_step(stmt.get()), SQLITE_ROW);
    check(stmt.get());
}

TEST_F(RowsTest, ColumnsAreReadWithoutConversion) {
    // Literals carry no column affinity, so each value arrives in the storage class it is written
    // in. The aliases supply the names expected in the error texts.
    with_row(*db_,
             "SELECT 7 AS i, 'text' AS t, NULL AS n, 2.5 AS r, x'00' AS b, '3' AS s, 3.0 AS f",
             [](sqlite3_stmt* row) {
                 EXPECT_EQ(must(column_int(row, 0)), 7);
                 EXPECT_EQ(must(column_text(row, 1)), "text");
                 EXPECT_EQ(error_of(column_text(row, 2)),
                           "Invalid column type Null at index: 2, name: n");
                 EXPECT_EQ(error_of(column_int(row, 3)),
                           "Invalid column type Real at index: 3, name: r");
                 EXPECT_EQ(error_of(column_text(row, 4)),
                           "Invalid column type Blob at index: 4, name: b");
                 // SQLite's own integer accessor would turn the text '3' into 3. Here the storage
                 // class decides, and the value is refused.
                 EXPECT_EQ(error_of(column_int(row, 5)),
                           "Invalid column type Text at index: 5, name: s");
                 // Even a real with a whole value is not taken as an integer.
                 EXPECT_EQ(error_of(column_int(row, 6)),
                           "Invalid column type Real at index: 6, name: f");
                 EXPECT_EQ(error_of(column_text(row, 0)),
                           "Invalid column type Integer at index: 0, name: i");
                 // The query has seven columns, 0 to 6, so 7 is the first index past the end.
                 EXPECT_EQ(error_of(column_int(row, 7)), "Invalid column index: 7");
                 EXPECT_EQ(error_of(column_text(row, -1)), "Invalid column index: -1");
             });
}

TEST_F(RowsTest, TextThatIsNotUtf8FailsWithItsPosition) {
    with_row(*db_, "SELECT CAST(x'6162ff' AS TEXT), CAST(x'61e4b8' AS TEXT)",
             [](sqlite3_stmt* row) {
                 // The bytes 61 and 62 are "ab". FF cannot occur in UTF-8, so the fault is one
                 // byte long and sits at index 2.
                 EXPECT_EQ(error_of(column_text(row, 0)),
                           "Conversion error from type Text at index: 0, invalid utf-8 "
                           "sequence of 1 bytes from index 2");
                 // After "a", E4 opens a three-byte character but just B8 follows before the text
                 // ends. The position given is where that character starts, index 1.
                 EXPECT_EQ(error_of(column_text(row, 1)),
                           "Conversion error from type Text at index: 1, incomplete utf-8 "
                           "byte sequence from index 1");
             });
}

TEST_F(RowsTest, PlanColumnsAreFoundByNameWithoutRegardToCase) {
    add_plan();
    with_row(*db_,
             "SELECT created_at AS CREATED_AT, status AS Status, quantity, storage_location, "
             "storage_device, start_date, standard_code, batch_no, valid_months, exam_condition, "
             "exam_type, sample_type, sample_name, id FROM plans",
             [](sqlite3_stmt* row) {
                 // The query lists the columns backwards and with other capitals, so reading by
                 // position would put created_at where id belongs.
                 const Plan p = must(row_to<Plan>(row));
                 EXPECT_EQ(p.id, 1);
                 EXPECT_EQ(p.status, "active");
                 EXPECT_EQ(p.sample_name, "阿莫西林胶囊");
             });
    with_row(*db_, "SELECT id, sample_name FROM plans", [](sqlite3_stmt* row) {
        // The columns id and sample_name are found, so the error names the next field the mapping
        // asks for.
        EXPECT_EQ(error_of(row_to<Plan>(row)), "Invalid column name: sample_type");
    });
}

TEST_F(RowsTest, PositionBeyondTheColumnsFails) {
    with_row(*db_, "SELECT 1", [](sqlite3_stmt* row) {
        // Tasks are read by position: column 0 exists and holds an integer, so the first failure
        // is at index 1. For a plan, the error would name a column instead.
        EXPECT_EQ(error_of(row_to<Task>(row)), "Invalid column index: 1");
    });
}

TEST_F(RowsTest, ListLeavesOutRowsThatDoNotMapAndKeepsTheOrder) {
    const Plan p = add_plan();
    const auto tasks = tasks_of(p.id);
    for (int i = 0; i < 5; ++i) {
        // Gives records 1 to 5 on the same task, with quantities 1 to 5.
        must(create_sampling(*db_, {tasks[0].id, p.id, "s", "b", 3, i + 1, "r"}));
    }
    // The column accepts NULL but the record's text field does not, so record 3 no longer maps.
    exec(*db_, "UPDATE sampling_records SET remark = NULL WHERE id = 3");
    const auto list = must(get_sampling_records(*db_));
    std::vector<int64_t> ids;
    for (const auto& r : list) ids.push_back(r.id);
    // Newest first, with 3 missing. One bad row does not fail the whole list.
    EXPECT_EQ(ids, (std::vector<int64_t>{5, 4, 2, 1}));
}

TEST_F(RowsTest, RealOrTextInAnIntegerColumnDropsTheRow) {
    const Plan p = add_plan();
    // INTEGER affinity keeps 2.5 and 'x3' as they are.
    exec(*db_, "UPDATE tasks SET month_num = 2.5 WHERE month_num = 3");
    // Text such as '3' would be converted to an integer on storing, and so would 3.0, so the
    // values have to be ones that cannot be converted without loss.
    exec(*db_, "UPDATE tasks SET month_num = 'x3' WHERE month_num = 6");
    // The default plan has six tasks, and the two spoiled ones drop out.
    EXPECT_EQ(tasks_of(p.id).size(), 4u);
}

TEST_F(RowsTest, SamplingRecordWithoutItsTaskIsLeftOut) {
    const Plan p = add_plan();
    const int64_t task = tasks_of(p.id)[0].id;
    // An intact record, so the result can be told apart from an empty list.
    must(create_sampling(*db_, {task, p.id, "s", "b", 3, 1, ""}));
    exec(*db_,
         "PRAGMA foreign_keys = OFF; "
         "INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, "
         "quantity, remark) VALUES (9999, 1, 's', 'b', 3, 1, ''); PRAGMA foreign_keys = ON;");
    // The table now holds two records. Foreign keys were switched off just long enough to insert
    // the one naming task 9999.
    EXPECT_EQ(must(get_sampling_records(*db_)).size(), 1u);
}

TEST_F(RowsTest, SingleRowReadWithoutRowAndCountsOfUnknownIds) {
    EXPECT_EQ(error_of(get_plan(*db_, 42)), "Query returned no rows");
    // Unlike the plan read above, counts and totals answer 0 for an unknown id. A plain SUM over
    // no rows would give NULL, which an integer read refuses.
    EXPECT_EQ(must(get_sampling_count_by_plan(*db_, 42)), 0);
    EXPECT_EQ(must(get_sampling_total_by_task(*db_, 42)), 0);
}

// Every record a list statement gives, through each_record (the list bodies' read).
template <class R>
Result<std::vector<R>> read_list(sqlite3* conn, std::string_view sql) {
    std::vector<R> out;
    // A named local, so the callable behind the sink lives until the read is over.
    auto add = [&out](R& r) { out.push_back(r); };
    // On an error the rows collected so far are dropped, and the caller gets the error alone.
    if (auto r = each_record<R>(conn, sql, {}, RecordSink<R>(add)); !r) return err(r.error());
    return out;
}

// A list cut short by the engine answers the engine's error, not the rows before it.
TEST_F(RowsTest, ListReadAnswersAnErrorMetWhileStepping) {
    auto g = must(db_->lock());
    // The recursive query counts from 1 to 5. At 3 it asks for the absolute value of the smallest
    // 64-bit integer, which has no 64-bit result, so the engine fails after two good rows.
    auto r = read_list<DueTask>(g.conn(),
                                "WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n "
                                "WHERE v < 5) SELECT CASE WHEN v = 3 "
                                "THEN abs(-9223372036854775807 - 1) ELSE v END, 1, 's', 'b', 3, "
                                "'2000-01-01' FROM n");
    EXPECT_EQ(error_of(r), "integer overflow");
}

TEST_F(RowsTest, PrepareErrorNamesStatementAndOffset) {
    auto g = must(db_->lock());
    // The offset counts from 0: "SELECT " is seven characters long, so nope starts at 7.
    EXPECT_EQ(error_of(read_list<Task>(g.conn(), "SELECT nope FROM plans")),
              "no such column: nope in SELECT nope FROM plans at offset 7");
    // Where the engine names no position, its message stands alone.
    EXPECT_EQ(error_of(read_int(g.conn(), "SELECT COUNT(*) FROM missing", {})),
              "no such table: missing");
}

// Records are mapped by position in the order of their table, so each list statement's
// columns must stand in that order, under the table's names; the plans are found by name.
TEST_F(RowsTest, ListStatementsGiveTheColumnsOfTheirRecordsInTableOrder) {
    const auto columns_of = [&](std::string_view sql) {
        // The lock is taken inside the lambda and released on return, so the next call can take it
        // again.
        auto g = must(db_->lock());
        auto stmt = must(prepare(g.conn(), sql));
        std::vector<std::string> names;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
            // Copied into a string, because the engine's pointer does not outlive the statement.
            // Preparing is enough to know the names, so no row is needed.
            names.emplace_back(sqlite3_column_name(stmt.get(), i));
        }
        return names;
    };
    // The pointer argument just carries the record type for deduction. It is null and is not
    // dereferenced.
    const auto table_of = []<class R>(R*) {
        std::vector<std::string> names;
        for (const auto& f : RecordLayout<R>::fields) names.emplace_back(f.column);
        return names;
    };
    struct Case {
        std::string_view sql;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {kTasksByPlan, table_of(static_cast<Task*>(nullptr))},
        {kAllTasks, table_of(static_cast<Task*>(nullptr))},
        {kTasksForReport, table_of(static_cast<Task*>(nullptr))},
        {kDueTasks, table_of(static_cast<DueTask*>(nullptr))},
        {kPendingSampling, table_of(static_cast<PendingSamplingTask*>(nullptr))},
        {kAllSamplingRecords, table_of(static_cast<SamplingRecord*>(nullptr))},
        {kAllReportRecords, table_of(static_cast<ReportRecord*>(nullptr))},
    };
    for (const Case& c : cases) EXPECT_EQ(columns_of(c.sql), c.expected) << c.sql;

    std::vector<std::string> plan = columns_of(kAllPlans);
    // Both sides are sorted because the order of plan columns does not matter. A missing, extra or
    // repeated name still shows.
    std::sort(plan.begin(), plan.end());
    std::vector<std::string> expected = table_of(static_cast<Plan*>(nullptr));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(plan, expected);
}

}  // namespace
}  // namespace norvika::testing

namespace norvika::testing {
namespace {

// A list is reserved at the length the same statement gave last time; it must come out
// whole whether it grew or shrank since.
TEST_F(RowsTest, ListsOfChangingLengthComeOutWhole) {
    EXPECT_TRUE(must(get_all_tasks(*db_)).empty());
    std::vector<int64_t> plan_ids;
    // The steps cover growth from 1 to 40, then shrinking to 3 and to nothing.
    for (const int plans : {1, 40, 3, 0}) {
        while (static_cast<int>(plan_ids.size()) < plans) plan_ids.push_back(add_plan().id);
        while (static_cast<int>(plan_ids.size()) > plans) {
            must(delete_plan(*db_, plan_ids.back()));
            plan_ids.pop_back();
        }
        const auto tasks = must(get_all_tasks(*db_));
        // Six tasks per plan, so 40 plans must give 240. The assertion is fatal because the checks
        // below make sense only for a complete list.
        ASSERT_EQ(tasks.size(), plan_ids.size() * 6);
        // Strictly falling ids prove the order and also rule out a repeated row.
        for (std::size_t i = 1; i < tasks.size(); ++i) EXPECT_GT(tasks[i - 1].id, tasks[i].id);
        EXPECT_EQ(must(get_plans(*db_)).size(), plan_ids.size());
    }
}

}  // namespace
}  // namespace norvika::testing
