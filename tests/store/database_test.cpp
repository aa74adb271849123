// Opening the store: the file, its tables and seeds, the column migrations of the earlier
// layout, foreign keys, ids, and the lock that breaks when a holder fails.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "store/queries.h"
#include "store/rows.h"
#include "support/store_testing.h"

namespace norvika::testing {
namespace {

using DatabaseTest = StoreTest;

TEST_F(DatabaseTest, FirstStartCreatesTablesAndSeeds) {
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "qlx.db"));
    // The inner query sorts before group_concat joins the names, so the expected text has one
    // fixed order. The filter leaves out SQLite's own tables, such as sqlite_sequence, which
    // exists once a table uses AUTOINCREMENT.
    EXPECT_EQ(scalar(*db_,
                     "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                     "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)"),
              "plans,report_records,sampling_records,settings,tasks");
    EXPECT_EQ(scalar(*db_,
                     "SELECT group_concat(key || '=' || value, ',') FROM "
                     "(SELECT * FROM settings ORDER BY key)"),
              "auto_remind=true,auto_start=true");
    // The whole-row reads depend on this column order.
    EXPECT_EQ(scalar(*db_, "SELECT group_concat(name, ',') FROM pragma_table_info('tasks')"),
              "id,plan_id,month_num,sample_name,batch_no,exam_type,standard_code,start_date,"
              "check_date,status");
    EXPECT_EQ(
        scalar(*db_, "SELECT group_concat(name, ',') FROM pragma_table_info('report_records')"),
        "id,task_id,plan_id,report_date,result,created_at");
}

// The query planner's account of a statement, one step a line.
std::string query_plan(Database& db, std::string_view sql) {
    auto g = must(db.lock());
    // EXPLAIN QUERY PLAN describes a statement without running it, so the DELETE among the lookups
    // removes nothing. Being declared after the guard, the prepared statement is finalised before
    // the lock is let go.
    auto plan = must(prepare(g.conn(), "EXPLAIN QUERY PLAN " + std::string(sql)));
    // SQLite numbers parameters from 1. The same text goes into each of them, even where an id
    // belongs, because no row is compared with it; SQLITE_STATIC fits since the literal outlives
    // the statement.
    for (int i = 1; i <= sqlite3_bind_parameter_count(plan.get()); ++i) {
        sqlite3_bind_text(plan.get(), i, "2024-01-01", -1, SQLITE_STATIC);
    }
    std::string details;
    while (sqlite3_step(plan.get()) == SQLITE_ROW) {
        // A row of the plan holds id, parent, an unused column and the readable detail, so index 3
        // is the text to match.
        details += reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3));
        details += '\n';
    }
    return details;
}

// Each lookup of one plan's or one task's rows must go through an index, or every call
// scans a whole table and the lists that make them per row grow with the square of the
// store.
const struct IndexedLookup {
    std::string_view sql;
    // Matched as a substring of the whole plan, so other steps of the statement may read as they
    // like. The wording still counts: "USING INDEX idx_tasks_plan_id" would not match a step that
    // says "USING COVERING INDEX idx_tasks_plan_id". A statement with two lookups to check, as
    // kTasksForReport has, takes one entry for each.
    std::string_view step;  // what the plan must say
} kIndexedLookups[] = {
    // The pending-sampling list sums a plan's sampling records for every listed task.
    {kPendingSampling, "SEARCH sr USING INDEX idx_sampling_records_plan_id (plan_id=?)"},
    {kTasksByPlan, "SEARCH tasks USING INDEX idx_tasks_plan_id (plan_id=?)"},
    {"DELETE FROM tasks WHERE plan_id = ?1", "SEARCH tasks USING COVERING INDEX idx_tasks_plan_id"},
    {"SELECT COALESCE(SUM(quantity), 0) FROM sampling_records WHERE task_id = ?1",
     "SEARCH sampling_records USING INDEX idx_sampling_records_task_id (task_id=?)"},
    {"SELECT COUNT(*) FROM sampling_records WHERE task_id = ?1",
     "SEARCH sampling_records USING COVERING INDEX idx_sampling_records_task_id (task_id=?)"},
    {"SELECT COUNT(*) FROM sampling_records WHERE plan_id = ?1",
     "SEARCH sampling_records USING COVERING INDEX idx_sampling_records_plan_id (plan_id=?)"},
    {"SELECT COUNT(*) FROM report_records WHERE plan_id = ?1",
     "SEARCH report_records USING COVERING INDEX idx_report_records_plan_id (plan_id=?)"},
    {kTasksForReport, "SEARCH sr USING COVERING INDEX idx_sampling_records_task_id (task_id=?)"},
    {kTasksForReport, "SEARCH rr USING COVERING INDEX idx_report_records_task_id (task_id=?)"},
};

TEST_F(DatabaseTest, PerPlanAndPerTaskLookupsGoThroughAnIndex) {
    for (const auto& lookup : kIndexedLookups) {
        const std::string details = query_plan(*db_, lookup.sql);
        EXPECT_NE(details.find(lookup.step), std::string::npos) << lookup.sql << "\n" << details;
        // No statement sorts a plan's schedule or builds an index of its own on every call.
        EXPECT_EQ(details.find("AUTOMATIC"), std::string::npos) << lookup.sql << "\n" << details;
    }
    // SQLite reports a sort as "USE TEMP B-TREE FOR ORDER BY". Its absence means the index on
    // plan_id already yields the rows in the wanted order; a change to the ORDER BY or to the
    // index columns can break that. The other lookups are not held to this.
    EXPECT_EQ(query_plan(*db_, kTasksByPlan).find("TEMP B-TREE"), std::string::npos);
}

// A store written by a build that made none of the indexes (or only some) gets them all at
// its next start, and the lookups use them.
TEST_F(DatabaseTest, AStoreWithoutTheIndexesGetsThemAtItsNextStart) {
    // Indexes SQLite makes for itself are named sqlite_autoindex_..., so the idx_ pattern leaves
    // them out of the comparison.
    const std::string kNames =
        "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = "
        "'index' AND name LIKE 'idx_%' ORDER BY name)";
    const std::string all = scalar(*db_, kNames);
    EXPECT_EQ(all,
              "idx_report_records_plan_id,idx_report_records_task_id,"
              "idx_sampling_records_plan_id,idx_sampling_records_task_id,idx_tasks_plan_id");
    // The first round drops all five indexes, the second leaves idx_sampling_records_plan_id
    // standing, so opening has to cope with an index that is already there. The second round also
    // relies on the first having restored them: DROP INDEX without IF EXISTS fails on a missing
    // name.
    for (const bool keep_one : {false, true}) {
        exec(*db_,
             "DROP INDEX idx_tasks_plan_id; DROP INDEX idx_sampling_records_task_id; "
             "DROP INDEX idx_report_records_task_id; DROP INDEX idx_report_records_plan_id;");
        if (!keep_one) exec(*db_, "DROP INDEX idx_sampling_records_plan_id");
        // Closing comes first. With the assignment alone, the new store would be opened while the
        // old connection still held the file.
        db_.reset();
        db_ = must(Database::open(dir_.path()));
        EXPECT_EQ(scalar(*db_, kNames), all) << keep_one;
        for (const auto& lookup : kIndexedLookups) {
            EXPECT_NE(query_plan(*db_, lookup.sql).find(lookup.step), std::string::npos)
                << lookup.sql;
        }
    }
}

TEST_F(DatabaseTest, RestartKeepsChangedSettingAndAddsNoRows) {
    // The value differs from the seeded "true", so a restart that wrote the seeds over existing
    // rows would show up below. The count of 2 catches the other mistake, seeds inserted a second
    // time.
    must(set_setting(*db_, "auto_remind", "false"));
    db_.reset();
    db_ = must(Database::open(dir_.path()));
    EXPECT_EQ(must(get_setting(*db_, "auto_remind")), "false");
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM settings"), 2);
}

TEST_F(DatabaseTest, ForeignKeysAreEnforcedOnTheConnection) {
    // SQLite keeps this switch per connection and does not store it in the file, so opening has to
    // set it each time. Without it the REFERENCES clauses are parsed but not enforced.
    EXPECT_EQ(scalar(*db_, "PRAGMA foreign_keys"), "1");
    auto g = must(db_->lock());
    // No plan 999 exists. The statement gives no status, and the error text shows that the missing
    // parent, not the omitted column, is what stops the row.
    auto bad = execute(g.conn(),
                       "INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, "
                       "exam_type, standard_code, start_date, check_date) "
                       "VALUES (999, 3, 'a', 'b', 'c', 'd', 'e', 'f')");
    EXPECT_EQ(error_of(bad), "FOREIGN KEY constraint failed");
}

TEST_F(DatabaseTest, DeletingATaskStillNamedByAReportFails) {
    const Plan p = add_plan();
    const int64_t task = tasks_of(p.id)[0].id;
    must(create_report(*db_, {task, p.id, "2024-05-01", "合格"}));
    auto g = must(db_->lock());
    // The DELETE goes straight to the connection, past the commands and their own checks. The
    // report row still names the task, and the schema refuses the delete instead of cascading to
    // the report.
    EXPECT_EQ(error_of(execute(g.conn(), "DELETE FROM tasks WHERE id = ?1", {task})),
              "FOREIGN KEY constraint failed");
}

TEST_F(DatabaseTest, IdsAreNotReusedAfterDelete) {
    add_plan();
    const Plan second = add_plan();
    // Deleting the highest id is the telling case: a plain INTEGER PRIMARY KEY takes the largest
    // id present plus one and would hand out 2 again. AUTOINCREMENT remembers the highest id ever
    // used, so after plans 1 and 2 the next is 3.
    must(delete_plan(*db_, second.id));
    EXPECT_GT(add_plan().id, second.id);
}

TEST(DatabaseOpen, CreatesMissingDirectories) {
    TempDir dir;
    // Neither level exists yet, so opening has to create the whole chain and not just the last
    // directory.
    const auto nested = dir.path() / "a" / "b";
    auto db = must(Database::open(nested));
    EXPECT_TRUE(std::filesystem::exists(nested / "qlx.db"));
}

TEST(DatabaseOpen, DirectoryThatCannotBeCreatedAnswersTheSystemText) {
    TempDir dir;
    // A regular file stands where a parent directory is needed, so creating "sub" fails before
    // SQLite is reached. The answer is the system's own text with its error number, 20 being
    // ENOTDIR on Linux.
    std::ofstream(dir.path() / "file") << "x";
    auto r = Database::open(dir.path() / "file" / "sub");
    EXPECT_EQ(error_of(r), "Not a directory (os error 20)");
}

TEST(DatabaseOpen, FileThatIsNotADatabaseFails) {
    TempDir dir;
    {
        // The inner block closes the stream, which puts the text on disk before the store is
        // opened. The 64 lines of 43 bytes make 2752 bytes, well past SQLite's 100-byte header; an
        // empty file would not do, as SQLite takes that for a new database.
        std::ofstream f(dir.path() / "qlx.db", std::ios::binary);
        for (int i = 0; i < 64; ++i) f << "this is a plain text file, not a database.\n";
    }
    // SQLite reads the header at the first use of the file, not in sqlite3_open, so this error
    // comes from a statement run while opening and has to be passed on from there.
    EXPECT_EQ(error_of(Database::open(dir.path())), "file is not a database");
}

TEST(DatabaseOpen, UnopenableFileNamesThePath) {
    TempDir dir;
    // A directory in the file's place makes SQLite's open itself fail, while the step that creates
    // the store's directory still succeeds. The path is appended to SQLite's text, which does not
    // name the file.
    std::filesystem::create_directory(dir.path() / "qlx.db");
    const std::string path = (dir.path() / "qlx.db").string();
    EXPECT_EQ(error_of(Database::open(dir.path())), "unable to open database file: " + path);
}

TEST(DatabaseOpen, DefaultIsTheExecutableDirectory) {
    const auto file = must(executable_path()).parent_path() / "qlx.db";
    // The default store lies beside the test program and may have been there before. Remembering
    // this keeps the test from deleting a store it did not create.
    const bool existed = std::filesystem::exists(file);
    { auto db = must(Database::open()); }
    EXPECT_TRUE(std::filesystem::exists(file));
    // The block above has already destroyed db, so the connection is closed by the time the file
    // is removed.
    if (!existed) std::filesystem::remove(file);
}

// An earlier layout of `plans` without exam_condition and status.
void make_old_layout(const std::filesystem::path& dir, bool with_exam_condition) {
    // Built with plain SQLite calls, since Database::open would create the present layout. The
    // function returns void because ASSERT_ needs that, and a failed ASSERT_ leaves only this
    // function: the calling test goes on.
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "qlx.db").string().c_str(), &c), SQLITE_OK);
    std::string sql =
        "CREATE TABLE plans (id INTEGER PRIMARY KEY AUTOINCREMENT, sample_name TEXT NOT NULL, "
        "sample_type TEXT NOT NULL, exam_type TEXT NOT NULL, ";
    // Here the column stands right after exam_type, whereas a migration can only append it. The
    // two tests below tell the cases apart by that position.
    if (with_exam_condition) sql += "exam_condition TEXT NOT NULL DEFAULT '', ";
    // No form of this layout has a status column. The one row is inserted before any migration, so
    // it shows what existing rows receive in the added columns.
    sql +=
        "valid_months INTEGER NOT NULL, batch_no TEXT NOT NULL, standard_code TEXT NOT NULL, "
        "start_date TEXT NOT NULL, storage_device TEXT NOT NULL, storage_location TEXT NOT NULL, "
        "quantity INTEGER NOT NULL, "
        "created_at TEXT NOT NULL DEFAULT (datetime('now','localtime')));"
        "INSERT INTO plans (sample_name, sample_type, exam_type, valid_months, batch_no, "
        "standard_code, start_date, storage_device, storage_location, quantity) "
        "VALUES ('旧样品', '物料', '长期', 24, 'OLD1', 'S1', '2020-03-01', '箱', 'B-2', 7);";
    ASSERT_EQ(sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // The handle is closed before the test opens the same file through Database.
    sqlite3_close(c);
}

TEST(DatabaseMigrations, OldLayoutGainsBothColumnsAtTheEnd) {
    TempDir dir;
    make_old_layout(dir.path(), false);
    auto db = must(Database::open(dir.path()));
    // ALTER TABLE ADD COLUMN appends, so exam_condition ends up after created_at here. Code that
    // reads plans by position must not count on the place the column has in the other layout.
    EXPECT_EQ(scalar(*db, "SELECT group_concat(name, ',') FROM pragma_table_info('plans')"),
              "id,sample_name,sample_type,exam_type,valid_months,batch_no,standard_code,"
              "start_date,storage_device,storage_location,quantity,created_at,exam_condition,"
              "status");
    const auto plans = must(get_plans(*db));
    ASSERT_EQ(plans.size(), 1u);
    // The old row never had these values; they come from the defaults given when the columns were
    // added. An old plan therefore counts as active.
    EXPECT_EQ(plans[0].exam_condition, "");
    EXPECT_EQ(plans[0].status, "active");
    EXPECT_EQ(plans[0].sample_name, "旧样品");
    EXPECT_EQ(plans[0].quantity, 7);

    // A plan written into the migrated table maps exactly as on a fresh store.
    TempDir fresh_dir;
    auto fresh = must(Database::open(fresh_dir.path()));
    const auto in = plan_input("加速", 12, "2024-03-01");
    Plan migrated_plan = must(create_plan(*db, in));
    Plan fresh_plan = must(create_plan(*fresh, in));
    // Id and creation time differ for good reason: the migrated store already holds plan 1, so its
    // new plan gets 2 while the fresh store gives 1, and the clock may tick between the calls.
    // With both blanked, the whole-struct comparison covers the other fields.
    migrated_plan.id = fresh_plan.id = 0;
    migrated_plan.created_at = fresh_plan.created_at = "";
    EXPECT_EQ(migrated_plan, fresh_plan);
}

TEST(DatabaseMigrations, OnlyTheMissingColumnIsAdded) {
    TempDir dir;
    make_old_layout(dir.path(), true);
    auto db = must(Database::open(dir.path()));
    // exam_condition keeps its place in the middle and only status is appended, so each column has
    // to be looked for on its own.
    EXPECT_EQ(scalar(*db, "SELECT group_concat(name, ',') FROM pragma_table_info('plans')"),
              "id,sample_name,sample_type,exam_type,exam_condition,valid_months,batch_no,"
              "standard_code,start_date,storage_device,storage_location,quantity,created_at,"
              "status");
    // The next open meets a table with both columns. SQLite refuses to add a column whose name
    // exists, so a migration run without checking would make this second start fail.
    db.reset();
    // A second start finds everything in place.
    db = must(Database::open(dir.path()));
    EXPECT_EQ(must(get_plans(*db)).at(0).status, "active");
}

// The lock breaks when a holder is left by an exception, and only then.
TEST_F(DatabaseTest, LockBreaksWhenAHolderEndsAbnormally) {
    { auto g = must(db_->lock()); }
    // A guard released in the ordinary way leaves the lock usable.
    EXPECT_FALSE(db_->poisoned());

    try {
        // The throw destroys this guard during unwinding, before the handler runs. Its destructor
        // is the one place that can notice the holder failed.
        auto g = must(db_->lock());
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(db_->poisoned());
    // A broken lock is answered as an error Result; it neither throws nor blocks.
    EXPECT_EQ(error_of(db_->lock()), "poisoned lock: another task failed inside");

    const std::string poisoned = "poisoned lock: another task failed inside";
    // Each lambda reduces its command's own Result type to the error text, so all fit one vector.
    // Empty inputs and ids of rows that do not exist will do, because the lock's error has to come
    // before any look at the arguments or the tables. A new command that takes the lock belongs in
    // this list.
    const std::vector<std::function<std::string()>> commands = {
        [&] { return error_of(get_plans(*db_)); },
        [&] { return error_of(get_plan(*db_, 1)); },
        [&] { return error_of(create_plan(*db_, plan_input())); },
        [&] { return error_of(update_plan(*db_, {})); },
        [&] { return error_of(delete_plan(*db_, 1)); },
        [&] { return error_of(close_plan(*db_, 1)); },
        [&] { return error_of(disable_plan(*db_, 1)); },
        [&] { return error_of(enable_plan(*db_, 1)); },
        [&] { return error_of(get_tasks_by_plan(*db_, 1)); },
        [&] { return error_of(get_all_tasks(*db_)); },
        [&] { return error_of(get_due_tasks(*db_)); },
        [&] { return error_of(get_pending_sampling_tasks(*db_)); },
        [&] { return error_of(get_tasks_for_report(*db_)); },
        [&] { return error_of(create_sampling(*db_, {})); },
        [&] { return error_of(update_sampling(*db_, {})); },
        [&] { return error_of(delete_sampling(*db_, 1, 1)); },
        [&] { return error_of(get_sampling_records(*db_)); },
        [&] { return error_of(get_sampling_count_by_plan(*db_, 1)); },
        [&] { return error_of(get_sampling_total_by_task(*db_, 1)); },
        [&] { return error_of(create_report(*db_, {})); },
        [&] { return error_of(update_report(*db_, {})); },
        [&] { return error_of(delete_report(*db_, 1, 1)); },
        [&] { return error_of(get_report_records(*db_)); },
        [&] { return error_of(get_setting(*db_, "auto_start")); },
        [&] { return error_of(set_setting(*db_, "auto_start", "false")); },
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands[i](), poisoned) << "command #" << i;
    }
}

// Taken and released normally while another exception is already on its way (in a
// destructor during unwinding): that holder did not fail.
TEST_F(DatabaseTest, LockTakenDuringUnwindingAndReleasedNormallyStaysWhole) {
    struct ReadsOnUnwind {
        Database* db;
        ~ReadsOnUnwind() {
            // The Result is left unchecked on purpose of the setting: an exception that leaves a
            // destructor during unwinding ends the program.
            auto g = db->lock();
            (void)g;
        }
    };
    try {
        // r is destroyed after the throw and before the handler, so its guard is both taken and
        // released with one exception in flight. The count of uncaught exceptions is 1 at both
        // moments here, against 0 and then 1 in the test above; asking merely whether an exception
        // is active would break the lock wrongly.
        ReadsOnUnwind r{db_.get()};
        throw std::runtime_error("elsewhere");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(db_->poisoned());
}

TEST_F(DatabaseTest, MovedGuardReleasesOnce) {
    {
        auto g = must(db_->lock());
        // Both guards are destroyed at the end of the block, moved first and then g. Ownership has
        // passed to moved, so g must release nothing; a second unlock of a mutex is undefined
        // behaviour.
        DbGuard moved(std::move(g));
        EXPECT_NE(moved.conn(), nullptr);
    }
    // Taking the lock again shows that the block did release it and did not break it.
    EXPECT_TRUE(db_->lock());
}

TEST_F(DatabaseTest, MarkPoisonedBreaksTheLockForGood) {
    // This reaches the broken state with no guard and no exception involved, and commands then
    // answer exactly as after a failed holder.
    db_->mark_poisoned();
    EXPECT_TRUE(db_->poisoned());
    EXPECT_EQ(error_of(get_plans(*db_)), "poisoned lock: another task failed inside");
}

TEST_F(DatabaseTest, LockSerialisesThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The four threads share one Database and so one connection. A plan and its tasks are
        // written by several statements, which must not mix with those of another thread.
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) must(create_plan(*db_, plan_input("加速")));
        });
    }
    // Joining comes before the counts, and before the locals the threads captured by reference go
    // away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM plans"), 40);
    // 4 threads times 10 plans gives 40, and an accelerated plan here has 4 tasks, so 160 means no
    // plan lost or doubled part of its schedule.
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM tasks"), 160);
}

}  // namespace
}  // namespace norvika::testing
