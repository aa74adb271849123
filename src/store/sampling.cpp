// Sampling records: create (marking the task sampled), update, delete (a task without
// records goes back to pending), list, and the two counts.
#include <string_view>

#include "store/operations.h"
#include "store/queries.h"
#include "store/rows.h"
#include "store/sqlite.h"

namespace norvika {
namespace {

// The table has no exam_type column, so the value comes from the record's task through a subquery,
// aliased to the field name. The other columns are the record's own.
constexpr std::string_view kOneSampling =
    "SELECT sr.id, sr.task_id, sr.plan_id, sr.sample_name, sr.batch_no,\n"
    "                (SELECT exam_type FROM tasks WHERE id = sr.task_id) as exam_type,\n"
    "                sr.month_num, sr.quantity, sr.remark, sr.created_at\n"
    "         FROM sampling_records sr WHERE sr.id = ?1";
constexpr std::string_view kPlanStatus = "SELECT status FROM plans WHERE id = ?1";
// The id and created_at are left out, so the table fills them with the next key and the current
// local time.
constexpr std::string_view kInsertSampling =
    "INSERT INTO sampling_records (task_id, plan_id, sample_name, batch_no, month_num, quantity, "
    "remark)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr std::string_view kMarkSampled = "UPDATE tasks SET status = 'sampled' WHERE id = ?1";
constexpr std::string_view kUpdateSampling =
    "UPDATE sampling_records SET quantity=?1, remark=?2 WHERE id=?3";
constexpr std::string_view kDeleteSampling = "DELETE FROM sampling_records WHERE id = ?1";
constexpr std::string_view kCountByTask =
    "SELECT COUNT(*) FROM sampling_records WHERE task_id = ?1";
constexpr std::string_view kMarkPending = "UPDATE tasks SET status = 'pending' WHERE id = ?1";
constexpr std::string_view kCountByPlan =
    "SELECT COUNT(*) FROM sampling_records WHERE plan_id = ?1";
// SUM over no rows is NULL, which an integer read would refuse, so COALESCE turns it into 0.
// Quantities 5 and 7 give 12, where the count by task would give 2.
constexpr std::string_view kTotalByTask =
    "SELECT COALESCE(SUM(quantity), 0) FROM sampling_records WHERE task_id = ?1";
constexpr std::string_view kPlanDisabled = "该计划已废止，无法取样";

// Runs on the caller's connection inside its transaction, so it sees writes not yet committed. An
// id without a row answers kNoRows.
Result<SamplingRecord> read_sampling(sqlite3* c, int64_t id) {
    return single_read<SamplingRecord>(c, kOneSampling, {id});
}

}  // namespace

// The plan check, the insert, the task's new status and the read-back share one transaction, so an
// error at any step undoes the earlier ones. The plan cannot be disabled between the check and the
// insert, because the write lock is already held. An unknown plan_id ends here with kNoRows.
Result<SamplingRecord> create_sampling(Database& db, const SamplingInput& in) {
    return locked_transaction<SamplingRecord>(db, [&](sqlite3* c) -> Result<SamplingRecord> {
        auto status = read_text(c, kPlanStatus, {in.plan_id});
        if (!status) return err(status.error());
        // Only this exact status refuses; any other text lets the sampling through.
        if (status.value() == "disabled") return err(std::string(kPlanDisabled));
        auto ins = execute(c, kInsertSampling,
                           {in.task_id, in.plan_id, in.sample_name, in.batch_no, in.month_num,
                            in.quantity, in.remark});
        if (!ins) return err(ins.error());
        // The connection keeps only the key of its latest insert, so this is read before any other
        // statement can run on it.
        const int64_t id = sqlite3_last_insert_rowid(c);
        if (auto m = execute(c, kMarkSampled, {in.task_id}); !m) return err(m.error());
        return read_sampling(c, id);
    });
}

Result<SamplingRecord> update_sampling(Database& db, const UpdateSamplingInput& in) {
    return locked_transaction<SamplingRecord>(db, [&](sqlite3* c) -> Result<SamplingRecord> {
        auto upd = execute(c, kUpdateSampling, {in.quantity, in.remark, in.id});
        if (!upd) return err(upd.error());
        // An UPDATE that matches no row still succeeds, so an unknown id shows up only here, as
        // kNoRows.
        return read_sampling(c, in.id);
    });
}

Result<Unit> delete_sampling(Database& db, int64_t id, int64_t task_id) {
    return locked_transaction<Unit>(db, [&](sqlite3* c) -> Result<Unit> {
        if (auto del = execute(c, kDeleteSampling, {id}); !del) return del;
        // Counted after the delete in the same transaction, so the removed record is no longer
        // included. With two records one is left and the task keeps its status; removing the last
        // gives 0 and sets it to pending.
        auto left = read_int(c, kCountByTask, {task_id});
        if (!left) return err(left.error());
        if (left.value() == 0) return execute(c, kMarkPending, {task_id});
        return Unit{};
    });
}

// The guard lives until the read ends, so the sink runs with the database lock held.
Result<Unit> get_sampling_records(Database& db, RecordSink<SamplingRecord> sink) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return each_record<SamplingRecord>(guard.value().conn(), kAllSamplingRecords, {}, sink);
}

// The statement text doubles as the key of the remembered list size. The lock is taken inside the
// sink overload, not here.
Result<std::vector<SamplingRecord>> get_sampling_records(Database& db) {
    return collect_records<SamplingRecord>(
        kAllSamplingRecords,
        [&](RecordSink<SamplingRecord> sink) { return get_sampling_records(db, sink); });
}

// COUNT yields a row even when nothing matches, so an unknown plan answers 0 rather than kNoRows.
Result<int64_t> get_sampling_count_by_plan(Database& db, int64_t plan_id) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return read_int(guard.value().conn(), kCountByPlan, {plan_id});
}

Result<int64_t> get_sampling_total_by_task(Database& db, int64_t task_id) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return read_int(guard.value().conn(), kTotalByTask, {task_id});
}

}  // namespace norvika
