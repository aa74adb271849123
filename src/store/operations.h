// Every command body of the store: one function per command, named as the command,
// taking the Database first where it uses it and then the decoded arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"
#include "store/database.h"
#include "store/records.h"

namespace norvika {

// Plans
Result<std::vector<Plan>> get_plans(Database& db);
Result<Unit> get_plans(Database& db, RecordSink<Plan> sink);
Result<Plan> get_plan(Database& db, int64_t plan_id);
Result<Plan> create_plan(Database& db, const CreatePlanInput& input);
Result<Plan> update_plan(Database& db, const UpdatePlanInput& input);
Result<Unit> delete_plan(Database& db, int64_t plan_id);
Result<Unit> close_plan(Database& db, int64_t plan_id);
Result<Unit> disable_plan(Database& db, int64_t plan_id);
Result<Unit> enable_plan(Database& db, int64_t plan_id);

// Task queries
Result<std::vector<Task>> get_tasks_by_plan(Database& db, int64_t plan_id);
Result<std::vector<Task>> get_all_tasks(Database& db);
Result<std::vector<DueTask>> get_due_tasks(Database& db);
Result<std::vector<PendingSamplingTask>> get_pending_sampling_tasks(Database& db);
Result<std::vector<Task>> get_tasks_for_report(Database& db);
// The same lists handed out record by record as their rows are read (the commands write
// each record's answer at once instead of building the whole list first).
Result<Unit> get_tasks_by_plan(Database& db, int64_t plan_id, RecordSink<Task> sink);
Result<Unit> get_all_tasks(Database& db, RecordSink<Task> sink);
Result<Unit> get_due_tasks(Database& db, RecordSink<DueTask> sink);
Result<Unit> get_pending_sampling_tasks(Database& db, RecordSink<PendingSamplingTask> sink);
Result<Unit> get_tasks_for_report(Database& db, RecordSink<Task> sink);

// Sampling records
Result<SamplingRecord> create_sampling(Database& db, const SamplingInput& input);
Result<SamplingRecord> update_sampling(Database& db, const UpdateSamplingInput& input);
Result<Unit> delete_sampling(Database& db, int64_t id, int64_t task_id);
Result<std::vector<SamplingRecord>> get_sampling_records(Database& db);
Result<Unit> get_sampling_records(Database& db, RecordSink<SamplingRecord> sink);
Result<int64_t> get_sampling_count_by_plan(Database& db, int64_t plan_id);
Result<int64_t> get_sampling_total_by_task(Database& db, int64_t task_id);

// Report records
Result<ReportRecord> create_report(Database& db, const ReportInput& input);
Result<ReportRecord> update_report(Database& db, const UpdateReportInput& input);
Result<Unit> delete_report(Database& db, int64_t id, int64_t task_id);
Result<std::vector<ReportRecord>> get_report_records(Database& db);
Result<Unit> get_report_records(Database& db, RecordSink<ReportRecord> sink);

// Settings and the start-with-Windows shortcut (the shortcut commands take no Database)
Result<std::string> get_setting(Database& db, const std::string& key);
Result<Unit> set_setting(Database& db, const std::string& key, const std::string& value);
Result<Unit> enable_autostart();
Result<Unit> disable_autostart();
Result<bool> is_autostart_enabled();

}  // namespace norvika
