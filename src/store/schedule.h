// The task schedule of a plan: its test months, the check date of each month, and the rows
// of `tasks` that carry them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace norvika {

// Longest validity a plan may have (100 years); beyond it a plan is refused.
inline constexpr int64_t kMaxValidMonths = 1200;
inline constexpr std::string_view kValidMonthsTooLarge = "有效期不能超过1200个月（100年）";
inline constexpr std::string_view kBadStartDate = "开始日期格式无效，应为YYYY-MM-DD";

struct Date {
    int64_t year = 0;
    int month = 1;
    int day = 1;
    bool operator==(const Date&) const = default;
};

// Reads "%Y-%m-%d": white space may stand before each number; the year is 1 to 4 digits or
// a sign and any digits; month and day 1 or 2 digits; the date must exist.
std::optional<Date> parse_date(std::string_view text);
// `start` moved forward by `months` calendar months, the day clamped to the month's end.
Date add_months(const Date& start, int64_t months);
// Year in at least four digits, month and day in two, zero padded.
std::string format_date(const Date& date);
// Test months: 1, 2, 3, 6 for exactly "加速"; otherwise 3, 6, 9, 12, 18, 24 and, from a
// validity of 25 months, every further 12 months up to one year past the validity.
std::vector<int64_t> schedule_months(std::string_view exam_type, int64_t valid_months);

// The plan values a schedule is made from.
struct ScheduleValues {
    std::string_view sample_name;
    std::string_view batch_no;
    std::string_view exam_type;
    std::string_view standard_code;
    std::string_view start_date;
    int64_t valid_months = 0;
};

// Writes one task row per test month for `plan_id` on the held connection.
Result<Unit> generate_tasks(sqlite3* conn, int64_t plan_id, const ScheduleValues& v);

}  // namespace norvika
