// Task queries: the schedule of one plan, every task, the due tasks in two shapes, and the
// tasks waiting for a report.
#include "platform/platform.h"
#include "store/commands.h"
#include "store/queries.h"
#include "store/rows.h"
#include "store/sqlite.h"

namespace norvika {

Result<std::vector<Task>> get_tasks_by_plan(Database& db, int64_t plan_id) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return list_read<Task>(guard.value().conn(), kTasksByPlan, {plan_id});
}

Result<std::vector<Task>> get_all_tasks(Database& db) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return list_read<Task>(guard.value().conn(), kAllTasks, {});
}

Result<std::vector<DueTask>> get_due_tasks(Database& db) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    const std::string today = local_today();
    return list_read<DueTask>(guard.value().conn(), kDueTasks, {std::string_view(today)});
}

Result<std::vector<PendingSamplingTask>> get_pending_sampling_tasks(Database& db) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    const std::string today = local_today();
    return list_read<PendingSamplingTask>(guard.value().conn(), kPendingSampling,
                                          {std::string_view(today)});
}

Result<std::vector<Task>> get_tasks_for_report(Database& db) {
    auto guard = db.lock();
    if (!guard) return err(guard.error());
    return list_read<Task>(guard.value().conn(), kTasksForReport, {});
}

}  // namespace norvika
