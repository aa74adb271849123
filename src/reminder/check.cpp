/*
 * Tells the sink how many sampling tasks are due and hands it their encoded list. check_due_tasks
 * asks read_reminders_on first, and only when that says yes does it take the date and call
 * read_due_tasks. Each reader holds its own lock guard for its own call, so the two reads are
 * separate steps. Nothing is sent when reminders are off, a lock fails or no task is due.
 */
#include "reminder/check.h"

#include <sqlite3.h>

#include <string_view>
#include <utility>

#include "commands/encode.h"
#include "store/database.h"
#include "store/rows.h"
#include "store/sqlite.h"

namespace norvika {

namespace {

constexpr const char* kProductName = "Norvika";
constexpr const char* kEventName = "show-reminder";

constexpr std::string_view kAutoRemind = "SELECT value FROM settings WHERE key = 'auto_remind'";

// The comparison takes in overdue tasks as well as those of the day, earliest first.
constexpr std::string_view kDueByDate =
    "SELECT t.id, t.plan_id, t.sample_name, t.batch_no, t.month_num, t.check_date\n"
    "             FROM tasks t\n"
    "             INNER JOIN plans p ON p.id = t.plan_id\n"
    "             WHERE t.status = 'pending' AND p.status = 'active'\n"
    "               AND t.check_date <= ?1\n"
    "             ORDER BY t.check_date ASC";

}  // namespace

void check_due_tasks(Database* db, ReminderSink& sink, const std::function<std::string()>& today) {
    if (db == nullptr) return;
    const auto on = read_reminders_on(*db);
    if (!on || !*on) return;

    const std::string day = today();
    const auto due = read_due_tasks(*db, day);
    if (!due || due->empty()) return;

    // Neither a notification nor an event that fails stops the other.
    try {
        sink.notify(kProductName, "当前有 " + std::to_string(due->size()) + " 个待取样任务");
    } catch (...) {
    }
    try {
        sink.emit(kEventName, encode_due_tasks(*due));
    } catch (...) {
    }
}

std::optional<bool> read_reminders_on(Database& db) {
    auto guard = db.lock();
    if (!guard) return std::nullopt;
    auto value = read_text(guard.value().conn(), kAutoRemind, {});
    // A failed read counts as on; a value read must be exactly "true". No answer at all is kept
    // for a failed lock.
    return !value.ok() || value.value() == "true";
}

std::optional<std::vector<DueTask>> read_due_tasks(Database& db, const std::string& today) {
    auto guard = db.lock();
    if (!guard) return std::nullopt;
    sqlite3* conn = guard.value().conn();
    std::vector<DueTask> out;
    auto stmt = prepare(conn, kDueByDate);
    if (!stmt) return out;
    if (!bind_params(conn, stmt.value(), {std::string_view(today)})) return out;
    sqlite3_stmt* s = stmt.value().get();
    while (sqlite3_step(s) == SQLITE_ROW) {
        // A row that cannot be converted is left out, and the rest still count.
        if (auto task = row_to<DueTask>(s)) out.push_back(std::move(task).value());
    }
    return out;
}

}  // namespace norvika
