#include "store/schedule.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "store/sqlite.h"
#include "text/utf8.h"

namespace norvika {
namespace {

// The largest year a start date may have; the schedule adds at most a century and a bit.
constexpr int64_t kMaxYear = 262143;

// Whether `cp` is Unicode white space.
bool is_white_space(char32_t cp) {
    return cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Length in bytes of a Unicode white-space character at the front of `s`, or 0.
std::size_t white_space_at(std::string_view s) {
    if (s.empty()) return 0;
    const Utf8Char c = decode_utf8(s, 0);
    return c.status == Utf8Status::valid && is_white_space(c.code_point) ? c.width : 0;
}

void skip_white_space(std::string_view& s) {
    while (std::size_t n = white_space_at(s)) s.remove_prefix(n);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads min..max digits; max 0 means any number (overflow fails).
bool read_number(std::string_view& s, std::size_t min, std::size_t max, int64_t& out) {
    std::size_t n = 0;
    int64_t v = 0;
    while (n < s.size() && is_digit(s[n]) && (max == 0 || n < max)) {
        const int d = s[n] - '0';
        if (v > (std::numeric_limits<int64_t>::max() - d) / 10) return false;
        v = v * 10 + d;
        ++n;
    }
    if (n < min) return false;
    s.remove_prefix(n);
    out = v;
    return true;
}

bool expect(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int64_t year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap(year)) return 29;
    return kDays[month - 1];
}

}  // namespace

std::optional<Date> parse_date(std::string_view s) {
    int64_t year = 0, month = 0, day = 0;
    skip_white_space(s);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        const bool negative = s.front() == '-';
        s.remove_prefix(1);
        if (!read_number(s, 1, 0, year)) return std::nullopt;
        if (negative) year = -year;
    } else if (!read_number(s, 1, 4, year)) {
        return std::nullopt;
    }
    if (!expect(s, '-')) return std::nullopt;
    skip_white_space(s);
    if (!read_number(s, 1, 2, month)) return std::nullopt;
    if (!expect(s, '-')) return std::nullopt;
    skip_white_space(s);
    if (!read_number(s, 1, 2, day)) return std::nullopt;
    if (!s.empty()) return std::nullopt;
    if (year < -kMaxYear || year > kMaxYear || month < 1 || month > 12) return std::nullopt;
    if (day < 1 || day > days_in_month(year, static_cast<int>(month))) return std::nullopt;
    return Date{year, static_cast<int>(month), static_cast<int>(day)};
}

Date add_months(const Date& start, int64_t months) {
    // Callers pass schedule months (1 to a little over the validity cap); the start year is
    // bounded by parse_date, so none of this can overflow.
    const int64_t k = (start.month - 1) + months;
    int64_t q = k / 12, r = k % 12;
    if (r < 0) {
        r += 12;
        q -= 1;
    }
    Date d;
    d.year = start.year + q;
    d.month = static_cast<int>(r) + 1;
    const int last = days_in_month(d.year, d.month);
    d.day = start.day > last ? last : start.day;
    return d;
}

std::string format_date(const Date& date) {
    char buf[48];
    if (date.year < 0) {
        std::snprintf(buf, sizeof buf, "-%04lld-%02d-%02d", static_cast<long long>(-date.year),
                      date.month, date.day);
    } else {
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(date.year),
                      date.month, date.day);
    }
    return buf;
}

std::vector<int64_t> schedule_months(std::string_view exam_type, int64_t valid_months) {
    if (exam_type == "加速") return {1, 2, 3, 6};
    std::vector<int64_t> months{3, 6, 9, 12, 18, 24};
    if (valid_months >= 25) {
        // One year past the validity. Plans beyond the cap are refused before a schedule is
        // made; the bound here keeps the list finite (and the sum below from overflowing)
        // whatever a caller passes.
        const int64_t limit = std::min(valid_months, kMaxValidMonths) + 12;
        for (int64_t m = 36; m <= limit; m += 12) months.push_back(m);
    }
    return months;
}

Result<Unit> generate_tasks(sqlite3* conn, int64_t plan_id, const ScheduleValues& v) {
    if (v.valid_months > kMaxValidMonths) return err(std::string(kValidMonthsTooLarge));
    const auto start = parse_date(v.start_date);
    if (!start) return err(std::string(kBadStartDate));
    static constexpr std::string_view kInsertTask =
        "INSERT INTO tasks (plan_id, month_num, sample_name, batch_no, exam_type, "
        "standard_code, start_date, check_date)\n"
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
    for (const int64_t month : schedule_months(v.exam_type, v.valid_months)) {
        const std::string check_date = format_date(add_months(*start, month));
        auto r = execute(conn, kInsertTask,
                         {plan_id, month, v.sample_name, v.batch_no, v.exam_type, v.standard_code,
                          v.start_date, std::string_view(check_date)});
        if (!r) return r;
    }
    return Unit{};
}

}  // namespace norvika
