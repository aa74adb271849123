// Plan commands: create, read, update with and without a new schedule, delete, and the
// status changes.
#include <cstdint>
#include <string>
#include <vector>

#include "store/schedule.h"
#include "support/store_testing.h"

namespace norvika::testing {
namespace {

using PlansTest = StoreTest;

// Gives an update that changes nothing, so a test alters just the fields it is about. The plan's
// status and created_at are not carried over, which is why updates cannot touch them.
UpdatePlanInput update_of(const Plan& p) {
    UpdatePlanInput u;
    u.id = p.id;
    u.sample_name = p.sample_name;
    u.sample_type = p.sample_type;
    u.exam_type = p.exam_type;
    u.exam_condition = p.exam_condition;
    u.valid_months = p.valid_months;
    u.batch_no = p.batch_no;
    u.standard_code = p.standard_code;
    u.start_date = p.start_date;
    u.storage_device = p.storage_device;
    u.storage_location = p.storage_location;
    u.quantity = p.quantity;
    return u;
}

// Ids tell whether tasks were kept or replaced: rows deleted and inserted again get new ids even
// when their contents are equal.
std::vector<int64_t> ids(const std::vector<Task>& tasks) {
    std::vector<int64_t> out;
    for (const auto& t : tasks) out.push_back(t.id);
    return out;
}

TEST_F(PlansTest, CreateAnswersThePlanAsStored) {
    const auto in = plan_input("加速", 12, "2024-03-01");
    const Plan p = add_plan(in);
    // The store is fresh for this test, so the first plan gets id 1, and the query for created_at
    // below relies on that.
    EXPECT_EQ(p.id, 1);
    EXPECT_EQ(p.sample_name, in.sample_name);
    EXPECT_EQ(p.sample_type, in.sample_type);
    EXPECT_EQ(p.exam_type, "加速");
    EXPECT_EQ(p.exam_condition, in.exam_condition);
    EXPECT_EQ(p.valid_months, 12);
    EXPECT_EQ(p.batch_no, in.batch_no);
    EXPECT_EQ(p.standard_code, in.standard_code);
    EXPECT_EQ(p.start_date, "2024-03-01");
    EXPECT_EQ(p.storage_device, in.storage_device);
    EXPECT_EQ(p.storage_location, in.storage_location);
    EXPECT_EQ(p.quantity, 40);
    EXPECT_EQ(p.status, "active");
    EXPECT_EQ(p.created_at, scalar(*db_, "SELECT created_at FROM plans WHERE id = 1"));
    EXPECT_EQ(p.created_at.size(), 19u);  // YYYY-MM-DD HH:MM:SS
    // The schedule depends on exam type and validity: 4 tasks for this accelerated plan of 12
    // months, 8 for the long-term one of 36 months below.
    EXPECT_EQ(tasks_of(p.id).size(), 4u);
    EXPECT_EQ(must(get_plan(*db_, p.id)), p);
    EXPECT_EQ(tasks_of(add_plan(plan_input("长期", 36)).id).size(), 8u);
}

TEST_F(PlansTest, ListIsNewestFirstAndEmptyOnAFreshStore) {
    EXPECT_TRUE(must(get_plans(*db_)).empty());
    add_plan();
    add_plan();
    add_plan();
    const auto plans = must(get_plans(*db_));
    ASSERT_EQ(plans.size(), 3u);
    EXPECT_EQ(plans[0].id, 3);
    EXPECT_EQ(plans[2].id, 1);
    EXPECT_EQ(error_of(get_plan(*db_, 99)), "Query returned no rows");
}

TEST_F(PlansTest, UpdateOfOtherFieldsKeepsTheTasks) {
    const Plan p = add_plan();
    const auto before = tasks_of(p.id);
    auto u = update_of(p);
    u.sample_name = "新名称";
    u.batch_no = "B2";
    // Zero is an accepted quantity, stored as given and not read as "unchanged".
    u.quantity = 0;
    const Plan after = must(update_plan(*db_, u));
    EXPECT_EQ(after.sample_name, "新名称");
    EXPECT_EQ(after.quantity, 0);
    EXPECT_EQ(after.created_at, p.created_at);
    // Tasks carry their own copies of the sample name and batch number. An update that leaves the
    // schedule alone does not refresh them, so they keep the old values while the plan shows the
    // new ones.
    EXPECT_EQ(tasks_of(p.id), before);  // same ids, old copies
}

TEST_F(PlansTest, UpdateWithANewScheduleReplacesEveryTask) {
    const Plan p = add_plan(plan_input("长期", 24));
    const auto old_tasks = tasks_of(p.id);
    must(create_report(*db_, {old_tasks[1].id, p.id, "2024-08-01", "合格"}));
    // The report was the first in a fresh store, hence record id 1. Deleting it leaves a task that
    // is no longer pending but has no record behind it, so a task's status alone must not block
    // the new schedule.
    must(delete_report(*db_, 1, old_tasks[1].id));  // the task is now "sampled", no records
    auto u = update_of(p);
    u.valid_months = 36;
    u.sample_name = "新名称";
    must(update_plan(*db_, u));
    const auto new_tasks = tasks_of(p.id);
    ASSERT_EQ(new_tasks.size(), 8u);
    // The smallest new id lies above the largest old one, so the rows were inserted anew and not
    // edited in place.
    EXPECT_GT(new_tasks[0].id, old_tasks.back().id);
    for (const auto& t : new_tasks) {
        EXPECT_EQ(t.status, "pending");
        EXPECT_EQ(t.sample_name, "新名称");
    }
}

TEST_F(PlansTest, StartDateIsComparedAsText) {
    // "2024-1-5" and "2024-01-05" name the same day but differ as strings, which is enough to
    // rebuild the schedule.
    const Plan p = add_plan(plan_input("长期", 24, "2024-1-5"));
    const auto old_ids = ids(tasks_of(p.id));
    auto u = update_of(p);
    u.start_date = "2024-01-05";
    must(update_plan(*db_, u));
    const auto tasks = tasks_of(p.id);
    EXPECT_NE(ids(tasks), old_ids);
    EXPECT_EQ(tasks[0].start_date, "2024-01-05");
    // The first check falls three months after the start: 2024-01-05 becomes 2024-04-05.
    EXPECT_EQ(tasks[0].check_date, "2024-04-05");
}

TEST_F(PlansTest, AfterSamplingTheScheduleFieldsAreFixed) {
    const Plan p = add_plan(plan_input("长期", 24, "2024-01-31"));
    const auto before = tasks_of(p.id);
    // One sampling record on one task is enough to fix the schedule of the whole plan.
    must(create_sampling(*db_, {before[0].id, p.id, "s", "b", 3, 2, ""}));
    auto u = update_of(p);
    u.exam_type = "加速";
    u.valid_months = 60;
    u.start_date = "2025-05-05";
    u.storage_device = "新箱";
    // The update succeeds even though it asks for a new type, validity and start date. Those three
    // are silently kept as stored, while the storage device is written.
    const Plan after = must(update_plan(*db_, u));
    EXPECT_EQ(after.exam_type, "长期");
    EXPECT_EQ(after.valid_months, 24);
    EXPECT_EQ(after.start_date, "2024-01-31");
    EXPECT_EQ(after.storage_device, "新箱");
    EXPECT_EQ(ids(tasks_of(p.id)), ids(before));

    // The validity cap only guards a value that would be written.
    u.valid_months = 99999;
    // With a sampling record present the stored 24 months stay, so 99999 is never written and does
    // not lead to a refusal.
    EXPECT_TRUE(update_plan(*db_, u));
}

TEST_F(PlansTest, UpdateRefusesAValidityAboveTheCap) {
    const Plan p = add_plan();
    const std::string before = dump(*db_);
    auto u = update_of(p);
    // One above the cap is the smallest value refused. The new name in the same update must not
    // get through either, which the unchanged dump confirms.
    u.valid_months = kMaxValidMonths + 1;
    u.sample_name = "x";
    EXPECT_EQ(error_of(update_plan(*db_, u)), kValidMonthsTooLarge);
    EXPECT_EQ(dump(*db_), before);
}

TEST_F(PlansTest, UpdateKeepsTheStatusAndAnswersNoRowsForAnUnknownId) {
    const Plan p = add_plan();
    must(disable_plan(*db_, p.id));
    auto u = update_of(p);
    u.sample_name = "x";
    // The input has no status field, so a disabled or closed plan stays so when its other fields
    // are edited.
    EXPECT_EQ(must(update_plan(*db_, u)).status, "disabled");
    must(close_plan(*db_, p.id));
    EXPECT_EQ(must(update_plan(*db_, u)).status, "closed");
    u.id = 77;
    const std::string before = dump(*db_);
    // An unknown id is an error here because the update has to answer a plan; deleting, closing or
    // enabling an unknown id succeeds.
    EXPECT_EQ(error_of(update_plan(*db_, u)), "Query returned no rows");
    EXPECT_EQ(dump(*db_), before);
}

TEST_F(PlansTest, DeleteRemovesThePlanWithItsTasks) {
    const Plan p = add_plan();
    const Plan other = add_plan();
    must(delete_plan(*db_, p.id));
    EXPECT_EQ(error_of(get_plan(*db_, p.id)), "Query returned no rows");
    // Asking for the tasks of a plan that is gone gives an empty list, not an error.
    EXPECT_TRUE(tasks_of(p.id).empty());
    EXPECT_EQ(tasks_of(other.id).size(), 6u);
    EXPECT_TRUE(delete_plan(*db_, 12345));
}

TEST_F(PlansTest, DeleteIsRefusedWhileRecordsNameThePlan) {
    // One plan has just a sampling record and the other just a report, so each kind has to block
    // the delete by itself.
    const Plan sampled = add_plan();
    must(create_sampling(*db_, {tasks_of(sampled.id)[0].id, sampled.id, "s", "b", 3, 1, ""}));
    const Plan reported = add_plan();
    must(create_report(*db_, {tasks_of(reported.id)[0].id, reported.id, "2024-05-01", "合格"}));
    const std::string before = dump(*db_);
    for (const int64_t id : {sampled.id, reported.id}) {
        // The text is the command's own, not SQLite's foreign key message, and the unchanged dump
        // shows that the tasks were not deleted ahead of the refusal.
        EXPECT_EQ(error_of(delete_plan(*db_, id)), "该计划已有取样或报告记录，无法删除");
    }
    EXPECT_EQ(dump(*db_), before);
}

TEST_F(PlansTest, StatusMovesFreely) {
    const Plan p = add_plan();
    // Reads the plan back from the store each time, so the checks see what was written.
    const auto status = [&] { return must(get_plan(*db_, p.id)).status; };
    must(close_plan(*db_, p.id));
    EXPECT_EQ(status(), "closed");
    must(enable_plan(*db_, p.id));
    EXPECT_EQ(status(), "active");
    must(disable_plan(*db_, p.id));
    // Repeating a status change is no error, and a closed plan can be enabled again: no move
    // depends on the status before it.
    must(disable_plan(*db_, p.id));
    EXPECT_EQ(status(), "disabled");
    must(close_plan(*db_, p.id));
    EXPECT_EQ(status(), "closed");
    // No row matches, so nothing changes, and the command still reports success.
    EXPECT_TRUE(close_plan(*db_, 999));
    EXPECT_TRUE(enable_plan(*db_, 999));
}

}  // namespace
}  // namespace norvika::testing
