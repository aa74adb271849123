// Report records: create (marking the task reported), update, delete (the task goes back
// to sampled) and list.
#include <string_view>

#include "store/operations.h"
#include "store/queries.h"
#include "store/rows.h"
#include "store/sqlite.h"

namespace norvika {
namespace {

constexpr std::string_view kOneReport = "SELECT * FROM report_records WHERE id = ?1";
constexpr std::string_view kPlanStatus = "SELECT status FROM plans WHERE id = ?1";
constexpr std::string_view kInsertReport =
    "INSERT INTO report_records (task_id, plan_id, report_date, result)\n"
    "         VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kMarkReported = "UPDATE tasks SET status = 'reported' WHERE id = ?1";
constexpr std::string_view kUpdateReport =
    "UPDATE report_records SET report_date=?1, result=?2 WHERE id=?3";
constexpr std::string_view kDeleteReport = "DELETE FROM report_records WHERE id = ?1";
constexpr std::string_view kMarkSampled = "UPDATE tasks SET status = 'sampled' WHERE id = ?1";
// Tells the user that the plan is disabled and a report cannot be entered.
constexpr std::string_view kPlanDisabled = "该计划已废止，无法录入报告";

Result<ReportRecord> read_report(sqlite3* c, int64_t id) {
    return single_read<ReportRecord>(c, kOneReport, {id});
}

}  // namespace

// The plan's status is read before anything is written, and only "disabled" turns the report away.
// The insert, the task's new status and the read back share one transaction callback, and each
// step returns its error at once, so the later ones don't run.
Result<ReportRecord> create_report(Database& db, const ReportInput& in) {
    return locked_transaction<ReportRecord>(db, [&](sqlite3* c) -> Result<ReportRecord> {
        auto status = read_text(c, kPlanStatus, {in.plan_id});
        if (!status) return err(status.error());
        if (status.value() == "disabled") return err(std::string(kPlanDisabled));
        auto ins = execute(c, kInsertReport, {in.task_id, in.plan_id, in.report_date, in.result});
        if (!ins) return err(ins.error());
        // The rowid is kept per connection and the next insert replaces it, so it is taken right
        // after this one.
        const int64_t id = sqlite3_last_insert_rowid(c);
        if (auto m = execute(c, kMarkReported, {in.task_id}); !m) return err(m.error());
        // Read back because the insert sets neither id nor created_at, which the returned record
        // holds.
        return read_report(c, id);
    });
}

Result<ReportRecord> update_report(Database& db, const UpdateReportInput& in) {
    return locked_transaction<ReportRecord>(db, [&](sqlite3* c) -> Result<ReportRecord> {
        auto upd = execute(c, kUpdateReport, {in.report_date, in.result, in.id});
        if (!upd) return err(upd.error());
        // An UPDATE that matches no row is not an error in SQLite, so an unknown id gets past the
        // check above and first matters in this read.
        return read_report(c, in.id);
    });
}

// The task is not looked up from the report: the caller must pass the task_id that belongs to this
// id, since that task is set back to sampled.
Result<Unit> delete_report(Database& db, int64_t id, int64_t task_id) {
    return locked_transaction<Unit>(db, [&](sqlite3* c) -> Result<Unit> {
        if (auto del = execute(c, kDeleteReport, {id}); !del) return del;
        return execute(c, kMarkSampled, {task_id});
    });
}

// The guard lives until each_record has returned, so the sink runs with the database lock held and
// should be quick.
Result<Unit> get_report_records(Database& db, RecordSink<ReportRecord> sink) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return each_record<ReportRecord>(guard.value().conn(), kAllReportRecords, {}, sink);
}

Result<std::vector<ReportRecord>> get_report_records(Database& db) {
    return collect_records<ReportRecord>(kAllReportRecords, [&](RecordSink<ReportRecord> sink) {
        return get_report_records(db, sink);
    });
}

}  // namespace norvika
