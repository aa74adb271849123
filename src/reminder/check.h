// One check of the due-task reminder and its two reads, each under its own hold of the
// Database lock, with "today" passed in so that it runs under test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reminder/reminder.h"
#include "store/records.h"

namespace norvika {

// One check: reads `auto_remind` (only a value read that is not exactly "true" stops it),
// then the pending tasks of active plans due on or before today(), ordered by check date.
// When there are any, notifies and emits "show-reminder" with the list. Holds the lock
// only for the two reads; a missing database or a broken lock ends the check quietly.
void check_due_tasks(Database* db, ReminderSink& sink, const std::function<std::string()>& today);

// Whether reminders are on: off only when the `auto_remind` value was read and is not
// exactly "true"; a missing row, a value that is not text or a failed statement leave
// them on. Nothing when the lock is broken.
std::optional<bool> read_reminders_on(Database& db);

// The pending tasks of active plans whose check date is on or before `today`, ordered by
// check date, as far as they can be read: rows that fail to map are left out, an engine
// failure while stepping keeps the rows read before it, and a statement that cannot be
// prepared or bound gives an empty list. Nothing when the lock is broken.
std::optional<std::vector<DueTask>> read_due_tasks(Database& db, const std::string& today);

}  // namespace norvika
