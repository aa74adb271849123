// The statements of the list commands, shared with the benchmarks so that they measure the
// very text the commands run.
#pragma once

#include <string_view>

namespace norvika {

// Plan is filled by column name, so the column order of the plans table doesn't matter here.
inline constexpr std::string_view kAllPlans = "SELECT * FROM plans ORDER BY id DESC";

// Task is filled by position, so SELECT * needs the columns of tasks to stand in the order of
// Task's fields.
inline constexpr std::string_view kTasksByPlan =
    "SELECT * FROM tasks WHERE plan_id = ?1 ORDER BY month_num";

inline constexpr std::string_view kAllTasks = "SELECT * FROM tasks ORDER BY id DESC";

// The columns follow the order of DueTask's fields, by which they are read. Two text columns
// swapped here would still map, into each other's members.
inline constexpr std::string_view kDueTasks =
    "SELECT t.id, t.plan_id, t.sample_name, t.batch_no, t.month_num, t.check_date\n"
    "         FROM tasks t\n"
    "         INNER JOIN plans p ON p.id = t.plan_id\n"
    "         WHERE t.check_date <= ?1 AND t.status = 'pending' AND p.status = 'active'";

// The sum covers the whole plan, not the one task, so pending tasks of the same plan show the same
// figure. SUM over no rows is NULL, which the integer read refuses; COALESCE makes it 0. As the
// last column, drawn lands in remaining_quantity: with a plan quantity of 30 and draws of 10 and 5
// it holds 15 until the mapping subtracts it.
inline constexpr std::string_view kPendingSampling =
    "SELECT t.id, t.plan_id, t.month_num, t.sample_name, t.batch_no, t.exam_type,\n"
    "                t.standard_code, t.start_date, t.check_date,\n"
    "                p.storage_device, p.storage_location, p.quantity AS plan_quantity,\n"
    "                COALESCE((SELECT SUM(sr.quantity) FROM sampling_records sr "
    "WHERE sr.plan_id = p.id), 0) AS drawn\n"
    "         FROM tasks t\n"
    "         INNER JOIN plans p ON p.id = t.plan_id\n"
    "         WHERE t.status = 'pending' AND p.status = 'active'\n"
    "           AND t.check_date <= ?1\n"
    "         ORDER BY t.check_date ASC";

// A task with several sampling records comes out of the join several times, and DISTINCT folds
// those rows into one. The LEFT JOIN with rr.id IS NULL keeps the tasks that have no report.
inline constexpr std::string_view kTasksForReport =
    "SELECT DISTINCT t.* FROM tasks t\n"
    "         INNER JOIN sampling_records sr ON sr.task_id = t.id\n"
    "         LEFT JOIN report_records rr ON rr.task_id = t.id\n"
    "         INNER JOIN plans p ON p.id = t.plan_id\n"
    "         WHERE rr.id IS NULL AND p.status = 'active'\n"
    "         ORDER BY t.id DESC";

inline constexpr std::string_view kAllSamplingRecords =
    "SELECT sr.id, sr.task_id, sr.plan_id, sr.sample_name, sr.batch_no,\n"
    "                (SELECT exam_type FROM tasks WHERE id = sr.task_id) as exam_type,\n"
    "                sr.month_num, sr.quantity, sr.remark, sr.created_at\n"
    "         FROM sampling_records sr ORDER BY sr.id DESC";

inline constexpr std::string_view kAllReportRecords =
    "SELECT * FROM report_records ORDER BY id DESC";

}  // namespace norvika
