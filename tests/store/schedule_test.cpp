// The task schedule: test months, start dates, check dates at month ends and in leap
// years, and the rows create_plan writes for them.
#include "store/schedule.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/store_testing.h"

namespace norvika::testing {
namespace {

using Months = std::vector<int64_t>;

// The exam type is compared exactly: with a space before or after it, the text falls under the
// long-term rule. That rule starts with the six months up to 24. From a validity of 25 on, it adds
// yearly tests up to the first multiple of 12 above the validity, so 35 ends at 36 but 36 ends at
// 48.
TEST(ScheduleMonths, ByExamTypeAndValidity) {
    const struct {
        std::string exam_type;
        int64_t valid_months;
        Months months;
    } cases[] = {
        {"加速", 60, {1, 2, 3, 6}},
        {"加速", 0, {1, 2, 3, 6}},
        {"加速 ", 24, {3, 6, 9, 12, 18, 24}},
        {" 加速", 24, {3, 6, 9, 12, 18, 24}},
        {"长期", 24, {3, 6, 9, 12, 18, 24}},
        {"长期", 6, {3, 6, 9, 12, 18, 24}},
        {"长期", -5, {3, 6, 9, 12, 18, 24}},
        {"长期", 25, {3, 6, 9, 12, 18, 24, 36}},
        {"长期", 35, {3, 6, 9, 12, 18, 24, 36}},
        {"长期", 36, {3, 6, 9, 12, 18, 24, 36, 48}},
        {"other", 48, {3, 6, 9, 12, 18, 24, 36, 48, 60}},
        {"", 60, {3, 6, 9, 12, 18, 24, 36, 48, 60, 72}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schedule_months(c.exam_type, c.valid_months), c.months)
            << c.exam_type << " " << c.valid_months;
    }
    const Months longest = schedule_months("长期", kMaxValidMonths);
    // Six base months plus the yearly ones from 36 to 1212, (1212 - 36) / 12 + 1 = 99, make 105.
    EXPECT_EQ(longest.size(), 105u);
    EXPECT_EQ(longest.back(), 1212);
    // Beyond the cap (refused by the commands) the list stays bounded and nothing overflows.
    EXPECT_EQ(schedule_months("长期", std::numeric_limits<int64_t>::max()), longest);
}

TEST(ScheduleDates, WorkedExamples) {
    const struct {
        std::string start;
        std::vector<std::string> accelerated;  // months 1, 2, 3, 6
        std::vector<std::string> long_term;    // months 3, 6, 9, 12, 18, 24
    } cases[] = {
        {"2024-01-31",
         {"2024-02-29", "2024-03-31", "2024-04-30", "2024-07-31"},
         {"2024-04-30", "2024-07-31", "2024-10-31", "2025-01-31", "2025-07-31", "2026-01-31"}},
        {"2023-11-30",
         {"2023-12-30", "2024-01-30", "2024-02-29", "2024-05-30"},
         {"2024-02-29", "2024-05-30", "2024-08-30", "2024-11-30", "2025-05-30", "2025-11-30"}},
        {"2024-02-29",
         {"2024-03-29", "2024-04-29", "2024-05-29", "2024-08-29"},
         {"2024-05-29", "2024-08-29", "2024-11-29", "2025-02-28", "2025-08-29", "2026-02-28"}},
        {"2100-01-31",
         {"2100-02-28", "2100-03-31", "2100-04-30", "2100-07-31"},
         {"2100-04-30", "2100-07-31", "2100-10-31", "2101-01-31", "2101-07-31", "2102-01-31"}},
    };
    for (const auto& c : cases) {
        // Dereferenced without a check, so each start in this table must be a valid date.
        const Date start = *parse_date(c.start);
        // These lists run parallel to the two date columns of the table, so a row needs four and
        // six dates.
        const Months acc{1, 2, 3, 6}, lt{3, 6, 9, 12, 18, 24};
        for (std::size_t i = 0; i < acc.size(); ++i) {
            // Months are added to the start date itself, not to the previous check date. From
            // January 31 the dates are therefore February 29 and then March 31. Adding step by
            // step would have stayed at the 29th.
            EXPECT_EQ(format_date(add_months(start, acc[i])), c.accelerated[i]) << c.start;
        }
        for (std::size_t i = 0; i < lt.size(); ++i) {
            // A day cut short at one month end comes back later: February 29 plus 12 months is
            // February 28, plus 18 months it is August 29.
            EXPECT_EQ(format_date(add_months(start, lt[i])), c.long_term[i]) << c.start;
        }
    }
}

// The year 1900 is divisible by 100 but not by 400, so it has no February 29, while 2000 has one.
// Years are padded to four digits and grow to five after 9999. The longest step, 1212 months, is
// exactly 101 years.
TEST(ScheduleDates, LeapYearsAndMonthEnds) {
    const struct {
        std::string start;
        int64_t month;
        std::string check;
    } cases[] = {
        {"1900-01-31", 1, "1900-02-28"},    {"2000-01-31", 1, "2000-02-29"},
        {"2023-01-31", 1, "2023-02-28"},    {"2024-02-29", 12, "2025-02-28"},
        {"2024-02-29", 48, "2028-02-29"},   {"2024-08-31", 1, "2024-09-30"},
        {"2024-12-15", 1, "2025-01-15"},    {"2024-1-5", 3, "2024-04-05"},
        {"0999-10-01", 3, "1000-01-01"},    {"9999-12-01", 1, "10000-01-01"},
        {"2024-03-31", 1212, "2125-03-31"},
    };
    for (const auto& c : cases) {
        const auto start = parse_date(c.start);
        // Fatal, since the next line dereferences the result.
        ASSERT_TRUE(start) << c.start;
        EXPECT_EQ(format_date(add_months(*start, c.month)), c.check) << c.start << " +" << c.month;
    }
}

// White space, Unicode spaces included, may stand before a number but not after one. An unsigned
// year has at most four digits. With a sign it may have more, up to a limit that 300000 exceeds.
// Month and day take one or two digits, and the day must exist in that month. A short year is
// taken literally, so 24 is the year 24.
TEST(ScheduleDates, StartDatePattern) {
    const struct {
        std::string text;
        std::optional<Date> date;
    } cases[] = {
        {"2024-01-05", Date{2024, 1, 5}},       {"2024-1-5", Date{2024, 1, 5}},
        {" 2024-01-05", Date{2024, 1, 5}},      {"\t2024- 1-\n5", Date{2024, 1, 5}},
        {"\u30002024-01-05", Date{2024, 1, 5}},  // ideographic space
        {"\u00A02024-01-05", Date{2024, 1, 5}},  // no-break space
        {"+2024-01-05", Date{2024, 1, 5}},      {"+002024-01-05", Date{2024, 1, 5}},
        {"-44-03-15", Date{-44, 3, 15}},        {"24-01-05", Date{24, 1, 5}},
        {"2000-02-29", Date{2000, 2, 29}},      {"", std::nullopt},
        {"2024/01/05", std::nullopt},           {"2024-02-30", std::nullopt},
        {"2023-02-29", std::nullopt},           {"1900-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},           {"2024-00-10", std::nullopt},
        {"2024-01-00", std::nullopt},           {"2024-01-05 ", std::nullopt},
        {"2024 -01-05", std::nullopt},          {"2024-01-05T10:00", std::nullopt},
        {"20240-01-05", std::nullopt},          {"2024-001-05", std::nullopt},
        {"+-2024-01-05", std::nullopt},         {"+99999999999999999999-01-01", std::nullopt},
        {"+300000-01-01", std::nullopt},
    };
    for (const auto& c : cases) {
        // Compares optionals, so one check covers accepted and refused texts. The quotes make
        // leading and trailing spaces visible in a failure message.
        EXPECT_EQ(parse_date(c.text), c.date) << "'" << c.text << "'";
    }
}

using ScheduleTest = StoreTest;

TEST_F(ScheduleTest, CreatePlanWritesOneTaskPerMonth) {
    // The start date is deliberately unpadded, to tell the text as entered from a reformatted one.
    // A validity of 36 gives eight tasks, the last at month 48.
    const Plan p = add_plan(plan_input("长期", 36, "2024-1-31"));
    const auto tasks = tasks_of(p.id);
    // Fatal, because the loop uses the number of tasks to index months and checks.
    ASSERT_EQ(tasks.size(), 8u);
    const std::vector<std::string> checks = {"2024-04-30", "2024-07-31", "2024-10-31",
                                             "2025-01-31", "2025-07-31", "2026-01-31",
                                             "2027-01-31", "2028-01-31"};
    const Months months{3, 6, 9, 12, 18, 24, 36, 48};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i].month_num, months[i]);
        // Check dates are written in padded form and cut to the month end, so 31 January plus 3
        // months is stored as 2024-04-30.
        EXPECT_EQ(tasks[i].check_date, checks[i]);
        EXPECT_EQ(tasks[i].start_date, "2024-1-31");  // as entered
        EXPECT_EQ(tasks[i].status, "pending");
        EXPECT_EQ(tasks[i].plan_id, p.id);
        EXPECT_EQ(tasks[i].sample_name, "阿莫西林胶囊");
        EXPECT_EQ(tasks[i].batch_no, "B2024001");
        EXPECT_EQ(tasks[i].exam_type, "长期");
        EXPECT_EQ(tasks[i].standard_code, "WS-001");
    }
}

TEST_F(ScheduleTest, ValidityAboveTheCapIsRefusedBeforeAnythingIsWritten) {
    const std::string before = dump(*db_);
    // One above the cap is the smallest value refused. The two near the integer maximum would
    // overflow if a year were added before the check.
    for (const int64_t v : {kMaxValidMonths + 1, std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::max() - 5}) {
        EXPECT_EQ(error_of(create_plan(*db_, plan_input("长期", v))), kValidMonthsTooLarge);
        // The accelerated schedule does not depend on the validity, yet the cap applies to it as
        // well.
        EXPECT_EQ(error_of(create_plan(*db_, plan_input("加速", v))), kValidMonthsTooLarge);
    }
    EXPECT_EQ(dump(*db_), before);
    // The cap itself is still accepted.
    const Plan p = add_plan(plan_input("长期", kMaxValidMonths));
    EXPECT_EQ(tasks_of(p.id).size(), 105u);
    // There is no lower limit: even the smallest integer gives the six base tasks.
    const Plan low = add_plan(plan_input("长期", std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(tasks_of(low.id).size(), 6u);
}

TEST_F(ScheduleTest, MalformedStartDateWritesNothing) {
    const std::string before = dump(*db_);
    // These are an empty text, wrong separators, a day that February lacks and a trailing space.
    for (const char* bad : {"", "2024/01/05", "2024-02-30", "2024-01-05 "}) {
        EXPECT_EQ(error_of(create_plan(*db_, plan_input("长期", 24, bad))), kBadStartDate);
    }
    // The plan row is written before the date is found to be bad, so an unchanged dump means that
    // the row was rolled back.
    EXPECT_EQ(dump(*db_), before);
}

}  // namespace
}  // namespace norvika::testing
