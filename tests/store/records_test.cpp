// Sampling and report records, and the task status moves they make.
#include <cstdint>
#include <string>
#include <vector>

#include "support/store_testing.h"

namespace norvika::testing {
namespace {

// Runs the sampling, report and settings commands against a fresh store and checks both the record
// they answer and the task status they leave behind. SetUp adds one plan and keeps its tasks. The
// two helpers turn a task index into a valid input, which a test may then spoil in one field.
// Where a command must be refused, the test compares a dump of the database from before with one
// from after. Status is read from the database, since the tasks kept by SetUp are a snapshot that
// the commands do not refresh.
class RecordsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // This exam type gives four tasks, at months 1, 2, 3 and 6, so the helpers below take
        // indexes 0 to 3. The vector access is unchecked.
        plan_ = add_plan(plan_input("加速"));
        tasks_ = tasks_of(plan_.id);
    }
    SamplingInput sampling(int i, int64_t quantity = 2) {
        return {tasks_[i].id,        plan_.id, "阿莫西林胶囊", "B2024001",
                tasks_[i].month_num, quantity, "留样"};
    }
    ReportInput report(int i) { return {tasks_[i].id, plan_.id, "2024-05-01", "合格"}; }

    Plan plan_;
    std::vector<Task> tasks_;
};

TEST_F(RecordsTest, CreateSamplingAnswersTheStoredRecord) {
    // Index 1 is the month 2 task, and quantity 3 differs from the helper's default of 2, so a
    // mixed-up field shows.
    const SamplingRecord r = must(create_sampling(*db_, sampling(1, 3)));
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.task_id, tasks_[1].id);
    EXPECT_EQ(r.plan_id, plan_.id);
    EXPECT_EQ(r.sample_name, "阿莫西林胶囊");
    EXPECT_EQ(r.batch_no, "B2024001");
    EXPECT_EQ(r.exam_type, "加速");  // the task's, looked up
    EXPECT_EQ(r.month_num, 2);
    EXPECT_EQ(r.quantity, 3);
    EXPECT_EQ(r.remark, "留样");
    // The query needs no WHERE clause because the table holds just this one record.
    EXPECT_EQ(r.created_at, scalar(*db_, "SELECT created_at FROM sampling_records"));
    EXPECT_EQ(task_status(tasks_[1].id), "sampled");
    EXPECT_EQ(must(get_sampling_records(*db_)), std::vector<SamplingRecord>{r});
}

TEST_F(RecordsTest, SamplingMovesTheTaskFromAnyStatus) {
    must(create_sampling(*db_, sampling(0)));
    must(create_sampling(*db_, sampling(0)));
    EXPECT_EQ(task_status(tasks_[0].id), "sampled");
    must(create_report(*db_, report(0)));
    EXPECT_EQ(task_status(tasks_[0].id), "reported");
    // Sampling again takes a reported task back to sampled, while its report row stays, as the
    // count of 1 shows.
    must(create_sampling(*db_, sampling(0)));
    EXPECT_EQ(task_status(tasks_[0].id), "sampled");
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM report_records"), 1);
    // The plan figure counts rows, the task figure adds up quantities: three samplings of 2 give 3
    // and 6. A task without samplings answers 0, not an error.
    EXPECT_EQ(must(get_sampling_count_by_plan(*db_, plan_.id)), 3);
    EXPECT_EQ(must(get_sampling_total_by_task(*db_, tasks_[0].id)), 6);
    EXPECT_EQ(must(get_sampling_total_by_task(*db_, tasks_[1].id)), 0);
}

TEST_F(RecordsTest, QuantitiesAreNotChecked) {
    must(create_sampling(*db_, sampling(0, 0)));
    must(create_sampling(*db_, sampling(0, -5)));
    must(create_sampling(*db_, sampling(0, 1000)));
    // 0 - 5 + 1000 = 995, so zero and negative quantities are stored and summed as given.
    EXPECT_EQ(must(get_sampling_total_by_task(*db_, tasks_[0].id)), 995);
}

TEST_F(RecordsTest, DisabledPlanTakesNoRecordsClosedPlanDoes) {
    must(disable_plan(*db_, plan_.id));
    // Taken after the plan is disabled, so that the status change itself is not counted as a
    // difference.
    const std::string before = dump(*db_);
    EXPECT_EQ(error_of(create_sampling(*db_, sampling(0))), "该计划已废止，无法取样");
    EXPECT_EQ(error_of(create_report(*db_, report(0))), "该计划已废止，无法录入报告");
    EXPECT_EQ(dump(*db_), before);
    // Closing is accepted on a disabled plan and replaces that status, which lifts the refusal.
    must(close_plan(*db_, plan_.id));
    EXPECT_TRUE(create_sampling(*db_, sampling(0)));
    EXPECT_TRUE(create_report(*db_, report(0)));
}

TEST_F(RecordsTest, UnknownPlanOrTaskWritesNothing) {
    const std::string before = dump(*db_);
    auto s = sampling(0);
    s.plan_id = 404;
    // The plan is looked up before the insert, so an unknown plan ends there. An unknown task
    // under a known plan gets as far as the foreign key.
    EXPECT_EQ(error_of(create_sampling(*db_, s)), "Query returned no rows");
    s = sampling(0);
    s.task_id = 404;
    EXPECT_EQ(error_of(create_sampling(*db_, s)), "FOREIGN KEY constraint failed");
    auto r = report(0);
    r.plan_id = 404;
    EXPECT_EQ(error_of(create_report(*db_, r)), "Query returned no rows");
    r = report(0);
    r.task_id = 404;
    EXPECT_EQ(error_of(create_report(*db_, r)), "FOREIGN KEY constraint failed");
    EXPECT_EQ(dump(*db_), before);
}

TEST_F(RecordsTest, UpdateSamplingChangesQuantityAndRemarkOnly) {
    const SamplingRecord r = must(create_sampling(*db_, sampling(0)));
    must(disable_plan(*db_, plan_.id));
    // The 999 in the task position does not reach the record, which keeps its own task_id. The
    // disabled plan does not block the edit either.
    const SamplingRecord u = must(update_sampling(*db_, {r.id, 999, 7, "补充"}));
    EXPECT_EQ(u.quantity, 7);
    EXPECT_EQ(u.remark, "补充");
    EXPECT_EQ(u.task_id, r.task_id);
    EXPECT_EQ(u.created_at, r.created_at);
    EXPECT_EQ(error_of(update_sampling(*db_, {77, 1, 1, ""})), "Query returned no rows");
}

TEST_F(RecordsTest, DeletingTheLastSamplingMakesTheTaskPending) {
    const auto a = must(create_sampling(*db_, sampling(0)));
    const auto b = must(create_sampling(*db_, sampling(0)));
    must(create_report(*db_, report(0)));
    must(delete_sampling(*db_, a.id, tasks_[0].id));
    // Sampling b still exists, so the first delete leaves the status alone.
    EXPECT_EQ(task_status(tasks_[0].id), "reported");
    must(delete_sampling(*db_, b.id, tasks_[0].id));
    EXPECT_EQ(task_status(tasks_[0].id), "pending");  // although a report remains
    // An id that matches nothing still settles the named task.
    exec(*db_, "UPDATE tasks SET status = 'sampled' WHERE id = " + std::to_string(tasks_[1].id));
    must(delete_sampling(*db_, 999, tasks_[1].id));
    // The status was set to sampled by hand, so pending can only come from the delete.
    EXPECT_EQ(task_status(tasks_[1].id), "pending");
}

TEST_F(RecordsTest, ReportsMoveTheTask) {
    const ReportRecord r = must(create_report(*db_, report(2)));  // pending, never sampled
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(r, (ReportRecord{1, tasks_[2].id, plan_.id, "2024-05-01", "合格",
                               scalar(*db_, "SELECT created_at FROM report_records")}));
    EXPECT_EQ(task_status(tasks_[2].id), "reported");
    const ReportRecord second = must(create_report(*db_, {tasks_[2].id, plan_.id, "", ""}));
    // The later record comes first in the list. Its empty date and result were accepted as they
    // are.
    EXPECT_EQ(must(get_report_records(*db_)), (std::vector<ReportRecord>{second, r}));
    must(delete_report(*db_, r.id, tasks_[2].id));
    EXPECT_EQ(task_status(tasks_[2].id), "sampled");  // although a report remains
    must(delete_report(*db_, 999, tasks_[3].id));
    // This task was pending and had no sampling, yet deleting an unknown report id sets it to
    // sampled.
    EXPECT_EQ(task_status(tasks_[3].id), "sampled");
}

TEST_F(RecordsTest, UpdateReportKeepsTheTaskStatus) {
    const ReportRecord r = must(create_report(*db_, report(0)));
    // Creating the report left the task reported. Forcing it to pending makes a status write by
    // update_report visible.
    exec(*db_, "UPDATE tasks SET status = 'pending' WHERE id = " + std::to_string(tasks_[0].id));
    must(disable_plan(*db_, plan_.id));
    const ReportRecord u = must(update_report(*db_, {r.id, 0, "2024-06-01", "不合格"}));
    EXPECT_EQ(u.report_date, "2024-06-01");
    EXPECT_EQ(u.result, "不合格");
    EXPECT_EQ(u.task_id, r.task_id);
    EXPECT_EQ(task_status(tasks_[0].id), "pending");
    EXPECT_EQ(error_of(update_report(*db_, {55, 0, "d", "r"})), "Query returned no rows");
}

TEST_F(RecordsTest, Settings) {
    EXPECT_EQ(must(get_setting(*db_, "auto_start")), "true");
    EXPECT_EQ(must(get_setting(*db_, "auto_remind")), "true");
    EXPECT_EQ(error_of(get_setting(*db_, "theme")), "Query returned no rows");
    must(set_setting(*db_, "theme", "dark"));
    EXPECT_EQ(must(get_setting(*db_, "theme")), "dark");
    must(set_setting(*db_, "auto_start", "false"));
    EXPECT_EQ(must(get_setting(*db_, "auto_start")), "false");
    // Two settings exist from the start and theme is the third. Writing auto_start again replaced
    // its row instead of adding one.
    EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM settings"), 3);
}

}  // namespace
}  // namespace norvika::testing
