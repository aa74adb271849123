// Plan commands: list, read, create (with its schedule), update (regenerating the schedule
// while nothing was sampled), delete, and the three status changes.
#include <string_view>

#include "store/operations.h"
#include "store/queries.h"
#include "store/rows.h"
#include "store/schedule.h"
#include "store/sqlite.h"

namespace norvika {
namespace {

constexpr std::string_view kOnePlan = "SELECT * FROM plans WHERE id = ?1";
constexpr std::string_view kInsertPlan =
    "INSERT INTO plans (sample_name, sample_type, exam_type, exam_condition, valid_months, "
    "batch_no, standard_code, start_date, storage_device, storage_location, quantity)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kCountSampling =
    "SELECT COUNT(*) FROM sampling_records WHERE plan_id = ?1";
constexpr std::string_view kCountReports = "SELECT COUNT(*) FROM report_records WHERE plan_id = ?1";
// The status column is not in the list, so editing a closed or disabled plan leaves its status as
// it was.
constexpr std::string_view kUpdatePlan =
    "UPDATE plans SET sample_name=?1, sample_type=?2, exam_type=?3, exam_condition=?4, "
    "valid_months=?5, batch_no=?6, standard_code=?7, start_date=?8, storage_device=?9, "
    "storage_location=?10, quantity=?11 WHERE id=?12";
constexpr std::string_view kDeleteTasks = "DELETE FROM tasks WHERE plan_id = ?1";
constexpr std::string_view kDeletePlan = "DELETE FROM plans WHERE id = ?1";
constexpr std::string_view kClose = "UPDATE plans SET status = 'closed' WHERE id = ?1";
constexpr std::string_view kDisable = "UPDATE plans SET status = 'disabled' WHERE id = ?1";
// None of the three status statements looks at the present status, so this one makes a closed plan
// active just as it does a disabled one.
constexpr std::string_view kEnable = "UPDATE plans SET status = 'active' WHERE id = ?1";
constexpr std::string_view kHasRecords = "该计划已有取样或报告记录，无法删除";

// Takes the connection and not the Database, so the caller must already hold the lock; that lets
// it run inside the transactions below.
Result<Plan> read_plan(sqlite3* c, int64_t id) { return single_read<Plan>(c, kOnePlan, {id}); }

Result<Unit> set_status(Database& db, std::string_view sql, int64_t plan_id) {
    return locked_transaction<Unit>(db, [&](sqlite3* c) { return execute(c, sql, {plan_id}); });
}

}  // namespace

Result<Unit> get_plans(Database& db, RecordSink<Plan> sink) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    // The sink runs while the guard is held, so it must not call a command that locks the same
    // Database: the mutex is not recursive and the thread would wait for itself.
    return each_record<Plan>(guard.value().conn(), kAllPlans, {}, sink);
}

Result<std::vector<Plan>> get_plans(Database& db) {
    // Takes no lock here, because the sink overload called by the lambda takes it.
    return collect_records<Plan>(kAllPlans,
                                 [&](RecordSink<Plan> sink) { return get_plans(db, sink); });
}

Result<Plan> get_plan(Database& db, int64_t plan_id) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return read_plan(guard.value().conn(), plan_id);
}

Result<Plan> create_plan(Database& db, const CreatePlanInput& in) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    // Exactly kMaxValidMonths is still accepted; anything above it is refused before the
    // transaction starts.
    if (in.valid_months > kMaxValidMonths) return err(std::string(kValidMonthsTooLarge));
    sqlite3* c = guard.value().conn();
    // The lock is already held at this point, so the transaction is opened on the connection
    // directly.
    return in_transaction<Plan>(c, [&]() -> Result<Plan> {
        auto ins = execute(c, kInsertPlan,
                           {in.sample_name, in.sample_type, in.exam_type, in.exam_condition,
                            in.valid_months, in.batch_no, in.standard_code, in.start_date,
                            in.storage_device, in.storage_location, in.quantity});
        if (!ins) return err(ins.error());
        // Read straight after the insert, since a later insert into another table on this
        // connection would replace the value.
        const int64_t id = sqlite3_last_insert_rowid(c);
        auto gen = generate_tasks(c, id,
                                  {in.sample_name, in.batch_no, in.exam_type, in.standard_code,
                                   in.start_date, in.valid_months});
        if (!gen) return err(gen.error());
        // Read back from the table so that the answer carries the new id and the columns the
        // insert does not set, such as status.
        return read_plan(c, id);
    });
}

Result<Plan> update_plan(Database& db, const UpdatePlanInput& in) {
    return locked_transaction<Plan>(db, [&](sqlite3* c) -> Result<Plan> {
        // A plan that cannot be read ends the command here, before anything is written.
        auto stored = read_plan(c, in.id);
        if (!stored) return stored;
        auto sampled = read_int(c, kCountSampling, {in.id});
        if (!sampled) return err(sampled.error());
        const Plan& old = stored.value();
        // Once something was sampled the schedule is fixed: the stored values are written back.
        const bool schedule_open = sampled.value() == 0;
        // The references point into `in` or into `stored`; both outlive their use in this
        // function, and the stored row is a copy that the update below does not alter.
        const std::string& exam_type = schedule_open ? in.exam_type : old.exam_type;
        const int64_t valid_months = schedule_open ? in.valid_months : old.valid_months;
        const std::string& start_date = schedule_open ? in.start_date : old.start_date;
        // The limit applies only when the input's months are going to be used. With samples on
        // record the old value is written back, so an oversized input is ignored and not refused.
        if (schedule_open && in.valid_months > kMaxValidMonths) {
            return err(std::string(kValidMonthsTooLarge));
        }
        auto upd = execute(c, kUpdatePlan,
                           {in.sample_name, in.sample_type, exam_type, in.exam_condition,
                            valid_months, in.batch_no, in.standard_code, start_date,
                            in.storage_device, in.storage_location, in.quantity, in.id});
        if (!upd) return err(upd.error());
        // This compares the raw input with the stored row, so it can be true for a sampled plan as
        // well; schedule_open in the next condition filters that case out. Going from 24 to 36
        // months with 0 samples rebuilds the tasks, while with 1 sample the plan keeps 24 and its
        // tasks stay.
        const bool schedule_changed = in.exam_type != old.exam_type ||
                                      in.start_date != old.start_date ||
                                      in.valid_months != old.valid_months;
        if (schedule_open && schedule_changed) {
            // The old tasks have to go before the new ones are generated, or the plan would hold
            // both schedules.
            if (auto del = execute(c, kDeleteTasks, {in.id}); !del) return err(del.error());
            auto gen = generate_tasks(c, in.id,
                                      {in.sample_name, in.batch_no, in.exam_type, in.standard_code,
                                       in.start_date, in.valid_months});
            if (!gen) return err(gen.error());
        }
        return read_plan(c, in.id);
    });
}

Result<Unit> delete_plan(Database& db, int64_t plan_id) {
    return locked_transaction<Unit>(db, [&](sqlite3* c) -> Result<Unit> {
        auto s = read_int(c, kCountSampling, {plan_id});
        if (!s) return err(s.error());
        auto r = read_int(c, kCountReports, {plan_id});
        if (!r) return err(r.error());
        // One sampling or report record is enough to refuse. The counts are taken in the same
        // transaction as the deletes, so they describe the state being deleted.
        if (s.value() != 0 || r.value() != 0) return err(std::string(kHasRecords));
        // Tasks refer to the plan by its id and are removed first, so that none is left pointing
        // at a plan that is gone.
        if (auto del = execute(c, kDeleteTasks, {plan_id}); !del) return del;
        return execute(c, kDeletePlan, {plan_id});
    });
}

Result<Unit> close_plan(Database& db, int64_t plan_id) { return set_status(db, kClose, plan_id); }

Result<Unit> disable_plan(Database& db, int64_t plan_id) {
    return set_status(db, kDisable, plan_id);
}

Result<Unit> enable_plan(Database& db, int64_t plan_id) { return set_status(db, kEnable, plan_id); }

}  // namespace norvika
