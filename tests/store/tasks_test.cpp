// Task queries: what is due, what waits for sampling with the plan's remaining quantity,
// what waits for a report, by task and plan status.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/store_testing.h"

namespace norvika::testing {
namespace {

// Each list helper reduces a query to its ids and throws through must when the query fails. Only
// due_ids sorts, so the other two also let a test check the order the query returned.
class TasksTest : public StoreTest {
protected:
    // Writes the date straight into the row, so one task can be due, late or ahead whatever its
    // plan's start date gave it.
    void set_check_date(int64_t task_id, const std::string& date) {
        exec(*db_,
             "UPDATE tasks SET check_date = '" + date + "' WHERE id = " + std::to_string(task_id));
    }
    // Sorted by id, so the tests state which tasks are due and say nothing about the order of the
    // query.
    std::vector<int64_t> due_ids() {
        std::vector<int64_t> out;
        for (const auto& t : must(get_due_tasks(*db_))) out.push_back(t.id);
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<int64_t> pending_ids() {
        std::vector<int64_t> out;
        for (const auto& t : must(get_pending_sampling_tasks(*db_))) out.push_back(t.id);
        return out;
    }
    std::vector<int64_t> report_ids() {
        std::vector<int64_t> out;
        for (const auto& t : must(get_tasks_for_report(*db_))) out.push_back(t.id);
        return out;
    }
};

TEST(LocalToday, IsTheLocalDate) {
    const std::time_t now = std::time(nullptr);
    // The expected text is built by the C library apart from the code under test. It needs ten
    // characters and a NUL, which fit the 16 bytes.
    const std::tm tm = local_time(now);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    EXPECT_EQ(local_today(), buf);
}

TEST_F(TasksTest, DueMeansPendingOfAnActivePlanUpToToday) {
    const std::string today = local_today();
    // SQLite turns the time into local time before it adds the day, so this is the day after the
    // local date even when the UTC date differs.
    const std::string tomorrow = scalar(*db_, "SELECT date('now', 'localtime', '+1 day')");
    const Plan p = add_plan(plan_input("加速"));
    const auto t = tasks_of(p.id);
    // The four tasks cover the cases: t[0] falls on the limit, t[1] one day past it, t[2] long
    // before it, and t[3] is also old but gets a sampling.
    set_check_date(t[0].id, today);
    set_check_date(t[1].id, tomorrow);
    set_check_date(t[2].id, "2000-01-01");
    set_check_date(t[3].id, "2000-01-02");
    must(create_sampling(*db_, {t[3].id, p.id, "s", "b", 6, 1, ""}));  // sampled: not due

    // Today counts as due and tomorrow does not. The pending list below has the same limit, and
    // puts t[2] of 2000 before t[0] of today.
    EXPECT_EQ(due_ids(), (std::vector<int64_t>{t[0].id, t[2].id}));
    // Ordered by check date.
    EXPECT_EQ(pending_ids(), (std::vector<int64_t>{t[2].id, t[0].id}));

    const auto due = must(get_due_tasks(*db_));
    const auto it = std::find_if(due.begin(), due.end(), [&](auto& d) { return d.id == t[0].id; });
    ASSERT_NE(it, due.end());
    // Compares the whole row, so a column read into the wrong field fails here even though the ids
    // are right.
    EXPECT_EQ(*it, (DueTask{t[0].id, p.id, "阿莫西林胶囊", "B2024001", 1, today}));

    // A report alone takes t[2] off the due list, with no sampling recorded for it, and t[0] is
    // left.
    must(create_report(*db_, {t[2].id, p.id, "2024-01-01", "合格"}));  // reported: not due
    EXPECT_EQ(due_ids(), (std::vector<int64_t>{t[0].id}));
}

TEST_F(TasksTest, ClosedAndDisabledPlansLeaveTheWorkingLists) {
    // A start in 2000 puts all check dates in the past, so a task can leave a list only through
    // its records or its plan's state.
    const Plan closed = add_plan(plan_input("加速", 0, "2000-01-01"));
    const Plan disabled = add_plan(plan_input("加速", 0, "2000-01-01"));
    for (const Plan* p : {&closed, &disabled}) {
        must(create_sampling(*db_, {tasks_of(p->id)[0].id, p->id, "s", "b", 1, 1, ""}));
    }
    // Two plans of four tasks make eight. One sampled task in each leaves 8 - 2 = 6 due and 2
    // waiting for a report.
    EXPECT_EQ(due_ids().size(), 6u);
    EXPECT_EQ(report_ids().size(), 2u);
    must(close_plan(*db_, closed.id));
    must(disable_plan(*db_, disabled.id));
    EXPECT_TRUE(due_ids().empty());
    EXPECT_TRUE(pending_ids().empty());
    EXPECT_TRUE(report_ids().empty());
    // The tasks themselves stay: the plan still lists its four and the full list all eight, since
    // only the working lists look at the plan's state.
    EXPECT_EQ(tasks_of(closed.id).size(), 4u);
    EXPECT_EQ(must(get_all_tasks(*db_)).size(), 8u);
    // Enabling works on a closed plan too. Its sampled task stays off the due list, so 4 - 1 = 3
    // come back, while the disabled plan adds none.
    must(enable_plan(*db_, closed.id));
    EXPECT_EQ(due_ids().size(), 3u);
}

TEST_F(TasksTest, RemainingQuantityBelongsToThePlan) {
    auto in = plan_input("加速", 0, "2000-01-01");
    in.quantity = 10;
    const Plan p = add_plan(in);
    // A second plan with the same input shows that samplings are summed per plan and do not reduce
    // another plan's quantity.
    const Plan untouched = add_plan(in);
    const auto t = tasks_of(p.id);
    must(create_sampling(*db_, {t[0].id, p.id, "s", "b", 1, 4, ""}));
    must(create_sampling(*db_, {t[1].id, p.id, "s", "b", 2, 3, ""}));
    for (const auto& row : must(get_pending_sampling_tasks(*db_))) {
        EXPECT_EQ(row.plan_quantity, 10);
        // The samplings of t[0] and t[1] count for the tasks still waiting: 10 - 4 - 3 = 3 on each
        // row of p, and 10 on the other plan's rows.
        EXPECT_EQ(row.remaining_quantity, row.plan_id == p.id ? 3 : 10);
        if (row.id == t[2].id) {
            EXPECT_EQ(row, (PendingSamplingTask{t[2].id, p.id, 3, "阿莫西林胶囊", "B2024001",
                                                "加速", "WS-001", "2000-01-01", "2000-04-01",
                                                "稳定性试验箱1", "A-1", 10, 3}));
        }
    }
    // A second sampling of t[1] takes 5 when 3 remain. It is accepted, and the remainder becomes 3
    // - 5 = -2 instead of stopping at zero. As t[1] was sampled before, the number of waiting
    // tasks does not change.
    must(create_sampling(*db_, {t[1].id, p.id, "s", "b", 2, 5, ""}));
    const auto rows = must(get_pending_sampling_tasks(*db_));
    ASSERT_EQ(rows.size(), 6u);  // two of p, four of untouched
    for (const auto& row : rows) {
        EXPECT_EQ(row.remaining_quantity, row.plan_id == p.id ? -2 : 10);
    }
    (void)untouched;
}

TEST_F(TasksTest, RemainingQuantityThatOverflowsDropsTheRow) {
    const Plan p = add_plan(plan_input("加速", 0, "2000-01-01"));
    const Plan q = add_plan(plan_input("加速", 0, "2000-01-01"));
    // The subtraction yields the smallest 64-bit integer without spelling out its magnitude, which
    // is one more than the largest. Taking away the single sampled unit then leaves the 64-bit
    // range.
    exec(*db_,
         "UPDATE plans SET quantity = -9223372036854775807 - 1 WHERE id = " + std::to_string(p.id));
    must(create_sampling(*db_, {tasks_of(p.id)[0].id, p.id, "s", "b", 1, 1, ""}));
    const auto rows = must(get_pending_sampling_tasks(*db_));
    // The query still succeeds: the three waiting tasks of p are missing and the four of q are
    // complete.
    ASSERT_EQ(rows.size(), 4u);
    for (const auto& row : rows) EXPECT_EQ(row.plan_id, q.id);
}

// Each quantity fits in 64 bits but their sum does not, and SQLite's sum() raises an error for
// that. The whole query fails, unlike a remainder out of range, which costs only the plan's own
// rows.
TEST_F(TasksTest, SumThatOverflowsInsideTheQueryIsAnError) {
    const Plan p = add_plan(plan_input("加速", 0, "2000-01-01"));
    const auto t = tasks_of(p.id);
    const int64_t big = std::numeric_limits<int64_t>::max();
    must(create_sampling(*db_, {t[0].id, p.id, "s", "b", 1, big, ""}));
    must(create_sampling(*db_, {t[1].id, p.id, "s", "b", 2, big, ""}));
    EXPECT_EQ(error_of(get_pending_sampling_tasks(*db_)), "integer overflow");
}

TEST_F(TasksTest, ReportListHoldsSampledTasksWithoutReportOnce) {
    const Plan p = add_plan(plan_input("加速", 0, "2030-01-01"));
    const auto t = tasks_of(p.id);
    // Three samplings of one task must still give one entry, so a plain join that repeats the task
    // for each record would fail here.
    for (int i = 0; i < 3; ++i) must(create_sampling(*db_, {t[0].id, p.id, "s", "b", 1, 1, ""}));
    must(create_sampling(*db_, {t[2].id, p.id, "s", "b", 3, 1, ""}));
    // The later task t[2] comes first. The order is part of the check, as report_ids does not
    // sort.
    EXPECT_EQ(report_ids(), (std::vector<int64_t>{t[2].id, t[0].id}));
    must(create_report(*db_, {t[0].id, p.id, "2030-03-01", "合格"}));
    EXPECT_EQ(report_ids(), (std::vector<int64_t>{t[2].id}));
    // The task's own status plays no part: the records decide.
    exec(*db_, "UPDATE tasks SET status = 'pending' WHERE id = " + std::to_string(t[2].id));
    EXPECT_EQ(report_ids(), (std::vector<int64_t>{t[2].id}));
}

TEST_F(TasksTest, TaskListsAndTheirOrder) {
    const Plan a = add_plan(plan_input("加速"));
    const Plan b = add_plan(plan_input("长期", 24));
    const auto all = must(get_all_tasks(*db_));
    ASSERT_EQ(all.size(), 10u);
    // Strictly falling ids mean newest first and also rule out a task listed twice. The ten are
    // four of the first plan and six of the second.
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GT(all[i - 1].id, all[i].id);
    const auto of_b = tasks_of(b.id);
    // Within one plan the order is the reverse kind: rising by month, with no month twice.
    for (std::size_t i = 1; i < of_b.size(); ++i) {
        EXPECT_LT(of_b[i - 1].month_num, of_b[i].month_num);
    }
    // A plan id that does not exist gives an empty list, not an error.
    EXPECT_TRUE(tasks_of(999).empty());
    (void)a;
}

}  // namespace
}  // namespace norvika::testing
