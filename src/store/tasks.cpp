// Task queries: the schedule of one plan, every task, the due tasks in two shapes, and the
// tasks waiting for a report.
#include <string_view>

#include "platform/platform.h"
#include "store/operations.h"
#include "store/queries.h"
#include "store/rows.h"
#include "store/sqlite.h"

namespace norvika {

// Runs fixed task queries, each offered as a pair of overloads. The sink overload takes the
// database lock, hands back the lock's error if that fails, and feeds rows to the sink through
// each_record. Its guard lives until each_record has returned, so the connection stays locked for
// the whole read. The vector overload takes no lock of its own: it passes collect_records a lambda
// that calls the sink overload.
Result<Unit> get_tasks_by_plan(Database& db, int64_t plan_id, RecordSink<Task> sink) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return each_record<Task>(guard.value().conn(), kTasksByPlan, {plan_id}, sink);
}

Result<std::vector<Task>> get_tasks_by_plan(Database& db, int64_t plan_id) {
    // The query constant is named here and again in the sink overload, so a change of query has to
    // be made in both.
    return collect_records<Task>(
        kTasksByPlan, [&](RecordSink<Task> sink) { return get_tasks_by_plan(db, plan_id, sink); });
}

Result<Unit> get_all_tasks(Database& db, RecordSink<Task> sink) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return each_record<Task>(guard.value().conn(), kAllTasks, {}, sink);
}

Result<std::vector<Task>> get_all_tasks(Database& db) {
    return collect_records<Task>(kAllTasks,
                                 [&](RecordSink<Task> sink) { return get_all_tasks(db, sink); });
}

Result<Unit> get_due_tasks(Database& db, RecordSink<DueTask> sink) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    // Read after the lock is held, so a long wait across midnight cannot leave yesterday's date.
    // The named string also keeps the string_view parameter valid until each_record returns.
    const std::string today = local_today();
    return each_record<DueTask>(guard.value().conn(), kDueTasks, {std::string_view(today)}, sink);
}

Result<std::vector<DueTask>> get_due_tasks(Database& db) {
    return collect_records<DueTask>(
        kDueTasks, [&](RecordSink<DueTask> sink) { return get_due_tasks(db, sink); });
}

Result<Unit> get_pending_sampling_tasks(Database& db, RecordSink<PendingSamplingTask> sink) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    const std::string today = local_today();
    return each_record<PendingSamplingTask>(guard.value().conn(), kPendingSampling,
                                            {std::string_view(today)}, sink);
}

Result<std::vector<PendingSamplingTask>> get_pending_sampling_tasks(Database& db) {
    return collect_records<PendingSamplingTask>(
        kPendingSampling,
        [&](RecordSink<PendingSamplingTask> sink) { return get_pending_sampling_tasks(db, sink); });
}

Result<Unit> get_tasks_for_report(Database& db, RecordSink<Task> sink) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return each_record<Task>(guard.value().conn(), kTasksForReport, {}, sink);
}

Result<std::vector<Task>> get_tasks_for_report(Database& db) {
    return collect_records<Task>(
        kTasksForReport, [&](RecordSink<Task> sink) { return get_tasks_for_report(db, sink); });
}

}  // namespace norvika
