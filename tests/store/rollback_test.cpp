// Every writing command is all or nothing: a failure injected midway (a trigger that aborts
// a later statement, or a row that cannot be read back) leaves the database as it was and
// answers the failing step's own text.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/schedule.h"
#include "store/sqlite.h"
#include "support/store_testing.h"

namespace norvika::testing {
namespace {

// Plants a fault in a copy of a prepared database, runs one command against it, and checks that
// the error text is the expected one and that the dump has not changed. Each entry of the table
// supplies the SQL that plants the fault, the command and the error. The dump to compare with is
// taken after the fault is planted, so the trigger and any edits made with it belong to the
// starting state. Afterwards the same connection must still be able to create a plan. A second
// test throws from inside a transaction and checks the reopened file instead.
struct Case {
    const char* name;
    // Empty when the command's own input is what makes it fail.
    std::string trigger;  // SQL run before the command
    // Takes the database as an argument because each case opens its own copy, and answers the text
    // of the error the command gave.
    std::function<std::string(Database&)> command;
    std::string error;
};

class RollbackTest : public StoreTest {
protected:
    // A plan with a sampled task (1), a reported task (2) and a report on a task without
    // sampling records (3), and a second plan without records.
    void SetUp() override {
        StoreTest::SetUp();
        recorded_ = add_plan(plan_input("加速"));
        const auto t = tasks_of(recorded_.id);
        // The records get ids in order of insertion: samplings 1 and 2, then report 1. The cases
        // below use these ids as plain numbers.
        must(create_sampling(*db_, {t[0].id, recorded_.id, "s", "b", 1, 2, "r"}));
        must(create_sampling(*db_, {t[1].id, recorded_.id, "s", "b", 2, 2, "r"}));
        must(create_report(*db_, {t[1].id, recorded_.id, "2024-01-01", "合格"}));
        // A validity of 24 gives six tasks, at months 3, 6, 9, 12, 18 and 24. With no records
        // attached, they can be replaced or deleted.
        free_ = add_plan(plan_input("长期", 24));
    }
    Plan recorded_, free_;
};

// Gives an update that changes nothing, so that a case alters just the fields it is about. The
// values are matched to the input's fields by position, so this order must follow the order of its
// declaration.
UpdatePlanInput update_of(const Plan& p) {
    return {p.id,
            p.sample_name,
            p.sample_type,
            p.exam_type,
            p.exam_condition,
            p.valid_months,
            p.batch_no,
            p.standard_code,
            p.start_date,
            p.storage_device,
            p.storage_location,
            p.quantity};
}

// The count is taken before the insert: it is 0 for the first task and 1 for the second, and at 2
// the third is refused. Counting per plan keeps the fixture's other tasks out of it.
const std::string kAbortThirdTask =
    "CREATE TRIGGER fail_third BEFORE INSERT ON tasks "
    "WHEN (SELECT COUNT(*) FROM tasks WHERE plan_id = NEW.plan_id) = 2 "
    "BEGIN SELECT RAISE(ABORT, 'injected: third task'); END;";
// Fires for a row about to be updated, so it stops commands at the point where they move a task's
// status.
const std::string kAbortTaskUpdate =
    "CREATE TRIGGER fail_task BEFORE UPDATE ON tasks "
    "BEGIN SELECT RAISE(ABORT, 'injected: task update'); END;";

TEST_F(RollbackTest, FailureMidwayLeavesTheDatabaseAsItWas) {
    // The ids come from the fixture's database but hold in the copies too, which carry the same
    // rows. The lambdas capture these locals by reference, so they must outlive the loop that runs
    // the cases.
    const int64_t t1 = tasks_of(recorded_.id)[0].id;
    const int64_t t2 = tasks_of(recorded_.id)[1].id;
    const int64_t free_task = tasks_of(free_.id)[0].id;
    // Takes the input by value, lets the callback edit that copy and hands it back, so an edited
    // input can be built inside a call.
    const auto with = [](UpdatePlanInput u, auto&& change) {
        change(u);
        return u;
    };
    const std::vector<Case> cases = {
        {"create_plan: bad start date after the plan row", "",
         [](Database& db) { return error_of(create_plan(db, plan_input("长期", 24, "x"))); },
         std::string(kBadStartDate)},
        {"create_plan: third task insert", kAbortThirdTask,
         [](Database& db) { return error_of(create_plan(db, plan_input())); },
         "injected: third task"},
        {"create_plan: read-back",
         "CREATE TRIGGER spoil AFTER INSERT ON plans BEGIN UPDATE plans SET sample_name = "
         "CAST(x'ff' AS TEXT) WHERE id = NEW.id; END;",
         [](Database& db) { return error_of(create_plan(db, plan_input())); },
         "Conversion error from type Text at index: 1, invalid utf-8 sequence of 1 bytes from "
         "index 0"},
        {"update_plan: old task still named by a report",
         // The report stays on task 2 after its sampling records are gone.
         "DELETE FROM sampling_records;",
         [&](Database& db) {
             // A new exam type and validity call for a new schedule, which means removing the old
             // tasks. The foreign key from the report refuses that. The new name is there so that
             // a surviving change to the plan row would show in the dump.
             return error_of(update_plan(db, with(update_of(recorded_), [](auto& u) {
                                             u.valid_months = 36;
                                             u.exam_type = "长期";
                                             u.sample_name = "改";
                                         })));
         },
         "FOREIGN KEY constraint failed"},
        {"update_plan: new schedule midway", kAbortThirdTask,
         [&](Database& db) {
             // The plan starts with six tasks, so the trigger's count can reach 2 only once the
             // old ones are gone. The failure therefore comes after the deletion and two inserts,
             // and the old schedule has to be restored.
             return error_of(update_plan(db, with(update_of(free_), [](auto& u) {
                                             u.valid_months = 48;
                                             u.quantity = 1;
                                         })));
         },
         "injected: third task"},
        {"update_plan: bad start date", "",
         [&](Database& db) {
             // Replaces the date with the single character '?', which does not parse as a date.
             return error_of(update_plan(
                 db, with(update_of(free_), [](auto& u) { u.start_date.assign(1, '?'); })));
         },
         std::string(kBadStartDate)},
        {"update_plan: read-back",
         "CREATE TRIGGER spoil AFTER UPDATE OF quantity ON plans BEGIN UPDATE plans SET "
         "created_at = x'00' WHERE id = NEW.id; END;",
         [&](Database& db) {
             // Changing the quantity fires the trigger, whose own update touches created_at and so
             // does not fire it again. The blob it leaves breaks the read-back at zero-based index
             // 13, the last of the plan's 14 columns.
             return error_of(
                 update_plan(db, with(update_of(free_), [](auto& u) { u.quantity = 3; })));
         },
         "Invalid column type Blob at index: 13, name: created_at"},
        {"delete_plan: plan row after its tasks",
         "CREATE TRIGGER keep BEFORE DELETE ON plans BEGIN SELECT RAISE(ABORT, 'injected: "
         "plan delete'); END;",
         [&](Database& db) { return error_of(delete_plan(db, free_.id)); },
         "injected: plan delete"},
        {"close_plan",
         "CREATE TRIGGER keep BEFORE UPDATE ON plans BEGIN SELECT RAISE(ABORT, 'injected: "
         "status'); END;",
         [&](Database& db) { return error_of(close_plan(db, free_.id)); }, "injected: status"},
        {"disable_plan",
         "CREATE TRIGGER keep BEFORE UPDATE ON plans BEGIN SELECT RAISE(ABORT, 'injected: "
         "status'); END;",
         [&](Database& db) { return error_of(disable_plan(db, free_.id)); }, "injected: status"},
        {"enable_plan",
         "UPDATE plans SET status = 'closed'; CREATE TRIGGER keep BEFORE UPDATE ON plans BEGIN "
         "SELECT RAISE(ABORT, 'injected: status'); END;",
         [&](Database& db) { return error_of(enable_plan(db, free_.id)); }, "injected: status"},
        {"create_sampling: task update", kAbortTaskUpdate,
         [&](Database& db) {
             // The 3 is the month of the free plan's first task.
             return error_of(create_sampling(db, {free_task, free_.id, "s", "b", 3, 1, ""}));
         },
         "injected: task update"},
        {"create_sampling: read-back",
         "CREATE TRIGGER spoil AFTER INSERT ON sampling_records BEGIN UPDATE sampling_records "
         "SET remark = NULL WHERE id = NEW.id; END;",
         [&](Database& db) {
             // The insert succeeds and the trigger then clears the remark, so the failure comes
             // when the finished record is read back as text.
             return error_of(create_sampling(db, {free_task, free_.id, "s", "b", 3, 1, ""}));
         },
         "Invalid column type Null at index: 8, name: remark"},
        {"update_sampling: read-back",
         "CREATE TRIGGER spoil AFTER UPDATE OF quantity ON sampling_records BEGIN UPDATE "
         "sampling_records SET remark = NULL WHERE id = NEW.id; END;",
         [&](Database& db) {
             // Sampling 1 belongs to t1. The trigger watches quantity but writes remark, so its
             // own update does not set it off again.
             return error_of(update_sampling(db, {1, t1, 9, "x"}));
         },
         "Invalid column type Null at index: 8, name: remark"},
        {"delete_sampling: task update", kAbortTaskUpdate,
         [&](Database& db) { return error_of(delete_sampling(db, 1, t1)); },
         "injected: task update"},
        {"create_report: task update", kAbortTaskUpdate,
         [&](Database& db) {
             return error_of(create_report(db, {free_task, free_.id, "2024-01-01", "合格"}));
         },
         "injected: task update"},
        {"create_report: read-back",
         "CREATE TRIGGER spoil AFTER INSERT ON report_records BEGIN UPDATE report_records SET "
         "result = x'ff' WHERE id = NEW.id; END;",
         [&](Database& db) {
             // Without a cast, x'ff' is stored as a blob, so the read fails on the column type
             // before its bytes are looked at as UTF-8.
             return error_of(create_report(db, {free_task, free_.id, "2024-01-01", "合格"}));
         },
         "Invalid column type Blob at index: 4, name: result"},
        {"update_report: read-back",
         "CREATE TRIGGER spoil AFTER UPDATE OF report_date ON report_records BEGIN UPDATE "
         "report_records SET result = CAST(x'e4b8' AS TEXT) WHERE id = NEW.id; END;",
         [&](Database& db) {
             // Here the cast makes the value text, so the type passes and the bytes are checked.
             // E4 B8 are the first two bytes of a three-byte character, hence incomplete rather
             // than invalid.
             return error_of(update_report(db, {1, t2, "2024-02-02", "合格"}));
         },
         "Conversion error from type Text at index: 4, incomplete utf-8 byte sequence from "
         "index 0"},
        {"delete_report: task update", kAbortTaskUpdate,
         [&](Database& db) { return error_of(delete_report(db, 1, t2)); }, "injected: task update"},
        {"set_setting",
         "CREATE TRIGGER keep BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'injected: "
         "setting'); END;",
         [](Database& db) { return error_of(set_setting(db, "auto_remind", "false")); },
         "injected: setting"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same store: the setup above, in a savepoint-free copy.
        TempDir dir;
        // Database::open is given a directory, so the copy has to keep the file name.
        std::filesystem::copy_file(dir_.path() / "qlx.db", dir.path() / "qlx.db");
        // Declared after dir, so the connection closes before the temporary directory is
        // destroyed.
        auto db = must(Database::open(dir.path()));
        // The SQL may hold several statements and may change rows as well, so it has to run before
        // the dump below.
        if (!c.trigger.empty()) exec(*db, c.trigger);
        const std::string before = dump(*db);
        EXPECT_EQ(c.command(*db), c.error);
        EXPECT_EQ(dump(*db), before);
        // The connection is left usable, outside any transaction.
        exec(*db,
             "DROP TRIGGER IF EXISTS fail_third; DROP TRIGGER IF EXISTS fail_task; "
             "DROP TRIGGER IF EXISTS spoil; DROP TRIGGER IF EXISTS keep;");
        // The triggers had to go first, because fail_third or spoil would make this plan fail too.
        // A transaction left open would also get in its way.
        EXPECT_TRUE(create_plan(*db, plan_input()));
    }
}

// An exception thrown inside a command's hold rolls its transaction back too (and breaks
// the lock).
TEST_F(RollbackTest, TransactionRollsBackWhenItsGuardUnwinds) {
    const std::string before = dump(*db_);
    try {
        auto g = must(db_->lock());
        in_transaction<Unit>(g.conn(), [&]() -> Result<Unit> {
            // Removes the fixture's report, so that a missing rollback would show in the final
            // dump.
            must(execute(g.conn(), "DELETE FROM report_records"));
            throw std::runtime_error("midway");
        });
    } catch (const std::runtime_error&) {
    }
    // The guard was destroyed while the exception was unwinding, which marks the database as
    // poisoned. The check that follows therefore uses a new connection.
    EXPECT_TRUE(db_->poisoned());
    // Closes the old connection first. Without this, the assignment below would open the file a
    // second time before letting the old handle go.
    db_.reset();
    // The file, reopened, holds what was there before.
    db_ = must(Database::open(dir_.path()));
    EXPECT_EQ(dump(*db_), before);
}

}  // namespace
}  // namespace norvika::testing
